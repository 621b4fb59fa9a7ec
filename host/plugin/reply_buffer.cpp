#include "host/plugin/reply_buffer.h"

namespace quorvel::host {
namespace {
// The plug-in answers nothing below this capacity.
constexpr size_t kMinimumCapacity = 256;
// A reply is the same on every call; this only bounds the loop should a plug-in misbehave.
constexpr int kMaxAttempts = 4;
}  // namespace

ReplyBuffer::ReplyBuffer(PluginHandle::ProcessFn process, size_t capacity)
    : process_(process), buffer_(capacity < kMinimumCapacity ? kMinimumCapacity : capacity) {}

std::string_view ReplyBuffer::Process(const char* request) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    uint32_t length = process_(0, request, buffer_.data(), buffer_.size());
    if (length <= buffer_.size()) return std::string_view(buffer_.data(), length);
    buffer_.resize(length);
  }
  return {};
}

}  // namespace quorvel::host
