// What the reference tables say about each code: the code's value in each list that holds it, the
// validation lists it belongs to, its entry in each trigger table and its combination entry, and
// whether it is a related (approach or site) code. The facts are gathered here while the tables
// load and kept, by Build, in each code's slot of the code dictionary, beside the code's text, so
// the many questions a grouping asks about one code read the same line. Read-only once built;
// any number of threads may read it.
#ifndef QUORVEL_REFDATA_CODE_INDEX_H_
#define QUORVEL_REFDATA_CODE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refdata/code_dictionary.h"

namespace quorvel {

class CodeIndex {
 public:
  // A record key: the kind of table in the top two bits, the table's number below them. A record
  // holds its facts by key, so validation lists and trigger entries, which every code is asked
  // about, come first and lie in the code's slot even when the code is in many lists.
  static constexpr uint32_t kValidation = 0;
  static constexpr uint32_t kTrigger = 1u << 30;
  static constexpr uint32_t kCombination = 2u << 30;
  static constexpr uint32_t kList = 3u << 30;
  static constexpr uint32_t kKindMask = 3u << 30;
  static constexpr uint32_t kMaxTables = 1u << 30;

  explicit CodeIndex(CodeDictionary& codes) : codes_(&codes) {}
  CodeIndex(const CodeIndex&) = delete;
  CodeIndex& operator=(const CodeIndex&) = delete;

  // The value stored for code under key, or nullptr when the record has none (also for kNoCode, and
  // before Build).
  const int32_t* Find(CodeId code, uint32_t key) const { return codes_->Value(codes_->SlotOf(code), key); }
  // Whether code belongs to the list "Approach" or the list "Site".
  bool IsRelated(CodeId code) const { return codes_->IsRelated(codes_->SlotOf(code)); }

  // Building: stores value under key for code; a later Add of the same code and key replaces the
  // value. Nothing is found until Build.
  void Add(CodeId code, uint32_t key, int32_t value) { pending_.push_back(Pending{code, key, value}); }
  void MarkRelated(CodeId code) { relatedPending_.push_back(code); }
  // Writes the records of every code of the dictionary from what they held and what was added
  // since, and forgets what was added.
  void Build();
  void Clear();

  // The values stored under key, each with its code, in code order; for tools and tests.
  template <typename F>
  void ForEach(uint32_t key, F&& f) const {
    for (CodeId code = 0; code < codes_->Size(); ++code) {
      if (const int32_t* value = Find(code, key)) f(code, *value);
    }
  }

  // Every value stored, with its code and key, in code order; one pass over the records, for tools
  // that ask about every table at once.
  template <typename F>
  void ForEachValue(F&& f) const {
    std::vector<CodeDictionary::Fact> facts;
    for (CodeId code = 0; code < codes_->Size(); ++code) {
      facts.clear();
      codes_->AppendRecord(code, facts);
      for (const CodeDictionary::Fact& fact : facts) f(code, fact.key, fact.value);
    }
  }

  // How many codes have a value under a key of kind (kList, kValidation, ...).
  size_t Count(uint32_t kind) const;

 private:
  struct Pending {
    CodeId code;
    uint32_t key;
    int32_t value;
  };

  CodeDictionary* codes_;
  std::vector<Pending> pending_;
  std::vector<CodeId> relatedPending_;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_CODE_INDEX_H_
