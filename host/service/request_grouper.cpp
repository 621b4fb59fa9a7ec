#include "host/service/request_grouper.h"

#include <memory>
#include <vector>

#include "host/intake/request_text.h"
#include "host/plugin/reply_buffer.h"

namespace quorvel::host {
namespace {

// One buffer per plug-in call and thread: two calls (group, explain) for each reference folder.
struct ThreadBuffer {
  PluginHandle::ProcessFn call = nullptr;
  std::unique_ptr<ReplyBuffer> buffer;
};
thread_local std::vector<ThreadBuffer> tBuffers;

ReplyBuffer& BufferFor(PluginHandle::ProcessFn call) {
  // A handful of calls: a scan is as fast as a table.
  for (ThreadBuffer& entry : tBuffers) {
    if (entry.call == call) return *entry.buffer;
  }
  tBuffers.push_back({call, std::make_unique<ReplyBuffer>(call)});
  return *tBuffers.back().buffer;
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
