#include "host/run/group_work.h"

#include <sys/stat.h>

#include <cstdio>

#include "host/base/atomic_file.h"
#include "host/base/exit_status.h"
#include "host/run/run_report.h"

namespace quorvel::host {

std::string GroupWork::ProvenancePath(const std::string& provenance, const std::string& output) {
  if (!provenance.empty()) return provenance;
  if (output.empty() || output == "-") return {};
  struct stat info;
  if (stat(output.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {};
  return output + ".provenance.json";
}

int GroupWork::Prepare(bool quiet) {
  if (const int status = setup_.Prepare(quiet); status != kExitOk) return status;
  if (options_.traced && !setup_.Plugin().explain()) {
    std::fprintf(stderr,
                 "quorvel group: the plug-in %s has no CS_Explain, so it cannot write --trace (a newer "
                 "libquorvel.so can)\n",
                 setup_.Plugin().Path().c_str());
    return kExitReferenceData;
  }
  if (const std::string error = names_.Load(setup_); !error.empty()) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitInput;
  }
  columns_ = std::make_unique<CsvOutputColumns>(setup_.Schema());
  return kExitOk;
}

std::string GroupWork::Header(bool csv, const std::vector<std::string>& keptColumns) {
  if (!csv) return {};
  columns_->Keep(keptColumns);
  return columns_->Header();
}

void GroupWork::StartWorkers(size_t threads, const InputSet& inputs, bool csv) {
  const PluginHandle::ProcessFn process = options_.traced ? setup_.Plugin().explain() : setup_.Plugin().process();
  if (!csv) scanner_ = std::make_unique<WrongTypeScanner>(setup_.Schema());
  for (size_t i = 0; i < threads; ++i) {
    if (csv) {
      csvWorkers_.push_back(std::make_unique<CsvSpellWorker>(process, inputs, *columns_, options_.traced));
    } else {
      jsonWorkers_.push_back(std::make_unique<JsonLinesWorker>(process, inputs, scanner_.get(), options_.traced));
    }
  }
}

void GroupWork::FinishWorkers() {
  for (const auto& worker : csvWorkers_) summary_.Merge(worker->Summary());
  for (const auto& worker : jsonWorkers_) summary_.Merge(worker->Summary());
}

std::vector<RunSkeleton::ClosingStep> GroupWork::Closing(const RunSkeleton& run) {
  return {[this](const RunSkeleton::Result& result) {
            Gather(result);
            return PrintSummary(result);
          },
          [this](const RunSkeleton::Result& result) { return WriteSummary(result); }, run.ReportProblems(),
          [this](const RunSkeleton::Result& result) { return WriteProvenance(result); },
          [this](const RunSkeleton::Result& result) { return WriteReport(result); }};
}

void GroupWork::Gather(const RunSkeleton::Result& result) {
  figures_ = summary_.Gather(result.seconds);
  ProvenanceRecord& record = record_;
  record.commandLine = options_.commandLine;
  record.commandVersion = options_.commandVersion;
  record.pluginPath = setup_.Plugin().Path();
  record.pluginVersion = setup_.Plugin().Version();
  const PreparedReference& reference = setup_.Reference();
  record.referenceFolder = reference.path;
  record.referenceDigest = reference.digest;
  record.referenceChecked = reference.checked;
  record.referenceManifest = reference.manifest;
  record.referenceRelease = reference.release;
  record.referenceSizes = reference.sizes;
  if (result.digests) record.inputs = ProvenanceRecord::DescribeInputs(result.inputs, *result.digests);
  record.outputPath = result.settings.output ? result.settings.output->path : "-";
  record.format = result.format;
  record.records = figures_.records;
  record.validSpells = figures_.validSpells;
  record.invalidSpells = figures_.invalidSpells;
  record.badRecords = figures_.badRecords;
  record.started = result.started;
  record.ended = ProvenanceRecord::Clock::now();
  record.exitStatus = result.status;
}

int GroupWork::PrintSummary(const RunSkeleton::Result& result) const {
  if (result.settings.quiet) return kExitOk;
  summary_.Print(stderr, result.seconds, [this](std::string_view hrg) { return names_.Labels().Find(hrg); });
  std::fprintf(stderr, "  %s\n", setup_.Describe().c_str());
  return kExitOk;
}

int GroupWork::WriteSummary(const RunSkeleton::Result& result) const {
  if (options_.summaryJson.empty()) return kExitOk;
  std::string error;
  if (AtomicFile::WriteWhole(options_.summaryJson, RunSummary::Json(figures_), error, &result.watch)) return kExitOk;
  std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
  return kExitUsage;
}

int GroupWork::WriteProvenance(const RunSkeleton::Result& result) const {
  if (options_.provenance.empty()) return kExitOk;
  std::string error;
  if (record_.Write(options_.provenance, error, &result.watch)) return kExitOk;
  std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
  return kExitUsage;
}

int GroupWork::WriteReport(const RunSkeleton::Result& result) const {
  if (options_.report.empty()) return kExitOk;
  // A page of part of the data, pasted into a slide, would pass for the whole.
  if (result.status != kExitOk) {
    std::fprintf(stderr, "quorvel group: the report %s was not written: an input could not be read to its end\n",
                 options_.report.c_str());
    return kExitOk;
  }
  const std::string page = RunReport::Page(figures_, record_, names_.Labels());
  std::string error;
  if (AtomicFile::WriteWhole(options_.report, page, error, &result.watch, "the report")) return kExitOk;
  std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
  return kExitUsage;
}

}  // namespace quorvel::host
