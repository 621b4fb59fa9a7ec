#include "host/intake/spell_return_check.h"

namespace quorvel::host {

SpellReturnCheck::~SpellReturnCheck() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queued_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void SpellReturnCheck::Check(const Block& block) {
  for (const auto& [hash, line] : block) {
    const auto [at, added] = spells_.try_emplace(hash, line);
    // Lines only grow, so the first return found is the earliest.
    if (!added && found_.again == 0) found_ = {at->second, line};
  }
}

void SpellReturnCheck::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
    if (closing_) return;
    Block block = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      // Once an error is kept, the rest is not checked: Finish throws it.
      if (!error_) Check(block);
    } catch (...) {
      error_ = std::current_exception();
    }
    block.clear();
    lock.lock();
    spare_.push_back(std::move(block));
    busy_ = false;
    changed_.notify_all();
  }
}

void SpellReturnCheck::Hand() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  changed_.wait(lock, [&] { return queued_.size() < kMaxQueued; });
  queued_.push_back(std::move(block_));
  block_.clear();
  if (!spare_.empty()) {
    block_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

void SpellReturnCheck::Settle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return queued_.empty() && !busy_; });
}

SpellReturnCheck::Return SpellReturnCheck::Finish() {
  std::unique_lock lock(mutex_);
  Settle(lock);
  // The thread is idle now: what is left is checked here.
  if (!error_) Check(block_);
  block_.clear();
  const Return found = found_;
  found_ = {};
  spells_.clear();
  if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
  return found;
}

void SpellReturnCheck::Clear() {
  std::unique_lock lock(mutex_);
  Settle(lock);
  block_.clear();
  found_ = {};
  spells_.clear();
  error_ = nullptr;
}

}  // namespace quorvel::host
