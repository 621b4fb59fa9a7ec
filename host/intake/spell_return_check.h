// Finds, over every spell of an input, the first one that comes back after other spells: each new
// spell's hash and first line are added as they are read, and checked in blocks on a thread of its
// own against a table of every spell so far, so that the reading thread pays neither a probe into
// that table (a cache miss a spell) nor a sort of every spell at the input's end. An input of
// fewer spells than a block needs no thread: they are checked where Finish is called. Add and
// Finish belong to one thread (the reading thread).
#ifndef QUORVEL_HOST_INTAKE_SPELL_RETURN_CHECK_H_
#define QUORVEL_HOST_INTAKE_SPELL_RETURN_CHECK_H_

#include <absl/container/flat_hash_map.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::host {

class SpellReturnCheck {
 public:
  // A spell that came back: the line its rows began on, and the line it came back on (0: none).
  struct Return {
    uint64_t first = 0;
    uint64_t again = 0;
  };

  SpellReturnCheck() = default;
  ~SpellReturnCheck();
  SpellReturnCheck(const SpellReturnCheck&) = delete;
  SpellReturnCheck& operator=(const SpellReturnCheck&) = delete;

  // A spell starts on line (lines grow from one call to the next).
  void Add(uint64_t hash, uint64_t line) {
    block_.emplace_back(hash, line);
    if (block_.size() == kBlock) [[unlikely]]
      Hand();
  }
  // Waits until every spell added is checked; the earliest line a spell came back on, with where
  // its rows began. Forgets every spell: the next input starts afresh. Rethrows what the checking
  // thread could not do (memory for its table).
  Return Finish();
  // Forgets every spell without checking them.
  void Clear();

 private:
  using Block = std::vector<std::pair<uint64_t, uint64_t>>;
  static constexpr size_t kBlock = 4096;
  // Blocks handed over and not yet checked, at most: the reading thread waits beyond it.
  static constexpr size_t kMaxQueued = 64;

  void Hand();
  void Check(const Block& block);
  void Work();
  void Settle(std::unique_lock<std::mutex>& lock);

  Block block_;
  // Of the checking thread, under mutex_ while it runs: the table and the first return found.
  absl::flat_hash_map<uint64_t, uint64_t> spells_;
  Return found_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queued_;
  std::vector<Block> spare_;
  bool busy_ = false;
  bool closing_ = false;
  std::exception_ptr error_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_SPELL_RETURN_CHECK_H_
