#include "host/plugin/reply_buffer.h"

namespace quorvel::host {
namespace {
// The plug-in answers nothing below this capacity; one more byte holds the terminator.
constexpr size_t kMinimumCapacity = 256 + 1;
// A reply is the same on every call; this only bounds the loop should a plug-in misbehave.
constexpr int kMaxAttempts = 4;
}  // namespace

ReplyBuffer::ReplyBuffer(PluginHandle::ProcessFn process, size_t capacity)
    : process_(process), buffer_(capacity < kMinimumCapacity ? kMinimumCapacity : capacity) {}

std::string_view ReplyBuffer::Process(const char* request) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const size_t capacity = buffer_.size() - 1;
    uint32_t length = process_(0, request, buffer_.data(), capacity);
    if (length <= capacity) {
      buffer_[length] = '\0';
      return std::string_view(buffer_.data(), length);
    }
    buffer_.resize(size_t{length} + 1);
  }
  return {};
}

}  // namespace quorvel::host
