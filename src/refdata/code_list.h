// A named list of the reference data, "list L": the codes it holds, each with its integer value (a
// rank, a level or a weight, by use), or for a validation list just the codes. The values live in
// the per-code records of the code dictionary, so a list is its name and record key. Owned
// by the ReferenceDatabase and read-only once it is loaded; any number of threads may read it.
#ifndef QUORVEL_REFDATA_CODE_LIST_H_
#define QUORVEL_REFDATA_CODE_LIST_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "refdata/code_dictionary.h"
#include "refdata/code_index.h"
#include "refdata/text.h"

namespace quorvel {

class CodeList {
 public:
  CodeList(const CodeDictionary& codes, const CodeIndex& index, uint32_t key, std::string_view name)
      : codes_(&codes), index_(&index), key_(key), name_(name) {}

  // The value of code in the list, or nullptr when the list does not hold it.
  const int32_t* Find(CodeId code) const { return index_->Find(code, key_); }
  // The same for the code in a slot of the dictionary (kNoSlot: none).
  const int32_t* FindAt(CodeSlot slot) const { return codes_->Value(slot, key_); }
  // The same for a field's text, its slot found once and remembered by the text (a template, so
  // that only a Text takes it and a literal is a std::string_view).
  template <std::same_as<Text> T>
  const int32_t* Find(const T& code) const {
    return FindAt(code.Slot(*codes_));
  }
  const int32_t* Find(std::string_view code) const { return FindAt(codes_->FindSlot(code)); }
  bool Contains(CodeId code) const { return Find(code) != nullptr; }
  template <std::same_as<Text> T>
  bool Contains(const T& code) const {
    return Find(code) != nullptr;
  }
  bool Contains(std::string_view code) const { return Find(code) != nullptr; }

  std::string_view Name() const { return name_; }
  uint32_t Key() const { return key_; }
  const CodeDictionary& Codes() const { return *codes_; }

  // Every code of the list with its value, in code id order; for tools and tests.
  template <typename F>
  void ForEach(F&& f) const {
    index_->ForEach(key_, [&](CodeId code, int32_t value) { f(codes_->Text(code), value); });
  }

 private:
  const CodeDictionary* codes_;
  const CodeIndex* index_;
  uint32_t key_;
  std::string_view name_;
};

// A validation list: the codes a field's values must belong to. The same record entries as a list,
// under keys of their own.
using ValidationList = CodeList;

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_CODE_LIST_H_
