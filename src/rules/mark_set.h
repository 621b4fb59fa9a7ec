// A set of marks, one bit per code of a procedure list, for code deletion: the codes a matched rule
// list consumed. The bits of up to 256 codes live inside the object, so marking the codes of an
// ordinary list allocates nothing. A plain value of one call.
#ifndef QUORVEL_RULES_MARK_SET_H_
#define QUORVEL_RULES_MARK_SET_H_

#include <bit>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>

namespace quorvel {

class MarkSet {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  MarkSet() = default;
  explicit MarkSet(size_t size) { resize(size); }

  size_t size() const { return size_; }
  // Grows or shrinks to size bits; bits added are clear.
  void resize(size_t size) {
    words_.resize((size + 63) / 64, 0);
    if (size < size_ && size % 64 != 0) words_.back() &= (uint64_t{1} << (size % 64)) - 1;
    size_ = size;
  }
  // Clears every bit.
  void reset() {
    for (uint64_t& word : words_) word = 0;
  }
  // i must be below size().
  void set(size_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }
  bool operator[](size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }

  // The first set bit, or npos.
  size_t find_first() const { return Next(0); }
  // The first set bit after i, or npos.
  size_t find_next(size_t i) const { return i + 1 >= size_ ? npos : Next(i + 1); }

  // Adds the bits of other that fall within this set.
  MarkSet& operator|=(const MarkSet& other) {
    const size_t words = words_.size() < other.words_.size() ? words_.size() : other.words_.size();
    for (size_t w = 0; w < words; ++w) words_[w] |= other.words_[w];
    if (size_ % 64 != 0 && !words_.empty()) words_.back() &= (uint64_t{1} << (size_ % 64)) - 1;
    return *this;
  }

 private:
  size_t Next(size_t from) const {
    for (size_t w = from / 64; w < words_.size(); ++w) {
      uint64_t word = words_[w];
      if (w == from / 64) word &= ~uint64_t{0} << (from % 64);
      if (word) return w * 64 + static_cast<size_t>(std::countr_zero(word));
    }
    return npos;
  }

  boost::container::small_vector<uint64_t, 4> words_;
  size_t size_ = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_RULES_MARK_SET_H_
