// Writes the "Trace" member of a CS_Explain reply from a finished trace, in one pass into the
// reply's stream, after the members CS_Process writes. Every text is valid UTF-8 whatever the
// request held (bytes that are not are written as U+FFFD) and is escaped as the reply's texts are.
// Names of rule lists and code lists are looked up here, not while grouping. Belongs to one call.
#ifndef QUORVEL_PLUGIN_TRACE_WRITER_H_
#define QUORVEL_PLUGIN_TRACE_WRITER_H_

#include <string>
#include <string_view>

#include "plugin/json_writer.h"
#include "plugin/why_not_answers.h"
#include "record/grouping_record.h"
#include "record/tracer.h"
#include "refdata/reference_database.h"

namespace quorvel {

class TraceWriter {
 public:
  // The HRGs of a request's "WhyNot" answered at most; later ones are passed over.
  static constexpr size_t kMaxWhyNot = 32;

  TraceWriter(FixedBufferStream& stream, const ReferenceDatabase& referenceData)
      : stream_(stream), referenceData_(referenceData), json_(stream) {}

  // Writes "Trace":{...} for tracer, which traced record in mode (nullptr: no mode ran; group
  // names the one asked for), answering the HRG texts of whyNot (an array, or nullptr). first:
  // the reply object has no member yet, so no comma goes before it.
  void Write(const Tracer& tracer, const GroupingRecord& record, std::string_view group, const rapidjson::Value* whyNot,
             bool first);
  // Writes "Trace":{"Request":why} for a request that could not be read.
  void WriteUnread(std::string_view why, bool first);
  // Writes "Trace":{"Incomplete":true}, for a trace that could not be written.
  void WriteIncomplete(bool first);

 private:
  void Text(std::string_view text);
  void Key(std::string_view key) { Text(key); }
  void Member(std::string_view key, std::string_view value);
  void Number(std::string_view key, int64_t value);
  void Bool(std::string_view key, bool value);
  void StartMember(bool first);

  void WriteEvents(const Tracer::Part& part);
  void WriteEvent(const TraceEvent& event);
  void WriteLookUp(const TraceEvent::LookUp& lookUp);
  void WriteGroup(const TraceEvent::GroupResult& group);
  void WriteOutcome(const TraceEvent::OutcomeResult& outcome, bool combination);
  void WriteRules(const std::vector<TraceEvent::RuleResult>& rules, const RuleList* list);
  void WriteRule(const TraceEvent::RuleResult& result, std::string_view ruleId);
  void WriteCombine(const TraceEvent::Combine& combine);
  void WriteBlank(const TraceEvent::Blank& blank);
  void WriteError(const TraceEvent::Error& error);
  void WriteChoice(const TraceEvent::Choice& choice);
  void WriteSet(const TraceEvent::Set& set);
  void WriteValues(std::string_view key, const std::vector<std::string>& values);
  void WriteWhyNot(const Tracer& tracer, const rapidjson::Value& whyNot);
  void WriteWhyNotEntry(const Tracer& tracer, const WhyNotAnswers::Entry& entry);

  FixedBufferStream& stream_;
  const ReferenceDatabase& referenceData_;
  JsonWriter json_;
  std::string scratch_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_TRACE_WRITER_H_
