// Loads build/libquorvel.so the way a host does (dlopen, exports by name) for integration tests.
#ifndef QUORVEL_TESTS_SUPPORT_PLUGIN_LIBRARY_H_
#define QUORVEL_TESTS_SUPPORT_PLUGIN_LIBRARY_H_

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel/plugin.h"

namespace quorvel::testing {

class PluginLibrary {
 public:
  using ProcessFn = uint32_t (*)(int32_t, const char*, char*, uint64_t);
  using SchemaFn = uint32_t (*)(char*, uint64_t);
  using PrepareFn = bool (*)(const char*);

  explicit PluginLibrary(const std::string& path = QUORVEL_BUILD_DIR "/libquorvel.so") {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    process = Get<ProcessFn>("CS_Process");
    explain = Get<ProcessFn>("CS_Explain");
    getSchema = Get<SchemaFn>("CS_GetSchema");
    prepare = Get<PrepareFn>("CS_Prepare");
    lastError = Get<const char* (*)()>("CS_LastError");
    setReferenceKey = Get<int32_t (*)(const char*)>("CS_SetReferenceKey");
  }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary() { dlclose(handle_); }

  template <typename F>
  F Get(const char* name) const {
    void* symbol = dlsym(handle_, name);
    if (!symbol) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<F>(symbol);
  }

  // The reply text of one request (grown and asked again when it did not fit, as a host does).
  std::string Process(const std::string& request, size_t capacity = 1 << 16) const {
    return Call(process, request, capacity);
  }
  // The same through CS_Explain.
  std::string Explain(const std::string& request, size_t capacity = 1 << 16) const {
    return Call(explain, request, capacity);
  }
  static std::string Call(ProcessFn function, const std::string& request, size_t capacity) {
    std::vector<char> buffer(capacity);
    uint32_t length = function(0, request.c_str(), buffer.data(), buffer.size());
    if (length > buffer.size()) {
      buffer.resize(length);
      length = function(0, request.c_str(), buffer.data(), buffer.size());
    }
    return std::string(buffer.data(), length);
  }

  std::string Schema() const {
    uint32_t length = getSchema(nullptr, 0);
    std::vector<char> buffer(length);
    getSchema(buffer.data(), buffer.size());
    return std::string(buffer.data(), buffer.size());
  }

  ProcessFn process;
  ProcessFn explain;
  SchemaFn getSchema;
  PrepareFn prepare;
  const char* (*lastError)();
  int32_t (*setReferenceKey)(const char*);

 private:
  void* handle_;
};

// The modes that CS_LastError's text says cannot be prepared ("ACC, APC cannot be prepared: ...;
// NRD cannot be prepared: ..."), in the order it names them.
inline std::vector<std::string> UnpreparedModes(const std::string& why) {
  std::vector<std::string> modes;
  const std::string marker = " cannot be prepared: ";
  size_t clause = 0;
  while (clause < why.size()) {
    size_t end = why.find("; ", clause);
    if (end == std::string::npos) end = why.size();
    const size_t names = why.find(marker, clause);
    if (names != std::string::npos && names < end) {
      for (size_t at = clause; at < names;) {
        size_t comma = why.find(", ", at);
        if (comma == std::string::npos || comma > names) comma = names;
        modes.push_back(why.substr(at, comma - at));
        at = comma == names ? names : comma + 2;
      }
    }
    clause = end + 2;
  }
  return modes;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_PLUGIN_LIBRARY_H_
