// What quorvel serve is told on its command line about serving (the plug-in's own options are
// PluginSetup's). Plain values.
#ifndef QUORVEL_HOST_SERVICE_SERVICE_SETTINGS_H_
#define QUORVEL_HOST_SERVICE_SERVICE_SETTINGS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::host {

struct ServiceSettings {
  std::string host = "127.0.0.1";
  int port = 8080;                      // 0: any free port
  size_t threads = 1;                   // threads serving connections, each grouping what it reads
  size_t connections = 1024;            // connections open at once; idle ones give way to more, else 503
  size_t maxBody = 1 << 20;             // bytes of a single request, or of one line of a JSON-lines body
  int timeoutSeconds = 10;              // a whole head, a whole body, a stream's next line; a reply taken
  std::string allowOrigin;              // empty: no CORS headers
  std::vector<std::string> allowHosts;  // Host names answered besides loopback's and host's
  bool showPaths = false;               // /v1/about shows each reference folder's path
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_SETTINGS_H_
