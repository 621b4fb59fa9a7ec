// What one kind of run does with the records it reads: quorvel group, explain and compare each
// bring one to the run skeleton (RunSkeleton), which does everything around it. The skeleton calls
// Prepare, Schema and Header on its own thread, StartWorkers before the first batch, Process on the
// worker threads (each worker only with its own number) and FinishWorkers after the last batch.
#ifndef QUORVEL_HOST_RUN_RUN_WORK_H_
#define QUORVEL_HOST_RUN_RUN_WORK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "host/batch/input_set.h"
#include "host/intake/csv_spell_source.h"
#include "host/intake/json_lines_source.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class RunWork {
 public:
  virtual ~RunWork() = default;

  // Loads and prepares the plug-in (or plug-ins) the work calls, once the inputs are known to be
  // usable; kExitOk, or the exit status after saying why on standard error. quiet silences
  // notices, never errors.
  virtual int Prepare(bool quiet) = 0;
  // After Prepare: the schema the inputs are read by (methods, their list fields and episode
  // limits, the columns of CSV output).
  virtual const SchemaInfo& Schema() const = 0;
  // What the output begins with, before any record (a CSV header row, which begins with the input
  // columns kept); empty for nothing.
  virtual std::string Header(bool csv, const std::vector<std::string>& keptColumns) = 0;
  // The work writes one output row per CSV input row (rowEnds), which a sorted run puts back in
  // the input's order.
  virtual bool RowPerInputRow() const { return false; }

  // Makes one worker for each of threads, for batches of CSV spells (csv) or of JSON lines.
  virtual void StartWorkers(size_t threads, const InputSet& inputs, bool csv) = 0;
  // Turns the batch's records into its output (and its trace), on worker thread worker.
  virtual void Process(size_t worker, JsonLinesBatch& batch) = 0;
  virtual void Process(size_t worker, CsvBatch& batch) = 0;
  // After the last batch, once every worker has stopped: gathers what the workers counted.
  virtual void FinishWorkers() = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RUN_RUN_WORK_H_
