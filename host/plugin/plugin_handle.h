// The grouping plug-in as the command loads it: dlopen of libquorvel.so and its exports found by
// name, as any host would. After Prepare, Process may be called from many threads at once; Open,
// Prepare and Schema belong to the thread that runs the command.
#ifndef QUORVEL_HOST_PLUGIN_PLUGIN_HANDLE_H_
#define QUORVEL_HOST_PLUGIN_PLUGIN_HANDLE_H_

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::host {

class PluginHandle {
 public:
  using ProcessFn = uint32_t (*)(int32_t, const char*, char*, uint64_t);

  // Loads the library; nullptr with error set when it cannot be loaded or lacks an export.
  static std::unique_ptr<PluginHandle> Open(const std::string& path, std::string& error);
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

 private:
  explicit PluginHandle(void* library) : library_(library) {}

  void* library_;
  ProcessFn process_ = nullptr;
  bool (*prepare_)(const char*) = nullptr;
  uint32_t (*schema_)(char*, uint64_t) = nullptr;
  int32_t (*setKey_)(const char*) = nullptr;
  const char* (*lastError_)() = nullptr;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_PLUGIN_PLUGIN_HANDLE_H_
