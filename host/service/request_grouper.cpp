#include "host/service/request_grouper.h"

#include <memory>

#include "host/batch/input_set.h"
#include "host/formats/json_lines_worker.h"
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

// The describer never groups; it only needs a call to be built with.
uint32_t NoCall(int32_t, const char*, char*, uint64_t) { return 0; }

}  // namespace

std::string_view RequestGrouper::Group(const char* request) const { return BufferFor(call_).Process(request); }

std::string RequestGrouper::DescribeUnreadable(std::string_view request) {
  static const InputSet kNoInputs({});
  // Rare, so built when first needed on a thread rather than for every thread.
  thread_local std::unique_ptr<JsonLinesWorker> describer;
  if (!describer) describer = std::make_unique<JsonLinesWorker>(&NoCall, kNoInputs);
  return describer->DescribeBadLine(request, false);
}

void RequestGrouper::AppendUnreadable(std::string& out, std::string_view message, std::string_view where) {
  JsonLinesWorker::AppendBadRecord(out, message, where);
}

}  // namespace quorvel::host
