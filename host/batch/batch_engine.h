// Runs a stream of batches through a pool of worker threads and hands the results to a writer in
// the order they were read. The batches come from a fixed pool that is recycled once written, so
// memory stays the same whatever the size of the input. Run is called from one thread; the
// callbacks it is given run on the calling thread (fill), the workers (process) and one writer
// thread (write).
#ifndef QUORVEL_HOST_BATCH_BATCH_ENGINE_H_
#define QUORVEL_HOST_BATCH_BATCH_ENGINE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/batch/bounded_queue.h"

namespace quorvel::host {

template <typename Batch>
class BatchEngine {
 public:
  struct Callbacks {
    // Fills the next batch (recycled: it still holds an earlier batch's data). False at the end.
    std::function<bool(Batch&)> fill;
    // Turns a batch's input into its output; worker is 0 .. threads-1.
    std::function<void(size_t worker, Batch&)> process;
    // Takes the batches in input order. False stops the run (nothing more is read or written).
    std::function<bool(const Batch&)> write;
  };

  // window: how many batches may be in flight (read, being grouped or waiting to be written).
  BatchEngine(size_t threads, size_t window)
      : threads_(threads ? threads : 1), window_(window > threads_ ? window : threads_ + 1) {}

  // True when every batch was written; false when the writer stopped the run. Rethrows the first
  // exception a callback raised, after every thread has ended.
  bool Run(const Callbacks& callbacks) {
    std::vector<std::unique_ptr<Batch>> pool;
    BoundedQueue<Batch*> freeBatches(window_);
    BoundedQueue<std::pair<Batch*, uint64_t>> work(window_);
    for (size_t i = 0; i < window_; ++i) {
      pool.push_back(std::make_unique<Batch>());
      freeBatches.Push(pool.back().get());
    }
    // ring_[sequence % window] is the batch of that sequence; done_ parallels it.
    std::vector<Batch*> ring(window_, nullptr);
    std::vector<char> done(window_, 0);
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t total = 0;
    bool reading = true;

    auto fail = [&](std::exception_ptr error) {
      std::lock_guard lock(errorMutex_);
      if (!error_) error_ = error;
      stop_ = true;
    };

    std::vector<std::thread> workers;
    for (size_t w = 0; w < threads_; ++w) {
      workers.emplace_back([&, w] {
        while (auto item = work.Pop()) {
          Batch* batch = item->first;
          if (!stop_) {
            try {
              callbacks.process(w, *batch);
            } catch (...) {
              fail(std::current_exception());
            }
          }
          std::lock_guard lock(mutex);
          done[item->second % window_] = 1;
          changed.notify_all();
        }
      });
    }

    bool writerStopped = false;
    std::thread writer([&] {
      for (uint64_t next = 0;; ++next) {
        Batch* batch;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return (!reading && next == total) || (next < total && done[next % window_]); });
          if (next == total) return;
          batch = ring[next % window_];
          done[next % window_] = 0;
        }
        if (!stop_) {
          try {
            if (!callbacks.write(*batch)) {
              writerStopped = true;
              stop_ = true;
            }
          } catch (...) {
            fail(std::current_exception());
          }
        }
        freeBatches.Push(batch);
      }
    });

    uint64_t sequence = 0;
    while (!stop_) {
      auto item = freeBatches.Pop();
      if (!item) break;
      Batch* batch = *item;
      bool more = false;
      try {
        more = callbacks.fill(*batch);
      } catch (...) {
        fail(std::current_exception());
      }
      if (!more) break;
      {
        std::lock_guard lock(mutex);
        ring[sequence % window_] = batch;
        done[sequence % window_] = 0;
        total = sequence + 1;
      }
      work.Push({batch, sequence});
      ++sequence;
    }
    work.Close();
    for (auto& t : workers) t.join();
    {
      std::lock_guard lock(mutex);
      reading = false;
      changed.notify_all();
    }
    writer.join();
    if (error_) std::rethrow_exception(error_);
    return !writerStopped;
  }

 private:
  const size_t threads_;
  const size_t window_;
  std::atomic<bool> stop_{false};
  std::mutex errorMutex_;
  std::exception_ptr error_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_BATCH_ENGINE_H_
