// Groups request texts through one plug-in call (CS_Process, or CS_Explain with the same contract)
// for the service's threads, which group the requests they read: --threads bounds the cores
// grouping takes whatever the number of connections. Each thread keeps its own reply buffer, so a
// request allocates nothing for its reply. Safe to share.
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

  // Why the plug-in could not read request, as quorvel group says it.
  static std::string DescribeUnreadable(std::string_view request);
  // The reply line quorvel group writes for such a record: unsuccessful, one "Input" error with
  // message, and where as its value.
  static void AppendUnreadable(std::string& out, std::string_view message, std::string_view where);

 private:
  PluginHandle::ProcessFn call_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_REQUEST_GROUPER_H_
