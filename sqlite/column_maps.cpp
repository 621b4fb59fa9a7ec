#include "sqlite/column_maps.h"

#include <vector>

#include "sqlite/plugin_library.h"

namespace quorvel::sqlite {
namespace {

// What a message calls the map: the aggregate's argument has no file name.
constexpr const char* kMapName = "map";
constexpr size_t kKept = 4;

struct Cache {
  std::shared_ptr<const InputFields> preparation;  // kept, so that no later one takes its address
  std::shared_ptr<const host::SchemaInfo> schema;
  std::vector<std::shared_ptr<const ParsedMap>> maps;  // the last used first
};

}  // namespace

std::shared_ptr<const ParsedMap> ColumnMaps::Get(std::string_view text,
                                                 const std::shared_ptr<const InputFields>& preparation,
                                                 std::string& error) {
  thread_local Cache cache;
  if (cache.preparation != preparation || cache.schema == nullptr) {
    auto schema = std::make_shared<host::SchemaInfo>();
    std::string schemaText, problem;
    if (!PluginLibrary::Instance().Schema(schemaText, error)) return nullptr;
    if (!schema->Parse(schemaText, problem)) {
      error = "quorvel_spell: the plug-in's schema cannot be read: " + problem;
      return nullptr;
    }
    cache.maps.clear();
    cache.schema = std::move(schema);
    cache.preparation = preparation;
  }
  for (size_t i = 0; i < cache.maps.size(); ++i) {
    if (cache.maps[i]->text == text) {
      if (i > 0) std::swap(cache.maps[0], cache.maps[i]);
      return cache.maps[0];
    }
  }
  auto parsed = std::make_shared<ParsedMap>();
  parsed->text = std::string(text);
  parsed->schema = cache.schema;
  std::string problem;
  if (!parsed->map.Parse(text, kMapName, problem) || !(problem = parsed->map.Check(*cache.schema)).empty()) {
    error = "quorvel_spell: " + problem;
    return nullptr;
  }
  if (cache.maps.size() == kKept) cache.maps.pop_back();
  cache.maps.insert(cache.maps.begin(), std::move(parsed));
  return cache.maps.front();
}

}  // namespace quorvel::sqlite
