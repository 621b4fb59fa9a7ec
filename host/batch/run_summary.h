// Counts of one grouping run, gathered from the replies: records, valid and invalid spells, bad
// input records, values of the wrong type, HRGs (per spell for methods that group spells, else per
// episode) and errors by field and message. Each worker fills its own summary and the command
// merges them at the end; one summary belongs to one thread.
#ifndef QUORVEL_HOST_BATCH_RUN_SUMMARY_H_
#define QUORVEL_HOST_BATCH_RUN_SUMMARY_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/string_hash.h"
#include "host/batch/bad_record_list.h"
#include "host/batch/input_set.h"

namespace quorvel::host {

class RunSummary {
 public:
  // Where a record came from: inputs in command-line order, lines within each.
  struct Location {
    size_t input = 0;
    uint64_t line = 0;
  };
  // A count by one key, most frequent first.
  struct Count {
    std::string field;  // empty for HRGs
    std::string text;   // the HRG, the error message, or what was wrong with a value
    uint64_t count = 0;
    std::string first;  // values of the wrong type: "NAME line N" of the first
  };

  void AddRecords(uint64_t count) { records_ += count; }
  // One reply of the plug-in (a parsed JSON object).
  void AddReply(const rapidjson::Value& reply);
  // An input record that could not be sent; description says where and what.
  void AddBadRecord(Location where, std::string description);
  // A value the plug-in passed over for its type: field, what it was (see WrongTypeScanner), and
  // where; inputs names the place of the first.
  void AddWrongType(std::string_view field, std::string_view what, Location where, const InputSet& inputs);
  void Merge(const RunSummary& other);

  uint64_t Records() const { return records_; }
  uint64_t ValidSpells() const { return validSpells_; }
  uint64_t InvalidSpells() const { return invalidSpells_; }
  uint64_t BadRecords() const { return badRecords_.Count(); }
  uint64_t WrongTypes() const { return wrongTypes_; }
  // Most frequent first, ties by text; at most limit entries.
  std::vector<Count> TopSpellHrgs(size_t limit) const;
  std::vector<Count> TopEpisodeHrgs(size_t limit) const;
  std::vector<Count> TopErrors(size_t limit) const;
  std::vector<Count> TopWrongTypes(size_t limit) const;

  // The name of an HRG for people (empty when it has none).
  using NameOf = std::function<std::string_view(std::string_view code)>;

  // The summary for people: the most frequent kinds of each count, each HRG with its name when
  // nameOf knows one.
  void Print(std::FILE* out, double seconds, const NameOf& nameOf = {}) const;
  // Every count, none cut, as one JSON object (with a line break).
  std::string Json(double seconds) const;

 private:
  struct Tally {
    uint64_t count = 0;
    Location first;
    std::string firstWhere;
  };
  void CountErrors(const rapidjson::Value& part);
  static std::vector<Count> Top(const StringMap<Tally>& tallies, size_t limit);

  uint64_t records_ = 0;
  uint64_t validSpells_ = 0;
  uint64_t invalidSpells_ = 0;
  BadRecordList badRecords_;
  uint64_t wrongTypes_ = 0;
  // Keys of errors and wrong values are "field\0text".
  StringMap<Tally> spellHrgs_;
  StringMap<Tally> episodeHrgs_;
  StringMap<Tally> errors_;
  StringMap<Tally> wrongValues_;
  std::string key_;  // reused, so counting an error allocates nothing once its key is known
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_RUN_SUMMARY_H_
