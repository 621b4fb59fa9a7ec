// A reusable reply buffer for CS_Process calls: a reply that does not fit is grouped again with a
// buffer of the length the plug-in returned, so no reply is ever cut. Belongs to one thread.
#ifndef QUORVEL_HOST_PLUGIN_REPLY_BUFFER_H_
#define QUORVEL_HOST_PLUGIN_REPLY_BUFFER_H_

#include <string_view>
#include <vector>

#include "host/plugin/plugin_handle.h"

namespace quorvel::host {

class ReplyBuffer {
 public:
  static constexpr size_t kInitialCapacity = 64 * 1024;

  explicit ReplyBuffer(PluginHandle::ProcessFn process, size_t capacity = kInitialCapacity);

  // The whole reply to request (NUL-terminated), valid until the next call; empty when the plug-in
  // answered nothing. The reply is followed by a NUL in the buffer, so that it may be parsed in
  // place (InPlace()), which spoils it.
  std::string_view Process(const char* request);
  char* InPlace() { return buffer_.data(); }

  size_t Capacity() const { return buffer_.size(); }

 private:
  PluginHandle::ProcessFn process_;
  std::vector<char> buffer_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_PLUGIN_REPLY_BUFFER_H_
