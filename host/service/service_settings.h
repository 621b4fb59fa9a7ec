// What quorvel serve is told on its command line about serving (the plug-in's own options are
// PluginSetup's). Plain values.
#ifndef QUORVEL_HOST_SERVICE_SERVICE_SETTINGS_H_
#define QUORVEL_HOST_SERVICE_SERVICE_SETTINGS_H_

#include <cstddef>
#include <string>

namespace quorvel::host {

struct ServiceSettings {
  std::string host = "127.0.0.1";
  int port = 8080;            // 0: any free port
  size_t threads = 1;         // threads serving connections, each grouping what it reads
  size_t connections = 1024;  // connections open at once; more wait to be accepted
  size_t maxBody = 1 << 20;   // bytes
  int timeoutSeconds = 10;    // reading a request, writing a reply
  std::string allowOrigin;    // empty: no CORS headers
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_SETTINGS_H_
