#include "refdata/text.h"

namespace quorvel {

CodeSlot Text::Resolve(const CodeDictionary& codes) const {
  const size_t n = size();
  const uint32_t stamp = Stamp(codes, n);
  if (n <= 8) {
    const uint64_t head = Head(data(), n);
    const CodeSlot slot =
        n <= CodeDictionary::kLongestPacked ? codes.FindPacked(CodeDictionary::Pack(head, n)) : codes.FindSlot(View());
    hint_ = Hint{head, slot, stamp};
    return slot;
  }
  if (hint_.stamp == stamp && hint_.slot != kNoSlot && codes.Text(codes.IdAt(hint_.slot)) == View()) {
    return hint_.slot;
  }
  const CodeSlot slot = codes.FindSlot(View());
  hint_ = Hint{0, slot, stamp};
  return slot;
}

}  // namespace quorvel
