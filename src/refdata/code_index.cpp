#include "refdata/code_index.h"

#include <algorithm>
#include <span>

namespace quorvel {

void CodeIndex::Build() {
  const size_t codeCount = codes_->Size();
  // What earlier builds stored comes first, so that what was added since replaces it.
  std::vector<Pending> all;
  std::vector<uint8_t> related(codeCount, 0);
  {
    std::vector<CodeDictionary::Fact> facts;
    for (CodeId code = 0; code < codeCount; ++code) {
      facts.clear();
      codes_->AppendRecord(code, facts);
      for (const CodeDictionary::Fact& fact : facts) all.push_back(Pending{code, fact.key, fact.value});
      related[code] = codes_->IsRelatedCode(code);
    }
  }
  all.insert(all.end(), pending_.begin(), pending_.end());
  std::vector<Pending>().swap(pending_);
  for (CodeId code : relatedPending_) related[code] = 1;
  std::vector<CodeId>().swap(relatedPending_);

  // Counting sort by code keeps the order of addition within a code.
  std::vector<uint32_t> begin(codeCount + 1, 0);
  for (const Pending& p : all) ++begin[p.code + 1];
  for (size_t c = 0; c < codeCount; ++c) begin[c + 1] += begin[c];
  std::vector<CodeDictionary::Fact> facts(all.size());
  {
    std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
    for (const Pending& p : all) facts[next[p.code]++] = CodeDictionary::Fact{p.key, p.value};
  }
  std::vector<Pending>().swap(all);
  codes_->ClearRecords();
  for (CodeId code = 0; code < codeCount; ++code) {
    CodeDictionary::Fact* first = facts.data() + begin[code];
    CodeDictionary::Fact* last = facts.data() + begin[code + 1];
    if (first == last && !related[code]) continue;
    // Within a record: by key, the last addition of a key winning.
    const auto byKey = [](const CodeDictionary::Fact& a, const CodeDictionary::Fact& b) { return a.key < b.key; };
    if (last - first <= 32) {
      // Records are short: an insertion sort, stable and without a buffer.
      for (CodeDictionary::Fact* f = first + 1; f < last; ++f) {
        const CodeDictionary::Fact moving = *f;
        CodeDictionary::Fact* at = f;
        for (; at > first && byKey(moving, at[-1]); --at) *at = at[-1];
        *at = moving;
      }
    } else {
      std::stable_sort(first, last, byKey);
    }
    CodeDictionary::Fact* kept = first;
    for (CodeDictionary::Fact* f = first; f < last; ++f) {
      if (f + 1 < last && f[1].key == f->key) continue;
      *kept++ = *f;
    }
    codes_->SetRecord(code, std::span<const CodeDictionary::Fact>(first, kept), related[code] != 0);
  }
}

void CodeIndex::Clear() {
  pending_.clear();
  relatedPending_.clear();
}

size_t CodeIndex::Count(uint32_t kind) const {
  size_t count = 0;
  std::vector<CodeDictionary::Fact> facts;
  for (CodeId code = 0; code < codes_->Size(); ++code) {
    facts.clear();
    codes_->AppendRecord(code, facts);
    for (const CodeDictionary::Fact& fact : facts) count += (fact.key & kKindMask) == kind;
  }
  return count;
}

}  // namespace quorvel
