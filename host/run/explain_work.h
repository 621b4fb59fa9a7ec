// What quorvel explain does with the records of a run: each request goes to CS_Explain with the
// HRGs to explain the absence of, and its explanation becomes a readable tree (or the raw reply on
// one line) in input order. Belongs to the command's main thread; the workers it makes each to one
// worker thread.
#ifndef QUORVEL_HOST_RUN_EXPLAIN_WORK_H_
#define QUORVEL_HOST_RUN_EXPLAIN_WORK_H_

#include <memory>
#include <string>
#include <vector>

#include "host/formats/explain_worker.h"
#include "host/intake/csv_spell_request.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/run/run_work.h"

namespace quorvel::host {

class ExplainWork : public RunWork {
 public:
  // setup and names outlive the work; names are filled when it prepares, and name the trees' codes.
  ExplainWork(PluginSetup& setup, CodeNames& names, ExplainWorker::Options options)
      : setup_(setup), names_(names), options_(std::move(options)) {
    options_.labels = &names_.Labels();
  }

  int Prepare(bool quiet) override;
  const SchemaInfo& Schema() const override { return setup_.Schema(); }
  std::string Header(bool, const std::vector<std::string>&) override { return {}; }
  void StartWorkers(size_t threads, const InputSet& inputs, bool csv) override;
  void Process(size_t worker, JsonLinesBatch& batch) override { workers_[worker]->Process(batch); }
  void Process(size_t worker, CsvBatch& batch) override { workers_[worker]->Process(batch); }
  void FinishWorkers() override {}

 private:
  PluginSetup& setup_;
  CodeNames& names_;
  ExplainWorker::Options options_;
  std::unique_ptr<CsvSpellRequest> requests_;
  std::vector<std::unique_ptr<ExplainWorker>> workers_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RUN_EXPLAIN_WORK_H_
