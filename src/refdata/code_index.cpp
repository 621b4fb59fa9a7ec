#include "refdata/code_index.h"

#include <algorithm>

namespace quorvel {

void CodeIndex::Build(size_t codeCount) {
  // What earlier builds stored comes first, so that what was added since replaces it.
  std::vector<Pending> all;
  all.reserve(slots_.size() + pending_.size());
  for (CodeId code = 0; code < codes_; ++code) {
    for (uint32_t i = begin_[code]; i < begin_[code + 1]; ++i)
      all.push_back(Pending{code, slots_[i].key, slots_[i].value});
  }
  all.insert(all.end(), pending_.begin(), pending_.end());
  std::vector<Pending>().swap(pending_);

  // Counting sort by code keeps the order of addition within a code.
  std::vector<uint32_t> begin(codeCount + 1, 0);
  for (const Pending& p : all) ++begin[p.code + 1];
  for (size_t c = 0; c < codeCount; ++c) begin[c + 1] += begin[c];
  std::vector<Slot> slots(all.size());
  {
    std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
    for (const Pending& p : all) slots[next[p.code]++] = Slot{p.key, p.value};
  }
  std::vector<Pending>().swap(all);
  // Within a record: by key, the last addition of a key winning.
  size_t kept = 0;
  std::vector<uint32_t> keptBegin(codeCount + 1, 0);
  for (size_t c = 0; c < codeCount; ++c) {
    Slot* first = slots.data() + begin[c];
    Slot* last = slots.data() + begin[c + 1];
    const auto byKey = [](const Slot& a, const Slot& b) { return a.key < b.key; };
    if (last - first <= 32) {
      // Records are short: an insertion sort, stable and without a buffer.
      for (Slot* s = first + 1; s < last; ++s) {
        const Slot moving = *s;
        Slot* at = s;
        for (; at > first && byKey(moving, at[-1]); --at) *at = at[-1];
        *at = moving;
      }
    } else {
      std::stable_sort(first, last, byKey);
    }
    for (Slot* s = first; s < last; ++s) {
      if (s + 1 < last && s[1].key == s->key) continue;
      slots[kept++] = *s;
    }
    keptBegin[c + 1] = static_cast<uint32_t>(kept);
  }
  slots.resize(kept);
  slots.shrink_to_fit();
  slots_ = std::move(slots);
  begin_ = std::move(keptBegin);
  related_.resize(codeCount, 0);
  for (CodeId code : relatedPending_) related_[code] = 1;
  std::vector<CodeId>().swap(relatedPending_);
  codes_ = codeCount;
}

void CodeIndex::Clear() {
  codes_ = 0;
  begin_.assign(1, 0);
  slots_.clear();
  related_.clear();
  pending_.clear();
  relatedPending_.clear();
}

size_t CodeIndex::Count(uint32_t kind) const {
  size_t count = 0;
  for (const Slot& slot : slots_) count += (slot.key & kCombination) == kind;
  return count;
}

size_t CodeIndex::HeldBytes() const {
  return begin_.capacity() * sizeof(uint32_t) + slots_.capacity() * sizeof(Slot) + related_.capacity();
}

}  // namespace quorvel
