#include "column_map_bridge.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/intake/column_map.h"
#include "host/intake/mapped_columns.h"
#include "host/plugin/schema_info.h"

struct ColumnMapBridge {
  quorvel::host::ColumnMap map;
  quorvel::host::SchemaInfo schema;
  quorvel::host::MappedColumns layout;
  std::vector<std::vector<int>> columns;  // per field of the layout, as ints for C
};

namespace {

// What a message calls the map: the argument has no file name.
constexpr const char* kMapName = "map";

void Say(const std::string& text, char* error, size_t capacity) {
  if (capacity == 0) return;
  const size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(error, text.data(), length);
  error[length] = '\0';
}

// Runs body, turning what it throws into a failure with its text.
template <typename Body>
int Guarded(char* error, size_t capacity, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    Say("out of memory", error, capacity);
  } catch (const std::exception& e) {
    Say(e.what(), error, capacity);
  } catch (...) {
    Say("unknown error", error, capacity);
  }
  return 0;
}

}  // namespace

extern "C" ColumnMapBridge* MapBridgeRead(const char* text, size_t length, const char* schema, size_t schema_length,
                                          char* error, size_t capacity) {
  ColumnMapBridge* map = nullptr;
  const int ok = Guarded(error, capacity, [&] {
    auto made = std::make_unique<ColumnMapBridge>();
    std::string problem;
    if (!made->schema.Parse(std::string_view(schema, schema_length), problem)) {
      Say("the plug-in's schema cannot be read: " + problem, error, capacity);
      return 0;
    }
    if (!made->map.Parse(std::string_view(text, length), kMapName, problem) ||
        !(problem = made->map.Check(made->schema)).empty()) {
      Say(problem, error, capacity);
      return 0;
    }
    map = made.release();
    return 1;
  });
  return ok ? map : nullptr;
}

extern "C" void MapBridgeFree(ColumnMapBridge* map) { delete map; }

extern "C" const char* MapBridgeGroup(const ColumnMapBridge* map) { return map->map.Group().c_str(); }

extern "C" int MapBridgeLayOut(ColumnMapBridge* map, int count, const char* const* names, const int* lengths,
                               char* error, size_t capacity) {
  return Guarded(error, capacity, [&] {
    std::vector<std::string_view> columns;
    columns.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) columns.emplace_back(names[i], static_cast<size_t>(lengths[i]));
    map->columns.clear();
    std::string problem;
    if (!map->layout.Make(map->map, columns, problem)) {
      Say(problem, error, capacity);
      return 0;
    }
    return 1;
  });
}

extern "C" int MapBridgeSpellColumn(const ColumnMapBridge* map) {
  return map->layout.spellId == quorvel::host::MappedColumns::kNone ? -1 : static_cast<int>(map->layout.spellId);
}

extern "C" int MapBridgeGroupColumn(const ColumnMapBridge* map) {
  return map->layout.group == quorvel::host::MappedColumns::kNone ? -1 : static_cast<int>(map->layout.group);
}

extern "C" int MapBridgeBind(ColumnMapBridge* map, const char* method, int method_length, char* error,
                             size_t capacity) {
  return Guarded(error, capacity, [&] {
    const quorvel::host::ModeFields* mode =
        method ? map->schema.Find(std::string_view(method, static_cast<size_t>(method_length))) : nullptr;
    std::string problem;
    map->columns.clear();
    if (!map->layout.Bind(mode, problem)) {
      Say(problem, error, capacity);
      return 0;
    }
    for (const auto& field : map->layout.fields) map->columns.emplace_back(field.columns.begin(), field.columns.end());
    return 1;
  });
}

extern "C" int MapBridgeFieldCount(const ColumnMapBridge* map) { return static_cast<int>(map->columns.size()); }

extern "C" void MapBridgeField(const ColumnMapBridge* map, int field, MappedField* out) {
  const auto& each = map->layout.fields[static_cast<size_t>(field)];
  const std::vector<int>& columns = map->columns[static_cast<size_t>(field)];
  out->name = each.name.data();
  out->name_length = static_cast<int>(each.name.size());
  out->list = each.list;
  out->wide = each.wide;
  out->date = each.date.has_value();
  out->column_count = static_cast<int>(columns.size());
  out->columns = columns.data();
}

extern "C" int MapBridgeDate(const ColumnMapBridge* map, int field, const char* text, int length, const char* column,
                             int column_length, char* out, char* error, size_t capacity) {
  return Guarded(error, capacity, [&] {
    const auto& each = map->layout.fields[static_cast<size_t>(field)];
    char compact[8];
    const std::string_view value(text, static_cast<size_t>(length));
    if (each.date && each.date->ToCompact(value, compact)) {
      std::memcpy(out, compact, sizeof compact);
      return 1;
    }
    Say("the column \"" + std::string(column, static_cast<size_t>(column_length)) + "\" holds \"" +
            std::string(value.substr(0, 64)) + "\", which is no date of the form " +
            std::string(each.date ? each.date->Name() : "") + " that the column map (map line " +
            std::to_string(each.dateLine) + ") gives for " + each.name,
        error, capacity);
    return 0;
  });
}
