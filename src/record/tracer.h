// The trace of one request, recorded while a mode groups it: for each episode and for the spell,
// the steps in order with what each looked up, chose, reported, blanked and wrote, and the table
// entries each step could have looked up (for the why-not answers). Grouping reaches the tracer
// through the pointer every field set carries, null unless the request is being explained, so a
// request that is not explained pays one pointer test per decision point and nothing else.
//
// Recording never throws and never changes the record: a failure to record (out of memory) only
// ends the recording. The trace is bounded: past kMaxItems events, groups, outcomes and rules in
// all, further ones are counted as dropped; texts are cut to kMaxText bytes and lists (of a "Set",
// a choice or a blank event) to kMaxListElements elements. Belongs to one request and one thread.
#ifndef QUORVEL_RECORD_TRACER_H_
#define QUORVEL_RECORD_TRACER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "record/field_set.h"
#include "record/grouping_record.h"
#include "record/trace_event.h"

namespace quorvel {

class Tracer {
 public:
  static constexpr size_t kMaxItems = 10000;
  static constexpr size_t kMaxText = 256;
  static constexpr size_t kMaxListElements = 100;
  // Table entries a step could have looked up, kept per episode or spell for the why-not answers.
  static constexpr size_t kMaxConsidered = 2000;

  // A table entry a step could look up from the record's codes.
  struct Considered {
    const char* step = "";
    TableName table;
    std::string key;
    const TriggerEntry* entry = nullptr;
  };

  // The events of one episode or of the spell, in the order they happened.
  struct Part {
    std::vector<TraceEvent> events;
    std::vector<Considered> considered;
  };

  // One candidate of a choice, as the step sees it; texts are copied when recorded.
  struct Candidate {
    int64_t at = -1;
    int64_t episode = -1;
    std::string_view code = {};
    std::string_view field = {};
    bool hasRank = false;
    int64_t rank = 0;
    std::string_view flag = {};
    std::string_view hrg = {};
  };

  // Attaches itself to every field set of record, which then report to it, and detaches when
  // destroyed; record must outlive it and keep its episodes. A step's "Set" events are the changes
  // it makes to the fields named in watchedSpell (while the spell is grouped) or watchedEpisode.
  Tracer(GroupingRecord& record, std::vector<std::string> watchedSpell, std::vector<std::string> watchedEpisode);
  ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // From now on every event belongs to the spell, whichever field set it comes from: the spell of a
  // one-episode stay is grouped on its episode's field set. A spell step may still change an
  // episode's own outputs (the report flag of the episode chosen for the spell): such a change is
  // reported in that episode's part, under the step that made it, so each part ends with what the
  // reply writes for it.
  void BeginSpellSteps() noexcept;

  // The step running on fieldSet, until EndStep; steps may nest (the innermost names the events).
  void BeginStep(const FieldSet& fieldSet, const char* name) noexcept;
  void EndStep() noexcept;

  // A look-up of key in a trigger table (entry nullptr: the key is not there), then the groups,
  // outcomes and rules evaluated on it in order, then its result.
  void BeginLookUp(const FieldSet& fieldSet, TableName table, std::string_view key, const TriggerEntry* entry,
                   bool dgvpMode) noexcept;
  void BeginGroup(const TriggerGroup& group) noexcept;
  void EndGate(bool holds) noexcept;
  void BeginOutcome(const Outcome& outcome) noexcept;
  void EndOutcome(bool holds) noexcept;
  void EndGroup(bool holds) noexcept;
  void EndLookUp(const TriggerGroup* group, const Outcome* outcome) noexcept;
  // True while a look-up is open (rules then belong to it).
  bool InLookUp() const { return lookUp_.open; }

  // The procedure combination of the code at index at: its rows in order, then the one chosen.
  void BeginCombination(const FieldSet& fieldSet, std::string_view code, int64_t at) noexcept;
  void BeginCombinationRow(const Outcome& row) noexcept;
  void EndCombinationRow(bool holds) noexcept;
  void EndCombination(const Outcome* chosen) noexcept;

  // A rule of the gate, outcome or combination row being evaluated, with what it found.
  void RuleEvaluated(const Rule& rule, bool holds, const TraceEvent::Finding& finding) noexcept;

  // Codes about to be blanked in list field of fieldSet (nullptr: the field set of the innermost
  // step), after the code at trigger produced an HRG.
  void BeginBlank(const FieldSet* fieldSet, std::string_view field, int64_t trigger) noexcept;
  void BlankedCode(int64_t at, std::string_view code) noexcept;
  void EndBlank() noexcept;

  // An error just added to fieldSet, and what the validator rule that raised it checked.
  void ErrorAdded(const FieldSet& fieldSet, const GroupingError& error) noexcept;
  void ValidationOfLastError(int32_t ruleNumber, std::string_view list, bool blankAllowed, std::string_view replacement,
                             std::string_view marker) noexcept;

  // A choice: what was chosen, by which rule (and the ranking list list, or ""), among
  // candidates; chosen indexes candidates (-1: none was chosen).
  void Choice(const FieldSet& fieldSet, std::string_view what, std::string_view by, std::string_view list,
              std::span<const Candidate> candidates, int64_t chosen) noexcept;
  // The common choice: the code at index chosen of codes (-1: none), by the ranks of list ranks,
  // named list (codes without a rank are shown unranked, empty codes left out); eligible, when
  // given, says which codes take part.
  void RankedChoice(const FieldSet& fieldSet, std::string_view what, std::string_view by, std::string_view list,
                    const FieldSet::List& codes, const CodeList& ranks, int64_t chosen,
                    bool (*eligible)(std::string_view code) = nullptr) noexcept;
  void Note(const FieldSet& fieldSet, std::string_view text) noexcept;

  // Entries the running step could look up from the record's codes: key (or every code of keys)
  // in table, or an entry bound beforehand. Keys the table lacks are passed over.
  void Consider(const FieldSet& fieldSet, TableName name, const TriggerTable* table, std::string_view key) noexcept;
  void ConsiderAll(const FieldSet& fieldSet, TableName name, const TriggerTable* table,
                   const FieldSet::List* keys) noexcept;
  void ConsiderEntry(const FieldSet& fieldSet, TableName name, const TriggerEntry* entry,
                     std::string_view key) noexcept;

  // Runs record (which builds an event's texts) so that a failure ends the recording instead of
  // reaching the grouping.
  template <typename F>
  void Guarded(F&& record) noexcept {
    try {
      record();
    } catch (...) {
      failed_ = true;
    }
  }

  // The episodes' parts in record order, then the spell's.
  const std::vector<Part>& Parts() const { return parts_; }
  const Part& Spell() const { return parts_.back(); }
  // Items left out by the size limit, and whether recording ended early for want of memory.
  size_t Dropped() const { return dropped_; }
  bool Failed() const { return failed_; }

  // text cut to kMaxText bytes, never inside a UTF-8 sequence, with "..." marking the cut.
  static std::string KeepText(std::string_view text);

 private:
  struct Snapshot {
    std::string name;
    bool had = false;
    bool isList = false;
    std::string value;
    std::vector<std::string> values;
  };
  struct Frame {
    const FieldSet* fieldSet = nullptr;
    const char* name = "";
    size_t part = 0;
    std::vector<Snapshot> watched;
  };
  // Where the open look-up or combination is: its part and event.
  struct OpenEvent {
    bool open = false;
    bool recorded = false;
    size_t part = 0;
    size_t event = 0;
  };

  size_t PartOf(const FieldSet* fieldSet) const;
  const char* StepName() const;
  // Counts n items against the limit; false (and counted as dropped) past it or after a failure.
  bool Admit(size_t n = 1);
  TraceEvent* Add(size_t part, TraceEvent event);
  TraceEvent* At(const OpenEvent& open);
  std::vector<TraceEvent::RuleResult>* RuleSink();
  void TakeSnapshot(const FieldSet& fieldSet, Snapshot& snapshot) const;
  // Whether snapshot still holds what fieldSet has, compared in place (nothing is copied).
  static bool Unchanged(const FieldSet& fieldSet, const Snapshot& snapshot);
  void ReportChanges(Frame& frame);
  // The changes made to the episodes' watched fields since the last report, as events of their
  // own parts named after step.
  void ReportEpisodeChanges(const char* step);
  // Adds the "Set" event of a change from before to now (both of one field) to part.
  void AddSet(size_t part, const char* step, const Snapshot& before, const Snapshot& now);
  void AddConsidered(size_t part, TableName name, std::string_view key, const TriggerEntry* entry);

  GroupingRecord& record_;
  std::vector<std::string> watchedSpell_;
  std::vector<std::string> watchedEpisode_;
  std::vector<Part> parts_;
  bool spellSteps_ = false;
  // The watched fields of each episode as last reported, while the spell steps run.
  std::vector<std::vector<Snapshot>> episodesDuringSpell_;
  std::vector<Frame> frames_;
  OpenEvent lookUp_;
  bool groupOpen_ = false;
  bool outcomeOpen_ = false;
  OpenEvent combination_;
  bool rowOpen_ = false;
  OpenEvent blank_;
  OpenEvent lastError_;
  size_t items_ = 0;
  size_t dropped_ = 0;
  bool failed_ = false;
};

// Names the step that runs on fieldSet while it lives, when fieldSet is traced; otherwise it costs
// one pointer test.
class TraceStep {
 public:
  TraceStep(const FieldSet& fieldSet, const char* name) : tracer_(fieldSet.tracer) {
    if (tracer_) [[unlikely]]
      tracer_->BeginStep(fieldSet, name);
  }
  ~TraceStep() {
    if (tracer_) [[unlikely]]
      tracer_->EndStep();
  }
  TraceStep(const TraceStep&) = delete;
  TraceStep& operator=(const TraceStep&) = delete;

 private:
  Tracer* tracer_;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_TRACER_H_
