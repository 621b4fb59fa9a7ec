// Answers what the prepared reference tables say about one item, as a JSON document in one pass into
// a caller's buffer: an item may be an HRG (the trigger rows that give it), a code (its values in
// lists, its validation lists, the trigger entries and combination rows keyed by it), a list or a
// validation list (its codes, and the rules that read it) and a rule ID (its rows, and the gates,
// outcomes and combination rows that name it), several of these at once. Every row is cited with
// its line in the deciphered file. Reads the tables only; belongs to one call.
#ifndef QUORVEL_PLUGIN_REFERENCE_DESCRIBER_H_
#define QUORVEL_PLUGIN_REFERENCE_DESCRIBER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/json_writer.h"
#include "refdata/reference_database.h"

namespace quorvel {

class ReferenceDescriber {
 public:
  // An array that may be long holds at most this many elements; when it holds fewer than there are,
  // a member beside it named after it ("OutcomesCount") gives how many there are.
  static constexpr size_t kMaxShown = 1000;

  ReferenceDescriber(FixedBufferStream& stream, const ReferenceDatabase& referenceData)
      : referenceData_(referenceData), json_(stream) {}

  // Writes the answer for item (a NUL-terminated text; nullptr reads as ""). An item none of the
  // tables knows as it is given is looked up again as codes are written (upper case, without dots
  // and blanks), and "Item" says which text answered. The empty item answers the sizes of the
  // tables and every code description they hold.
  void Write(const char* item);

 private:
  // The rule lists cited so far, written once each under "Rules" at the end.
  struct Cited {
    std::vector<const RuleList*> rules;
    void Add(const RuleList* list);
  };

  bool Knows(std::string_view item) const;
  void WriteSummary();
  void WriteHrg(std::string_view hrg, Cited& cited);
  void WriteCode(std::string_view code, Cited& cited);
  void WriteList(const CodeList& list, const char* member);
  void WriteRule(const RuleList& rules);
  void WriteRuleRows(const RuleList& rules);
  void WriteListUsers(const CodeList& list);
  void WriteRuleUsers(const RuleList& rules);
  void WriteGroup(const TriggerGroup& group, Cited& cited);
  void WriteCited(const Cited& cited);

  void Text(std::string_view text);
  void Member(std::string_view key, std::string_view value);
  void Number(std::string_view key, int64_t value);
  static std::string TableName(const TriggerTable& table);

  const ReferenceDatabase& referenceData_;
  JsonWriter json_;
  std::string scratch_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_REFERENCE_DESCRIBER_H_
