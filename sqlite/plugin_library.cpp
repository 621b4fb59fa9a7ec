#include "sqlite/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace quorvel::sqlite {

namespace {

constexpr const char* kPluginFile = "libquorvel.so";
constexpr const char* kKeyVariable = "QUORVEL_REFDATA_KEY";
// The plug-in answers nothing below 256 bytes; most replies fit in the first buffer.
constexpr size_t kInitialReplyCapacity = 64 * 1024;
constexpr const char* kReferenceFiles[] = {
    "ValidationLists.csv.enc",      "Lists.csv.enc",       "RuleDefs.csv.enc",
    "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc",
};

// Any object of this library tells dladdr which file it was loaded from.
const char kThisLibrary = 0;

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  void* address = dlsym(library, name);
  function = reinterpret_cast<Function>(address);
  return address != nullptr;
}

}  // namespace

PluginLibrary& PluginLibrary::Instance() {
  static PluginLibrary* instance = new PluginLibrary();  // never destroyed: threads may still call
  return *instance;
}

bool PluginLibrary::Load(std::string& error) {
  if (library_ != nullptr) return true;
  Dl_info self;
  if (dladdr(&kThisLibrary, &self) == 0 || self.dli_fname == nullptr) {
    error = "quorvel: cannot tell which folder the extension was loaded from";
    return false;
  }
  std::string path = self.dli_fname;
  size_t slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kPluginFile;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = "quorvel: cannot load the plug-in " + path + ": " + (reason ? reason : "unknown error");
    return false;
  }
  for (auto [name, bound] : {std::pair{"CS_Prepare", Bind(library, "CS_Prepare", prepare_)},
                             {"CS_Process", Bind(library, "CS_Process", process_)},
                             {"CS_GetSchema", Bind(library, "CS_GetSchema", schema_)},
                             {"CS_SetReferenceKey", Bind(library, "CS_SetReferenceKey", setKey_)},
                             {"CS_LastError", Bind(library, "CS_LastError", lastError_)}}) {
    if (!bound) {
      error = "quorvel: the plug-in " + path + " has no export " + name;
      dlclose(library);
      return false;
    }
  }
  Bind(library, "CS_Explain", explain_);  // older plug-ins lack it
  library_ = library;
  path_ = path;
  return true;
}

std::string PluginLibrary::FailureReason(const std::string& folder) const {
  // "missing A, B" for the files that are not there, then "cannot read C (why)" for the others.
  std::string reason, unreadable;
  for (const char* file : kReferenceFiles) {
    FILE* stream = std::fopen((folder + file).c_str(), "rb");
    if (stream != nullptr) {
      std::fclose(stream);
    } else if (errno == ENOENT) {
      reason += (reason.empty() ? "missing " : ", ") + std::string(file);
    } else {
      unreadable +=
          (unreadable.empty() ? "" : ", ") + std::string("cannot read ") + file + " (" + std::strerror(errno) + ")";
    }
  }
  if (!unreadable.empty()) reason += (reason.empty() ? "" : "; ") + unreadable;
  if (!reason.empty()) return reason;
  const char* last = lastError_();
  if (last != nullptr && *last != '\0') return last;
  if (schemaText_.find("\"Modes\":[]") != std::string::npos) {
    return "the reference files could not be read (a wrong key?)";
  }
  return "the files loaded, but not every grouping method found its tables in them (is the key right? 'quorvel "
         "refdata check' shows what loaded)";
}

bool PluginLibrary::Prepare(const std::string& given, const char* key, std::string& error) {
  std::unique_lock exclusive(lock_);
  if (!Load(error)) return false;
  struct stat status;
  if (given.empty() || stat(given.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    // Like a preparation that fails in the plug-in: what was prepared before is not used on.
    fields_.reset();
    error = "quorvel: reference data not prepared: " + given + " is not a folder";
    return false;
  }
  std::string folder = given.back() == '/' ? given : given + "/";
  if (key == nullptr || *key == '\0') key = std::getenv(kKeyVariable);
  setKey_(key != nullptr && *key != '\0' ? key : nullptr);
  bool prepared = prepare_(folder.c_str());
  uint32_t length = schema_(nullptr, 0);
  std::string schema(length, '\0');
  schema.resize(schema_(schema.data(), length));
  schemaText_ = std::move(schema);
  if (!prepared) {
    fields_.reset();
    error = "quorvel: reference data not prepared from " + folder + ": " + FailureReason(folder);
    return false;
  }
  fields_ = std::make_shared<const InputFields>(schemaText_);
  return true;
}

bool PluginLibrary::Call(bool explain, const char* request, std::string_view& reply, std::string& error) {
  thread_local std::vector<char> buffer(kInitialReplyCapacity);
  std::shared_lock shared(lock_);
  if (fields_ == nullptr) {
    error = "quorvel: the plug-in is not prepared: call quorvel_prepare(folder) first";
    return false;
  }
  ProcessFn function = explain ? explain_ : process_;
  if (function == nullptr) {
    error = "quorvel: the plug-in " + path_ + " has no explain (it lacks the export CS_Explain)";
    return false;
  }
  // A reply is the same on every call; the bound only guards against a plug-in that misbehaves.
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint32_t length = function(0, request, buffer.data(), buffer.size());
    if (length == 0) {
      error = "quorvel: the plug-in " + path_ + " answered nothing to a request";
      return false;
    }
    if (length <= buffer.size()) {
      reply = std::string_view(buffer.data(), length);
      return true;
    }
    buffer.resize(length);
  }
  error = "quorvel: the plug-in " + path_ + " gave a longer reply length on every call";
  return false;
}

bool PluginLibrary::Schema(std::string& schema, std::string& error) const {
  std::shared_lock shared(lock_);
  if (fields_ == nullptr) {
    error = "quorvel: the plug-in is not prepared: call quorvel_prepare(folder) first";
    return false;
  }
  schema = schemaText_;
  return true;
}

std::shared_ptr<const InputFields> PluginLibrary::Fields() const {
  std::shared_lock shared(lock_);
  return fields_;
}

}  // namespace quorvel::sqlite
