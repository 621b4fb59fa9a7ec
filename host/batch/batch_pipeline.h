// One run of a source's batches through the batch engine: the source fills batches on the calling
// thread, the process callback turns each into its output on a worker thread, and the output is
// written in input order while the progress line follows. Stateless; Run is called from the
// command's main thread.
#ifndef QUORVEL_HOST_BATCH_BATCH_PIPELINE_H_
#define QUORVEL_HOST_BATCH_BATCH_PIPELINE_H_

#include <cstdint>
#include <functional>

#include "host/base/atomic_file.h"
#include "host/batch/batch_engine.h"
#include "host/batch/progress_meter.h"

namespace quorvel::host {

class BatchPipeline {
 public:
  // Batches in flight per worker: enough to keep every worker busy while the writer catches up.
  static constexpr size_t kBatchesPerThread = 4;

  // Runs every batch of source through process (worker 0 .. threads-1) into output (nothing is
  // written when output is null), counting records; with trace, each batch's traces are written
  // there too. take, when given, takes each batch's output in place of output. False when writing
  // failed; rethrows what a callback threw.
  template <typename Batch, typename Source>
  static bool Run(Source& source, size_t threads, const std::function<void(size_t, Batch&)>& process,
                  AtomicFile* output, ProgressMeter& progress, uint64_t& records, AtomicFile* trace = nullptr,
                  const std::function<bool(const Batch&)>& take = {}) {
    BatchEngine<Batch> engine(threads, threads * kBatchesPerThread);
    uint64_t bytes = 0;
    typename BatchEngine<Batch>::Callbacks callbacks;
    callbacks.fill = [&](Batch& batch) { return source.Fill(batch); };
    callbacks.process = process;
    callbacks.write = [&](const Batch& batch) {
      records += batch.records;
      bytes += batch.bytes;
      progress.Update(records, bytes);
      const bool written = take ? take(batch) : !output || output->Write(batch.output);
      return written && (!trace || trace->Write(batch.trace));
    };
    return engine.Run(callbacks);
  }
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_BATCH_PIPELINE_H_
