#include "host/plugin/plugin_handle.h"

#include <dlfcn.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace quorvel::host {

namespace {

namespace fs = std::filesystem;

// Copies the library into a fresh private folder; the path of the copy, or empty with error set.
std::string CopyLibrary(const std::string& path, std::string& folder, std::string& error) {
  std::string pattern = (fs::temp_directory_path() / "quorvel-plugin-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error = "cannot make a private copy of the plug-in " + path + ": " + std::strerror(errno);
    return {};
  }
  folder = pattern;
  const fs::path copy = fs::path(folder) / fs::path(path).filename();
  std::error_code failed;
  fs::copy_file(path, copy, failed);
  if (failed) {
    error = "cannot make a private copy of the plug-in " + path + ": " + failed.message();
    return {};
  }
  return copy.string();
}

}  // namespace

std::unique_ptr<PluginHandle> PluginHandle::Open(const std::string& path, std::string& error, bool privateCopy) {
  // A bare name would send dlopen searching the library path; the command loads the file it names.
  std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  std::string copyFolder;
  if (privateCopy) {
    target = CopyLibrary(target, copyFolder, error);
  }
  void* library = target.empty() ? nullptr : dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = (library || target.empty()) ? nullptr : dlerror();
  if (!copyFolder.empty()) {
    // The loaded image does not need its file; nothing is left behind in the temporary folder.
    std::error_code ignored;
    fs::remove_all(copyFolder, ignored);
  }
  if (!library) {
    if (error.empty()) error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  std::unique_ptr<PluginHandle> handle(new PluginHandle(library, path));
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
  // What the plug-in says it is only labels reports; a plug-in without these still groups.
  handle->name_ = reinterpret_cast<const char* (*)()>(dlsym(library, "CS_PluginName"));
  handle->description_ = reinterpret_cast<const char* (*)()>(dlsym(library, "CS_Description"));
  handle->versionMajor_ = reinterpret_cast<int32_t (*)()>(dlsym(library, "CS_VersionMjr"));
  handle->versionMinor_ = reinterpret_cast<int32_t (*)()>(dlsym(library, "CS_VersionMnr"));
  return handle;
}

std::string PluginHandle::Version() const {
  const char* name = name_ ? name_() : nullptr;
  std::string text = name && *name ? name : "unknown";
  if (versionMajor_ && versionMinor_) {
    text += " " + std::to_string(versionMajor_()) + "." + std::to_string(versionMinor_());
  }
  const char* description = description_ ? description_() : nullptr;
  if (description && *description) text += std::string(" (") + description + ")";
  return text;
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

std::string PluginHandle::Describe(const std::string& item) const {
  using DescribeFn = uint32_t (*)(const char*, char*, uint64_t);
  const auto describe = reinterpret_cast<DescribeFn>(Symbol("CS_Describe"));
  if (!describe) return {};
  std::vector<char> buffer(64 * 1024);
  uint32_t length = describe(item.c_str(), buffer.data(), buffer.size());
  if (length > buffer.size()) {
    buffer.resize(length);
    length = describe(item.c_str(), buffer.data(), buffer.size());
  }
  return std::string(buffer.data(), std::min<size_t>(length, buffer.size()));
}

std::string PluginHandle::Schema() const {
  uint32_t length = schema_(nullptr, 0);
  std::vector<char> buffer(length);
  if (length) length = schema_(buffer.data(), buffer.size());
  return std::string(buffer.data(), std::min<size_t>(length, buffer.size()));
}

}  // namespace quorvel::host
