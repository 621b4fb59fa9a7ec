// One progress line on a terminal, rewritten in place: records, records per second, elapsed time
// and, when the input size is known, an estimate of the time left. Silent when disabled. Belongs to
// the thread that writes the output.
#ifndef QUORVEL_HOST_BATCH_PROGRESS_METER_H_
#define QUORVEL_HOST_BATCH_PROGRESS_METER_H_

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace quorvel::host {

class ProgressMeter {
 public:
  // totalBytes 0: the input size is not known (a pipe), so no estimate.
  ProgressMeter(std::FILE* out, bool enabled, uint64_t totalBytes);

  // Redraws at most a few times a second.
  void Update(uint64_t records, uint64_t bytesDone);
  // Clears the line.
  void Finish();

  double ElapsedSeconds() const;

 private:
  using Clock = std::chrono::steady_clock;

  std::FILE* out_;
  bool enabled_;
  uint64_t totalBytes_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawn_ = false;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_PROGRESS_METER_H_
