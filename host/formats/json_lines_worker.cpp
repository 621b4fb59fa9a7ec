#include "host/formats/json_lines_worker.h"

#include "host/intake/bad_record_reply.h"
#include "host/plugin/explain_reply.h"

namespace quorvel::host {

JsonLinesWorker::JsonLinesWorker(PluginHandle::ProcessFn process, const InputSet& inputs,
                                 const WrongTypeScanner* scanner, bool traced)
    : inputs_(inputs), scanner_(scanner), traced_(traced), reply_(process) {}

std::string_view JsonLinesWorker::Untrace(std::string_view explanation, std::string& trace) {
  std::string_view traceText;
  if (!ExplainReply::Split(explanation, untraced_, traceText)) {
    trace.append(ExplainReply::UnsentTrace("the plug-in's explanation could not be read")).push_back('\n');
    return explanation;
  }
  trace.append(traceText).push_back('\n');
  return untraced_;
}

void JsonLinesWorker::Process(JsonLinesBatch& batch) {
  batch.trace.clear();
  for (const JsonLinesBatch::Line& line : batch.lines) {
    const char* request = batch.text.data() + line.offset;
    const std::string_view text(request, line.length);
    std::string refusal = line.tooLong ? batch.longLine : RequestText::Refusal(text);
    std::string_view reply;
    if (refusal.empty()) {
      reply = reply_.Process(request);
      if (traced_) reply = Untrace(reply, batch.trace);
    } else if (traced_) {
      batch.trace.append(ExplainReply::UnsentTrace(refusal)).push_back('\n');
    }
    // "{}" is the plug-in's answer to a request it cannot read at all.
    if (reply.size() <= 2) {
      const std::string message = refusal.empty() ? requestText_.Unread(text) : std::move(refusal);
      const std::string where = inputs_.Where(batch.input, line.number);
      BadRecordReply::Append(batch.output, message, where);
      summary_.AddBadRecord({batch.input, line.number}, where + ": " + message);
      continue;
    }
    batch.output.append(reply);
    batch.output.push_back('\n');
    // Copied out already: the reply may be parsed where it lies, in the plug-in's buffer or, traced,
    // in the copy without its trace.
    char* inPlace = reply.data() == untraced_.data() ? untraced_.data() : reply_.InPlace();
    // The reply does not name its method; the request does, and the scan reads it on its way.
    std::string_view method;
    if (scanner_) {
      scanner_->Scan(text, wrongValues_, &method);
      for (const WrongTypeScanner::WrongValue& value : wrongValues_) {
        summary_.AddWrongType(value.field, WrongTypeScanner::Describe(value), {batch.input, line.number}, inputs_);
      }
    }
    if (const rapidjson::Value* parsed = document_.ParseInPlace(inPlace)) {
      summary_.AddReply(*parsed, method, {batch.input, line.number}, inputs_);
    }
  }
  summary_.AddRecords(batch.lines.size());
}

}  // namespace quorvel::host
