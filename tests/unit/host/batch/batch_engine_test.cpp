// The batch engine under failure: a worker, the reader or the writer that throws, and a writer that
// fails part-way. The run must end (no thread left waiting), say so, and never write a batch out of
// order or after the failure.
#include "host/batch/batch_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::host {
namespace {

struct Batch {
  uint64_t sequence = 0;
  std::string text;
};

struct Faults {
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  uint64_t fillThrowsAt = kNever;                           // the fill of this batch throws
  uint64_t processThrowsAt = kNever;                        // the worker on this batch throws
  uint64_t writeThrowsAt = kNever;                          // the write of this batch throws
  size_t writeBudget = std::numeric_limits<size_t>::max();  // bytes the writer takes before it fails
};

struct Outcome {
  std::string result;  // "done", "stopped" or "threw: <message>"
  std::string output;
  std::vector<uint64_t> written;
  uint64_t filled = 0;
};

constexpr uint64_t kBatches = 400;

std::string TextOf(uint64_t sequence) { return "[" + std::to_string(sequence) + "]"; }

Outcome RunEngine(size_t threads, const Faults& faults) {
  BatchEngine<Batch> engine(threads, threads * 2);
  Outcome outcome;
  typename BatchEngine<Batch>::Callbacks callbacks;
  callbacks.fill = [&](Batch& batch) {
    if (outcome.filled == kBatches) return false;
    if (outcome.filled == faults.fillThrowsAt) {
      throw std::runtime_error("cannot read batch " + std::to_string(outcome.filled));
    }
    batch.sequence = outcome.filled++;
    batch.text.clear();
    return true;
  };
  callbacks.process = [&](size_t, Batch& batch) {
    if (batch.sequence == faults.processThrowsAt) {
      throw std::runtime_error("worker failed on batch " + std::to_string(batch.sequence));
    }
    // Uneven work, so batches finish out of order.
    std::this_thread::sleep_for(std::chrono::microseconds(batch.sequence * 37 % 5 * 20));
    batch.text = TextOf(batch.sequence);
  };
  callbacks.write = [&](const Batch& batch) {
    if (batch.sequence == faults.writeThrowsAt) {
      throw std::runtime_error("writer failed on batch " + std::to_string(batch.sequence));
    }
    size_t room = faults.writeBudget - outcome.output.size();
    outcome.output.append(batch.text, 0, room);
    outcome.written.push_back(batch.sequence);
    return batch.text.size() <= room;
  };
  try {
    outcome.result = engine.Run(callbacks) ? "done" : "stopped";
  } catch (const std::exception& e) {
    outcome.result = std::string("threw: ") + e.what();
  }
  return outcome;
}

// The batches 0 .. count-1 as the writer would have received them.
std::string Expected(uint64_t count) {
  std::string text;
  for (uint64_t i = 0; i < count; ++i) text += TextOf(i);
  return text;
}

TEST(BatchEngineTest, FailuresEndTheRunWithNothingWrittenOutOfOrder) {
  const std::string kAll = Expected(kBatches);
  struct Case {
    const char* name;
    Faults faults;
    std::string result;
    uint64_t mostWritten;  // batches written at the most, always from the first in order
  };
  const Case kCases[] = {
      {"no fault", {}, "done", kBatches},
      {"worker throws", {.processThrowsAt = 150}, "threw: worker failed on batch 150", 150},
      {"first worker throws", {.processThrowsAt = 0}, "threw: worker failed on batch 0", 0},
      {"reader throws", {.fillThrowsAt = 200}, "threw: cannot read batch 200", 200},
      {"writer throws", {.writeThrowsAt = 90}, "threw: writer failed on batch 90", 90},
      {"writer fails part-way", {.writeBudget = kAll.size() / 3}, "stopped", kBatches},
      {"writer fails at once", {.writeBudget = 0}, "stopped", 1},
  };
  for (size_t threads : {1, 3, 8}) {
    for (const Case& c : kCases) {
      const Outcome outcome = RunEngine(threads, c.faults);
      const std::string where = std::string(c.name) + " on " + std::to_string(threads) + " threads";
      EXPECT_EQ(c.result, outcome.result) << where;
      EXPECT_LE(outcome.written.size(), c.mostWritten) << where;
      for (size_t i = 0; i < outcome.written.size(); ++i) ASSERT_EQ(i, outcome.written[i]) << where;
      EXPECT_EQ(kAll.substr(0, outcome.output.size()), outcome.output) << where;
      if (c.faults.writeBudget != Faults{}.writeBudget) {
        EXPECT_EQ(c.faults.writeBudget, outcome.output.size()) << where << ": the writer took all it could";
        // Nothing more is read once the writer has stopped than the batches already in flight.
        EXPECT_LE(outcome.filled, outcome.written.size() + threads * 2) << where;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::host
