#include "host/formats/trace_tree.h"

#include <cstdint>
#include <string>

#include "host/base/json_value.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kReset = "\x1b[0m";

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

// A text as the tree shows a value: quoted when empty or when it holds blanks.
std::string Shown(std::string_view text) {
  if (!text.empty() && text.find(' ') == std::string_view::npos) return std::string(text);
  return "\"" + std::string(text) + "\"";
}

std::string List(const rapidjson::Value& values) {
  std::string text = "[";
  bool first = true;
  for (const auto& value : values.GetArray()) {
    if (!value.IsString()) continue;
    text += first ? "" : ", ";
    text += Shown(std::string_view(value.GetString(), value.GetStringLength()));
    first = false;
  }
  return text + "]";
}

}  // namespace

// Lines of the tree under construction, each at an indent, with colour when asked for.
class TraceTree::Printer {
 public:
  Printer(bool colour, std::string& out) : colour_(colour), out_(out) {}

  std::string Paint(const char* colour, std::string_view text) const {
    return colour_ ? colour + std::string(text) + kReset : std::string(text);
  }
  std::string Holds(bool holds) const { return holds ? Paint(kGreen, "holds") : Paint(kRed, "fails"); }
  std::string Hrg(std::string_view hrg) const { return Paint(kCyan, hrg); }
  std::string Where(std::string_view file, int64_t line) const {
    return line > 0 ? Paint(kDim, std::string(file) + " line " + std::to_string(line)) : std::string();
  }

  void Line(int indent, const std::string& text) {
    out_.append(static_cast<size_t>(indent) * 2, ' ');
    out_.append(text);
    out_.push_back('\n');
  }

  void Rule(int indent, const rapidjson::Value& rule) {
    std::string text = std::string(JsonValue::Text(rule, "Rule")) + " (" +
                       Where(ReferenceFiles::kPlainNames[ReferenceFiles::kRuleDefs], Number(rule, "Line")) + ") " +
                       std::string(JsonValue::Text(rule, "Kind"));
    if (Has(rule, "Field")) text += " " + std::string(JsonValue::Text(rule, "Field"));
    if (Has(rule, "First"))
      text += " " + std::to_string(Number(rule, "First")) + "-" + std::to_string(Number(rule, "Last"));
    if (Has(rule, "List")) text += " in " + std::string(JsonValue::Text(rule, "List"));
    if (Has(rule, "Threshold")) text += ", at least " + std::to_string(Number(rule, "Threshold"));
    text += ": " + Holds(Flag(rule, "Holds"));
    if (Has(rule, "Sum")) text += ", sum " + std::to_string(Number(rule, "Sum"));
    if (Has(rule, "Value")) {
      text += ", value " + Shown(JsonValue::Text(rule, "Value"));
      if (Has(rule, "At")) text += " at " + std::to_string(Number(rule, "At"));
      if (Flag(rule, "InOld")) text += " (before deletion)";
    }
    Line(indent, text);
  }

  void Rules(int indent, const rapidjson::Value& owner) {
    if (const rapidjson::Value* rules = Array(owner, "Rules")) {
      for (const auto& rule : rules->GetArray()) Rule(indent, rule);
    }
  }

  void LookUp(int indent, const rapidjson::Value& event) {
    std::string head = std::string(JsonValue::Text(event, "Table")) + " " + Shown(JsonValue::Text(event, "Key")) + ": ";
    if (!Flag(event, "Found")) {
      Line(indent, head + "not in the table");
      return;
    }
    if (Flag(event, "Holds")) {
      head += Hrg(JsonValue::Text(event, "HRG")) + " (" +
              Where(ReferenceFiles::kPlainNames[ReferenceFiles::kTriggers], Number(event, "Line")) + ")";
      if (!JsonValue::Text(event, "Label").empty()) head += ", label " + Shown(JsonValue::Text(event, "Label"));
    } else {
      head += Paint(kRed, "no outcome holds");
    }
    if (Flag(event, "Cut")) head += " (cut short by the trace's size limit)";
    Line(indent, head);
    const rapidjson::Value* groups = Array(event, "Groups");
    if (!groups) return;
    for (const auto& group : groups->GetArray()) {
      Line(indent + 1, "group at line " + std::to_string(Number(group, "Line")) + ", gate " +
                           std::string(JsonValue::Text(group, "Gate")) + " " + Holds(Flag(group, "GateHolds")));
      if (!Flag(group, "GateHolds")) Rules(indent + 2, group);
      if (const rapidjson::Value* outcomes = Array(group, "Outcomes")) {
        for (const auto& outcome : outcomes->GetArray()) {
          Line(indent + 2, Hrg(JsonValue::Text(outcome, "HRG")) + " (line " + std::to_string(Number(outcome, "Line")) +
                               "), rule " + std::string(JsonValue::Text(outcome, "Rule")) + ": " +
                               Holds(Flag(outcome, "Holds")));
          if (!Flag(outcome, "Holds")) Rules(indent + 3, outcome);
        }
      }
    }
  }

  void Combine(int indent, const rapidjson::Value& event) {
    std::string head =
        "combination of " + Shown(JsonValue::Text(event, "Key")) + " at " + std::to_string(Number(event, "At")) + ": ";
    head += Flag(event, "Holds")
                ? "becomes " + std::string(JsonValue::Text(event, "Replacement")) + " (" +
                      Where(ReferenceFiles::kPlainNames[ReferenceFiles::kCombination], Number(event, "Line")) + ")"
                : Paint(kRed, "no row holds");
    Line(indent, head);
    if (const rapidjson::Value* rows = Array(event, "Rows")) {
      for (const auto& row : rows->GetArray()) {
        Line(indent + 1, std::string(JsonValue::Text(row, "Replacement")) + " (line " +
                             std::to_string(Number(row, "Line")) + "), rule " +
                             std::string(JsonValue::Text(row, "Rule")) + ": " + Holds(Flag(row, "Holds")));
        Rules(indent + 2, row);
      }
    }
  }

  void Event(int indent, const rapidjson::Value& event) {
    const std::string_view kind = JsonValue::Text(event, "Event");
    if (kind == "LookUp") {
      LookUp(indent, event);
    } else if (kind == "Combine") {
      Combine(indent, event);
    } else if (kind == "Set") {
      std::string value;
      if (const rapidjson::Value* v = JsonValue::Member(event, "Value"))
        value = v->IsArray() ? List(*v) : Shown(JsonValue::Text(event, "Value"));
      std::string text = std::string(JsonValue::Text(event, "Set")) + " = " + Paint(kCyan, value);
      if (const rapidjson::Value* was = JsonValue::Member(event, "Was")) {
        text += " (was " + (was->IsArray() ? List(*was) : Shown(JsonValue::Text(event, "Was"))) + ")";
      }
      Line(indent, text);
    } else if (kind == "Error") {
      std::string text = Paint(kRed, "error: ") + std::string(JsonValue::Text(event, "Field")) + " " +
                         std::string(JsonValue::Text(event, "Message"));
      if (!JsonValue::Text(event, "Value").empty()) text += " (" + Shown(JsonValue::Text(event, "Value")) + ")";
      if (!JsonValue::Text(event, "Index").empty()) text += " at " + std::string(JsonValue::Text(event, "Index"));
      if (Has(event, "ValidationRule")) {
        text += ", validation rule " + std::to_string(Number(event, "ValidationRule"));
        if (Has(event, "List")) text += ": in " + std::string(JsonValue::Text(event, "List"));
        text += Flag(event, "BlankAllowed") ? ", blank allowed" : ", not blank";
        if (Has(event, "ReplacedBy")) text += "; replaced by " + Shown(JsonValue::Text(event, "ReplacedBy"));
        if (Has(event, "Marker")) text += "; " + std::string(JsonValue::Text(event, "Marker")) + " set to F";
      }
      Line(indent, text);
    } else if (kind == "Blank") {
      std::string text = "blanked in " + std::string(JsonValue::Text(event, "Field")) + ":";
      if (const rapidjson::Value* codes = Array(event, "Codes")) {
        for (const auto& code : codes->GetArray()) {
          text += " " + Shown(JsonValue::Text(code, "Code")) + " at " + std::to_string(Number(code, "At"));
        }
      }
      Line(indent, text);
    } else if (kind == "Choice") {
      Choice(indent, event);
    } else {
      Line(indent, std::string(JsonValue::Text(event, "Text")));
    }
  }

  void Choice(int indent, const rapidjson::Value& event) {
    const int64_t chosen = Number(event, "Chosen");
    std::string text = std::string(JsonValue::Text(event, "Choose")) + ": ";
    std::string others;
    int64_t index = 0;
    for (const auto& candidate : Elements(event, "Candidates")) {
      std::string shown;
      if (Has(candidate, "Episode")) shown += "episode " + std::to_string(Number(candidate, "Episode") + 1) + " ";
      if (Has(candidate, "Field")) shown += std::string(JsonValue::Text(candidate, "Field")) + " ";
      if (Has(candidate, "Code")) shown += Shown(JsonValue::Text(candidate, "Code"));
      if (Has(candidate, "HRG")) shown += (Has(candidate, "Code") ? " " : "") + Hrg(JsonValue::Text(candidate, "HRG"));
      if (Has(candidate, "At")) shown += " at " + std::to_string(Number(candidate, "At"));
      if (Has(candidate, "Rank")) {
        shown += " (rank " + std::to_string(Number(candidate, "Rank")) + ")";
      } else if (Has(event, "List")) {
        shown += " (not in " + std::string(JsonValue::Text(event, "List")) + ")";
      }
      if (Has(candidate, "Flag")) shown += " (" + std::string(JsonValue::Text(candidate, "Flag")) + ")";
      if (index++ == chosen) {
        text += Paint(kBold, shown);
      } else {
        others += (others.empty() ? "" : ", ") + shown;
      }
    }
    if (chosen < 0) text += Paint(kRed, "none");
    if (!others.empty()) text += chosen < 0 ? " among " + others : ", over " + others;
    Line(indent, text);
    Line(
        indent + 1,
        Paint(kDim, "by " + std::string(JsonValue::Text(event, "By")) +
                        (Has(event, "List") ? " (ranks of " + std::string(JsonValue::Text(event, "List")) + ")" : "")));
  }

  // The events of a part, under a heading for each run of events of one step.
  void Events(int indent, const rapidjson::Value& part) {
    const rapidjson::Value* events = Array(part, "Events");
    if (!events) return;
    std::string_view step;
    for (const auto& event : events->GetArray()) {
      if (JsonValue::Text(event, "Step") != step || step.empty()) {
        step = JsonValue::Text(event, "Step");
        Line(indent, Paint(kBold, step));
      }
      Event(indent + 1, event);
    }
  }

  void WhyNot(int indent, const rapidjson::Value& asked, rapidjson::Value::ConstArray episodes) {
    Line(indent, Paint(kBold, "why not " + std::string(JsonValue::Text(asked, "HRG")) + "?"));
    const rapidjson::Value* entries = Array(asked, "Entries");
    if (!entries || entries->Empty()) {
      Line(indent + 1,
           "no table this mode consulted for this record has an outcome " + std::string(JsonValue::Text(asked, "HRG")));
      return;
    }
    for (const auto& entry : entries->GetArray()) {
      std::string part = "spell";
      if (JsonValue::Text(entry, "Part") == "episode") {
        const int64_t n = Number(entry, "Episode");
        part = "episode " + std::to_string(n + 1);
        if (n >= 0 && static_cast<size_t>(n) < episodes.Size()) {
          const rapidjson::Value& episode = episodes[static_cast<rapidjson::SizeType>(n)];
          if (Has(episode, "Id")) part += " (Id " + std::string(JsonValue::Text(episode, "Id")) + ")";
        }
      }
      Line(indent + 1, part + ", " + std::string(JsonValue::Text(entry, "Step")) + ", " +
                           std::string(JsonValue::Text(entry, "Table")) + " " + Shown(JsonValue::Text(entry, "Key")) +
                           ":");
      for (const auto& outcome : Elements(entry, "Outcomes")) {
        std::string text = "line " + std::to_string(Number(outcome, "Line")) + ": ";
        const std::string_view answer = JsonValue::Text(outcome, "Answer");
        if (answer == "RuleFailed") {
          text += Paint(kRed, "a rule of the ") + (JsonValue::Text(outcome, "In") == "Gate" ? "gate" : "outcome") +
                  Paint(kRed, " failed");
          Line(indent + 2, text);
          if (const rapidjson::Value* rule = JsonValue::Member(outcome, "Rule")) Rule(indent + 3, *rule);
          continue;
        }
        if (answer == "Held") {
          text += Paint(kGreen, "held") + ": the look-up gave it; a later choice took another HRG";
        } else if (answer == "EarlierGroupHeld") {
          text += "an earlier group of the entry held first (" + Hrg(JsonValue::Text(outcome, "HeldHRG")) + ", line " +
                  std::to_string(Number(outcome, "HeldLine")) + ")";
        } else if (answer == "EarlierOutcomeHeld") {
          text += "an earlier outcome of its group held first (" + Hrg(JsonValue::Text(outcome, "HeldHRG")) +
                  ", line " + std::to_string(Number(outcome, "HeldLine")) + ")";
        } else if (answer == "NotReached") {
          text += "never looked up: the step did not reach it";
        } else {
          text += "not known: the trace was cut short by its size limit";
        }
        Line(indent + 2, text);
      }
    }
  }

 private:
  bool colour_;
  std::string& out_;
};

void TraceTree::Render(const rapidjson::Value& reply, std::string_view where, std::string& out) const {
  Printer print(colour_, out);
  const rapidjson::Value* trace = JsonValue::Member(reply, "Trace");
  if (!trace || !trace->IsObject()) {
    print.Line(0, std::string(where) + ": " + print.Paint(kRed, "no trace in the plug-in's reply"));
    return;
  }
  if (Has(*trace, "Request")) {
    print.Line(0, std::string(where) + ": " + print.Paint(kRed, "not explained: ") +
                      std::string(JsonValue::Text(*trace, "Request")));
    return;
  }
  const bool valid = Flag(reply, "Success");
  std::string head = std::string(where) + ": " + std::string(JsonValue::Text(*trace, "Mode")) + " spell " +
                     Shown(JsonValue::Text(reply, "Id"));
  if (Has(reply, "HRG")) head += " " + print.Hrg(JsonValue::Text(reply, "HRG"));
  if (Has(reply, "GroupingMethodFlag")) head += " (" + std::string(JsonValue::Text(reply, "GroupingMethodFlag")) + ")";
  head += valid ? ", " + print.Paint(kGreen, "valid") : ", " + print.Paint(kRed, "invalid");
  print.Line(0, print.Paint(kBold, head));
  if (const rapidjson::Value* errors = Array(reply, "Errors")) {
    for (const auto& error : errors->GetArray()) {
      print.Line(1, print.Paint(kRed, "error: ") + std::string(JsonValue::Text(error, "Field")) + " " +
                        std::string(JsonValue::Text(error, "Message")));
    }
  }
  const rapidjson::Value* replied = Array(reply, "Episodes");
  rapidjson::SizeType n = 0;
  for (const auto& episode : Elements(*trace, "Episodes")) {
    std::string line = "episode " + std::to_string(n + 1);
    if (Has(episode, "Id")) line += " (Id " + std::string(JsonValue::Text(episode, "Id")) + ")";
    if (replied && n < replied->Size()) {
      const rapidjson::Value& outcome = (*replied)[n];
      if (Has(outcome, "HRG")) line += ": " + print.Hrg(JsonValue::Text(outcome, "HRG"));
      if (Has(outcome, "GroupingMethodFlag"))
        line += " (" + std::string(JsonValue::Text(outcome, "GroupingMethodFlag")) + ")";
      line += Flag(outcome, "Success") ? ", " + print.Paint(kGreen, "valid") : ", " + print.Paint(kRed, "invalid");
    }
    print.Line(1, print.Paint(kBold, line));
    print.Events(2, episode);
    ++n;
  }
  if (const rapidjson::Value* spell = JsonValue::Member(*trace, "Spell")) {
    print.Line(1, print.Paint(kBold, "spell"));
    print.Events(2, *spell);
  }
  for (const auto& asked : Elements(*trace, "WhyNot")) print.WhyNot(1, asked, Elements(*trace, "Episodes"));
  if (Has(*trace, "Dropped")) {
    print.Line(1, print.Paint(kRed, std::to_string(Number(*trace, "Dropped")) +
                                        " further items were left out: the trace reached its size limit"));
  }
  if (Flag(*trace, "Incomplete"))
    print.Line(1, print.Paint(kRed, "the trace is incomplete: the plug-in ran short of memory"));
}

}  // namespace quorvel::host
