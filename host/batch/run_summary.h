// Counts of one grouping run, gathered from the replies: records, valid and invalid spells, bad
// input records, HRGs and errors by field and message. Each worker fills its own summary and the
// command merges them at the end; one summary belongs to one thread.
#ifndef QUORVEL_HOST_BATCH_RUN_SUMMARY_H_
#define QUORVEL_HOST_BATCH_RUN_SUMMARY_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/string_hash.h"

namespace quorvel::host {

class RunSummary {
 public:
  // Where a record came from: inputs in command-line order, lines within each.
  struct Location {
    size_t input = 0;
    uint64_t line = 0;
  };

  void AddRecords(uint64_t count) { records_ += count; }
  // One reply of the plug-in (a parsed JSON object).
  void AddReply(const rapidjson::Value& reply);
  // An input record that could not be sent; description says where and what.
  void AddBadRecord(Location where, std::string description);
  void Merge(const RunSummary& other);

  uint64_t Records() const { return records_; }
  uint64_t ValidSpells() const { return validSpells_; }
  uint64_t InvalidSpells() const { return invalidSpells_; }
  uint64_t BadRecords() const { return badRecords_; }
  // Most frequent first, ties by text; at most limit entries.
  std::vector<std::pair<std::string, uint64_t>> TopHrgs(size_t limit) const;
  std::vector<std::pair<std::string, uint64_t>> TopErrors(size_t limit) const;

  void Print(std::FILE* out, double seconds) const;

 private:
  static constexpr size_t kBadRecordsShown = 5;
  void CountErrors(const rapidjson::Value& part);

  uint64_t records_ = 0;
  uint64_t validSpells_ = 0;
  uint64_t invalidSpells_ = 0;
  uint64_t badRecords_ = 0;
  StringMap<uint64_t> hrgs_;
  StringMap<uint64_t> errors_;
  std::vector<std::pair<Location, std::string>> firstBadRecords_;
  std::string key_;  // reused, so counting an error allocates nothing once its key is known
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_RUN_SUMMARY_H_
