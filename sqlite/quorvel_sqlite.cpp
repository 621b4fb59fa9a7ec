// The SQLite extension: HRG grouping inside SQLite, a thin adapter over the plug-in's C interface.
// Load it with `.load libquorvel_sqlite` (or sqlite3_load_extension); it adds
//   quorvel_prepare(folder[, key])        prepares the plug-in of this process;
//   quorvel_group(request)                CS_Process's reply to a JSON request, byte for byte;
//   quorvel_explain(request)              CS_Explain's (a "WhyNot" array in the request asks why not);
//   quorvel_schema()                      the schema document;
//   quorvel_spell(method, spell_id, episode_json[, episode_order[, map]])
//                                         an aggregate: one spell's request from its episode rows,
//                                         under a column map given as its TOML text.
// Every callback catches everything: no exception reaches SQLite.
#include <sqlite3ext.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/column_maps.h"
#include "sqlite/plugin_library.h"
#include "sqlite/spell_request.h"

SQLITE_EXTENSION_INIT1

namespace quorvel::sqlite {

namespace {

std::optional<std::string_view> TextOf(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  const unsigned char* text = sqlite3_value_text(value);
  if (text == nullptr) return std::string_view();  // an empty blob, or out of memory
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(value)));
}

void Fail(sqlite3_context* context, const std::string& error) {
  sqlite3_result_error(context, error.c_str(), static_cast<int>(error.size()));
}

// Runs body, turning anything it throws into the call's error.
template <typename Body>
void Guarded(sqlite3_context* context, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& error) {
    Fail(context, std::string("quorvel: ") + error.what());
  } catch (...) {
    Fail(context, "quorvel: unknown error");
  }
}

void Prepare(sqlite3_context* context, int count, sqlite3_value** values) {
  Guarded(context, [&] {
    std::optional<std::string_view> folder = TextOf(values[0]);
    std::optional<std::string_view> key = count > 1 ? TextOf(values[1]) : std::nullopt;
    std::string keyText(key.value_or(""));
    std::string error;
    if (!PluginLibrary::Instance().Prepare(std::string(folder.value_or("")), keyText.c_str(), error)) {
      Fail(context, error);
      return;
    }
    sqlite3_result_int(context, 1);
  });
}

void Call(sqlite3_context* context, sqlite3_value* request, bool explain) {
  std::optional<std::string_view> text = TextOf(request);
  if (!text) {
    sqlite3_result_null(context);
    return;
  }
  // The plug-in reads a request up to its first NUL: the rest would be lost without a word.
  if (text->find('\0') != std::string_view::npos) {
    Fail(context, "quorvel: a request holds a NUL character, which would end it early");
    return;
  }
  std::string terminated(*text);
  std::string_view reply;
  std::string error;
  if (!PluginLibrary::Instance().Call(explain, terminated.c_str(), reply, error)) {
    Fail(context, error);
    return;
  }
  sqlite3_result_text64(context, reply.data(), reply.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Group(sqlite3_context* context, int, sqlite3_value** values) {
  Guarded(context, [&] { Call(context, values[0], false); });
}

void Explain(sqlite3_context* context, int, sqlite3_value** values) {
  Guarded(context, [&] { Call(context, values[0], true); });
}

void Schema(sqlite3_context* context, int, sqlite3_value**) {
  Guarded(context, [&] {
    std::string schema, error;
    if (!PluginLibrary::Instance().Schema(schema, error)) {
      Fail(context, error);
      return;
    }
    sqlite3_result_text64(context, schema.data(), schema.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  });
}

// The aggregate's context holds a pointer to the spell's request, made on its first row and
// deleted by SpellFinal, which SQLite calls even for a statement that stops early.
SpellRequest** SpellOf(sqlite3_context* context, bool make) {
  return static_cast<SpellRequest**>(sqlite3_aggregate_context(context, make ? sizeof(SpellRequest*) : 0));
}

EpisodeOrder OrderOf(sqlite3_value* value) {
  EpisodeOrder order;
  switch (sqlite3_value_numeric_type(value)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      order.kind = EpisodeOrder::Kind::kNumber;
      order.number = sqlite3_value_double(value);
      break;
    case SQLITE_NULL:
      break;
    default:
      order.kind = EpisodeOrder::Kind::kText;
      order.text = std::string(TextOf(value).value_or(""));
  }
  return order;
}

void SpellStep(sqlite3_context* context, int count, sqlite3_value** values) {
  Guarded(context, [&] {
    SpellRequest** spell = SpellOf(context, true);
    if (spell == nullptr) {
      sqlite3_result_error_nomem(context);
      return;
    }
    std::string error;
    if (*spell == nullptr) {
      auto fields = PluginLibrary::Instance().Fields();
      if (fields == nullptr) {
        Fail(context, "quorvel: the plug-in is not prepared: call quorvel_prepare(folder) first");
        return;
      }
      *spell = new SpellRequest(std::move(fields));
    }
    std::optional<std::string_view> row = TextOf(values[2]);
    if (!row) return;  // a null episode sends nothing
    EpisodeOrder order = count > 3 ? OrderOf(values[3]) : EpisodeOrder{};
    // A map is read once per thread, not per row: the text finds the map read before.
    std::shared_ptr<const ParsedMap> map;
    if (std::optional<std::string_view> text = count > 4 ? TextOf(values[4]) : std::nullopt) {
      map = ColumnMaps::Get(*text, (*spell)->Fields(), error);
      if (map == nullptr) {
        Fail(context, error);
        return;
      }
    }
    if (!(*spell)->Add(TextOf(values[0]), TextOf(values[1]), *row, std::move(order), std::move(map), error)) {
      Fail(context, error);
    }
  });
}

void SpellFinal(sqlite3_context* context) {
  SpellRequest** spell = SpellOf(context, false);
  SpellRequest* request = spell != nullptr ? *spell : nullptr;
  Guarded(context, [&] {
    if (request == nullptr) {
      sqlite3_result_null(context);
      return;
    }
    std::string text = request->Text();
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  });
  delete request;
}

}  // namespace

}  // namespace quorvel::sqlite

// The entry point SQLite derives from the file name libquorvel_sqlite.so.
extern "C" __attribute__((visibility("default"))) int sqlite3_quorvelsqlite_init(sqlite3* db, char** error,
                                                                                 const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  using namespace quorvel::sqlite;
  (void)error;
  // Preparing reads files, so it runs only where a statement names it, never from a trigger or a
  // view of an untrusted schema.
  constexpr int kReads = SQLITE_UTF8 | SQLITE_DIRECTONLY;
  constexpr int kPure = SQLITE_UTF8 | SQLITE_INNOCUOUS;
  struct Function {
    const char* name;
    int arguments;
    int flags;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
  };
  const Function functions[] = {{"quorvel_prepare", 1, kReads, Prepare},
                                {"quorvel_prepare", 2, kReads, Prepare},
                                {"quorvel_group", 1, kPure, Group},
                                {"quorvel_explain", 1, kPure, Explain},
                                {"quorvel_schema", 0, kPure, Schema}};
  for (const Function& function : functions) {
    int rc = sqlite3_create_function_v2(db, function.name, function.arguments, function.flags, nullptr, function.call,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  for (int arguments : {3, 4, 5}) {
    int rc = sqlite3_create_function_v2(db, "quorvel_spell", arguments, kPure, nullptr, nullptr, SpellStep, SpellFinal,
                                        nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}
