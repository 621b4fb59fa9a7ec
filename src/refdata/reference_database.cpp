#include "refdata/reference_database.h"

#include <boost/lexical_cast.hpp>

#include "refdata/encrypted_csv_reader.h"

namespace quorvel {
namespace {

const std::string kOpcsKind = "OPCS";

constexpr std::array<std::string_view, 10> kRuleKindNames = {
    "DataItemInList", "NestedDataItemInList", "DGVPInList",        "NestedDGVPInList",  "True",
    "SumListValues",  "SumDistinctValues",    "RelDataItemInList", "AllDataItemInList", "NextDataItemInList"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The row being loaded, with the loader's name for error messages.
class Row {
 public:
  Row(const EncryptedCsvReader& reader, const char* loader, const char* file)
      : reader_(reader), loader_(loader), file_(file) {}

  const std::string& operator[](int32_t column) const { return reader_.Field(column); }
  int32_t Line() const { return static_cast<int32_t>(reader_.LineNumber()); }

  [[noreturn]] void Fail(const std::string& message) const { throw LoadError(message, file_, reader_.RowNumber()); }

  // The column's integer, read as lexical_cast<int32_t> reads it; anything else is a load error.
  int32_t Integer(int32_t column) const {
    int32_t value = 0;
    if (!boost::conversion::try_lexical_convert((*this)[column], value)) {
      Fail(std::string(loader_) + " - bad integer '" + (*this)[column] + "'");
    }
    return value;
  }

 private:
  const EncryptedCsvReader& reader_;
  const char* loader_;
  const char* file_;
};

// Opens the file and hands every row with the file's field count to onRow; the first other row
// ends the table quietly. False when the file cannot be opened.
template <typename OnRow>
bool ReadTable(const std::string& folder, const std::string& key, FileLoadSummary& summary, const char* loader,
               const TableFormat& format, OnRow&& onRow) {
  EncryptedCsvReader reader;
  if (!reader.Open(folder + summary.file, key, ReaderOptions{format.skipHeader, ',', '"'})) return false;
  summary.opened = true;
  const Row row(reader, loader, summary.file);
  while (true) {
    const int32_t count = reader.ReadRow();
    if (!format.Accepts(count)) break;
    ++summary.rows;
    onRow(row);
  }
  return true;
}

}  // namespace

std::string_view RuleKindName(RuleKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kRuleKindNames.size() ? kRuleKindNames[index] : std::string_view();
}

bool ReferenceDatabase::FindRuleKind(std::string_view name, RuleKind& kind) {
  for (size_t i = 0; i < kRuleKindNames.size(); ++i) {
    if (EqualsIgnoringCase(name, kRuleKindNames[i])) {
      kind = static_cast<RuleKind>(i);
      return true;
    }
  }
  return false;
}

bool ReferenceDatabase::Load(const std::string& folder, const std::string& key) {
  names_ = std::make_unique<NameIndex>();
  for (size_t i = 0; i < loadSummary.size(); ++i) loadSummary[i] = FileLoadSummary{kFileNames[i], false, 0};
  // Every loader runs even after one failed to open its file.
  bool ok = ImportValidationLists(folder, key);
  ok = ImportLists(folder, key) && ok;
  ok = InputRules(folder, key) && ok;
  ok = ImportTriggers(folder, key) && ok;
  ok = ImportCombination(folder, key) && ok;
  ok = ImportCodes(folder, key) && ok;
  return ok;
}

bool ReferenceDatabase::ImportValidationLists(const std::string& folder, const std::string& key) {
  validationLists.clear();
  ValidationList* current = nullptr;
  std::string currentName;
  return ReadTable(folder, key, loadSummary[0], "ImportValidationLists", kTableFormats[0], [&](const Row& row) {
    if (!current || currentName != row[0]) {
      current = &validationLists[row[0]];
      currentName = row[0];
    }
    current->insert(row[1]);
  });
}

bool ReferenceDatabase::ImportLists(const std::string& folder, const std::string& key) {
  lists.clear();
  CodeList* current = nullptr;
  std::string currentName;
  return ReadTable(folder, key, loadSummary[1], "ImportLists", kTableFormats[1], [&](const Row& row) {
    const int32_t value = row[2].empty() ? -1 : row.Integer(2);
    if (!current || currentName != row[0]) {
      current = &lists[row[0]];
      currentName = row[0];
    }
    current->try_emplace(row[1]).first->second = value;
  });
}

bool ReferenceDatabase::InputRules(const std::string& folder, const std::string& key) {
  rules.clear();
  Rule working;
  return ReadTable(folder, key, loadSummary[2], "InputRules", kTableFormats[2], [&](const Row& row) {
    if (row[0].empty()) return;
    if (!FindRuleKind(row[1], working.kind)) return;  // also passes over a header line
    working.dataItem = row[2];
    if (!row[3].empty()) working.first = row.Integer(3);
    if (!row[4].empty()) working.last = row.Integer(4);
    working.threshold = row[5].empty() ? 0 : static_cast<int16_t>(static_cast<uint16_t>(row.Integer(5)));
    working.line = row.Line();
    const std::string& listName = row[6];
    if (!listName.empty() && listName != "Default") {
      working.list = FindList(listName);
      if (!working.list) row.Fail("InputRules - Rule list missing from list database");
    }
    if (working.dataItem == "Diagnosis" && listName.find("_CC") != std::string::npos) {
      working.dataItem = "DiagnosisCC";
    } else if (working.dataItem == "EpiDur" && row[4] == "4") {
      working.dataItem = "EpiDurArray";
    }
    rules[row[0]].push_back(working);
  });
}

bool ReferenceDatabase::ImportTriggers(const std::string& folder, const std::string& key) {
  ruleSets.clear();
  // Rows come grouped by rule set and kind, so the last table found is usually the next one too.
  std::string lastSetName;
  std::string lastKind;
  TriggerTable* table = nullptr;
  return ReadTable(folder, key, loadSummary[3], "ImportTriggers", kTableFormats[3], [&](const Row& row) {
    if (row[4].empty()) return;
    const RuleList* outcomeRules = FindRuleList(row[3]);
    if (!outcomeRules) row.Fail("ImportTriggers  - Rule missing from table");
    const RuleList* gate = FindRuleList(row[6]);
    if (!gate) row.Fail("ImportTriggers - Gate rule missing from table");
    const std::string& setName = row[0];
    const bool renamed = row[1] == "Combination" && (setName.starts_with("Core") || setName.starts_with("URad"));
    const std::string& kind = renamed ? kOpcsKind : row[1];
    if (!table || lastSetName != setName || lastKind != kind) {
      table = &ruleSets[setName][kind];
      lastSetName = setName;
      lastKind = kind;
    }
    TriggerEntry& entry = table->try_emplace(row[2]).first->second;
    if (entry.empty() || entry.back().gate != gate) entry.push_back(TriggerGroup{gate, {}, row.Line()});
    entry.back().outcomes.push_back(Outcome{row[4], row[7], outcomeRules, row.Line()});
  });
}

bool ReferenceDatabase::ImportCombination(const std::string& folder, const std::string& key) {
  combinations.clear();
  return ReadTable(folder, key, loadSummary[4], "ImportCombination", kTableFormats[4], [&](const Row& row) {
    if (row[0].empty()) return;
    const RuleList* ruleList = FindRuleList(row[1]);
    if (!ruleList) row.Fail("ImportCombination - Rule missing from table");
    combinations.try_emplace(row[0]).first->second.push_back(Outcome{row[2], std::string(), ruleList, row.Line()});
  });
}

bool ReferenceDatabase::ImportCodes(const std::string& folder, const std::string& key) {
  codeDescriptions.clear();
  return ReadTable(folder, key, loadSummary[5], "ImportCodes", kTableFormats[5], [&](const Row& row) {
    if (row[0] == "HRG6" && row[2].starts_with("UZ")) codeDescriptions.insert_or_assign(row[2], row[3]);
  });
}

const ReferenceDatabase::NameIndex& ReferenceDatabase::Names() const {
  std::call_once(names_->filled, [this] {
    auto& names = names_->names;
    names.reserve(rules.size() + lists.size());
    for (const auto& [id, ruleList] : rules) names.emplace(&ruleList, id);
    for (const auto& [name, list] : lists) names.emplace(&list, name);
  });
  return *names_;
}

std::string_view ReferenceDatabase::RuleIdOf(const RuleList* ruleList) const {
  const auto& names = Names().names;
  auto it = names.find(ruleList);
  return it == names.end() ? std::string_view() : it->second;
}

std::string_view ReferenceDatabase::ListNameOf(const CodeList* list) const {
  const auto& names = Names().names;
  auto it = names.find(list);
  return it == names.end() ? std::string_view() : it->second;
}

}  // namespace quorvel
