// Sorts records, each a key and a value of bytes, by key (byte by byte), in bounded memory: records
// are held up to a memory budget, and beyond it written out as sorted runs to temporary files in a
// folder, which are merged as the records are read back. The temporary files have no name (they
// are unlinked as soon as they are made), so nothing is left behind whatever ends the process.
// Records with equal keys come back in no particular order: give keys that differ. Keys that differ
// in their first eight bytes sort fastest. Belongs to one thread.
#ifndef QUORVEL_HOST_BASE_SPILL_SORTER_H_
#define QUORVEL_HOST_BASE_SPILL_SORTER_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class SpillSorter {
 public:
  // budget: the bytes the held records may take (their bytes and their index); folder: where the
  // runs go. The folder is written to only once the budget is reached.
  SpillSorter(uint64_t budget, std::string folder);
  ~SpillSorter();
  SpillSorter(const SpillSorter&) = delete;
  SpillSorter& operator=(const SpillSorter&) = delete;

  // Adds a record. Throws std::runtime_error, saying why, when a run cannot be written.
  void Add(std::string_view key, std::string_view value);
  // No more records: Next gives them in key order from now on.
  void Finish();
  // The next record; false when every record was given. The views stay valid until the next call.
  // Throws std::runtime_error when a run cannot be read back.
  bool Next(std::string_view& key, std::string_view& value);

  size_t Records() const { return records_; }
  size_t Runs() const { return runs_.size(); }

 private:
  struct Run;

  // A held record: its key's first eight bytes as a number (compared first), and where it is.
  struct Entry {
    uint64_t prefix;
    uint64_t offset;
  };

  uint64_t Held() const { return arena_.size() + index_.size() * sizeof(Entry); }
  void SortHeld();
  void Spill();
  // Merges the runs until few enough are left to be read back at once.
  void MergeDown();
  std::unique_ptr<Run> NewRun();
  // The record at offset of the arena.
  void At(uint64_t offset, std::string_view& key, std::string_view& value) const;

  const uint64_t budget_;
  const std::string folder_;
  std::string arena_;  // records one after the other: key length, value length, key, value
  std::vector<Entry> index_;
  size_t next_ = 0;  // of index_, reading back held records
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<size_t> heap_;               // runs_ with a record, the smallest key first
  size_t last_ = static_cast<size_t>(-1);  // the run whose record Next gave last
  size_t records_ = 0;
  bool finished_ = false;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_SPILL_SORTER_H_
