#include "host/formats/explain_worker.h"

#include <cstring>

#include "host/plugin/explain_reply.h"

namespace quorvel::host {

ExplainWorker::ExplainWorker(PluginHandle::ProcessFn explain, const InputSet& inputs, const Options& options,
                             const CsvSpellRequest* csv)
    : inputs_(inputs), options_(options), csv_(csv), reply_(explain), tree_(options.labels) {}

void ExplainWorker::Process(JsonLinesBatch& batch) {
  for (const JsonLinesBatch::Line& line : batch.lines) {
    const std::string_view request(batch.text.data() + line.offset, line.length);
    const std::string where = inputs_.Where(batch.input, line.number);
    if (const std::string refusal = line.tooLong ? batch.longLine : RequestText::Refusal(request); !refusal.empty()) {
      Unsent(refusal, where, batch.output);
      continue;
    }
    Explain(request, where, batch.output);
  }
  batch.records = batch.lines.size();
}

void ExplainWorker::Process(CsvBatch& batch) {
  for (const CsvBatch::Spell& spell : batch.spells) {
    const std::string where = inputs_.Where(batch.input, batch.rows[spell.firstRow].line);
    if (!spell.problem.empty() || !csv_) {
      Unsent(spell.problem, where, batch.output);
      continue;
    }
    csv_->Build(batch, spell, request_);
    // The built request ends in its NUL.
    Explain(std::string_view(request_.data(), std::strlen(request_.data())), where, batch.output);
  }
  batch.records = batch.rows.size();
}

void ExplainWorker::Explain(std::string_view request, const std::string& where, std::string& out) {
  const std::string asked = ExplainReply::WithWhyNot(request, options_.whyNot);
  const std::string_view reply = reply_.Process(asked.c_str());
  // An explanation of nothing: the plug-in could not read the request. Said of the request as it
  // was given, not of the one with "WhyNot" put in.
  if (ExplainReply::IsUnread(reply)) {
    Unsent(requestText_.Unread(request), where, out);
    return;
  }
  if (options_.json) {
    out.append(reply);
    out.push_back('\n');
    return;
  }
  const rapidjson::Value* parsed = document_.Parse(reply);
  if (!parsed) {
    Unsent("the plug-in's explanation could not be read", where, out);
    return;
  }
  lines_.Clear();
  tree_.Render(*parsed, where, lines_);
  lines_.AppendText(out, options_.colour);
  out.push_back('\n');
}

void ExplainWorker::Unsent(std::string_view problem, const std::string& where, std::string& out) const {
  if (options_.json) {
    // The same shape as the plug-in's answer to a request it cannot read.
    out.append("{\"Trace\":").append(ExplainReply::UnsentTrace(std::string(problem) + " (" + where + ")"));
    out.append("}\n");
    return;
  }
  out.append(where).append(": not explained: ").append(problem).append("\n\n");
}

}  // namespace quorvel::host
