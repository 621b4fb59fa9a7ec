// The bad input records of a run, for its summary or report: how many, and the first few in input
// order, whichever worker met them, each with what was wrong and where. Each worker fills its own
// list and the command merges them; one list belongs to one thread.
#ifndef QUORVEL_HOST_BATCH_BAD_RECORD_LIST_H_
#define QUORVEL_HOST_BATCH_BAD_RECORD_LIST_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::host {

class BadRecordList {
 public:
  static constexpr size_t kShown = 5;

  // A record of input (in command-line order) at line; description: "NAME line N: what".
  void Add(size_t input, uint64_t line, std::string description);
  void Merge(const BadRecordList& other);

  uint64_t Count() const { return count_; }
  // The descriptions of the first kShown, in input order.
  std::vector<std::string> First() const;
  // One line each of the first ("INDENT description"), then "INDENT... and N more" for the rest.
  void PrintFirst(std::FILE* out, const char* indent) const;

 private:
  struct Entry {
    size_t input;
    uint64_t line;
    std::string description;
  };
  uint64_t count_ = 0;
  std::vector<Entry> first_;  // in input order
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_BAD_RECORD_LIST_H_
