// Groups the lines of JSON-lines batches on one worker thread: each line is one request, each
// reply becomes one output line; a line the plug-in cannot take (not UTF-8, not JSON, not a
// request) gets an output record saying what is wrong with it and where, and values the plug-in
// passes over for their type are counted. Belongs to one worker thread.
#ifndef QUORVEL_HOST_FORMATS_JSON_LINES_WORKER_H_
#define QUORVEL_HOST_FORMATS_JSON_LINES_WORKER_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/batch/input_set.h"
#include "host/batch/run_summary.h"
#include "host/formats/json_lines_source.h"
#include "host/formats/reply_document.h"
#include "host/formats/wrong_type_scanner.h"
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

  // Why a request line is not sent: the byte at offset starts no UTF-8 character.
  static std::string DescribeInvalidUtf8(std::string_view line, size_t offset);
  // Why the plug-in could not take a request line (it answered "{}").
  std::string DescribeBadLine(std::string_view line, bool hasNul);

  // The output record for a bad input record: an unsuccessful reply whose one error names the
  // problem, with the record's place as its value.
  static void AppendBadRecord(std::string& out, std::string_view message, std::string_view where);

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
  RunSummary summary_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_JSON_LINES_WORKER_H_
