#include "host/render/reference_answer.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "host/base/json_value.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

using Kind = ReadableText::Kind;

int64_t Number(const rapidjson::Value& object, const char* name, int64_t otherwise = -1) {
  const rapidjson::Value* value = JsonValue::Member(object, name);
  return value && value->IsInt64() ? value->GetInt64() : otherwise;
}

bool Has(const rapidjson::Value& object, const char* name) { return JsonValue::Member(object, name) != nullptr; }

rapidjson::Value::ConstArray Elements(const rapidjson::Value& object, const char* name) {
  static const rapidjson::Value kEmpty(rapidjson::kArrayType);
  const rapidjson::Value* value = JsonValue::Member(object, name);
  return (value && value->IsArray() ? *value : kEmpty).GetArray();
}

std::string_view Text(const rapidjson::Value& object, const char* name) { return JsonValue::Text(object, name); }

// A value as the trees show one: quoted when it holds blanks.
std::string Shown(std::string_view text) {
  if (text.find(' ') == std::string_view::npos) return std::string(text);
  return "\"" + std::string(text) + "\"";
}

// "1 row", "3 rows".
std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The count an array stands for: its own size, or the whole count beside it when it was cut.
size_t Total(const rapidjson::Value& owner, const char* array, const char* count) {
  const int64_t whole = Number(owner, count);
  return whole >= 0 ? static_cast<size_t>(whole) : Elements(owner, array).Size();
}

const char* kTriggers = ReferenceFiles::kPlainNames[ReferenceFiles::kTriggers];
const char* kRuleDefs = ReferenceFiles::kPlainNames[ReferenceFiles::kRuleDefs];
const char* kCombination = ReferenceFiles::kPlainNames[ReferenceFiles::kCombination];

}  // namespace

class ReferenceAnswer::Printer {
 public:
  Printer(const CodeLabels* labels, ReadableText& out) : labels_(labels), out_(out) {}

  std::string_view NameOf(std::string_view code) const {
    return labels_ && !code.empty() ? labels_->Find(code) : std::string_view();
  }
  void Hrg(std::string_view hrg) { out_.Item(hrg, Kind::kHrg, hrg, NameOf(hrg)); }
  void Code(std::string_view code) {
    const bool blanks = code.find(' ') != std::string_view::npos;
    out_.Item(blanks ? "\"" + std::string(code) + "\"" : std::string(code), Kind::kCode, code, NameOf(code));
  }
  void Where(const char* file, int64_t line) {
    out_.Add(std::string(file) + " line " + std::to_string(line), Kind::kWhere);
  }
  void ShowMore(int depth, size_t shown, size_t total) {
    if (total > shown) out_.Start(depth).Add("... and " + std::to_string(total - shown) + " more", Kind::kMuted);
  }

  // "APC_CCMajor (RuleDefs.csv line 16) SumListValues DiagnosisCC 2-99 in APC_CC, at least 3"
  void RuleRow(int depth, std::string_view rule, const rapidjson::Value& row) {
    out_.Start(depth).Item(rule, Kind::kRule);
    out_.Add(" (");
    Where(kRuleDefs, Number(row, "Line"));
    out_.Add(") ").Add(Text(row, "Kind"));
    if (Has(row, "Field")) out_.Add(" ").Add(Text(row, "Field"));
    if (Has(row, "First"))
      out_.Add(" " + std::to_string(Number(row, "First")) + "-" + std::to_string(Number(row, "Last")));
    if (Has(row, "List")) out_.Add(" in ").Item(Text(row, "List"), Kind::kList);
    if (Has(row, "Threshold")) out_.Add(", at least " + std::to_string(Number(row, "Threshold")));
  }

  void HrgFacet(const rapidjson::Value& hrg) {
    const size_t total = Total(hrg, "Outcomes", "OutcomesCount");
    out_.Start(1).Add("given by " + Counted(total, "trigger row", "trigger rows") + ":", Kind::kHeading);
    size_t shown = 0;
    for (const auto& outcome : Elements(hrg, "Outcomes")) {
      ++shown;
      out_.Start(2).Add(Text(outcome, "Table")).Add(" ");
      Code(Text(outcome, "Key"));
      out_.Add(" (");
      Where(kTriggers, Number(outcome, "Line"));
      out_.Add("), rule ").Item(Text(outcome, "Rule"), Kind::kRule);
      if (Has(outcome, "Label")) out_.Add(", label ").Add(Shown(Text(outcome, "Label")), Kind::kValue);
      out_.Add(", in the group at line " + std::to_string(Number(outcome, "GroupLine")) + " with gate ");
      out_.Item(Text(outcome, "Gate"), Kind::kRule);
    }
    ShowMore(2, shown, total);
  }

  void CodeFacet(const rapidjson::Value& code) {
    const auto lists = Elements(code, "Lists");
    if (!lists.Empty()) {
      out_.Start(1).Add("in " + Counted(lists.Size(), "list", "lists") + ":", Kind::kHeading);
      for (const auto& list : lists) {
        out_.Start(2).Item(Text(list, "List"), Kind::kList).Add(": value " + std::to_string(Number(list, "Value")));
      }
    }
    const auto validation = Elements(code, "ValidationLists");
    if (!validation.Empty()) {
      out_.Start(1).Add("in validation lists: ", Kind::kHeading);
      bool first = true;
      for (const auto& list : validation) {
        if (!first) out_.Add(", ");
        out_.Item(JsonValue::Text(&list), Kind::kList);
        first = false;
      }
    }
    const auto entries = Elements(code, "Entries");
    if (!entries.Empty()) {
      out_.Start(1).Add("keys " + Counted(entries.Size(), "trigger entry", "trigger entries") + ":", Kind::kHeading);
      for (const auto& entry : entries) {
        out_.Start(2).Add(Text(entry, "Table")).Add(" ");
        Code(Text(entry, "Key"));
        for (const auto& group : Elements(entry, "Groups")) {
          out_.Start(3).Add("group at line " + std::to_string(Number(group, "Line")) + ", gate ");
          out_.Item(Text(group, "Gate"), Kind::kRule);
          for (const auto& outcome : Elements(group, "Outcomes")) {
            out_.Start(4);
            Hrg(Text(outcome, "HRG"));
            out_.Add(" (");
            Where(kTriggers, Number(outcome, "Line"));
            out_.Add("), rule ").Item(Text(outcome, "Rule"), Kind::kRule);
            if (Has(outcome, "Label")) out_.Add(", label ").Add(Shown(Text(outcome, "Label")), Kind::kValue);
          }
        }
      }
    }
    const size_t combinations = Total(code, "Combinations", "CombinationsCount");
    if (combinations > 0) {
      out_.Start(1).Add("in " + Counted(combinations, "combination row", "combination rows") + ":", Kind::kHeading);
      size_t shown = 0;
      for (const auto& row : Elements(code, "Combinations")) {
        ++shown;
        CombinationRow(2, row);
      }
      ShowMore(2, shown, combinations);
    }
  }

  // "C751, rule APC_Bilateral: becomes C751+Z941 (Combination.csv line 2)"
  void CombinationRow(int depth, const rapidjson::Value& row) {
    out_.Start(depth);
    Code(Text(row, "Key"));
    if (Has(row, "Rule")) out_.Add(", rule ").Item(Text(row, "Rule"), Kind::kRule);
    out_.Add(": becomes ");
    Code(Text(row, "Replacement"));
    out_.Add(" (");
    Where(kCombination, Number(row, "Line"));
    out_.Add(")");
  }

  void ListFacet(const rapidjson::Value& list, bool validation) {
    const size_t count = static_cast<size_t>(std::max<int64_t>(0, Number(list, "Count", 0)));
    out_.Start(0)
        .Add(validation ? "validation list " : "list ", Kind::kHeading)
        .Item(Text(list, "Name"), Kind::kList)
        .Add(": " + Counted(count, "code", "codes"), Kind::kHeading);
    size_t shown = 0;
    for (const auto& code : Elements(list, "Codes")) {
      if (shown % kCodesPerLine == 0) {
        out_.Start(1);
      } else {
        out_.Add(", ");
      }
      if (validation) {
        Code(JsonValue::Text(&code));
      } else {
        Code(Text(code, "Code"));
        out_.Add(" " + std::to_string(Number(code, "Value")), Kind::kMuted);
      }
      ++shown;
    }
    ShowMore(1, shown, count);
    if (validation) return;
    const size_t users = Total(list, "UsedBy", "UsedByCount");
    if (users == 0) {
      out_.Start(1).Add("read by no rule (a grouping method may rank or check codes by it)", Kind::kMuted);
      return;
    }
    out_.Start(1).Add("read by " + Counted(users, "rule row", "rule rows") + ":", Kind::kHeading);
    size_t listed = 0;
    for (const auto& rule : Elements(list, "UsedBy")) {
      ++listed;
      out_.Start(2).Item(Text(rule, "Rule"), Kind::kRule).Add(" (");
      Where(kRuleDefs, Number(rule, "Line"));
      out_.Add(") ").Add(Text(rule, "Kind")).Add(" ").Add(Text(rule, "Field"));
    }
    ShowMore(2, listed, users);
  }

  void RuleFacet(const rapidjson::Value& rule) {
    const std::string_view id = Text(rule, "Rule");
    out_.Start(0).Add("rule ", Kind::kHeading).Item(id, Kind::kRule);
    for (const auto& row : Elements(rule, "Rows")) RuleRow(1, id, row);
    const size_t users = Total(rule, "UsedBy", "UsedByCount");
    if (users == 0) {
      out_.Start(1).Add("named by no row of the trigger or combination tables", Kind::kMuted);
      return;
    }
    out_.Start(1).Add("named by " + Counted(users, "row", "rows") + ":", Kind::kHeading);
    size_t shown = 0;
    for (const auto& use : Elements(rule, "UsedBy")) {
      ++shown;
      const std::string_view as = Text(use, "As");
      if (as == "Combination") {
        out_.Start(2).Add("combination row of ");
        Code(Text(use, "Key"));
        out_.Add(": becomes ");
        Code(Text(use, "Replacement"));
        out_.Add(" (");
        Where(kCombination, Number(use, "Line"));
        out_.Add(")");
        continue;
      }
      out_.Start(2).Add(as == "Gate" ? "gate of " : "outcome of ").Add(Text(use, "Table")).Add(" ");
      Code(Text(use, "Key"));
      if (as == "Gate") {
        out_.Add(", the group at ");
      } else {
        out_.Add(": ");
        Hrg(Text(use, "HRG"));
        out_.Add(" (");
      }
      Where(kTriggers, Number(use, "Line"));
      if (as != "Gate") out_.Add(")");
    }
    ShowMore(2, shown, users);
  }

  void Rules(const rapidjson::Value& answer) {
    const auto rules = Elements(answer, "Rules");
    if (rules.Empty()) return;
    out_.Start(1, false).Add("the rules these rows name:", Kind::kHeading);
    for (const auto& rule : rules) {
      for (const auto& row : Elements(rule, "Rows")) RuleRow(2, Text(rule, "Rule"), row);
    }
  }

 private:
  const CodeLabels* labels_;
  ReadableText& out_;
};

void ReferenceAnswer::Render(const rapidjson::Value& answer, ReadableText& out) const {
  Printer print(labels_, out);
  const std::string_view item = Text(answer, "Item");
  const rapidjson::Value* hrg = JsonValue::Member(answer, "HRG");
  const rapidjson::Value* code = JsonValue::Member(answer, "Code");
  const rapidjson::Value* list = JsonValue::Member(answer, "List");
  const rapidjson::Value* validation = JsonValue::Member(answer, "ValidationList");
  const rapidjson::Value* rule = JsonValue::Member(answer, "Rule");
  const bool described = Has(answer, "Description");
  if (!hrg && !code && !list && !validation && !rule && !described) {
    out.Start(0).Add(Has(answer, "Asked") ? Text(answer, "Asked") : item, Kind::kHeading);
    out.Add(": not in the reference data (no HRG, code, list or rule of that name)", Kind::kFails);
    return;
  }
  if (hrg || code || described) {
    out.Start(0).Add(item, Kind::kHeading);
    const std::string_view name = print.NameOf(item);
    if (!name.empty()) out.Add(" \xE2\x80\x94 ").Add(name, Kind::kMuted);
    if (Has(answer, "Asked")) out.Add(" (asked as " + std::string(Text(answer, "Asked")) + ")", Kind::kMuted);
    if (described && Text(answer, "Description") != name) {
      out.Start(1).Add("described in Code.csv: ").Add(Text(answer, "Description"), Kind::kValue);
    }
    if (hrg) print.HrgFacet(*hrg);
    if (code) print.CodeFacet(*code);
  }
  if (list) print.ListFacet(*list, false);
  if (validation) print.ListFacet(*validation, true);
  if (rule) print.RuleFacet(*rule);
  print.Rules(answer);
}

}  // namespace quorvel::host
