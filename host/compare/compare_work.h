// What quorvel compare does with the records of a run: each is grouped by both sides, the old
// plug-in instance and the new, and the replies compared into the report; every changed field
// becomes a row of the changes CSV when the run writes one. Its closing steps print the report on
// standard output and write its page. Belongs to the command's main thread; the workers it makes each to one worker
// thread.
//
// The two sides are two instances of the plug-in in this process: the old side is loaded as any
// host loads it, the new side from a private copy of its library file (PluginHandle). The loader
// hands back the instance it already has for the same file (or a name matching its SONAME), so
// without the copy a build compared with itself, or two folders on one build, would silently be one
// instance prepared twice. A copy per side keeps both replies in one worker's hands, compared
// byte for byte where they are made, with no serialisation between processes; dlmopen would give
// each side its own C and C++ runtimes in a namespace of its own, which the sanitizer builds do
// not support, and a child process per side would send every request and reply through pipes and
// parse each reply twice more. A plug-in that crashes ends the comparison, as it ends a group run.
#ifndef QUORVEL_HOST_COMPARE_COMPARE_WORK_H_
#define QUORVEL_HOST_COMPARE_COMPARE_WORK_H_

#include <memory>
#include <string>
#include <vector>

#include "host/compare/compare_report.h"
#include "host/compare/compare_worker.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/run/run_skeleton.h"
#include "host/run/run_work.h"

namespace quorvel::host {

class CompareWork : public RunWork {
 public:
  struct Options {
    bool writeChanges = false;  // the run writes the changes CSV
    bool json = false;          // the report as one JSON document, not text
    size_t top = 10;            // text report: transitions and fields listed per method
    std::string report;         // where the report page goes; empty: nowhere
    std::string commandVersion;
  };

  // Both setups and names outlive the work; names are filled from the new side when it prepares,
  // and name the HRGs of the page.
  CompareWork(PluginSetup& oldSide, PluginSetup& newSide, CodeNames& names, Options options)
      : old_(oldSide), new_(newSide), names_(names), options_(options) {}

  // The old side as the process loads it, the new one from a private copy of its library.
  int Prepare(bool quiet) override;
  // The old side's.
  const SchemaInfo& Schema() const override { return old_.Schema(); }
  std::string Header(bool, const std::vector<std::string>&) override {
    return options_.writeChanges ? CompareWorker::ChangesHeader() : "";
  }
  void StartWorkers(size_t threads, const InputSet& inputs, bool csv) override;
  void Process(size_t worker, JsonLinesBatch& batch) override { workers_[worker]->Process(batch); }
  void Process(size_t worker, CsvBatch& batch) override { workers_[worker]->Process(batch); }
  void FinishWorkers() override;

  // The closing steps, in order: the report on standard output (its figures taken once, so the
  // page says the same), the input problems, the page (only of a run that read every input whole).
  std::vector<RunSkeleton::ClosingStep> Closing(const RunSkeleton& run);

 private:
  int PrintReport(const RunSkeleton::Result& result);
  int WritePage(const RunSkeleton::Result& result) const;

  PluginSetup& old_;
  PluginSetup& new_;
  CodeNames& names_;
  const Options options_;
  std::vector<std::unique_ptr<CompareWorker>> workers_;
  CompareReport report_;
  CompareReport::Figures figures_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_COMPARE_COMPARE_WORK_H_
