// The text of a field or of one element of a list field: a string whose memory comes from the
// request's arena (or any memory resource), which also remembers the code dictionary slot it was
// last looked up in. Steps change texts freely, through every string operation; the remembered slot
// is checked against the text before it is used (for codes up to eight bytes by their length and
// bytes, which it keeps beside the slot; for longer ones against the dictionary's text), so it
// never goes stale. Belongs to one field set and one thread.
#ifndef QUORVEL_REFDATA_TEXT_H_
#define QUORVEL_REFDATA_TEXT_H_

#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <string_view>

#include "refdata/code_dictionary.h"

namespace quorvel {

class Text : public std::pmr::string {
 public:
  using std::pmr::string::basic_string;
  using std::pmr::string::operator=;

  Text() = default;
  // A copy of text (not explicit, unlike the string's own: a view is what the steps most often
  // store).
  Text(std::string_view text, const allocator_type& allocator = {}) : std::pmr::string(text, allocator) {}
  Text(const std::string& text, const allocator_type& allocator = {})
      : std::pmr::string(text.data(), text.size(), allocator) {}
  Text(const Text&) = default;
  Text(Text&&) noexcept = default;
  // The copies a list makes into its own memory keep what the text remembers.
  Text(const Text& other, const allocator_type& allocator) : std::pmr::string(other, allocator), hint_(other.hint_) {}
  Text(Text&& other, const allocator_type& allocator)
      : std::pmr::string(std::move(other), allocator), hint_(other.hint_) {}
  Text& operator=(const Text&) = default;
  Text& operator=(Text&&) = default;
  // Assignment from another kind of string keeps this text's memory resource.
  Text& operator=(std::string_view text) {
    assign(text.data(), text.size());
    return *this;
  }

  std::string_view View() const { return std::string_view(data(), size()); }

  // A Text equals a std::string of the same bytes (their allocators differ, so the string's own
  // comparison does not apply). A template, so that only a std::string takes it.
  template <std::same_as<std::string> S>
  friend bool operator==(const Text& a, const S& b) {
    return a.View() == std::string_view(b);
  }

  // The slot of this text in codes, kNoSlot when no table holds it: found in the dictionary the
  // first time, remembered for the next. The check of what is remembered is inline, as most calls
  // end there.
  CodeSlot Slot(const CodeDictionary& codes) const {
    const size_t n = size();
    if (n <= 8 && hint_.stamp == Stamp(codes, n) && hint_.head == Head(data(), n)) [[likely]]
      return hint_.slot;
    return Resolve(codes);
  }
  // The id of this text in codes, kNoCode when no table holds it.
  CodeId Code(const CodeDictionary& codes) const { return codes.IdAt(Slot(codes)); }

 private:
  struct Hint {
    uint64_t head = 0;  // the first eight bytes, zero-filled
    CodeSlot slot = kNoSlot;
    uint32_t stamp = 0;  // Stamp: 0, nothing remembered
  };

  // The slot found afresh, or for a text longer than eight bytes the remembered one checked against
  // the dictionary's text; remembered for the next call.
  CodeSlot Resolve(const CodeDictionary& codes) const;

  // The dictionary's generation and the text's length (up to 255), which a remembered slot must
  // match.
  static uint32_t Stamp(const CodeDictionary& codes, size_t n) {
    return (codes.Generation() << 8) | static_cast<uint32_t>(n > 0xFF ? 0xFF : n);
  }
  // A text's first n bytes (n at most 8) as a word, the rest zero. The string's own buffer always
  // holds at least 16 bytes, so the eight read are inside it whatever n is.
  static uint64_t Head(const char* bytes, size_t n) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return n == 8 ? word : word & ((uint64_t{1} << (8 * n)) - 1);
  }

  mutable Hint hint_;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_TEXT_H_
