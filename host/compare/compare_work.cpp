#include "host/compare/compare_work.h"

#include <cstdio>

#include "host/base/atomic_file.h"
#include "host/base/exit_status.h"
#include "host/compare/compare_page.h"

namespace quorvel::host {
namespace {

CompareReport::Side Describe(PluginSetup& setup) {
  return {setup.Reference().path, setup.Reference().digest, setup.Plugin().Path(), setup.Plugin().Version()};
}

}  // namespace

int CompareWork::Prepare(bool quiet) {
  if (const int status = old_.Prepare(quiet); status != kExitOk) return status;
  // The second instance comes from a private copy: see the top of compare_work.h.
  if (const int status = new_.Prepare(true, true); status != kExitOk) return status;
  if (const std::string error = names_.Load(new_); !error.empty()) {
    std::fprintf(stderr, "quorvel compare: %s\n", error.c_str());
    return kExitInput;
  }
  return kExitOk;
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
  return {[this](const RunSkeleton::Result& result) { return PrintReport(result); }, run.ReportProblems(),
          [this](const RunSkeleton::Result& result) { return WritePage(result); }};
}

int CompareWork::PrintReport(const RunSkeleton::Result&) {
  figures_ = report_.Gather();
  const CompareReport::Side oldDescription = Describe(old_);
  const CompareReport::Side newDescription = Describe(new_);
  if (options_.json) {
    const std::string document = CompareReport::Json(figures_, oldDescription, newDescription);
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

int CompareWork::WritePage(const RunSkeleton::Result& result) const {
  if (options_.report.empty()) return kExitOk;
  // A page of part of the data, pasted into a slide, would pass for the whole.
  if (result.status != kExitOk) {
    std::fprintf(stderr, "quorvel compare: the report %s was not written: an input could not be read to its end\n",
                 options_.report.c_str());
    return kExitOk;
  }
  ComparePage::Run run;
  for (size_t i = 0; i < result.inputs.Count(); ++i) run.inputs.push_back(result.inputs.Name(i));
  run.started = result.started;
  run.ended = RunSkeleton::Clock::now();
  run.seconds = result.seconds;
  run.commandVersion = options_.commandVersion;
  const std::string page = ComparePage::Page(figures_, Describe(old_), Describe(new_), run, names_.Labels());
  std::string error;
  if (AtomicFile::WriteWhole(options_.report, page, error, &result.watch, "the report")) return kExitOk;
  std::fprintf(stderr, "quorvel compare: %s\n", error.c_str());
  return kExitUsage;
}

}  // namespace quorvel::host
