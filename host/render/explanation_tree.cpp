#include "host/render/explanation_tree.h"

#include <cstdint>
#include <string>

#include "host/base/json_value.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

using Kind = ReadableText::Kind;

// What separates the episodes' codes in the lists a spell assembles.
constexpr std::string_view kEpisodeSeparator = "|";

bool Flag(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* value = JsonValue::Member(object, name);
  return value && value->IsBool() && value->GetBool();
}

bool Has(const rapidjson::Value& object, const char* name) { return JsonValue::Member(object, name) != nullptr; }

int64_t Number(const rapidjson::Value& object, const char* name, int64_t otherwise = -1) {
  const rapidjson::Value* value = JsonValue::Member(object, name);
  return value && value->IsInt64() ? value->GetInt64() : otherwise;
}

const rapidjson::Value* Array(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* value = JsonValue::Member(object, name);
  return value && value->IsArray() ? value : nullptr;
}

// The elements of the array member name, none when object lacks it.
rapidjson::Value::ConstArray Elements(const rapidjson::Value& object, const char* name) {
  static const rapidjson::Value kEmpty(rapidjson::kArrayType);
  const rapidjson::Value* array = Array(object, name);
  return (array ? *array : kEmpty).GetArray();
}

std::string_view Text(const rapidjson::Value& object, const char* name) { return JsonValue::Text(object, name); }

// A text as the tree shows a value: "(blank)" when empty, quoted when it holds blanks.
std::string Shown(std::string_view text) {
  if (text.empty()) return "(blank)";
  if (text.find(' ') == std::string_view::npos) return std::string(text);
  return "\"" + std::string(text) + "\"";
}

// How the values of a field read: HRGs and codes link to the look-up, other values do not.
enum class FieldKind { kValue, kHrg, kCode };

FieldKind KindOfField(std::string_view field) {
  if (field.ends_with("HRG")) return FieldKind::kHrg;
  for (std::string_view code : {"Diagnosis", "Procedure", "DGVP", "PDiag", "SDiag", "DomTraumaProcedure"}) {
    if (field == code) return FieldKind::kCode;
  }
  return FieldKind::kValue;
}

// The HRG of a value such as an unbundled "VC04Z*12" (that HRG for 12 days).
std::string_view HrgOf(std::string_view value) { return value.substr(0, value.find('*')); }

}  // namespace

// Lines of the tree under construction.
class ExplanationTree::Printer {
 public:
  Printer(const CodeLabels* labels, ReadableText& out) : labels_(labels), out_(out) {}

  std::string_view NameOf(std::string_view code) const {
    return labels_ && !code.empty() ? labels_->Find(code) : std::string_view();
  }

  void Hrg(std::string_view hrg) {
    if (hrg.empty()) {
      out_.Add("(blank)", Kind::kHrg);
      return;
    }
    out_.Item(hrg, Kind::kHrg, HrgOf(hrg), NameOf(HrgOf(hrg)));
  }
  void Code(std::string_view code) {
    if (code.empty() || code == kEpisodeSeparator) {
      out_.Add(Shown(code), Kind::kValue);
      return;
    }
    out_.Item(Shown(code), Kind::kCode, code, NameOf(code));
  }
  void ListName(std::string_view list) { out_.Item(list, Kind::kList); }
  void RuleId(std::string_view rule) {
    if (rule.empty()) {
      out_.Add("(none)");
      return;
    }
    out_.Item(rule, Kind::kRule);
  }
  void Holds(bool holds) { out_.Add(holds ? "holds" : "fails", holds ? Kind::kHolds : Kind::kFails); }
  void Where(std::string_view file, int64_t line) {
    if (line > 0) out_.Add(std::string(file) + " line " + std::to_string(line), Kind::kWhere);
  }
  // The name of an HRG just shown, at the end of a heading: " — name".
  void NameAfter(std::string_view hrg) {
    const std::string_view name = NameOf(HrgOf(hrg));
    if (!name.empty()) out_.Add(" \xE2\x80\x94 ").Add(name, Kind::kMuted);
  }

  // A value of field: a text, or a list whose episodes' parts a spell's separators split.
  void Value(std::string_view field, const rapidjson::Value& value) {
    const FieldKind kind = KindOfField(field);
    auto one = [&](std::string_view text, Kind plain) {
      if (kind == FieldKind::kHrg && !text.empty()) {
        out_.Item(text, Kind::kHrg, HrgOf(text), NameOf(HrgOf(text)));
      } else if (kind == FieldKind::kCode && !text.empty()) {
        out_.Item(Shown(text), Kind::kValue, text, NameOf(text));
      } else {
        out_.Add(Shown(text), plain);
      }
    };
    if (!value.IsArray()) {
      one(JsonValue::Text(&value), Kind::kValue);
      return;
    }
    out_.Add("[", Kind::kValue);
    bool first = true;
    for (const auto& element : value.GetArray()) {
      if (!element.IsString()) continue;
      const std::string_view text(element.GetString(), element.GetStringLength());
      if (text == kEpisodeSeparator) {
        out_.Add("] | [", Kind::kValue);
        first = true;
        continue;
      }
      if (!first) out_.Add(", ", Kind::kValue);
      one(text, Kind::kValue);
      first = false;
    }
    out_.Add("]", Kind::kValue);
  }

  void Rule(int depth, const rapidjson::Value& rule) {
    out_.Start(depth);
    RuleId(Text(rule, "Rule"));
    out_.Add(" (");
    Where(ReferenceFiles::kPlainNames[ReferenceFiles::kRuleDefs], Number(rule, "Line"));
    out_.Add(") ").Add(Text(rule, "Kind"));
    if (Has(rule, "Field")) out_.Add(" ").Add(Text(rule, "Field"));
    if (Has(rule, "First"))
      out_.Add(" " + std::to_string(Number(rule, "First")) + "-" + std::to_string(Number(rule, "Last")));
    if (Has(rule, "List")) {
      out_.Add(" in ");
      ListName(Text(rule, "List"));
    }
    if (Has(rule, "Threshold")) out_.Add(", at least " + std::to_string(Number(rule, "Threshold")));
    out_.Add(": ");
    Holds(Flag(rule, "Holds"));
    if (Has(rule, "Sum")) out_.Add(", sum " + std::to_string(Number(rule, "Sum")));
    if (Has(rule, "Value")) {
      out_.Add(", value ");
      Code(Text(rule, "Value"));
      if (Has(rule, "At")) out_.Add(" at " + std::to_string(Number(rule, "At")));
      if (Flag(rule, "InOld")) out_.Add(" (before deletion)");
    }
  }

  void Rules(int depth, const rapidjson::Value& owner) {
    for (const auto& rule : Elements(owner, "Rules")) Rule(depth, rule);
  }

  void LookUp(int depth, const rapidjson::Value& event) {
    out_.Start(depth).Add(Text(event, "Table")).Add(" ");
    if (Flag(event, "Found")) {
      Code(Text(event, "Key"));
    } else {
      out_.Add(Shown(Text(event, "Key")), Kind::kValue);
    }
    out_.Add(": ");
    if (!Flag(event, "Found")) {
      out_.Add("not in the table");
      return;
    }
    const bool holds = Flag(event, "Holds");
    if (holds) {
      Hrg(Text(event, "HRG"));
      out_.Add(" (");
      Where(ReferenceFiles::kPlainNames[ReferenceFiles::kTriggers], Number(event, "Line"));
      out_.Add(")");
      if (!Text(event, "Label").empty()) out_.Add(", label ").Add(Shown(Text(event, "Label")), Kind::kValue);
    } else {
      out_.Add("no outcome holds", Kind::kFails);
    }
    if (Flag(event, "Cut")) out_.Add(" (cut short by the trace's size limit)");
    for (const auto& group : Elements(event, "Groups")) {
      // The groups passed over on the way to the one that held did not decide it.
      const bool gate = Flag(group, "GateHolds");
      out_.Start(depth + 1, gate || !holds).Add("group at line " + std::to_string(Number(group, "Line")) + ", gate ");
      RuleId(Text(group, "Gate"));
      out_.Add(" ");
      Holds(gate);
      if (!gate) Rules(depth + 2, group);
      for (const auto& outcome : Elements(group, "Outcomes")) {
        out_.Start(depth + 2);
        Hrg(Text(outcome, "HRG"));
        out_.Add(" (line " + std::to_string(Number(outcome, "Line")) + "), rule ");
        RuleId(Text(outcome, "Rule"));
        out_.Add(": ");
        Holds(Flag(outcome, "Holds"));
        if (!Flag(outcome, "Holds")) Rules(depth + 3, outcome);
      }
    }
  }

  void Combine(int depth, const rapidjson::Value& event) {
    out_.Start(depth).Add("combination of ");
    Code(Text(event, "Key"));
    out_.Add(" at " + std::to_string(Number(event, "At")) + ": ");
    if (Flag(event, "Holds")) {
      out_.Add("becomes ");
      Code(Text(event, "Replacement"));
      out_.Add(" (");
      Where(ReferenceFiles::kPlainNames[ReferenceFiles::kCombination], Number(event, "Line"));
      out_.Add(")");
    } else {
      out_.Add("no row holds", Kind::kFails);
    }
    for (const auto& row : Elements(event, "Rows")) {
      out_.Start(depth + 1);
      Code(Text(row, "Replacement"));
      out_.Add(" (line " + std::to_string(Number(row, "Line")) + "), rule ");
      RuleId(Text(row, "Rule"));
      out_.Add(": ");
      Holds(Flag(row, "Holds"));
      Rules(depth + 2, row);
    }
  }

  void Set(int depth, const rapidjson::Value& event) {
    const std::string_view field = Text(event, "Set");
    out_.Start(depth).Add(field).Add(" = ");
    if (const rapidjson::Value* value = JsonValue::Member(event, "Value")) Value(field, *value);
    if (const rapidjson::Value* was = JsonValue::Member(event, "Was")) {
      if (was->IsString() && was->GetStringLength() == 0) {
        out_.Add(" (was blank)");
        return;
      }
      out_.Add(" (was ");
      Value(field, *was);
      out_.Add(")");
    }
  }

  void Error(int depth, const rapidjson::Value& event) {
    out_.Start(depth).Add("error: ", Kind::kFails).Add(Text(event, "Field")).Add(" ").Add(Text(event, "Message"));
    if (!Text(event, "Value").empty()) out_.Add(" (").Add(Shown(Text(event, "Value")), Kind::kValue).Add(")");
    if (!Text(event, "Index").empty()) out_.Add(" at ").Add(Text(event, "Index"));
    if (Has(event, "ValidationRule")) {
      out_.Add(", validation rule " + std::to_string(Number(event, "ValidationRule")));
      if (Has(event, "List")) {
        out_.Add(": in ");
        ListName(Text(event, "List"));
      }
      out_.Add(Flag(event, "BlankAllowed") ? ", blank allowed" : ", not blank");
      if (Has(event, "ReplacedBy")) out_.Add("; replaced by ").Add(Shown(Text(event, "ReplacedBy")), Kind::kValue);
      if (Has(event, "Marker")) out_.Add("; ").Add(Text(event, "Marker")).Add(" set to F");
    }
  }

  void Blank(int depth, const rapidjson::Value& event) {
    out_.Start(depth).Add("blanked in ").Add(Text(event, "Field")).Add(":");
    for (const auto& code : Elements(event, "Codes")) {
      out_.Add(" ");
      Code(Text(code, "Code"));
      out_.Add(" at " + std::to_string(Number(code, "At")));
    }
  }

  void Event(int depth, const rapidjson::Value& event) {
    const std::string_view kind = Text(event, "Event");
    if (kind == "LookUp") {
      LookUp(depth, event);
    } else if (kind == "Combine") {
      Combine(depth, event);
    } else if (kind == "Set") {
      Set(depth, event);
    } else if (kind == "Error") {
      Error(depth, event);
    } else if (kind == "Blank") {
      Blank(depth, event);
    } else if (kind == "Choice") {
      Choice(depth, event);
    } else {
      out_.Start(depth).Add(Text(event, "Text"));
    }
  }

  void Candidate(const rapidjson::Value& event, const rapidjson::Value& candidate) {
    bool words = false;
    if (Has(candidate, "Episode")) {
      out_.Add("episode " + std::to_string(Number(candidate, "Episode") + 1));
      words = true;
    }
    if (Has(candidate, "Field")) {
      out_.Add(std::string(words ? " " : "") + std::string(Text(candidate, "Field")));
      words = true;
    }
    if (Has(candidate, "Code")) {
      if (words) out_.Add(" ");
      Code(Text(candidate, "Code"));
      words = true;
    }
    if (Has(candidate, "HRG")) {
      if (words) out_.Add(" ");
      Hrg(Text(candidate, "HRG"));
    }
    if (Has(candidate, "At")) out_.Add(" at " + std::to_string(Number(candidate, "At")));
    if (Has(candidate, "Rank")) {
      out_.Add(" (rank " + std::to_string(Number(candidate, "Rank")) + ")");
    } else if (Has(event, "List")) {
      out_.Add(" (not in ");
      ListName(Text(event, "List"));
      out_.Add(")");
    }
    if (Has(candidate, "Flag")) out_.Add(" (").Add(Text(candidate, "Flag")).Add(")");
  }

  void Choice(int depth, const rapidjson::Value& event) {
    const int64_t chosen = Number(event, "Chosen");
    out_.Start(depth).Add(Text(event, "Choose")).Add(": ");
    const auto candidates = Elements(event, "Candidates");
    if (chosen >= 0 && static_cast<size_t>(chosen) < candidates.Size()) {
      Candidate(event, candidates[static_cast<rapidjson::SizeType>(chosen)]);
    } else {
      out_.Add("none", Kind::kFails);
    }
    // The separators between the episodes' codes in a spell's list are places, not candidates.
    bool others = false;
    int64_t index = 0;
    for (const auto& candidate : candidates) {
      if (index++ == chosen || Text(candidate, "Code") == kEpisodeSeparator) continue;
      out_.Add(others ? ", " : (chosen < 0 ? " among " : ", over "));
      Candidate(event, candidate);
      others = true;
    }
    out_.Start(depth + 1).Add("by " + std::string(Text(event, "By")), Kind::kMuted);
    if (Has(event, "List")) {
      out_.Add(" (ranks of ", Kind::kMuted);
      ListName(Text(event, "List"));
      out_.Add(")", Kind::kMuted);
    }
  }

  // The events of a part, under a heading for each run of events of one step.
  void Events(int depth, const rapidjson::Value& part) {
    std::string_view step;
    for (const auto& event : Elements(part, "Events")) {
      if (Text(event, "Step") != step || step.empty()) {
        step = Text(event, "Step");
        out_.Start(depth).Add(step, Kind::kHeading);
      }
      Event(depth + 1, event);
    }
  }

  void WhyNot(int depth, const rapidjson::Value& asked, rapidjson::Value::ConstArray episodes) {
    const std::string_view hrg = Text(asked, "HRG");
    out_.Start(depth).Add("why not ", Kind::kHeading);
    Hrg(hrg);
    out_.Add("?", Kind::kHeading);
    NameAfter(hrg);
    const auto entries = Elements(asked, "Entries");
    if (entries.Empty()) {
      out_.Start(depth + 1).Add("no table this mode consulted for this record has an outcome ");
      Hrg(hrg);
      return;
    }
    for (const auto& entry : entries) {
      std::string part = "spell";
      if (Text(entry, "Part") == "episode") {
        const int64_t n = Number(entry, "Episode");
        part = "episode " + std::to_string(n + 1);
        if (n >= 0 && static_cast<size_t>(n) < episodes.Size()) {
          const rapidjson::Value& episode = episodes[static_cast<rapidjson::SizeType>(n)];
          if (Has(episode, "Id")) part += " (Id " + std::string(Text(episode, "Id")) + ")";
        }
      }
      out_.Start(depth + 1).Add(part + ", " + std::string(Text(entry, "Step")) + ", " +
                                std::string(Text(entry, "Table")) + " ");
      Code(Text(entry, "Key"));
      out_.Add(":");
      for (const auto& outcome : Elements(entry, "Outcomes")) {
        out_.Start(depth + 2).Add("line " + std::to_string(Number(outcome, "Line")) + ": ");
        const std::string_view answer = Text(outcome, "Answer");
        if (answer == "RuleFailed") {
          out_.Add("a rule of the ", Kind::kFails)
              .Add(Text(outcome, "In") == "Gate" ? "gate" : "outcome", Kind::kFails)
              .Add(" failed", Kind::kFails);
          if (const rapidjson::Value* rule = JsonValue::Member(outcome, "Rule")) Rule(depth + 3, *rule);
        } else if (answer == "Held") {
          out_.Add("held", Kind::kHolds).Add(": the look-up gave it; a later choice took another HRG");
        } else if (answer == "EarlierGroupHeld" || answer == "EarlierOutcomeHeld") {
          out_.Add(answer == "EarlierGroupHeld" ? "an earlier group of the entry held first ("
                                                : "an earlier outcome of its group held first (");
          Hrg(Text(outcome, "HeldHRG"));
          out_.Add(", line " + std::to_string(Number(outcome, "HeldLine")) + ")");
        } else if (answer == "NotReached") {
          out_.Add("never looked up: the step did not reach it");
        } else {
          out_.Add("not known: the trace was cut short by its size limit");
        }
      }
    }
  }

  // The heading of a part: its verdict from the reply, "HN12C (P), valid" (or "valid" alone for a
  // part without an HRG).
  void Verdict(const rapidjson::Value& outcome) {
    const bool hrg = Has(outcome, "HRG");
    if (hrg) {
      Hrg(Text(outcome, "HRG"));
      if (Has(outcome, "GroupingMethodFlag")) out_.Add(" (" + std::string(Text(outcome, "GroupingMethodFlag")) + ")");
      out_.Add(", ");
    }
    const bool valid = Flag(outcome, "Success");
    out_.Add(valid ? "valid" : "invalid", valid ? Kind::kHolds : Kind::kFails);
    if (hrg) NameAfter(Text(outcome, "HRG"));
  }

 private:
  const CodeLabels* labels_;
  ReadableText& out_;
};

void ExplanationTree::Render(const rapidjson::Value& reply, std::string_view where, ReadableText& out) const {
  Printer print(labels_, out);
  const std::string lead = where.empty() ? std::string() : std::string(where) + ": ";
  const rapidjson::Value* trace = JsonValue::Member(reply, "Trace");
  if (!trace || !trace->IsObject()) {
    out.Start(0).Add(lead).Add("no trace in the plug-in's reply", Kind::kFails);
    return;
  }
  if (Has(*trace, "Request")) {
    out.Start(0).Add(lead).Add("not explained: ", Kind::kFails).Add(Text(*trace, "Request"));
    return;
  }
  out.Start(0).Add(lead + std::string(Text(*trace, "Mode")) + " spell " + Shown(Text(reply, "Id")), Kind::kHeading);
  out.Add(Has(reply, "HRG") ? " " : ", ", Kind::kHeading);
  print.Verdict(reply);
  for (const auto& error : Elements(reply, "Errors")) {
    out.Start(1).Add("error: ", Kind::kFails).Add(Text(error, "Field")).Add(" ").Add(Text(error, "Message"));
  }
  // Asked for, so answered first.
  for (const auto& asked : Elements(*trace, "WhyNot")) print.WhyNot(1, asked, Elements(*trace, "Episodes"));
  const rapidjson::Value* replied = Array(reply, "Episodes");
  rapidjson::SizeType n = 0;
  for (const auto& episode : Elements(*trace, "Episodes")) {
    std::string heading = "episode " + std::to_string(n + 1);
    if (Has(episode, "Id")) heading += " (Id " + std::string(Text(episode, "Id")) + ")";
    out.Start(1).Add(heading, Kind::kHeading);
    if (replied && n < replied->Size()) {
      out.Add(": ", Kind::kHeading);
      print.Verdict((*replied)[n]);
    }
    print.Events(2, episode);
    ++n;
  }
  if (const rapidjson::Value* spell = JsonValue::Member(*trace, "Spell")) {
    out.Start(1).Add("spell", Kind::kHeading);
    print.Events(2, *spell);
  }
  if (Has(*trace, "Dropped")) {
    out.Start(1).Add(
        std::to_string(Number(*trace, "Dropped")) + " further items were left out: the trace reached its size limit",
        Kind::kFails);
  }
  if (Flag(*trace, "Incomplete")) {
    out.Start(1).Add("the trace is incomplete: the plug-in ran short of memory", Kind::kFails);
  }
}

}  // namespace quorvel::host
