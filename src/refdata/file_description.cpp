#include "refdata/file_description.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>

namespace quorvel {
namespace {

constexpr std::array<std::string_view, 10> kRuleKindNames = {
    "DataItemInList", "NestedDataItemInList", "DGVPInList",        "NestedDGVPInList",  "True",
    "SumListValues",  "SumDistinctValues",    "RelDataItemInList", "AllDataItemInList", "NextDataItemInList"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view RuleKindName(RuleKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kRuleKindNames.size() ? kRuleKindNames[index] : std::string_view();
}

bool FileDescription::FindRuleKind(std::string_view name, RuleKind& kind) {
  for (size_t i = 0; i < kRuleKindNames.size(); ++i) {
    if (EqualsIgnoringCase(name, kRuleKindNames[i])) {
      kind = static_cast<RuleKind>(i);
      return true;
    }
  }
  return false;
}

std::string_view FileDescription::TriggerKind(std::string_view ruleSet, std::string_view kind) {
  if (kind == "Combination" && (ruleSet.starts_with("Core") || ruleSet.starts_with("URad"))) return "OPCS";
  return kind;
}

bool FileDescription::ReadInteger(std::string_view text, int32_t& value) {
  return boost::conversion::try_lexical_convert(text.data(), text.size(), value);
}

bool FileDescription::StartsAsNoise(std::string_view text) {
  const std::string_view start = text.substr(0, std::min(text.size(), kKeyProbeBytes));
  return std::any_of(start.begin(), start.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
  });
}

bool FileDescription::WrongKey(const std::array<std::string_view, ReferenceFiles::kCount>& texts) {
  for (size_t i = 0; i < kTableFiles; ++i) {
    if (texts[i].empty() || !StartsAsNoise(texts[i])) return false;
  }
  return true;
}

}  // namespace quorvel
