// The names of the six reference files a folder holds, in the order the plug-in loads them: the
// enciphered names the folder holds and the plaintext names they are made from. The library, the
// command and the tools all name the files from here. Constants only; safe on any thread.
#ifndef QUORVEL_REFDATA_REFERENCE_FILES_H_
#define QUORVEL_REFDATA_REFERENCE_FILES_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvel {

struct ReferenceFiles {
  static constexpr size_t kCount = 6;
  // Each file's place in the lists.
  enum Index : size_t { kValidationLists, kLists, kRuleDefs, kTriggers, kCombination, kCode };
  // As the folder holds them, enciphered.
  static constexpr std::array<const char*, kCount> kNames = {"ValidationLists.csv.enc", "Lists.csv.enc",
                                                             "RuleDefs.csv.enc",        "TriggerAndRulesToHrg.csv.enc",
                                                             "Combination.csv.enc",     "Code.csv.enc"};
  // The plaintext each is enciphered from: its name without kEncipheredSuffix.
  static constexpr std::array<const char*, kCount> kPlainNames = {
      "ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv", "Combination.csv", "Code.csv"};
  static constexpr std::string_view kEncipheredSuffix = ".enc";
};

// Each enciphered name is its plaintext name and the suffix, so the two lists cannot drift apart.
static_assert([] {
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    const std::string_view name = ReferenceFiles::kNames[i];
    const std::string_view plain = ReferenceFiles::kPlainNames[i];
    if (name.size() != plain.size() + ReferenceFiles::kEncipheredSuffix.size() || !name.starts_with(plain) ||
        !name.ends_with(ReferenceFiles::kEncipheredSuffix)) {
      return false;
    }
  }
  return true;
}());

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_REFERENCE_FILES_H_
