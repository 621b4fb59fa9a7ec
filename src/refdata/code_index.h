// What the reference tables say about each code, kept per code id in one record: the code's value
// in each list that holds it, the validation lists it belongs to, its entry in each trigger table
// and its combination entry, and whether it is a related (approach or site) code. A look-up is a
// search of one short record, so the many questions a grouping asks about one code touch the same
// few bytes. Built once when the reference data loads, read-only afterwards; any number of threads
// may read it.
#ifndef QUORVEL_REFDATA_CODE_INDEX_H_
#define QUORVEL_REFDATA_CODE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refdata/code_dictionary.h"

namespace quorvel {

class CodeIndex {
 public:
  // A record key: the kind of table in the top two bits, the table's number below them.
  static constexpr uint32_t kList = 0;
  static constexpr uint32_t kValidation = 1u << 30;
  static constexpr uint32_t kTrigger = 2u << 30;
  static constexpr uint32_t kCombination = 3u << 30;
  static constexpr uint32_t kMaxTables = 1u << 30;

  // The value stored for code under key, or nullptr when the record has none (also for kNoCode, and
  // before Build).
  const int32_t* Find(CodeId code, uint32_t key) const {
    if (code >= codes_) return nullptr;
    const Slot* begin = slots_.data() + begin_[code];
    const Slot* end = slots_.data() + begin_[code + 1];
    // Records are short: a few list, validation and table keys.
    while (begin < end) {
      const Slot* middle = begin + (end - begin) / 2;
      if (middle->key < key) {
        begin = middle + 1;
      } else if (key < middle->key) {
        end = middle;
      } else {
        return &middle->value;
      }
    }
    return nullptr;
  }

  // Whether code belongs to the list "Approach" or the list "Site".
  bool IsRelated(CodeId code) const { return code < codes_ && related_[code]; }

  // Building: stores value under key for code; a later Add of the same code and key replaces the
  // value. Nothing is found until Build.
  void Add(CodeId code, uint32_t key, int32_t value) { pending_.push_back(Pending{code, key, value}); }
  void MarkRelated(CodeId code) { relatedPending_.push_back(code); }
  // Builds the records of codes 0 to codeCount - 1 from what was added, and forgets it.
  void Build(size_t codeCount);
  void Clear();

  // The values stored under key, each with its code, in code order; for tools and tests.
  template <typename F>
  void ForEach(uint32_t key, F&& f) const {
    for (CodeId code = 0; code < codes_; ++code) {
      if (const int32_t* value = Find(code, key)) f(code, *value);
    }
  }

  // Every value stored, with its code and key, in code order; one pass over the records, for tools
  // that ask about every table at once.
  template <typename F>
  void ForEachValue(F&& f) const {
    for (CodeId code = 0; code < codes_; ++code) {
      for (uint32_t i = begin_[code]; i < begin_[code + 1]; ++i) f(code, slots_[i].key, slots_[i].value);
    }
  }

  // How many codes have a value under a key of kind (kList, kValidation, ...).
  size_t Count(uint32_t kind) const;

  size_t HeldBytes() const;

 private:
  struct Slot {
    uint32_t key;
    int32_t value;
  };
  struct Pending {
    CodeId code;
    uint32_t key;
    int32_t value;
  };

  size_t codes_ = 0;
  std::vector<uint32_t> begin_ = {0};
  std::vector<Slot> slots_;
  std::vector<uint8_t> related_;
  std::vector<Pending> pending_;
  std::vector<CodeId> relatedPending_;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_CODE_INDEX_H_
