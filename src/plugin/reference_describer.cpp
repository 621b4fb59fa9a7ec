#include "plugin/reference_describer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/utf8_text.h"

namespace quorvel {
namespace {

// A code as the tables write codes: upper case, without the dots and blanks some code lists put
// inside codes ("w37.1", "I21 0").
std::string AsCode(std::string_view text) {
  std::string code;
  for (const char c : text) {
    if (c == '.' || c == ' ' || c == '\t') continue;
    code.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return code;
}

// A trigger row found while scanning the tables, kept to be written in file order.
struct Row {
  const TriggerTable* table;
  std::string_view key;
  const TriggerGroup* group;
  const Outcome* outcome;  // nullptr: the group's gate is what was found
};

// Calls f(table, key, entry) for every entry of every trigger table, in one pass over the code
// index rather than a pass per table.
// Calls f(key, entry) for every entry of the combination table.
template <typename F>
void ForEachCombination(const ReferenceDatabase& data, F&& f) {
  data.Index().ForEachValue([&](CodeId code, uint32_t key, int32_t) {
    if (key != data.Combinations().Key()) return;
    if (const CombinationEntry* entry = data.Combinations().Find(code)) f(data.Codes().Text(code), *entry);
  });
}

template <typename F>
void ForEachTriggerEntry(const ReferenceDatabase& data, F&& f) {
  absl::flat_hash_map<uint32_t, const TriggerTable*> tables;
  for (const TriggerTable* table : data.TriggerTables()) tables.emplace(table->Key(), table);
  data.Index().ForEachValue([&](CodeId code, uint32_t key, int32_t) {
    if ((key & ~(CodeIndex::kMaxTables - 1)) != CodeIndex::kTrigger) return;
    const auto found = tables.find(key);
    if (found == tables.end()) return;
    if (const TriggerEntry* entry = found->second->Find(code)) f(*found->second, data.Codes().Text(code), *entry);
  });
}

bool ByLine(const Row& a, const Row& b) {
  const int32_t lineA = a.outcome ? a.outcome->line : a.group->line;
  const int32_t lineB = b.outcome ? b.outcome->line : b.group->line;
  return lineA < lineB;
}

}  // namespace

void ReferenceDescriber::Cited::Add(const RuleList* list) {
  if (list && std::find(rules.begin(), rules.end(), list) == rules.end()) rules.push_back(list);
}

void ReferenceDescriber::Text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (!Utf8Text::IsValid(text)) {
    scratch_ = Utf8Text::Repaired(text);
    text = scratch_;
  }
  json_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void ReferenceDescriber::Member(std::string_view key, std::string_view value) {
  Text(key);
  Text(value);
}

void ReferenceDescriber::Number(std::string_view key, int64_t value) {
  Text(key);
  json_.Int64(value);
}

std::string ReferenceDescriber::TableName(const TriggerTable& table) {
  std::string name(table.RuleSet());
  if (!table.Kind().empty()) name.append(" ").append(table.Kind());
  return name;
}

bool ReferenceDescriber::Knows(std::string_view item) const {
  const ReferenceDatabase& data = referenceData_;
  if (data.Codes().Find(item) != kNoCode) return true;
  if (data.FindList(item) || data.FindValidationList(item) || data.FindRuleList(item)) return true;
  if (data.CodeDescriptions().find(item) != data.CodeDescriptions().end()) return true;
  // The HRGs the trigger rows give are no codes of the dictionary: they are found among the outcomes.
  bool offered = false;
  ForEachTriggerEntry(data, [&](const TriggerTable&, std::string_view, const TriggerEntry& entry) {
    for (const TriggerGroup& group : entry) {
      for (const Outcome& outcome : group.outcomes) offered = offered || outcome.hrg == item;
    }
  });
  return offered;
}

void ReferenceDescriber::Write(const char* asked) {
  const std::string_view given = asked ? std::string_view(asked) : std::string_view();
  std::string_view item = given;
  std::string code;
  if (!item.empty() && !Knows(item)) {
    code = AsCode(item);
    if (code != item && Knows(code)) item = code;
  }
  json_.StartObject();
  Member("Item", item);
  if (item != given) Member("Asked", given);
  if (given.empty()) {
    WriteSummary();
    json_.EndObject();
    return;
  }
  const ReferenceDatabase& data = referenceData_;
  if (auto found = data.CodeDescriptions().find(item); found != data.CodeDescriptions().end()) {
    Member("Description", found->second);
  }
  Cited cited;
  WriteHrg(item, cited);
  WriteCode(item, cited);
  if (const CodeList* list = data.FindList(item)) WriteList(*list, "List");
  if (const ValidationList* list = data.FindValidationList(item)) WriteList(*list, "ValidationList");
  if (const RuleList* rules = data.FindRuleList(item)) WriteRule(*rules);
  WriteCited(cited);
  json_.EndObject();
}

void ReferenceDescriber::WriteSummary() {
  const ReferenceDatabase::Sizes sizes = referenceData_.Count();
  Text("Sizes");
  json_.StartObject();
  Number("ValidationLists", static_cast<int64_t>(sizes.validationLists));
  Number("Lists", static_cast<int64_t>(sizes.lists));
  Number("ListCodes", static_cast<int64_t>(sizes.listCodes));
  Number("Rules", static_cast<int64_t>(sizes.ruleIds));
  Number("TriggerTables", static_cast<int64_t>(sizes.triggerTables));
  Number("TriggerValues", static_cast<int64_t>(sizes.triggerValues));
  Number("CombinationCodes", static_cast<int64_t>(sizes.combinationCodes));
  Number("CodeDescriptions", static_cast<int64_t>(sizes.codeDescriptions));
  json_.EndObject();
  // Every one: hosts name codes from them, and the file holds few.
  Text("Descriptions");
  json_.StartArray();
  for (const auto& [code, description] : referenceData_.CodeDescriptions()) {
    json_.StartObject();
    Member("Code", code);
    Member("Description", description);
    json_.EndObject();
  }
  json_.EndArray();
}

void ReferenceDescriber::WriteHrg(std::string_view hrg, Cited& cited) {
  std::vector<Row> rows;
  ForEachTriggerEntry(referenceData_, [&](const TriggerTable& table, std::string_view key, const TriggerEntry& entry) {
    for (const TriggerGroup& group : entry) {
      for (const Outcome& outcome : group.outcomes) {
        if (outcome.hrg == hrg) {
          rows.push_back(Row{&table, key, &group, &outcome});
        }
      }
    }
  });
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end(), ByLine);
  Text("HRG");
  json_.StartObject();
  Text("Outcomes");
  json_.StartArray();
  for (size_t i = 0; i < rows.size() && i < kMaxShown; ++i) {
    const Row& row = rows[i];
    json_.StartObject();
    Member("Table", TableName(*row.table));
    Member("Key", row.key);
    Number("GroupLine", row.group->line);
    Member("Gate", ReferenceDatabase::RuleIdOf(row.group->gate));
    Number("Line", row.outcome->line);
    Member("Rule", ReferenceDatabase::RuleIdOf(row.outcome->rules));
    if (!row.outcome->label.empty()) Member("Label", row.outcome->label);
    json_.EndObject();
    cited.Add(row.group->gate);
    cited.Add(row.outcome->rules);
  }
  json_.EndArray();
  if (rows.size() > kMaxShown) Number("OutcomesCount", static_cast<int64_t>(rows.size()));
  json_.EndObject();
}

void ReferenceDescriber::WriteGroup(const TriggerGroup& group, Cited& cited) {
  json_.StartObject();
  Number("Line", group.line);
  Member("Gate", ReferenceDatabase::RuleIdOf(group.gate));
  cited.Add(group.gate);
  Text("Outcomes");
  json_.StartArray();
  for (const Outcome& outcome : group.outcomes) {
    json_.StartObject();
    Number("Line", outcome.line);
    Member("HRG", outcome.hrg);
    if (!outcome.label.empty()) Member("Label", outcome.label);
    Member("Rule", ReferenceDatabase::RuleIdOf(outcome.rules));
    cited.Add(outcome.rules);
    json_.EndObject();
  }
  json_.EndArray();
  json_.EndObject();
}

void ReferenceDescriber::WriteCode(std::string_view code, Cited& cited) {
  const ReferenceDatabase& data = referenceData_;
  const CodeId id = data.Codes().Find(code);
  if (id == kNoCode) return;
  std::vector<std::pair<const CodeList*, int32_t>> lists;
  for (const CodeList* list : data.Lists()) {
    if (const int32_t* value = list->Find(id)) lists.emplace_back(list, *value);
  }
  std::vector<const ValidationList*> validation;
  for (const ValidationList* list : data.ValidationLists()) {
    if (list->Contains(id)) validation.push_back(list);
  }
  std::vector<std::pair<const TriggerTable*, const TriggerEntry*>> entries;
  for (const TriggerTable* table : data.TriggerTables()) {
    if (const TriggerEntry* entry = table->Find(id)) entries.emplace_back(table, entry);
  }
  // Rows keyed by the code, and rows that put it in another code's place.
  struct Combination {
    std::string_view key;
    const Outcome* row;
  };
  std::vector<Combination> combinations;
  ForEachCombination(data, [&](std::string_view key, const CombinationEntry& entry) {
    for (const Outcome& row : entry) {
      if (key == code || row.hrg == code) combinations.push_back(Combination{key, &row});
    }
  });
  std::sort(combinations.begin(), combinations.end(),
            [](const Combination& a, const Combination& b) { return a.row->line < b.row->line; });
  if (lists.empty() && validation.empty() && entries.empty() && combinations.empty()) return;

  Text("Code");
  json_.StartObject();
  Text("Lists");
  json_.StartArray();
  for (const auto& [list, value] : lists) {
    json_.StartObject();
    Member("List", list->Name());
    Number("Value", value);
    json_.EndObject();
  }
  json_.EndArray();
  Text("ValidationLists");
  json_.StartArray();
  for (const ValidationList* list : validation) Text(list->Name());
  json_.EndArray();
  Text("Entries");
  json_.StartArray();
  for (const auto& [table, entry] : entries) {
    json_.StartObject();
    Member("Table", TableName(*table));
    Member("Key", code);
    Text("Groups");
    json_.StartArray();
    for (const TriggerGroup& group : *entry) WriteGroup(group, cited);
    json_.EndArray();
    json_.EndObject();
  }
  json_.EndArray();
  Text("Combinations");
  json_.StartArray();
  for (size_t i = 0; i < combinations.size() && i < kMaxShown; ++i) {
    const Combination& combination = combinations[i];
    json_.StartObject();
    Member("Key", combination.key);
    Number("Line", combination.row->line);
    Member("Replacement", combination.row->hrg);
    Member("Rule", ReferenceDatabase::RuleIdOf(combination.row->rules));
    cited.Add(combination.row->rules);
    json_.EndObject();
  }
  json_.EndArray();
  if (combinations.size() > kMaxShown) Number("CombinationsCount", static_cast<int64_t>(combinations.size()));
  json_.EndObject();
}

void ReferenceDescriber::WriteList(const CodeList& list, const char* member) {
  std::vector<std::pair<std::string_view, int32_t>> codes;
  list.ForEach([&](std::string_view code, int32_t value) { codes.emplace_back(code, value); });
  std::sort(codes.begin(), codes.end());
  const bool validation = std::strcmp(member, "ValidationList") == 0;
  Text(member);
  json_.StartObject();
  Member("Name", list.Name());
  Number("Count", static_cast<int64_t>(codes.size()));
  Text("Codes");
  json_.StartArray();
  for (size_t i = 0; i < codes.size() && i < kMaxShown; ++i) {
    if (validation) {
      Text(codes[i].first);
      continue;
    }
    json_.StartObject();
    Member("Code", codes[i].first);
    Number("Value", codes[i].second);
    json_.EndObject();
  }
  json_.EndArray();
  // Validation lists are read by the methods' own checks, not by rules.
  if (!validation) WriteListUsers(list);
  json_.EndObject();
}

void ReferenceDescriber::WriteListUsers(const CodeList& list) {
  Text("UsedBy");
  json_.StartArray();
  size_t shown = 0;
  for (const RuleList* rules : referenceData_.RuleLists()) {
    for (const Rule& rule : *rules) {
      if (rule.list != &list || shown++ >= kMaxShown) continue;
      json_.StartObject();
      Member("Rule", rules->Id());
      Number("Line", rule.line);
      Member("Kind", RuleKindName(rule.kind));
      Member("Field", rule.dataItem);
      json_.EndObject();
    }
  }
  json_.EndArray();
  if (shown > kMaxShown) Number("UsedByCount", static_cast<int64_t>(shown));
}

void ReferenceDescriber::WriteRuleRows(const RuleList& rules) {
  Text("Rows");
  json_.StartArray();
  for (const Rule& rule : rules) {
    json_.StartObject();
    Number("Line", rule.line);
    Member("Kind", RuleKindName(rule.kind));
    if (rule.kind != RuleKind::True) {
      Member("Field", rule.dataItem);
      if (rule.list) Member("List", ReferenceDatabase::ListNameOf(rule.list));
    }
    if (RuleKindScansWindow(rule.kind)) {
      Number("First", rule.first);
      Number("Last", rule.last);
    }
    if (RuleKindReadsThreshold(rule.kind)) Number("Threshold", rule.threshold);
    json_.EndObject();
  }
  json_.EndArray();
}

void ReferenceDescriber::WriteRule(const RuleList& rules) {
  Text("Rule");
  json_.StartObject();
  Member("Rule", rules.Id());
  WriteRuleRows(rules);
  WriteRuleUsers(rules);
  json_.EndObject();
}

void ReferenceDescriber::WriteRuleUsers(const RuleList& rules) {
  std::vector<Row> rows;
  ForEachTriggerEntry(referenceData_, [&](const TriggerTable& table, std::string_view key, const TriggerEntry& entry) {
    for (const TriggerGroup& group : entry) {
      if (group.gate == &rules) rows.push_back(Row{&table, key, &group, nullptr});
      for (const Outcome& outcome : group.outcomes) {
        if (outcome.rules == &rules) rows.push_back(Row{&table, key, &group, &outcome});
      }
    }
  });
  std::sort(rows.begin(), rows.end(), ByLine);
  struct Combination {
    std::string_view key;
    const Outcome* row;
  };
  std::vector<Combination> combinations;
  ForEachCombination(referenceData_, [&](std::string_view key, const CombinationEntry& entry) {
    for (const Outcome& row : entry) {
      if (row.rules == &rules) combinations.push_back(Combination{key, &row});
    }
  });
  std::sort(combinations.begin(), combinations.end(),
            [](const Combination& a, const Combination& b) { return a.row->line < b.row->line; });
  Text("UsedBy");
  json_.StartArray();
  size_t shown = 0;
  for (const Row& row : rows) {
    if (shown++ >= kMaxShown) break;
    json_.StartObject();
    Member("As", row.outcome ? "Outcome" : "Gate");
    Member("Table", TableName(*row.table));
    Member("Key", row.key);
    Number("Line", row.outcome ? row.outcome->line : row.group->line);
    if (row.outcome) Member("HRG", row.outcome->hrg);
    json_.EndObject();
  }
  for (const Combination& combination : combinations) {
    if (shown++ >= kMaxShown) break;
    json_.StartObject();
    Member("As", "Combination");
    Member("Table", "Combination");
    Member("Key", combination.key);
    Number("Line", combination.row->line);
    Member("Replacement", combination.row->hrg);
    json_.EndObject();
  }
  json_.EndArray();
  const size_t total = rows.size() + combinations.size();
  if (total > kMaxShown) Number("UsedByCount", static_cast<int64_t>(total));
}

void ReferenceDescriber::WriteCited(const Cited& cited) {
  if (cited.rules.empty()) return;
  Text("Rules");
  json_.StartArray();
  for (const RuleList* rules : cited.rules) {
    json_.StartObject();
    Member("Rule", rules->Id());
    WriteRuleRows(*rules);
    json_.EndObject();
  }
  json_.EndArray();
}

}  // namespace quorvel
