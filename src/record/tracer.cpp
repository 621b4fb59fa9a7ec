#include "record/tracer.h"

#include <algorithm>
#include <utility>

namespace quorvel {
namespace {

constexpr std::string_view kCutMark = "...";

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string Tracer::KeepText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.size() <= kMaxText) return std::string(text);
  size_t end = kMaxText - kCutMark.size();
  // Back up to the start of a UTF-8 sequence, so that the cut leaves whole characters.
  for (size_t back = 0; back < 3 && end > 0 && IsContinuation(text[end]); ++back) --end;
  std::string kept(text.substr(0, end));
  kept.append(kCutMark);
  return kept;
}

Tracer::Tracer(GroupingRecord& record, std::vector<std::string> watchedSpell, std::vector<std::string> watchedEpisode)
    : record_(record),
      watchedSpell_(std::move(watchedSpell)),
      watchedEpisode_(std::move(watchedEpisode)),
      parts_(record.episodes.size() + 1) {
  record_.spell.tracer = this;
  for (FieldSet& episode : record_.episodes) episode.tracer = this;
}

Tracer::~Tracer() {
  record_.spell.tracer = nullptr;
  for (FieldSet& episode : record_.episodes) episode.tracer = nullptr;
}

size_t Tracer::PartOf(const FieldSet* fieldSet) const {
  const size_t spell = parts_.size() - 1;
  if (spellSteps_) return spell;
  if (!fieldSet) return frames_.empty() ? spell : frames_.back().part;
  const FieldSet* first = record_.episodes.data();
  if (fieldSet >= first && fieldSet < first + record_.episodes.size()) return static_cast<size_t>(fieldSet - first);
  return spell;
}

const char* Tracer::StepName() const { return frames_.empty() ? "Request" : frames_.back().name; }

bool Tracer::Admit(size_t n) {
  if (failed_) return false;
  if (items_ + n > kMaxItems) {
    dropped_ += n;
    return false;
  }
  items_ += n;
  return true;
}

TraceEvent* Tracer::Add(size_t part, TraceEvent event) {
  std::vector<TraceEvent>& events = parts_[part].events;
  events.push_back(std::move(event));
  return &events.back();
}

TraceEvent* Tracer::At(const OpenEvent& open) {
  if (!open.open || !open.recorded) return nullptr;
  return &parts_[open.part].events[open.event];
}

void Tracer::BeginSpellSteps() noexcept {
  spellSteps_ = true;
  Guarded([&] {
    episodesDuringSpell_.resize(record_.episodes.size());
    for (size_t i = 0; i < record_.episodes.size(); ++i) {
      for (const std::string& field : watchedEpisode_) {
        Snapshot& snapshot = episodesDuringSpell_[i].emplace_back();
        snapshot.name = field;
        TakeSnapshot(record_.episodes[i], snapshot);
      }
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Steps and the "Set" events

void Tracer::TakeSnapshot(const FieldSet& fieldSet, Snapshot& snapshot) const {
  const FieldKey key = FieldRegistry::Key(snapshot.name);
  const FieldType type = FieldRegistry::TypeOf(key);
  const Text* single = type == kFieldList ? nullptr : fieldSet.FindField(key);
  const FieldSet::List* list = (type == kFieldSingle || single) ? nullptr : fieldSet.FindListField(key);
  snapshot.had = single || list;
  snapshot.isList = list != nullptr;
  snapshot.value.assign(single ? single->View() : std::string_view());
  snapshot.values.clear();
  if (list) {
    for (const Text& value : *list) snapshot.values.emplace_back(value.View());
  }
}

bool Tracer::Unchanged(const FieldSet& fieldSet, const Snapshot& snapshot) {
  const FieldKey key = FieldRegistry::Key(snapshot.name);
  const FieldType type = FieldRegistry::TypeOf(key);
  const Text* single = type == kFieldList ? nullptr : fieldSet.FindField(key);
  const FieldSet::List* list = (type == kFieldSingle || single) ? nullptr : fieldSet.FindListField(key);
  if (snapshot.had != (single || list) || snapshot.isList != (list != nullptr)) return false;
  if (!list) return snapshot.value == (single ? single->View() : std::string_view());
  if (list->size() != snapshot.values.size()) return false;
  for (size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].View() != snapshot.values[i]) return false;
  }
  return true;
}

void Tracer::BeginStep(const FieldSet& fieldSet, const char* name) noexcept {
  Guarded([&] {
    Frame frame;
    frame.fieldSet = &fieldSet;
    frame.name = name;
    frame.part = PartOf(&fieldSet);
    const bool spell = frame.part == parts_.size() - 1;
    for (const std::string& field : spell ? watchedSpell_ : watchedEpisode_) {
      Snapshot& snapshot = frame.watched.emplace_back();
      snapshot.name = field;
      TakeSnapshot(fieldSet, snapshot);
    }
    frames_.push_back(std::move(frame));
  });
}

void Tracer::EndStep() noexcept {
  if (frames_.empty()) return;
  Guarded([&] {
    ReportChanges(frames_.back());
    if (spellSteps_) ReportEpisodeChanges(frames_.back().name);
  });
  frames_.pop_back();
}

void Tracer::ReportEpisodeChanges(const char* step) {
  const size_t episodes = std::min(episodesDuringSpell_.size(), record_.episodes.size());
  for (size_t i = 0; i < episodes; ++i) {
    for (Snapshot& before : episodesDuringSpell_[i]) {
      if (Unchanged(record_.episodes[i], before)) continue;
      Snapshot now;
      now.name = before.name;
      TakeSnapshot(record_.episodes[i], now);
      if (now.had) AddSet(i, step, before, now);
      before = std::move(now);
    }
  }
}

void Tracer::AddSet(size_t part, const char* step, const Snapshot& before, const Snapshot& now) {
  if (!Admit()) return;
  TraceEvent::Set set;
  set.field = KeepText(now.name);
  set.isList = now.isList;
  auto keep = [](const std::vector<std::string>& values, std::vector<std::string>& kept, size_t& cut) {
    const size_t shown = std::min(values.size(), kMaxListElements);
    for (size_t i = 0; i < shown; ++i) kept.push_back(KeepText(values[i]));
    cut = values.size() - shown;
  };
  if (now.isList) {
    keep(now.values, set.values, set.cut);
  } else {
    set.value = KeepText(now.value);
  }
  set.had = before.had;
  set.wasList = before.isList;
  if (before.had) {
    if (before.isList) {
      keep(before.values, set.wasValues, set.wasCut);
    } else {
      set.was = KeepText(before.value);
    }
  }
  Add(part, TraceEvent{step, std::move(set)});
}

void Tracer::ReportChanges(Frame& frame) {
  for (Snapshot& before : frame.watched) {
    if (Unchanged(*frame.fieldSet, before)) continue;
    Snapshot now;
    now.name = before.name;
    TakeSnapshot(*frame.fieldSet, now);
    if (!now.had) continue;
    AddSet(frame.part, frame.name, before, now);
    // An enclosing step on the same field set does not report this change again.
    for (Frame& outer : frames_) {
      if (&outer == &frame || outer.fieldSet != frame.fieldSet) continue;
      for (Snapshot& snapshot : outer.watched) {
        if (snapshot.name == now.name) snapshot = now;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Look-ups and rules

void Tracer::BeginLookUp(const FieldSet& fieldSet, TableName table, std::string_view key, const TriggerEntry* entry,
                         bool dgvpMode) noexcept {
  lookUp_ = OpenEvent{true, false, PartOf(&fieldSet), 0};
  groupOpen_ = false;
  outcomeOpen_ = false;
  Guarded([&] {
    if (!Admit()) return;
    TraceEvent::LookUp lookUp;
    lookUp.table = table;
    lookUp.key = KeepText(key);
    lookUp.entry = entry;
    lookUp.dgvpMode = dgvpMode;
    Add(lookUp_.part, TraceEvent{StepName(), std::move(lookUp)});
    lookUp_.recorded = true;
    lookUp_.event = parts_[lookUp_.part].events.size() - 1;
  });
}

void Tracer::BeginGroup(const TriggerGroup& group) noexcept {
  groupOpen_ = false;
  outcomeOpen_ = false;
  TraceEvent* event = At(lookUp_);
  if (!event) return;
  auto& lookUp = std::get<TraceEvent::LookUp>(event->payload);
  Guarded([&] {
    if (!Admit()) {
      lookUp.cut = true;
      return;
    }
    lookUp.groups.push_back(TraceEvent::GroupResult{&group, {}, false, {}, false});
    groupOpen_ = true;
  });
}

void Tracer::EndGate(bool holds) noexcept {
  TraceEvent* event = At(lookUp_);
  if (!event || !groupOpen_) return;
  std::get<TraceEvent::LookUp>(event->payload).groups.back().gateHolds = holds;
}

void Tracer::BeginOutcome(const Outcome& outcome) noexcept {
  outcomeOpen_ = false;
  TraceEvent* event = At(lookUp_);
  if (!event || !groupOpen_) return;
  auto& lookUp = std::get<TraceEvent::LookUp>(event->payload);
  Guarded([&] {
    if (!Admit()) {
      lookUp.cut = true;
      return;
    }
    lookUp.groups.back().outcomes.push_back(TraceEvent::OutcomeResult{&outcome, {}, false});
    outcomeOpen_ = true;
  });
}

void Tracer::EndOutcome(bool holds) noexcept {
  TraceEvent* event = At(lookUp_);
  if (event && groupOpen_ && outcomeOpen_) {
    std::get<TraceEvent::LookUp>(event->payload).groups.back().outcomes.back().holds = holds;
  }
  outcomeOpen_ = false;
}

void Tracer::EndGroup(bool holds) noexcept {
  TraceEvent* event = At(lookUp_);
  if (event && groupOpen_) std::get<TraceEvent::LookUp>(event->payload).groups.back().holds = holds;
  groupOpen_ = false;
  outcomeOpen_ = false;
}

void Tracer::EndLookUp(const TriggerGroup* group, const Outcome* outcome) noexcept {
  if (TraceEvent* event = At(lookUp_)) {
    auto& lookUp = std::get<TraceEvent::LookUp>(event->payload);
    lookUp.heldGroup = group;
    lookUp.held = outcome;
  }
  lookUp_ = OpenEvent();
  groupOpen_ = false;
  outcomeOpen_ = false;
}

void Tracer::BeginCombination(const FieldSet& fieldSet, std::string_view code, int64_t at) noexcept {
  combination_ = OpenEvent{true, false, PartOf(&fieldSet), 0};
  rowOpen_ = false;
  Guarded([&] {
    if (!Admit()) return;
    TraceEvent::Combine combine;
    combine.code = KeepText(code);
    combine.at = at;
    Add(combination_.part, TraceEvent{StepName(), std::move(combine)});
    combination_.recorded = true;
    combination_.event = parts_[combination_.part].events.size() - 1;
  });
}

void Tracer::BeginCombinationRow(const Outcome& row) noexcept {
  rowOpen_ = false;
  TraceEvent* event = At(combination_);
  if (!event) return;
  Guarded([&] {
    if (!Admit()) return;
    std::get<TraceEvent::Combine>(event->payload).rows.push_back(TraceEvent::OutcomeResult{&row, {}, false});
    rowOpen_ = true;
  });
}

void Tracer::EndCombinationRow(bool holds) noexcept {
  TraceEvent* event = At(combination_);
  if (event && rowOpen_) std::get<TraceEvent::Combine>(event->payload).rows.back().holds = holds;
  rowOpen_ = false;
}

void Tracer::EndCombination(const Outcome* chosen) noexcept {
  if (TraceEvent* event = At(combination_)) std::get<TraceEvent::Combine>(event->payload).chosen = chosen;
  combination_ = OpenEvent();
  rowOpen_ = false;
}

std::vector<TraceEvent::RuleResult>* Tracer::RuleSink() {
  if (TraceEvent* event = At(lookUp_)) {
    if (!groupOpen_) return nullptr;
    TraceEvent::GroupResult& group = std::get<TraceEvent::LookUp>(event->payload).groups.back();
    return outcomeOpen_ ? &group.outcomes.back().rules : &group.gateRules;
  }
  if (TraceEvent* event = At(combination_)) {
    return rowOpen_ ? &std::get<TraceEvent::Combine>(event->payload).rows.back().rules : nullptr;
  }
  return nullptr;
}

void Tracer::RuleEvaluated(const Rule& rule, bool holds, const TraceEvent::Finding& finding) noexcept {
  std::vector<TraceEvent::RuleResult>* sink = RuleSink();
  if (!sink) return;
  Guarded([&] {
    if (!Admit()) {
      if (TraceEvent* event = At(lookUp_)) std::get<TraceEvent::LookUp>(event->payload).cut = true;
      return;
    }
    sink->push_back(TraceEvent::RuleResult{&rule, holds, finding.hasValue, finding.at,
                                           finding.hasValue ? KeepText(finding.value) : std::string(), finding.hasSum,
                                           finding.sum, finding.inOld});
  });
}

// ---------------------------------------------------------------------------------------------
// Blanked codes, errors, choices and notes

void Tracer::BeginBlank(const FieldSet* fieldSet, std::string_view field, int64_t trigger) noexcept {
  blank_ = OpenEvent{true, false, PartOf(fieldSet), 0};
  Guarded([&] {
    if (!Admit()) return;
    Add(blank_.part, TraceEvent{StepName(), TraceEvent::Blank{KeepText(field), trigger, {}}});
    blank_.recorded = true;
    blank_.event = parts_[blank_.part].events.size() - 1;
  });
}

void Tracer::BlankedCode(int64_t at, std::string_view code) noexcept {
  TraceEvent* event = At(blank_);
  if (!event) return;
  Guarded([&] {
    auto& codes = std::get<TraceEvent::Blank>(event->payload).codes;
    if (codes.size() < kMaxListElements) codes.emplace_back(at, KeepText(code));
  });
}

void Tracer::EndBlank() noexcept {
  // A blank event that blanked nothing says nothing.
  if (TraceEvent* event = At(blank_); event && std::get<TraceEvent::Blank>(event->payload).codes.empty()) {
    parts_[blank_.part].events.pop_back();
  }
  blank_ = OpenEvent();
}

void Tracer::ErrorAdded(const FieldSet& fieldSet, const GroupingError& error) noexcept {
  lastError_ = OpenEvent{true, false, PartOf(&fieldSet), 0};
  Guarded([&] {
    if (!Admit()) return;
    TraceEvent::Error recorded;
    recorded.field = KeepText(error.field);
    recorded.value = KeepText(error.value);
    recorded.index = KeepText(error.index);
    recorded.messageCode = error.messageCode;
    recorded.section = error.section;
    Add(lastError_.part, TraceEvent{StepName(), std::move(recorded)});
    lastError_.recorded = true;
    lastError_.event = parts_[lastError_.part].events.size() - 1;
  });
}

void Tracer::ValidationOfLastError(int32_t ruleNumber, std::string_view list, bool blankAllowed,
                                   std::string_view replacement, std::string_view marker) noexcept {
  TraceEvent* event = At(lastError_);
  if (!event) return;
  auto* error = std::get_if<TraceEvent::Error>(&event->payload);
  if (!error) return;
  Guarded([&] {
    error->validationRule = ruleNumber;
    error->list = KeepText(list);
    error->blankAllowed = blankAllowed;
    error->replacement = KeepText(replacement);
    error->marker = KeepText(marker);
  });
}

void Tracer::Choice(const FieldSet& fieldSet, std::string_view what, std::string_view by, std::string_view list,
                    std::span<const Candidate> candidates, int64_t chosen) noexcept {
  Guarded([&] {
    if (!Admit()) return;
    TraceEvent::Choice choice;
    choice.what = KeepText(what);
    choice.by = KeepText(by);
    choice.list = KeepText(list);
    auto keep = [&choice](const Candidate& c) {
      choice.candidates.push_back(TraceEvent::Candidate{c.at, c.episode, KeepText(c.code), KeepText(c.field), c.hasRank,
                                                        c.rank, KeepText(c.flag), KeepText(c.hrg)});
    };
    const size_t shown = std::min(candidates.size(), kMaxListElements);
    for (size_t i = 0; i < shown; ++i) keep(candidates[i]);
    // A chosen candidate beyond the ones shown is still shown, last.
    if (chosen >= static_cast<int64_t>(shown)) {
      keep(candidates[static_cast<size_t>(chosen)]);
      chosen = static_cast<int64_t>(shown);
    }
    choice.chosen = chosen;
    Add(PartOf(&fieldSet), TraceEvent{StepName(), std::move(choice)});
  });
}

void Tracer::RankedChoice(const FieldSet& fieldSet, std::string_view what, std::string_view by, std::string_view list,
                          const FieldSet::List& codes, const CodeList& ranks, int64_t chosen,
                          bool (*eligible)(std::string_view code)) noexcept {
  Guarded([&] {
    std::vector<Candidate> candidates;
    int64_t chosenCandidate = -1;
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i].empty() || (eligible && !eligible(codes[i]))) continue;
      Candidate candidate;
      candidate.at = static_cast<int64_t>(i);
      candidate.code = codes[i];
      if (const int32_t* rank = ReferenceDatabase::FindCode(ranks, codes[i])) {
        candidate.hasRank = true;
        candidate.rank = *rank;
      }
      if (static_cast<int64_t>(i) == chosen) chosenCandidate = static_cast<int64_t>(candidates.size());
      candidates.push_back(candidate);
    }
    // Nothing to choose among says nothing.
    if (!candidates.empty()) Choice(fieldSet, what, by, list, candidates, chosenCandidate);
  });
}

void Tracer::Note(const FieldSet& fieldSet, std::string_view text) noexcept {
  Guarded([&] {
    if (!Admit()) return;
    Add(PartOf(&fieldSet), TraceEvent{StepName(), TraceEvent::Note{KeepText(text)}});
  });
}

// ---------------------------------------------------------------------------------------------
// Entries for the why-not answers

void Tracer::AddConsidered(size_t part, TableName name, std::string_view key, const TriggerEntry* entry) {
  std::vector<Considered>& considered = parts_[part].considered;
  if (!entry || considered.size() >= kMaxConsidered) return;
  for (const Considered& earlier : considered) {
    if (earlier.entry == entry) return;
  }
  considered.push_back(Considered{StepName(), name, KeepText(key), entry});
}

void Tracer::Consider(const FieldSet& fieldSet, TableName name, const TriggerTable* table,
                      std::string_view key) noexcept {
  if (!table) return;
  Guarded([&] { AddConsidered(PartOf(&fieldSet), name, key, ReferenceDatabase::FindEntry(*table, key)); });
}

void Tracer::ConsiderAll(const FieldSet& fieldSet, TableName name, const TriggerTable* table,
                         const FieldSet::List* keys) noexcept {
  if (!table || !keys) return;
  Guarded([&] {
    const size_t part = PartOf(&fieldSet);
    for (const Text& key : *keys) {
      if (!key.empty()) AddConsidered(part, name, key, ReferenceDatabase::FindEntry(*table, key));
    }
  });
}

void Tracer::ConsiderEntry(const FieldSet& fieldSet, TableName name, const TriggerEntry* entry,
                           std::string_view key) noexcept {
  Guarded([&] { AddConsidered(PartOf(&fieldSet), name, key, entry); });
}

}  // namespace quorvel
