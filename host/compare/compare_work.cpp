#include "host/compare/compare_work.h"

#include <cstdio>

#include "host/base/exit_status.h"

namespace quorvel::host {
namespace {

CompareReport::Side Describe(PluginSetup& setup) {
  return {setup.Reference().path, setup.Reference().digest, setup.Plugin().Path(), setup.Plugin().Version()};
}

}  // namespace

int CompareWork::Prepare(bool quiet) {
  if (const int status = old_.Prepare(quiet); status != kExitOk) return status;
  // The second instance comes from a private copy: see the top of compare_work.h.
  return new_.Prepare(true, true);
}

void CompareWork::StartWorkers(size_t threads, const InputSet& inputs, bool) {
  for (size_t i = 0; i < threads; ++i) {
    workers_.push_back(std::make_unique<CompareWorker>(old_.Plugin().process(), new_.Plugin().process(), inputs,
                                                       options_.writeChanges));
  }
}

void CompareWork::FinishWorkers() {
  for (const auto& worker : workers_) report_.Merge(worker->Report());
}

std::vector<RunSkeleton::ClosingStep> CompareWork::Closing(const RunSkeleton& run) {
  return {[this](const RunSkeleton::Result& result) { return PrintReport(result); }, run.ReportProblems()};
}

int CompareWork::PrintReport(const RunSkeleton::Result&) const {
  const CompareReport::Side oldDescription = Describe(old_);
  const CompareReport::Side newDescription = Describe(new_);
  if (options_.json) {
    const std::string document = report_.Json(oldDescription, newDescription);
    std::fwrite(document.data(), 1, document.size(), stdout);
  } else {
    report_.PrintText(stdout, oldDescription, newDescription, options_.top);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quorvel compare: the report could not be written to standard output\n");
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace quorvel::host
