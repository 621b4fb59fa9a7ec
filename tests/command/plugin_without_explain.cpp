// A plug-in as built before CS_Explain existed: every export the command loads, forwarded to the
// real plug-in, and no CS_Explain.
#include <dlfcn.h>

#include <cstdint>

namespace {

template <typename F>
F Real(const char* name) {
  static void* library = dlopen(QUORVEL_REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

}  // namespace

#define EXPORT __attribute__((visibility("default")))

extern "C" {

EXPORT uint32_t CS_Process(int32_t unused, const char* request, char* reply, uint64_t capacity) {
  auto real = Real<uint32_t (*)(int32_t, const char*, char*, uint64_t)>("CS_Process");
  return real ? real(unused, request, reply, capacity) : 0;
}

EXPORT bool CS_Prepare(const char* folder) {
  auto real = Real<bool (*)(const char*)>("CS_Prepare");
  return real && real(folder);
}

EXPORT uint32_t CS_GetSchema(char* buffer, uint64_t capacity) {
  auto real = Real<uint32_t (*)(char*, uint64_t)>("CS_GetSchema");
  return real ? real(buffer, capacity) : 0;
}

EXPORT int32_t CS_SetReferenceKey(const char* key) {
  auto real = Real<int32_t (*)(const char*)>("CS_SetReferenceKey");
  return real ? real(key) : 1;
}

EXPORT const char* CS_LastError(void) {
  auto real = Real<const char* (*)()>("CS_LastError");
  return real ? real() : "";
}

}  // extern "C"
