// The plug-in as the SQLite extension holds it: libquorvel.so from the folder the extension was
// loaded from, one per process (the loader hands every connection the same instance), prepared by
// quorvel_prepare. Calls may come from any connection on any thread: grouping calls run at once,
// and a preparation waits for them, and they for it.
#ifndef QUORVEL_SQLITE_PLUGIN_LIBRARY_H_
#define QUORVEL_SQLITE_PLUGIN_LIBRARY_H_

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "sqlite/input_fields.h"

namespace quorvel::sqlite {

class PluginLibrary {
 public:
  // The process's one instance; the library itself is loaded on first need.
  static PluginLibrary& Instance();

  // Prepares the plug-in with the reference folder and key (nullptr or "": QUORVEL_REFDATA_KEY,
  // else the plug-in's default). False with error set to the reason, which never holds the key;
  // the plug-in is then unprepared until a preparation succeeds.
  bool Prepare(const std::string& folder, const char* key, std::string& error);

  // The reply of CS_Process (or CS_Explain) to a NUL-terminated request, in a buffer of the calling
  // thread's that stays valid until its next call. False with error set when the plug-in is not
  // prepared or cannot answer.
  bool Call(bool explain, const char* request, std::string_view& reply, std::string& error);

  // The schema document and the fields of the current preparation; false (nullptr) before one.
  bool Schema(std::string& schema, std::string& error) const;
  std::shared_ptr<const InputFields> Fields() const;

 private:
  using ProcessFn = uint32_t (*)(int32_t, const char*, char*, uint64_t);

  PluginLibrary() = default;
  bool Load(std::string& error);  // under the exclusive lock
  std::string FailureReason(const std::string& folder) const;

  mutable std::shared_mutex lock_;
  void* library_ = nullptr;
  std::string path_;
  bool (*prepare_)(const char*) = nullptr;
  ProcessFn process_ = nullptr;
  ProcessFn explain_ = nullptr;
  uint32_t (*schema_)(char*, uint64_t) = nullptr;
  int32_t (*setKey_)(const char*) = nullptr;
  const char* (*lastError_)() = nullptr;
  std::string schemaText_;
  std::shared_ptr<const InputFields> fields_;  // null until prepared
};

}  // namespace quorvel::sqlite

#endif  // QUORVEL_SQLITE_PLUGIN_LIBRARY_H_
