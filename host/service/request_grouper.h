// Groups request texts through one plug-in call (CS_Process, or CS_Explain with the same contract)
// for the service's threads, which group the requests they read: --threads bounds the cores
// grouping takes whatever the number of connections. Each thread keeps its own reply buffer, so a
// request allocates nothing for its reply, and its own RequestText for saying why a request could
// not be read. Safe to share.
#ifndef QUORVEL_HOST_SERVICE_REQUEST_GROUPER_H_
#define QUORVEL_HOST_SERVICE_REQUEST_GROUPER_H_

#include <string>
#include <string_view>

#include "host/plugin/plugin_handle.h"

namespace quorvel::host {

class RequestGrouper {
 public:
  explicit RequestGrouper(PluginHandle::ProcessFn call) : call_(call) {}

  // The whole reply to request (NUL-terminated), valid on this thread until its next Group; "{}"
  // (or less) when the plug-in could not read the request at all.
  std::string_view Group(const char* request) const;

  // Why the plug-in could not read request (it answered "{}"), in the words quorvel group uses.
  static std::string Unread(std::string_view request);

 private:
  PluginHandle::ProcessFn call_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_REQUEST_GROUPER_H_
