// What grouping the same records with two reference folders (or two builds of the plug-in)
// changes, per grouping method: spells, spells whose HRG changed, the transitions old -> new with
// counts and the first example spell Ids, and the other output fields that changed. Each worker
// fills its own report and the command merges them; one report belongs to one thread.
#ifndef QUORVEL_HOST_COMPARE_COMPARE_REPORT_H_
#define QUORVEL_HOST_COMPARE_COMPARE_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/batch/bad_record_list.h"

namespace quorvel::host {

class CompareReport {
 public:
  // Where a spell came from: inputs in command-line order, lines within each. Examples are the
  // first spells in this order, whichever worker met them.
  struct Location {
    size_t input = 0;
    uint64_t line = 0;
    bool operator<(const Location& other) const {
      return input != other.input ? input < other.input : line < other.line;
    }
  };

  // One side of the comparison, as the report names it.
  struct Side {
    std::string refdata;
    std::string digest;
    std::string plugin;
    std::string version;
  };

  // What changed in one spell.
  struct SpellChanges {
    // Distinct (old, new) HRGs of the spell: its own HRG, or in methods that group each episode
    // alone, its episodes' HRGs. Empty: the HRG did not change.
    std::vector<std::pair<std::string, std::string>> transitions;
    // Other output fields that changed, as "spell NAME" or "episode NAME", each once.
    std::vector<std::string> fields;
    bool episodeHrgs = false;  // the transitions are of episodes' HRGs
  };

  // What the report says, sorted as it says it: taken once, so the text, the JSON and a report
  // page read the same figures.
  struct TransitionFigures {
    std::string from;  // the old HRG, empty for none
    std::string to;    // the new HRG
    uint64_t count = 0;
    std::vector<std::string> examples;  // the first spell Ids, in input order
  };
  struct FieldFigures {
    std::string field;  // "spell NAME" or "episode NAME"
    uint64_t spells = 0;
  };
  struct MethodFigures {
    std::string method;
    uint64_t spells = 0;
    uint64_t hrgChanged = 0;
    uint64_t changed = 0;
    bool episodeHrgs = false;                    // the transitions are of episodes' HRGs
    std::vector<TransitionFigures> transitions;  // most frequent first
    std::vector<FieldFigures> fields;            // most frequent first
  };
  struct Figures {
    uint64_t records = 0;
    uint64_t spells = 0;
    uint64_t badRecords = 0;
    std::vector<std::string> firstBadRecords;
    uint64_t hrgChanged = 0;
    uint64_t changed = 0;
    std::vector<MethodFigures> methods;  // by name
  };

  static constexpr size_t kExamples = 3;

  void AddRecords(uint64_t count) { records_ += count; }
  // A record that was not compared (it may not be sent, or the plug-in could not read it);
  // description: "NAME line N: what".
  void AddBadRecord(Location where, std::string description) {
    badRecords_.Add(where.input, where.line, std::move(description));
  }
  // A spell of method whose two replies were the same.
  void AddUnchanged(std::string_view method) { Method(method).spells++; }
  // A spell of method whose replies differ.
  void AddChanged(std::string_view method, const SpellChanges& changes, std::string_view spellId, Location where);
  void Merge(const CompareReport& other);

  uint64_t Records() const { return records_; }
  uint64_t BadRecords() const { return badRecords_.Count(); }
  uint64_t Spells() const;
  // Spells in which anything at all changed.
  uint64_t ChangedSpells() const;
  uint64_t HrgChangedSpells() const;

  // The report as text; top: how many transitions and fields each method lists.
  void PrintText(std::FILE* out, const Side& oldSide, const Side& newSide, size_t top) const;
  // The whole report as one JSON document (every transition and field), ending in a line feed.
  std::string Json(const Side& oldSide, const Side& newSide) const { return Json(Gather(), oldSide, newSide); }
  static std::string Json(const Figures& figures, const Side& oldSide, const Side& newSide);

  Figures Gather() const;
  // part of whole, 0 of nothing.
  static double Share(uint64_t part, uint64_t whole) {
    return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0;
  }

 private:
  struct Transition {
    uint64_t count = 0;
    std::vector<std::pair<Location, std::string>> examples;  // the first kExamples, in input order
  };
  struct MethodCounts {
    uint64_t spells = 0;
    uint64_t changed = 0;     // anything in the replies differs
    uint64_t hrgChanged = 0;  // the HRG differs
    bool episodeHrgs = false;
    std::map<std::pair<std::string, std::string>, Transition> transitions;
    std::map<std::string, uint64_t> fields;
  };

  MethodCounts& Method(std::string_view name);
  static void AddExample(Transition& transition, Location where, std::string_view spellId);
  // Transitions most frequent first, ties by text.
  static std::vector<std::pair<const std::pair<std::string, std::string>*, const Transition*>> Sorted(
      const MethodCounts& method);
  static std::vector<std::pair<std::string, uint64_t>> SortedFields(const MethodCounts& method);

  uint64_t records_ = 0;
  BadRecordList badRecords_;
  // Few methods: a short list searched in order beats a hash per record.
  std::vector<std::pair<std::string, MethodCounts>> methods_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_COMPARE_COMPARE_REPORT_H_
