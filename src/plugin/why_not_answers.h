// The why-not answers of a trace: for an HRG, every table entry reachable from the record's codes
// whose groups offer an outcome with that HRG, and for each such outcome why the record did not
// get it there. Reachable means: an entry a step looked up, or one it considered (the codes it chose
// among, Tracer::Consider), in the episode or spell where the step ran. Read-only over a finished
// trace; belongs to one call.
#ifndef QUORVEL_PLUGIN_WHY_NOT_ANSWERS_H_
#define QUORVEL_PLUGIN_WHY_NOT_ANSWERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "record/tracer.h"

namespace quorvel {

class WhyNotAnswers {
 public:
  enum class Answer {
    kHeld,                // the outcome held: the look-up gave this HRG
    kRuleFailed,          // a rule of the group's gate or of the outcome failed (rule, inGate)
    kEarlierGroupHeld,    // an earlier group of the entry held first (held)
    kEarlierOutcomeHeld,  // an earlier outcome of the same group held first (held)
    kNotReached,          // the step never looked this entry up
    kUnknown,             // the look-up was cut from the trace by its size limit
  };

  struct OutcomeAnswer {
    const TriggerGroup* group = nullptr;
    const Outcome* outcome = nullptr;
    Answer answer = Answer::kNotReached;
    const TraceEvent::RuleResult* rule = nullptr;  // kRuleFailed: the first rule that failed, if any
    bool inGate = false;
    const Outcome* held = nullptr;  // kEarlierGroupHeld, kEarlierOutcomeHeld
  };

  struct Entry {
    size_t part = 0;  // index into Tracer::Parts(); the last is the spell
    const char* step = "";
    TableName table;
    std::string key;
    const TriggerEntry* entry = nullptr;
    bool lookedUp = false;
    std::vector<OutcomeAnswer> outcomes;
  };

  // The entries for hrg, part by part, each part's considered entries first, then the others it
  // looked up.
  static std::vector<Entry> For(const Tracer& tracer, std::string_view hrg);

 private:
  // Answers every outcome with hrg of entry.entry from lookUp, the last look-up of that entry in
  // its part (nullptr: never looked up).
  static void Resolve(const TraceEvent::LookUp* lookUp, std::string_view hrg, Entry& entry);
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_WHY_NOT_ANSWERS_H_
