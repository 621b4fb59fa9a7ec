// What quorvel group does with the records of a run: each request goes to CS_Process (to
// CS_Explain when the run writes a trace, whose output stays what CS_Process answers) on the run's
// threads, the replies become JSON lines or CSV rows (one per input row) and are counted in the
// run's summary; its closing steps print and write the summary, write the provenance file and the
// report page.
// Belongs to the command's main thread; the workers it makes each to one worker thread.
#ifndef QUORVEL_HOST_RUN_GROUP_WORK_H_
#define QUORVEL_HOST_RUN_GROUP_WORK_H_

#include <memory>
#include <string>
#include <vector>

#include "host/batch/provenance_record.h"
#include "host/batch/run_summary.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_worker.h"
#include "host/formats/json_lines_worker.h"
#include "host/intake/wrong_type_scanner.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/run/run_skeleton.h"
#include "host/run/run_work.h"

namespace quorvel::host {

class GroupWork : public RunWork {
 public:
  struct Options {
    bool traced = false;                   // the run writes a trace
    std::string summaryJson;               // where the summary is written as JSON; empty: nowhere
    std::string provenance;                // where the provenance file goes; empty: nowhere
    std::string report;                    // where the report page goes; empty: nowhere
    std::vector<std::string> commandLine;  // for the provenance, the key left out
    std::string commandVersion;
  };

  // setup and names outlive the work; names are filled when it prepares, and name the HRGs of the
  // summary and the report.
  GroupWork(PluginSetup& setup, CodeNames& names, Options options)
      : setup_(setup), names_(names), options_(std::move(options)) {}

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

  // The closing steps, in order: the summary's figures and the run's record taken once (so that
  // every file says the same), the summary on standard error (unless quiet), the summary file, the
  // input problems, the provenance file, the report (only of a run that read every input whole).
  std::vector<RunSkeleton::ClosingStep> Closing(const RunSkeleton& run);

 private:
  void Gather(const RunSkeleton::Result& result);
  int PrintSummary(const RunSkeleton::Result& result) const;
  int WriteSummary(const RunSkeleton::Result& result) const;
  int WriteProvenance(const RunSkeleton::Result& result) const;
  int WriteReport(const RunSkeleton::Result& result) const;

  PluginSetup& setup_;
  CodeNames& names_;
  const Options options_;
  std::unique_ptr<CsvOutputColumns> columns_;
  std::unique_ptr<WrongTypeScanner> scanner_;
  std::vector<std::unique_ptr<JsonLinesWorker>> jsonWorkers_;
  std::vector<std::unique_ptr<CsvSpellWorker>> csvWorkers_;
  RunSummary summary_;
  RunSummary::Figures figures_;
  ProvenanceRecord record_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RUN_GROUP_WORK_H_
