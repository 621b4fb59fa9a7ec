// Where the command looks for what it needs when no option names it: the plug-in and the demo
// reference data, first beside the executable (a build tree), then in the installed layout
// relative to it. Stateless; safe to share.
#ifndef QUORVEL_HOST_BASE_HOST_PATHS_H_
#define QUORVEL_HOST_BASE_HOST_PATHS_H_

#include <string>
#include <vector>

namespace quorvel::host {

class HostPaths {
 public:
  // The folder of the running executable, without a trailing separator; "." if unknown.
  static std::string ExecutableDirectory();

  // Candidate paths, in the order they are tried.
  static std::vector<std::string> PluginCandidates();
  static std::vector<std::string> DemoReferenceCandidates();

  static bool IsFile(const std::string& path);
  static bool IsDirectory(const std::string& path);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_HOST_PATHS_H_
