#include "host/service/request_grouper.h"

#include <memory>

#include "host/intake/request_text.h"
#include "host/plugin/reply_buffer.h"

namespace quorvel::host {
namespace {

// One buffer per plug-in call and thread; the service uses two calls at most.
struct ThreadBuffer {
  PluginHandle::ProcessFn call = nullptr;
  std::unique_ptr<ReplyBuffer> buffer;
};
thread_local ThreadBuffer tBuffers[2];

ReplyBuffer& BufferFor(PluginHandle::ProcessFn call) {
  for (ThreadBuffer& entry : tBuffers) {
    if (entry.call == call) return *entry.buffer;
  }
  for (ThreadBuffer& entry : tBuffers) {
    if (!entry.buffer) {
      entry.call = call;
      entry.buffer = std::make_unique<ReplyBuffer>(call);
      return *entry.buffer;
    }
  }
  // A third call never happens; should it, the second slot is simply handed over.
  tBuffers[1].call = call;
  tBuffers[1].buffer = std::make_unique<ReplyBuffer>(call);
  return *tBuffers[1].buffer;
}

}  // namespace

std::string_view RequestGrouper::Group(const char* request) const { return BufferFor(call_).Process(request); }

std::string RequestGrouper::Unread(std::string_view request) {
  // Rare, so made when first needed on a thread rather than for every thread.
  thread_local std::unique_ptr<RequestText> text;
  if (!text) text = std::make_unique<RequestText>();
  return text->Unread(request);
}

}  // namespace quorvel::host
