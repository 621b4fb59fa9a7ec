// What quorvel group does with the records of a run: each request goes to CS_Process (to
// CS_Explain when the run writes a trace, whose output stays what CS_Process answers) on the run's
// threads, the replies become JSON lines or CSV rows (one per input row) and are counted in the
// run's summary; its closing steps print and write the summary and write the provenance file.
// Belongs to the command's main thread; the workers it makes each to one worker thread.
#ifndef QUORVEL_HOST_RUN_GROUP_WORK_H_
#define QUORVEL_HOST_RUN_GROUP_WORK_H_

#include <memory>
#include <string>
#include <vector>

#include "host/batch/run_summary.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_worker.h"
#include "host/formats/json_lines_worker.h"
#include "host/intake/wrong_type_scanner.h"
#include "host/plugin/plugin_setup.h"
#include "host/run/run_skeleton.h"
#include "host/run/run_work.h"

namespace quorvel::host {

class GroupWork : public RunWork {
 public:
  struct Options {
    bool traced = false;                   // the run writes a trace
    std::string summaryJson;               // where the summary is written as JSON; empty: nowhere
    std::string provenance;                // where the provenance file goes; empty: nowhere
    std::vector<std::string> commandLine;  // for the provenance, the key left out
    std::string commandVersion;
  };

  // setup outlives the work.
  GroupWork(PluginSetup& setup, Options options) : setup_(setup), options_(std::move(options)) {}

  // Where a run's provenance goes: provenance when given, else OUTPUT.provenance.json beside an
  // output file, else nowhere. A device or FIFO has no "beside": --output /dev/null must not write
  // into /dev.
  static std::string ProvenancePath(const std::string& provenance, const std::string& output);

  int Prepare(bool quiet) override;
  const SchemaInfo& Schema() const override { return setup_.Schema(); }
  std::string Header(bool csv, const std::vector<std::string>& keptColumns) override;
  bool RowPerInputRow() const override { return true; }
  void StartWorkers(size_t threads, const InputSet& inputs, bool csv) override;
  void Process(size_t worker, JsonLinesBatch& batch) override { jsonWorkers_[worker]->Process(batch); }
  void Process(size_t worker, CsvBatch& batch) override { csvWorkers_[worker]->Process(batch); }
  void FinishWorkers() override;

  // The closing steps, in order: the summary on standard error (unless quiet), the summary file,
  // the input problems, the provenance file.
  std::vector<RunSkeleton::ClosingStep> Closing(const RunSkeleton& run);

 private:
  int PrintSummary(const RunSkeleton::Result& result) const;
  int WriteSummary(const RunSkeleton::Result& result) const;
  int WriteProvenance(const RunSkeleton::Result& result) const;

  PluginSetup& setup_;
  const Options options_;
  std::unique_ptr<CsvOutputColumns> columns_;
  std::unique_ptr<WrongTypeScanner> scanner_;
  std::vector<std::unique_ptr<JsonLinesWorker>> jsonWorkers_;
  std::vector<std::unique_ptr<CsvSpellWorker>> csvWorkers_;
  RunSummary summary_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RUN_GROUP_WORK_H_
