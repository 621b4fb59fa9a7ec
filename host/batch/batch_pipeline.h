// One run of a format's source and workers through the batch engine: the source fills batches on
// the calling thread, each worker turns batches into output, and the output is written in input
// order while the progress line follows. Stateless; Run is called from the command's main thread.
#ifndef QUORVEL_HOST_BATCH_BATCH_PIPELINE_H_
#define QUORVEL_HOST_BATCH_BATCH_PIPELINE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "host/batch/batch_engine.h"
#include "host/batch/output_file.h"
#include "host/batch/progress_meter.h"

namespace quorvel::host {

class BatchPipeline {
 public:
  // Batches in flight per worker: enough to keep every worker busy while the writer catches up.
  static constexpr size_t kBatchesPerThread = 4;

  // Runs every batch of source through workers (one per thread) into output (nothing is written
  // when output is null), counting records; with trace, each batch's traces are written there too.
  // False when writing failed; rethrows what a callback threw.
  template <typename Batch, typename Source, typename Worker>
  static bool Run(Source& source, std::vector<std::unique_ptr<Worker>>& workers, OutputFile* output,
                  ProgressMeter& progress, uint64_t& records, OutputFile* trace = nullptr) {
    const size_t threads = workers.size();
    BatchEngine<Batch> engine(threads, threads * kBatchesPerThread);
    uint64_t bytes = 0;
    typename BatchEngine<Batch>::Callbacks callbacks;
    callbacks.fill = [&](Batch& batch) { return source.Fill(batch); };
    callbacks.process = [&](size_t worker, Batch& batch) { workers[worker]->Process(batch); };
    callbacks.write = [&](const Batch& batch) {
      records += batch.records;
      bytes += batch.bytes;
      progress.Update(records, bytes);
      return (!output || output->Write(batch.output)) && (!trace || trace->Write(batch.trace));
    };
    return engine.Run(callbacks);
  }
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_BATCH_PIPELINE_H_
