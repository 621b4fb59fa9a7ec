// The exported C functions: each is a thin shell around one call on the singleton, and none lets
// an exception reach the host.
#include "base/version.h"
#include "plugin/processor.h"
#include "quorvel/plugin.h"

using quorvel::ThePlugin;

namespace {
constexpr const char* kPluginName = "Quorvel";
constexpr const char* kClassName = "Processor";
constexpr const char* kProtocol = "JSON";
constexpr const char* kDescription = "Orvandel 2022-23";
}  // namespace

extern "C" {

int32_t GetVersion(void) { return quorvel::kVersionNumber; }

IProcessor* GetPlugin(void) {
  try {
    return &ThePlugin();
  } catch (...) {
    return nullptr;
  }
}

InfoRecord* Info(InfoRecord* record) {
  if (!record) return record;
  record->versionMajor = quorvel::kVersionMajor;
  record->versionMinor = quorvel::kVersionMinor;
  record->pluginName = kPluginName;
  record->className = kClassName;
  record->protocol = kProtocol;
  record->description = kDescription;
  return record;
}

const char* CS_PluginName(void) { return kPluginName; }
const char* CS_ProtocolFormat(void) { return kProtocol; }
const char* CS_Description(void) { return kDescription; }

int32_t CS_VersionMjr(void) { return quorvel::kVersionMajor; }
// The minor version is the major's function under a second name: hosts read the major number from
// both, as they always have.
int32_t CS_VersionMnr(void) __attribute__((alias("CS_VersionMjr")));

bool CS_Prepare(const char* folder) {
  try {
    return ThePlugin().Prepare(folder);
  } catch (...) {
    return false;
  }
}

uint32_t CS_Process(int32_t unused, const char* request, char* reply, uint64_t capacity) {
  try {
    return ThePlugin().Process(unused, request, reply, capacity);
  } catch (...) {
    return 0;
  }
}

uint32_t CS_Explain(int32_t unused, const char* request, char* reply, uint64_t capacity) {
  try {
    return ThePlugin().Explain(unused, request, reply, capacity);
  } catch (...) {
    return 0;
  }
}

uint32_t CS_Describe(const char* item, char* reply, uint64_t capacity) {
  try {
    return ThePlugin().Describe(item, reply, capacity);
  } catch (...) {
    return 0;
  }
}

uint32_t CS_GetSchema(char* buffer, uint64_t capacity) {
  try {
    return ThePlugin().GetSchema(buffer, capacity);
  } catch (...) {
    return 0;
  }
}

int32_t CS_SetReferenceKey(const char* key) {
  try {
    ThePlugin().SetReferenceKey(key);
  } catch (...) {
  }
  return 1;
}

const char* CS_LastError(void) {
  try {
    return ThePlugin().LastError();
  } catch (...) {
    return "";
  }
}

}  // extern "C"
