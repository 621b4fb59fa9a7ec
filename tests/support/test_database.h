// Builds an in-memory ReferenceDatabase in a few lines for rule, deletion and validation tests,
// filling its public tables directly (no files, no loaders). One builder per test; not shared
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
 private:
  template <typename Map>
  static auto& FindOrThrow(Map& map, const std::string& key, const char* what) {
    auto* found = FindIn(map, key);
    if (!found) throw std::logic_error(std::string("test database has no ") + what + " " + key);
    return *found;
  }

 public:
  using CodeValue = std::pair<const char*, int32_t>;

  // Adds codes with their values to list name (created on first use; a repeated code takes the
  // later value).
  TestDatabase& List(const std::string& name, std::initializer_list<CodeValue> codes) {
    CodeList& list = db.lists[name];
    for (const auto& [code, value] : codes) list[code] = value;
    return *this;
  }

  // The lists "Approach" and "Site" that make codes related; each code gets the value 0.
  TestDatabase& Related(std::initializer_list<const char*> approach, std::initializer_list<const char*> site) {
    CodeList& a = db.lists["Approach"];
    for (const char* code : approach) a[code] = 0;
    CodeList& s = db.lists["Site"];
    for (const char* code : site) s[code] = 0;
    return *this;
  }

  TestDatabase& ValidationList(const std::string& name, std::initializer_list<const char*> codes) {
    quorvel::ValidationList& list = db.validationLists[name];
    for (const char* code : codes) list.emplace(code);
    return *this;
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
    if (!listName.empty()) rule.list = &FindOrThrow(db.lists, listName, "list");
    db.rules[id].push_back(std::move(rule));
    return *this;
  }

  // A rule ID with no rules (true whenever it is evaluated).
  TestDatabase& EmptyRule(const std::string& id) {
    db.rules[id];
    return *this;
  }

  // One trigger row: the outcome (hrg, label, rule ID ruleId) under gate gateId, appended to the
  // last group of the entry when that group has the same gate, else to a new group.
  TestDatabase& Trigger(const std::string& ruleSet, const std::string& kind, const std::string& value,
                        const std::string& ruleId, const std::string& hrg, const std::string& gateId,
                        const std::string& label = "") {
    const RuleList* rules = &FindOrThrow(db.rules, ruleId, "rule ID");
    const RuleList* gate = &FindOrThrow(db.rules, gateId, "gate rule ID");
    TriggerEntry& entry = db.ruleSets[ruleSet][kind][value];
    if (entry.empty() || entry.back().gate != gate) entry.push_back(TriggerGroup{gate, {}});
    entry.back().outcomes.push_back(Outcome{hrg, label, rules});
    return *this;
  }

  // One combination row: code is replaced by replacement when rule ID ruleId holds.
  TestDatabase& Combination(const std::string& code, const std::string& ruleId, const std::string& replacement) {
    db.combinations[code].push_back(Outcome{replacement, "", &FindOrThrow(db.rules, ruleId, "rule ID")});
    return *this;
  }

  // The entry of rule set ruleSet, table kind, trigger value value; throws when absent.
  const TriggerEntry& Entry(const std::string& ruleSet, const std::string& kind, const std::string& value) const {
    const TriggerTable* table = db.FindTriggerTable(ruleSet, kind);
    const TriggerEntry* entry = table ? ReferenceDatabase::FindEntry(*table, value) : nullptr;
    if (!entry) throw std::logic_error("test database has no trigger entry " + ruleSet + "/" + kind + "/" + value);
    return *entry;
  }

  // The rule list of id; throws when absent.
  const RuleList& Rules(const std::string& id) const { return FindOrThrow(db.rules, id, "rule ID"); }

  ReferenceDatabase db;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_TEST_DATABASE_H_
