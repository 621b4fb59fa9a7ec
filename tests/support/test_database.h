// Builds an in-memory ReferenceDatabase in a few lines for rule, deletion and validation tests,
// through the database's own building calls (no files, no loaders); every call finishes the
// database, so it can be read between calls. A test of what happens without some table names it to
// Without first: the calls that would make it then make nothing. One builder per test; not shared
// between threads while it is being filled.
//
//   TestDatabase data;
//   data.Related({"A1"}, {"S1"})                       // lists "Approach" and "Site"
//       .List("Proc", {{"P", 1}, {"X", 2}})
//       .Rule("R1", RuleKind::DataItemInList, "Procedure", "Proc", 1, 99)
//       .Rule("TRUE", RuleKind::True)
//       .Trigger("Core1", "OPCS", "P", "R1", "AB01A", "TRUE");
//   const ReferenceDatabase& db = data.db;
#ifndef QUORVEL_TESTS_SUPPORT_TEST_DATABASE_H_
#define QUORVEL_TESTS_SUPPORT_TEST_DATABASE_H_

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "refdata/reference_database.h"

namespace quorvel::testing {

class TestDatabase {
 public:
  using CodeValue = std::pair<const char*, int32_t>;

  TestDatabase() = default;
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Leaves out, from then on, what name names: a list or validation list ("Site"), a rule set
  // ("URenal"), a trigger table ("Core4/OPCS") or a trigger entry ("Core7/Default/0"). "" leaves out
  // nothing.
  TestDatabase& Without(const std::string& name) {
    without_ = name;
    return *this;
  }

  // Adds codes with their values to list name (created on first use; a repeated code takes the
  // later value).
  TestDatabase& List(const std::string& name, std::initializer_list<CodeValue> codes) {
    if (name == without_) return *this;
    db.AddList(name);
    for (const auto& [code, value] : codes) db.SetListValue(name, code, value);
    return Finished();
  }

  // The lists "Approach" and "Site" that make codes related; each code gets the value 0.
  TestDatabase& Related(std::initializer_list<const char*> approach, std::initializer_list<const char*> site) {
    // Both lists exist even when one is given no codes.
    for (const auto& [name, codes] : {std::pair{"Approach", approach}, std::pair{"Site", site}}) {
      if (name == without_) continue;
      db.AddList(name);
      for (const char* code : codes) db.SetListValue(name, code, 0);
    }
    return Finished();
  }

  TestDatabase& ValidationList(const std::string& name, std::initializer_list<const char*> codes) {
    if (name == without_) return *this;
    db.AddValidationList(name);
    for (const char* code : codes) db.AddValidationCode(name, code);
    return Finished();
  }

  // Appends a rule to rule ID id (created on first use). listName empty: the rule has no list.
  TestDatabase& Rule(const std::string& id, RuleKind kind, const std::string& dataItem = "",
                     const std::string& listName = "", int32_t first = 1, int32_t last = 99, int16_t threshold = 0) {
    quorvel::Rule rule;
    rule.kind = kind;
    rule.dataItem = dataItem;
    rule.first = first;
    rule.last = last;
    rule.threshold = threshold;
    if (!listName.empty() && listName != without_) {
      rule.list = db.FindList(listName);
      if (!rule.list) throw std::logic_error("test database has no list " + listName);
    }
    db.AddRule(id, rule);
    return Finished();
  }

  // A rule ID with no rules (true whenever it is evaluated).
  TestDatabase& EmptyRule(const std::string& id) {
    db.AddRuleList(id);
    return Finished();
  }

  // One trigger row: the outcome (hrg, label, rule ID ruleId) under gate gateId, appended to the
  // last group of the entry when that group has the same gate, else to a new group.
  TestDatabase& Trigger(const std::string& ruleSet, const std::string& kind, const std::string& value,
                        const std::string& ruleId, const std::string& hrg, const std::string& gateId,
                        const std::string& label = "") {
    if (Omitted(ruleSet, kind, value)) return *this;
    db.AddTrigger(ruleSet, kind, value, &Rules(ruleId), hrg, &Rules(gateId), label, 0);
    return Finished();
  }

  // The trigger table kind of rule set ruleSet, with no rows.
  TestDatabase& Table(const std::string& ruleSet, const std::string& kind) {
    if (Omitted(ruleSet, kind, "")) return *this;
    db.AddTriggerTable(ruleSet, kind);
    return Finished();
  }

  // The entry value of that table, with no groups (the table is made if need be).
  TestDatabase& EmptyEntry(const std::string& ruleSet, const std::string& kind, const std::string& value) {
    if (Omitted(ruleSet, kind, "")) return *this;
    if (Omitted(ruleSet, kind, value)) return Table(ruleSet, kind);
    db.AddTriggerEntry(ruleSet, kind, value);
    return Finished();
  }

  // One combination row: code is replaced by replacement when rule ID ruleId holds.
  TestDatabase& Combination(const std::string& code, const std::string& ruleId, const std::string& replacement) {
    db.AddCombination(code, &Rules(ruleId), replacement, 0);
    return Finished();
  }

  // The entry of rule set ruleSet, table kind, trigger value value; throws when absent.
  const TriggerEntry& Entry(const std::string& ruleSet, const std::string& kind, const std::string& value) const {
    const TriggerTable* table = db.FindTriggerTable(ruleSet, kind);
    const TriggerEntry* entry = table ? table->Find(std::string_view(value)) : nullptr;
    if (!entry) throw std::logic_error("test database has no trigger entry " + ruleSet + "/" + kind + "/" + value);
    return *entry;
  }

  // The rule list of id; throws when absent.
  const RuleList& Rules(const std::string& id) const {
    const RuleList* rules = db.FindRuleList(id);
    if (!rules) throw std::logic_error("test database has no rule ID " + id);
    return *rules;
  }

  ReferenceDatabase db;

 private:
  TestDatabase& Finished() {
    db.Finish();
    return *this;
  }
  bool Omitted(const std::string& ruleSet, const std::string& kind, const std::string& value) const {
    return !without_.empty() && (without_ == ruleSet || without_ == ruleSet + "/" + kind ||
                                 (!value.empty() && without_ == ruleSet + "/" + kind + "/" + value));
  }

  std::string without_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_TEST_DATABASE_H_
