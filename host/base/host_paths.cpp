#include "host/base/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

// Relative paths from the installed bin folder, set by the build; a build tree needs neither.
#ifndef QUORVEL_LIBDIR_FROM_BINDIR
#define QUORVEL_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef QUORVEL_DATADIR_FROM_BINDIR
#define QUORVEL_DATADIR_FROM_BINDIR "../share/quorvel"
#endif

namespace quorvel::host {

std::string HostPaths::ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

namespace {
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }
}  // namespace

std::vector<std::string> HostPaths::PluginCandidates() {
  std::string dir = ExecutableDirectory();
  return {Normal(dir + "/libquorvel.so"), Normal(dir + "/" QUORVEL_LIBDIR_FROM_BINDIR "/libquorvel.so")};
}

std::vector<std::string> HostPaths::DemoReferenceCandidates() {
  std::string dir = ExecutableDirectory();
  return {Normal(dir + "/refdata/demo/"), Normal(dir + "/" QUORVEL_DATADIR_FROM_BINDIR "/refdata/demo/")};
}

bool HostPaths::IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool HostPaths::IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace quorvel::host
