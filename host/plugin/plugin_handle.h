// The grouping plug-in as the command loads it: dlopen of libquorvel.so and its exports found by
// name, as any host would. After Prepare, Process may be called from many threads at once; Open,
// Prepare and Schema belong to the thread that runs the command.
//
// The plug-in is one instance per process: the loader hands back the instance it has for the same
// file, or for the same name as a loaded library's SONAME. Open with a private copy loads a copy of
// the file made for this handle, so two handles on one library are two independent instances.
#ifndef QUORVEL_HOST_PLUGIN_PLUGIN_HANDLE_H_
#define QUORVEL_HOST_PLUGIN_PLUGIN_HANDLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quorvel::host {

class PluginHandle {
 public:
  using ProcessFn = uint32_t (*)(int32_t, const char*, char*, uint64_t);

  // Loads the library; nullptr with error set when it cannot be loaded or lacks an export. With
  // privateCopy, the library is copied into a temporary folder, loaded from there by its full
  // path, and the copy removed again (the loaded image stays).
  static std::unique_ptr<PluginHandle> Open(const std::string& path, std::string& error, bool privateCopy = false);
  PluginHandle(const PluginHandle&) = delete;
  PluginHandle& operator=(const PluginHandle&) = delete;
  ~PluginHandle();

  // Sets the reference key (nullptr: the plug-in's default) and prepares from folder, which gets a
  // trailing separator when it lacks one. The key is handed over and not kept.
  bool Prepare(const std::string& folder, const char* key);
  // Why the last preparation failed, when the plug-in says; may be empty.
  std::string LastError() const;
  // The schema document as the plug-in writes it.
  std::string Schema() const;

  ProcessFn process() const { return process_; }
  // An export the command can do without (the explain call, descriptive texts): nullptr when the
  // plug-in lacks it.
  void* Symbol(const char* name) const;
  // CS_Explain, or nullptr for a plug-in built before it existed.
  ProcessFn explain() const { return reinterpret_cast<ProcessFn>(Symbol("CS_Explain")); }
  // Whether the plug-in can say what its tables hold about an item (CS_Describe).
  bool CanDescribe() const { return Symbol("CS_Describe") != nullptr; }
  // What CS_Describe answers for item (whole, however long); empty for a plug-in without it. Safe
  // from any thread once prepared.
  std::string Describe(const std::string& item) const;

  // The path it was loaded from, as given.
  const std::string& Path() const { return path_; }
  // What the plug-in says it is: name and version, and its description in brackets, for example
  // "Quorvel 1.1 (Orvandel 2022-23)"; "unknown" for what it does not export.
  std::string Version() const;

 private:
  PluginHandle(void* library, std::string path) : library_(library), path_(std::move(path)) {}

  void* library_;
  std::string path_;
  ProcessFn process_ = nullptr;
  bool (*prepare_)(const char*) = nullptr;
  uint32_t (*schema_)(char*, uint64_t) = nullptr;
  int32_t (*setKey_)(const char*) = nullptr;
  const char* (*lastError_)() = nullptr;
  const char* (*name_)() = nullptr;
  const char* (*description_)() = nullptr;
  int32_t (*versionMajor_)() = nullptr;
  int32_t (*versionMinor_)() = nullptr;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_PLUGIN_PLUGIN_HANDLE_H_
