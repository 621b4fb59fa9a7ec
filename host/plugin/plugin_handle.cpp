#include "host/plugin/plugin_handle.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace quorvel::host {

std::unique_ptr<PluginHandle> PluginHandle::Open(const std::string& path, std::string& error) {
  // A bare name would send dlopen searching the library path; the command loads the file it names.
  std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  std::unique_ptr<PluginHandle> handle(new PluginHandle(library));
  auto find = [&](const char* name) -> void* {
    void* symbol = dlsym(library, name);
    if (!symbol && error.empty()) error = "the plug-in " + path + " has no export " + name;
    return symbol;
  };
  handle->process_ = reinterpret_cast<ProcessFn>(find("CS_Process"));
  handle->prepare_ = reinterpret_cast<bool (*)(const char*)>(find("CS_Prepare"));
  handle->schema_ = reinterpret_cast<uint32_t (*)(char*, uint64_t)>(find("CS_GetSchema"));
  handle->setKey_ = reinterpret_cast<int32_t (*)(const char*)>(find("CS_SetReferenceKey"));
  handle->lastError_ = reinterpret_cast<const char* (*)()>(find("CS_LastError"));
  if (!error.empty()) return nullptr;
  return handle;
}

PluginHandle::~PluginHandle() { dlclose(library_); }

void* PluginHandle::Symbol(const char* name) const { return dlsym(library_, name); }

bool PluginHandle::Prepare(const std::string& folder, const char* key) {
  setKey_(key);
  std::string path = folder;
  // The plug-in appends file names to the folder text as it stands.
  if (path.empty() || path.back() != '/') path.push_back('/');
  return prepare_(path.c_str());
}

std::string PluginHandle::LastError() const {
  const char* text = lastError_();
  return text ? text : "";
}

std::string PluginHandle::Schema() const {
  uint32_t length = schema_(nullptr, 0);
  std::vector<char> buffer(length);
  if (length) length = schema_(buffer.data(), buffer.size());
  return std::string(buffer.data(), std::min<size_t>(length, buffer.size()));
}

}  // namespace quorvel::host
