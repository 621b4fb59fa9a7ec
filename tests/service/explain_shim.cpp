// A stand-in plug-in for the service tests: it forwards every export to build/libquorvel.so and,
// built with QUORVEL_SHIM_EXPLAIN, adds a CS_Explain with the explain contract (the CS_Process
// reply with one last member "Trace", and "WhyNot" in the trace when the request asks), so that
// the service's explain path can be tested against a plug-in that has it. Its trace is made up
// from the request; only its shape matters here.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"

#include <rapidjson/stringbuffer.h>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void* Real(const char* name) {
  static void* library = dlopen(QUORVEL_BUILD_DIR "/libquorvel.so", RTLD_NOW | RTLD_LOCAL);
  return library ? dlsym(library, name) : nullptr;
}

template <typename F>
F RealCall(const char* name) {
  return reinterpret_cast<F>(Real(name));
}

using ProcessFn = uint32_t (*)(int32_t, const char*, char*, uint64_t);

}  // namespace

SHIM_EXPORT int32_t GetVersion() { return RealCall<int32_t (*)()>("GetVersion")(); }
SHIM_EXPORT const char* CS_PluginName() { return RealCall<const char* (*)()>("CS_PluginName")(); }
SHIM_EXPORT const char* CS_Description() { return RealCall<const char* (*)()>("CS_Description")(); }
SHIM_EXPORT bool CS_Prepare(const char* folder) { return RealCall<bool (*)(const char*)>("CS_Prepare")(folder); }
SHIM_EXPORT uint32_t CS_GetSchema(char* buffer, uint64_t capacity) {
  return RealCall<uint32_t (*)(char*, uint64_t)>("CS_GetSchema")(buffer, capacity);
}
SHIM_EXPORT int32_t CS_SetReferenceKey(const char* key) {
  return RealCall<int32_t (*)(const char*)>("CS_SetReferenceKey")(key);
}
SHIM_EXPORT const char* CS_LastError() { return RealCall<const char* (*)()>("CS_LastError")(); }
SHIM_EXPORT uint32_t CS_Process(int32_t unused, const char* request, char* reply, uint64_t capacity) {
  return RealCall<ProcessFn>("CS_Process")(unused, request, reply, capacity);
}

#ifdef QUORVEL_SHIM_EXPLAIN
namespace {

// {"Mode":..., "Episodes":[{"Id":..., "Events":[{"Step":...}, ...]}], "Spell":{"Events":[...]}}
std::string Trace(const rapidjson::Document& request) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
  json.StartObject();
  json.Key("Mode");
  json.String(request["Group"].GetString());
  json.Key("Episodes");
  json.StartArray();
  const rapidjson::Value& spell = request["Spell"];
  if (spell.HasMember("Episodes") && spell["Episodes"].IsArray()) {
    for (const auto& episode : spell["Episodes"].GetArray()) {
      json.StartObject();
      json.Key("Id");
      json.String(episode.IsObject() && episode.HasMember("Id") && episode["Id"].IsString() ? episode["Id"].GetString()
                                                                                            : "");
      json.Key("Events");
      json.StartArray();
      json.StartObject();
      json.Key("Step");
      json.String("Input checks");
      json.Key("Outcome");
      json.String("valid");
      json.EndObject();
      json.StartObject();
      json.Key("Step");
      json.String("Diagnosis HRG");
      json.Key("Rules");
      json.StartArray();
      json.String("<b>not markup</b>");
      json.EndArray();
      json.EndObject();
      json.EndArray();
      json.EndObject();
    }
  }
  json.EndArray();
  json.Key("Spell");
  json.StartObject();
  json.Key("Events");
  json.StartArray();
  json.StartObject();
  json.Key("Step");
  json.String("Spell HRG");
  json.EndObject();
  json.EndArray();
  json.EndObject();
  if (request.HasMember("WhyNot") && request["WhyNot"].IsArray()) {
    json.Key("WhyNot");
    json.StartArray();
    for (const auto& hrg : request["WhyNot"].GetArray()) {
      json.StartObject();
      json.Key("HRG");
      json.String(hrg.IsString() ? hrg.GetString() : "");
      json.Key("Reason");
      json.String("no trigger leads there");
      json.EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

SHIM_EXPORT uint32_t CS_Explain(int32_t unused, const char* request, char* reply, uint64_t capacity) {
  try {
    if (!reply || capacity < 256) return 0;
    ProcessFn process = RealCall<ProcessFn>("CS_Process");
    std::vector<char> grouped(1 << 16);
    uint32_t length = process(unused, request, grouped.data(), grouped.size());
    if (length > grouped.size()) {
      grouped.resize(length);
      length = process(unused, request, grouped.data(), grouped.size());
    }
    std::string text(grouped.data(), length);
    rapidjson::Document document;
    if (text.size() > 2 && request && !document.Parse(request).HasParseError()) {
      text.pop_back();
      text += ",\"Trace\":" + Trace(document) + "}";
    }
    std::memcpy(reply, text.data(), std::min<size_t>(text.size(), capacity));
    return static_cast<uint32_t>(text.size());
  } catch (...) {
    return 0;
  }
}
#endif
