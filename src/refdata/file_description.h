// One description of each of the six reference files, which the loader and the integrity check
// both read the files by: its name, whether its first line is a header, how many fields a row must
// hold (the first row with another number ends the table), what each column holds (the name of a
// list or rule the file defines, a name it refers to in another file, a code, an integer), and the
// rules by which the loader passes over a row or renames what it names. Constants and pure
// functions only; safe on any thread.
#ifndef QUORVEL_REFDATA_FILE_DESCRIPTION_H_
#define QUORVEL_REFDATA_FILE_DESCRIPTION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "refdata/reference_files.h"
#include "refdata/rule_list.h"

namespace quorvel {

// What a column holds.
enum class ColumnUse : uint8_t {
  kDefines,  // the name of a list, validation list or rule this file defines
  kRefers,   // the name of a list or rule that another file (refersTo) defines
  kName,     // a name the loader keys a table by (rule set, trigger kind, code type)
  kCode,     // a code, an HRG or a replacement code
  kInteger,  // a signed 32-bit integer; empty: the loader's default
  kText,     // free text: a label, a description, a rule's data item or kind
  kUnread,   // the loader never reads it
};

struct FileDescription {
  struct Column {
    const char* name;
    ColumnUse use;
    int8_t refersTo = -1;  // for kRefers: the file (load order) that defines the name
  };

  ReferenceFiles::Index index;
  const char* file;    // as the folder holds it, enciphered
  const char* loader;  // the name of its loader, which its load errors begin with
  const char* table;   // what it fills, for messages: "code lists"
  uint8_t skipHeader;  // 1: its first line is a header, which the loader passes over
  bool atLeast;        // true: fields or more; false: exactly fields
  int32_t fields;
  size_t columnCount;
  std::array<Column, 8> columns;

  bool Accepts(int32_t count) const { return atLeast ? count >= fields : count == fields; }

  // The columns of each file, by name.
  struct ValidationLists {
    enum : int32_t { kList, kCode };
  };
  struct Lists {
    enum : int32_t { kList, kCode, kValue };
  };
  struct RuleDefs {
    enum : int32_t { kRuleId, kKind, kDataItem, kFirst, kLast, kThreshold, kList };
  };
  struct Triggers {
    enum : int32_t { kRuleSet, kKind, kValue, kRuleId, kHrg, kSpare, kGate, kLabel };
  };
  struct Combination {
    enum : int32_t { kProcedure, kRuleId, kReplacement };
  };
  struct Code {
    enum : int32_t { kType, kSpare, kCode, kDescription };
  };

  // The six, in load order.
  static const std::array<FileDescription, ReferenceFiles::kCount> kFiles;

  // A list's value when its column is empty, and the list names a rule row gives that name none.
  static constexpr int32_t kNoValue = -1;
  static constexpr std::string_view kDefaultList = "Default";

  // Whether a rule definition's list column names a list (neither empty nor "Default"); when it
  // does not, the rule keeps the list of the row before.
  static bool NamesList(std::string_view list) { return !list.empty() && list != kDefaultList; }
  // The rule kind a rule definition's kind column names, matched ignoring letter case; false when
  // it names none, and the loader passes over such a row (a header line among them).
  static bool FindRuleKind(std::string_view name, RuleKind& kind);
  // The table a trigger row goes into: its kind column, except that a rule set beginning with
  // "Core" or "URad" stores its "Combination" rows under "OPCS".
  static std::string_view TriggerKind(std::string_view ruleSet, std::string_view kind);
  // Whether the loader takes a row (the others it passes over): a trigger row with an HRG, a
  // combination row with a procedure code, a code description of an HRG6 "UZ" code.
  static bool TakesTrigger(std::string_view hrg) { return !hrg.empty(); }
  static bool TakesCombination(std::string_view procedure) { return !procedure.empty(); }
  static bool TakesCode(std::string_view type, std::string_view code) {
    return type == "HRG6" && code.starts_with("UZ");
  }
  // Reads an integer column as the loader does (Boost's lexical_cast to a signed 32-bit number:
  // an optional sign and decimal digits, nothing else); false for anything else.
  static bool ReadInteger(std::string_view text, int32_t& value);

  // A file deciphered under another key than its own reads as noise, which almost surely holds a
  // control character in its first kKeyProbeBytes; text does not (tab, line feed and carriage
  // return aside). When each of the first kTableFiles files (the tables every folder must fill) was
  // read, is not empty and starts so, the key is wrong, and kKeyProblem says so.
  static constexpr size_t kKeyProbeBytes = 256;
  static constexpr size_t kTableFiles = 4;
  static constexpr const char* kKeyProblem =
      "no row of the reference files reads under the key (they decipher to noise): is the key right?";
  static bool StartsAsNoise(std::string_view text);
  // Whether the files deciphered as texts (in load order; a file not read is empty) read as
  // noise: the key is wrong.
  static bool WrongKey(const std::array<std::string_view, ReferenceFiles::kCount>& texts);
};

inline constexpr std::array<FileDescription, ReferenceFiles::kCount> FileDescription::kFiles = {{
    {ReferenceFiles::kValidationLists,
     ReferenceFiles::kNames[0],
     "ImportValidationLists",
     "validation lists",
     0,
     false,
     2,
     2,
     {{{"validation list", ColumnUse::kDefines}, {"code", ColumnUse::kCode}}}},
    {ReferenceFiles::kLists,
     ReferenceFiles::kNames[1],
     "ImportLists",
     "code lists",
     0,
     false,
     3,
     3,
     {{{"list", ColumnUse::kDefines}, {"code", ColumnUse::kCode}, {"value", ColumnUse::kInteger}}}},
    {ReferenceFiles::kRuleDefs,
     ReferenceFiles::kNames[2],
     "InputRules",
     "rule definitions",
     0,
     false,
     7,
     7,
     {{{"rule ID", ColumnUse::kDefines},
       {"rule kind", ColumnUse::kText},
       {"data item", ColumnUse::kText},
       {"first position", ColumnUse::kInteger},
       {"last position", ColumnUse::kInteger},
       {"threshold", ColumnUse::kInteger},
       {"list", ColumnUse::kRefers, ReferenceFiles::kLists}}}},
    {ReferenceFiles::kTriggers,
     ReferenceFiles::kNames[3],
     "ImportTriggers",
     "trigger tables",
     1,
     true,
     8,
     8,
     {{{"rule set", ColumnUse::kName},
       {"trigger kind", ColumnUse::kName},
       {"trigger value", ColumnUse::kCode},
       {"rule ID", ColumnUse::kRefers, ReferenceFiles::kRuleDefs},
       {"HRG", ColumnUse::kCode},
       {"spare", ColumnUse::kUnread},
       {"gate rule ID", ColumnUse::kRefers, ReferenceFiles::kRuleDefs},
       {"label", ColumnUse::kText}}}},
    {ReferenceFiles::kCombination,
     ReferenceFiles::kNames[4],
     "ImportCombination",
     "procedure combinations",
     1,
     false,
     3,
     3,
     {{{"procedure", ColumnUse::kCode},
       {"rule ID", ColumnUse::kRefers, ReferenceFiles::kRuleDefs},
       {"replacement", ColumnUse::kCode}}}},
    {ReferenceFiles::kCode,
     ReferenceFiles::kNames[5],
     "ImportCodes",
     "code descriptions",
     0,
     false,
     4,
     4,
     {{{"code type", ColumnUse::kName},
       {"spare", ColumnUse::kUnread},
       {"code", ColumnUse::kCode},
       {"description", ColumnUse::kText}}}},
}};

// Every file's place, name and columns agree with each other.
static_assert([] {
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    const FileDescription& file = FileDescription::kFiles[i];
    if (file.index != i || std::string_view(file.file) != ReferenceFiles::kNames[i]) return false;
    if (file.columnCount != static_cast<size_t>(file.fields) || file.columnCount > file.columns.size()) return false;
  }
  return true;
}());

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_FILE_DESCRIPTION_H_
