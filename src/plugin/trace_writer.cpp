#include "plugin/trace_writer.h"

#include <algorithm>

#include "base/utf8_text.h"
#include "record/grouping_error.h"

namespace quorvel {
namespace {

const char* AnswerText(WhyNotAnswers::Answer answer) {
  switch (answer) {
    case WhyNotAnswers::Answer::kHeld:
      return "Held";
    case WhyNotAnswers::Answer::kRuleFailed:
      return "RuleFailed";
    case WhyNotAnswers::Answer::kEarlierGroupHeld:
      return "EarlierGroupHeld";
    case WhyNotAnswers::Answer::kEarlierOutcomeHeld:
      return "EarlierOutcomeHeld";
    case WhyNotAnswers::Answer::kNotReached:
      return "NotReached";
    case WhyNotAnswers::Answer::kUnknown:
      return "Unknown";
  }
  return "Unknown";
}

}  // namespace

void TraceWriter::Text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (!Utf8Text::IsValid(text)) {
    scratch_ = Utf8Text::Repaired(text);
    text = scratch_;
  }
  json_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void TraceWriter::Member(std::string_view key, std::string_view value) {
  Key(key);
  Text(value);
}

void TraceWriter::Number(std::string_view key, int64_t value) {
  Key(key);
  json_.Int64(value);
}

void TraceWriter::Bool(std::string_view key, bool value) {
  Key(key);
  json_.Bool(value);
}

void TraceWriter::StartMember(bool first) {
  for (char c : std::string_view(first ? "\"Trace\":" : ",\"Trace\":")) stream_.Put(c);
}

void TraceWriter::WriteUnread(std::string_view why, bool first) {
  StartMember(first);
  json_.StartObject();
  Member("Request", why);
  json_.EndObject();
}

void TraceWriter::WriteIncomplete(bool first) {
  StartMember(first);
  json_.StartObject();
  Bool("Incomplete", true);
  json_.EndObject();
}

void TraceWriter::Write(const Tracer& tracer, const GroupingRecord& record, std::string_view group,
                        const rapidjson::Value* whyNot, bool first) {
  StartMember(first);
  json_.StartObject();
  Member("Mode", group);
  Key("Episodes");
  json_.StartArray();
  const std::vector<Tracer::Part>& parts = tracer.Parts();
  for (size_t i = 0; i + 1 < parts.size() && i < record.episodes.size(); ++i) {
    json_.StartObject();
    if (const quorvel::Text* id = record.episodes[i].FindField("Id")) Member("Id", *id);
    WriteEvents(parts[i]);
    json_.EndObject();
  }
  json_.EndArray();
  // Only the admitted patient care mode has spell steps; another mode's spell shows only when
  // something happened to it (a refusal, an unknown method).
  if (group == "APC" || !tracer.Spell().events.empty()) {
    Key("Spell");
    json_.StartObject();
    WriteEvents(tracer.Spell());
    json_.EndObject();
  }
  if (whyNot && whyNot->IsArray()) WriteWhyNot(tracer, *whyNot);
  if (tracer.Dropped() > 0) Number("Dropped", static_cast<int64_t>(tracer.Dropped()));
  if (tracer.Failed()) Bool("Incomplete", true);
  json_.EndObject();
}

void TraceWriter::WriteEvents(const Tracer::Part& part) {
  Key("Events");
  json_.StartArray();
  for (const TraceEvent& event : part.events) WriteEvent(event);
  json_.EndArray();
}

void TraceWriter::WriteEvent(const TraceEvent& event) {
  json_.StartObject();
  Member("Step", event.step);
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, TraceEvent::LookUp>) {
          WriteLookUp(payload);
        } else if constexpr (std::is_same_v<T, TraceEvent::Combine>) {
          WriteCombine(payload);
        } else if constexpr (std::is_same_v<T, TraceEvent::Blank>) {
          WriteBlank(payload);
        } else if constexpr (std::is_same_v<T, TraceEvent::Error>) {
          WriteError(payload);
        } else if constexpr (std::is_same_v<T, TraceEvent::Choice>) {
          WriteChoice(payload);
        } else if constexpr (std::is_same_v<T, TraceEvent::Set>) {
          WriteSet(payload);
        } else {
          Member("Event", "Note");
          Member("Text", payload.text);
        }
      },
      event.payload);
  json_.EndObject();
}

void TraceWriter::WriteLookUp(const TraceEvent::LookUp& lookUp) {
  Member("Event", "LookUp");
  std::string table = lookUp.table.ruleSet;
  if (*lookUp.table.kind) table.append(" ").append(lookUp.table.kind);
  Member("Table", table);
  Member("Key", lookUp.key);
  Bool("Found", lookUp.entry != nullptr);
  if (lookUp.dgvpMode) Bool("DominantProcedureMode", true);
  if (lookUp.entry) {
    Key("Groups");
    json_.StartArray();
    for (const TraceEvent::GroupResult& group : lookUp.groups) WriteGroup(group);
    json_.EndArray();
  }
  Bool("Holds", lookUp.held != nullptr);
  if (lookUp.held) {
    Member("HRG", lookUp.held->hrg);
    Member("Label", lookUp.held->label);
    Number("Line", lookUp.held->line);
  }
  if (lookUp.cut) Bool("Cut", true);
}

void TraceWriter::WriteGroup(const TraceEvent::GroupResult& group) {
  json_.StartObject();
  Number("Line", group.group->line);
  Member("Gate", referenceData_.RuleIdOf(group.group->gate));
  Bool("GateHolds", group.gateHolds);
  WriteRules(group.gateRules, group.group->gate);
  Key("Outcomes");
  json_.StartArray();
  for (const TraceEvent::OutcomeResult& outcome : group.outcomes) WriteOutcome(outcome, false);
  json_.EndArray();
  Bool("Holds", group.holds);
  if (group.holds && !group.outcomes.empty()) {
    const Outcome& held = *group.outcomes.back().outcome;
    Member("HRG", held.hrg);
    Member("Label", held.label);
  }
  json_.EndObject();
}

void TraceWriter::WriteOutcome(const TraceEvent::OutcomeResult& outcome, bool combination) {
  json_.StartObject();
  Number("Line", outcome.outcome->line);
  if (combination) {
    Member("Replacement", outcome.outcome->hrg);
  } else {
    Member("HRG", outcome.outcome->hrg);
    if (!outcome.outcome->label.empty()) Member("Label", outcome.outcome->label);
  }
  Member("Rule", referenceData_.RuleIdOf(outcome.outcome->rules));
  WriteRules(outcome.rules, outcome.outcome->rules);
  Bool("Holds", outcome.holds);
  json_.EndObject();
}

void TraceWriter::WriteRules(const std::vector<TraceEvent::RuleResult>& rules, const RuleList* list) {
  const std::string_view ruleId = referenceData_.RuleIdOf(list);
  Key("Rules");
  json_.StartArray();
  for (const TraceEvent::RuleResult& result : rules) WriteRule(result, ruleId);
  json_.EndArray();
}

void TraceWriter::WriteRule(const TraceEvent::RuleResult& result, std::string_view ruleId) {
  const Rule& rule = *result.rule;
  json_.StartObject();
  Member("Rule", ruleId);
  Number("Line", rule.line);
  Member("Kind", RuleKindName(rule.kind));
  if (rule.kind != RuleKind::True) {
    Member("Field", rule.dataItem);
    if (rule.list) Member("List", referenceData_.ListNameOf(rule.list));
  }
  if (RuleKindScansWindow(rule.kind)) {
    Number("First", rule.first);
    Number("Last", rule.last);
  }
  if (RuleKindReadsThreshold(rule.kind)) Number("Threshold", rule.threshold);
  Bool("Holds", result.holds);
  if (result.hasValue) {
    if (result.at >= 0) Number("At", result.at);
    Member("Value", result.value);
  }
  if (result.hasSum) Number("Sum", result.sum);
  if (result.inOld) Bool("InOld", true);
  json_.EndObject();
}

void TraceWriter::WriteCombine(const TraceEvent::Combine& combine) {
  Member("Event", "Combine");
  Member("Table", "Combination");
  Member("Key", combine.code);
  Number("At", combine.at);
  Key("Rows");
  json_.StartArray();
  for (const TraceEvent::OutcomeResult& row : combine.rows) WriteOutcome(row, true);
  json_.EndArray();
  Bool("Holds", combine.chosen != nullptr);
  if (combine.chosen) {
    Member("Replacement", combine.chosen->hrg);
    Number("Line", combine.chosen->line);
  }
}

void TraceWriter::WriteBlank(const TraceEvent::Blank& blank) {
  Member("Event", "Blank");
  Member("Field", blank.field);
  if (blank.trigger >= 0) Number("Trigger", blank.trigger);
  Key("Codes");
  json_.StartArray();
  for (const auto& [at, code] : blank.codes) {
    json_.StartObject();
    Number("At", at);
    Member("Code", code);
    json_.EndObject();
  }
  json_.EndArray();
}

void TraceWriter::WriteError(const TraceEvent::Error& error) {
  Member("Event", "Error");
  Member("Field", error.field);
  const bool freeText = error.messageCode == kMsgFreeText;
  const bool known = error.messageCode >= 0 && static_cast<size_t>(error.messageCode) < ErrorMessages.size();
  Member("Message", freeText ? std::string_view(error.value) : known ? ErrorMessages[error.messageCode] : "");
  Member("Value", freeText ? std::string_view() : std::string_view(error.value));
  Member("Index", freeText ? std::string_view() : std::string_view(error.index));
  if (error.section >= 0 && static_cast<size_t>(error.section) < SectionNames.size()) {
    Member("Section", SectionNames[error.section]);
  }
  if (error.validationRule > 0) {
    Number("ValidationRule", error.validationRule);
    if (!error.list.empty()) Member("List", error.list);
    Bool("BlankAllowed", error.blankAllowed);
    if (!error.replacement.empty()) Member("ReplacedBy", error.replacement);
    if (!error.marker.empty()) Member("Marker", error.marker);
  }
}

void TraceWriter::WriteChoice(const TraceEvent::Choice& choice) {
  Member("Event", "Choice");
  Member("Choose", choice.what);
  Member("By", choice.by);
  if (!choice.list.empty()) Member("List", choice.list);
  Key("Candidates");
  json_.StartArray();
  for (const TraceEvent::Candidate& candidate : choice.candidates) {
    json_.StartObject();
    if (candidate.episode >= 0) Number("Episode", candidate.episode);
    if (candidate.at >= 0) Number("At", candidate.at);
    if (!candidate.field.empty()) Member("Field", candidate.field);
    if (!candidate.code.empty()) Member("Code", candidate.code);
    if (!candidate.hrg.empty()) Member("HRG", candidate.hrg);
    if (candidate.hasRank) Number("Rank", candidate.rank);
    if (!candidate.flag.empty()) Member("Flag", candidate.flag);
    json_.EndObject();
  }
  json_.EndArray();
  if (choice.chosen >= 0) Number("Chosen", choice.chosen);
}

void TraceWriter::WriteValues(std::string_view key, const std::vector<std::string>& values) {
  Key(key);
  json_.StartArray();
  for (const std::string& value : values) Text(value);
  json_.EndArray();
}

void TraceWriter::WriteSet(const TraceEvent::Set& set) {
  Member("Event", "Set");
  Member("Set", set.field);
  if (set.isList) {
    WriteValues("Value", set.values);
    if (set.cut > 0) Number("Cut", static_cast<int64_t>(set.cut));
  } else {
    Member("Value", set.value);
  }
  if (set.had) {
    if (set.wasList) {
      WriteValues("Was", set.wasValues);
      if (set.wasCut > 0) Number("WasCut", static_cast<int64_t>(set.wasCut));
    } else {
      Member("Was", set.was);
    }
  }
}

void TraceWriter::WriteWhyNot(const Tracer& tracer, const rapidjson::Value& whyNot) {
  Key("WhyNot");
  json_.StartArray();
  size_t answered = 0;
  for (const rapidjson::Value& hrg : whyNot.GetArray()) {
    if (!hrg.IsString()) continue;
    if (++answered > kMaxWhyNot) break;
    const std::string_view code(hrg.GetString());
    json_.StartObject();
    Member("HRG", code);
    Key("Entries");
    json_.StartArray();
    for (const WhyNotAnswers::Entry& entry : WhyNotAnswers::For(tracer, code)) WriteWhyNotEntry(tracer, entry);
    json_.EndArray();
    json_.EndObject();
  }
  json_.EndArray();
}

void TraceWriter::WriteWhyNotEntry(const Tracer& tracer, const WhyNotAnswers::Entry& entry) {
  json_.StartObject();
  const bool spell = entry.part + 1 == tracer.Parts().size();
  Member("Part", spell ? "spell" : "episode");
  if (!spell) Number("Episode", static_cast<int64_t>(entry.part));
  Member("Step", entry.step);
  std::string table = entry.table.ruleSet;
  if (*entry.table.kind) table.append(" ").append(entry.table.kind);
  Member("Table", table);
  Member("Key", entry.key);
  Bool("LookedUp", entry.lookedUp);
  Key("Outcomes");
  json_.StartArray();
  for (const WhyNotAnswers::OutcomeAnswer& answer : entry.outcomes) {
    json_.StartObject();
    Number("GroupLine", answer.group->line);
    Number("Line", answer.outcome->line);
    Member("Answer", AnswerText(answer.answer));
    if (answer.answer == WhyNotAnswers::Answer::kRuleFailed) {
      Member("In", answer.inGate ? "Gate" : "Outcome");
      if (answer.rule) {
        Key("Rule");
        WriteRule(*answer.rule, referenceData_.RuleIdOf(answer.inGate ? answer.group->gate : answer.outcome->rules));
      }
    }
    if (answer.held) {
      Number("HeldLine", answer.held->line);
      Member("HeldHRG", answer.held->hrg);
    }
    json_.EndObject();
  }
  json_.EndArray();
  json_.EndObject();
}

}  // namespace quorvel
