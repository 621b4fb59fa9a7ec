// Groups the lines of JSON-lines batches on one worker thread: each line is one request, each
// reply becomes one output line; a line that may not be sent (RequestText) or that the plug-in
// cannot read gets the bad-record reply, saying what is wrong with it and where, and values the
// plug-in passes over for their type are counted. Belongs to one worker thread.
#ifndef QUORVEL_HOST_FORMATS_JSON_LINES_WORKER_H_
#define QUORVEL_HOST_FORMATS_JSON_LINES_WORKER_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/base/reply_document.h"
#include "host/batch/input_set.h"
#include "host/batch/run_summary.h"
#include "host/intake/json_lines_source.h"
#include "host/intake/request_text.h"
#include "host/intake/wrong_type_scanner.h"
#include "host/plugin/plugin_handle.h"
#include "host/plugin/reply_buffer.h"

namespace quorvel::host {

class JsonLinesWorker {
 public:
  // scanner: counts the values of the wrong type in the summary; nullptr counts none. traced:
  // process is CS_Explain, and each record's trace goes, one line each, to the batch's trace while
  // its output is what CS_Process answers.
  JsonLinesWorker(PluginHandle::ProcessFn process, const InputSet& inputs, const WrongTypeScanner* scanner = nullptr,
                  bool traced = false);

  void Process(JsonLinesBatch& batch);

  const RunSummary& Summary() const { return summary_; }

 private:
  // With traced: the CS_Process reply within explanation, its trace appended to trace.
  std::string_view Untrace(std::string_view explanation, std::string& trace);

  const InputSet& inputs_;
  const WrongTypeScanner* scanner_;
  std::vector<WrongTypeScanner::WrongValue> wrongValues_;
  bool traced_;
  std::string untraced_;
  ReplyBuffer reply_;
  ReplyDocument document_;
  RequestText requestText_;
  RunSummary summary_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_JSON_LINES_WORKER_H_
