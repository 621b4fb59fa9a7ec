#include "host/run/run_skeleton.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <utility>

#include "host/base/atomic_file.h"
#include "host/base/exit_status.h"
#include "host/base/worker_count.h"
#include "host/batch/batch_pipeline.h"
#include "host/batch/progress_meter.h"
#include "host/intake/input_format.h"
#include "host/intake/input_sources.h"
#include "host/run/output_row_order.h"

namespace quorvel::host {
namespace {

bool IsStandardOutput(const std::string& path) { return path == "-"; }

std::string Where(const std::string& path) { return IsStandardOutput(path) ? "standard output" : path; }

}  // namespace

RunSkeleton::RunSkeleton(Settings settings) : settings_(std::move(settings)), watch_(settings_.command) {}

RunSkeleton::~RunSkeleton() = default;

void RunSkeleton::Say(const std::string& message) const {
  std::fprintf(stderr, "%s: %s\n", settings_.command.c_str(), message.c_str());
}

std::string RunSkeleton::Clash(const InputSet& inputs) const {
  std::vector<const WrittenFile*> files;
  for (const std::optional<WrittenFile>* file : {&settings_.output, &settings_.trace}) {
    if (*file && !(*file)->path.empty()) files.push_back(&**file);
  }
  for (const WrittenFile& file : settings_.closingFiles) {
    if (!file.path.empty()) files.push_back(&file);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const WrittenFile& file = *files[i];
    if (IsStandardOutput(file.path)) {
      if (!file.standardOutput) return file.label + " must be a file of its own, not standard output";
    } else if (inputs.IsInput(file.path)) {
      return file.label + " " + file.path + " is also an input; writing it would destroy the input";
    }
    for (size_t j = 0; j < i; ++j) {
      if (files[j]->path != file.path) continue;
      return file.label + " and " + files[j]->label + " both go to " + Where(file.path) + "; give " + file.label +
             " a file of its own";
    }
  }
  return {};
}

void RunSkeleton::WarnUnsent(const std::string& message) const {
  Say("warning: " + message + (settings_.strictOption ? " (--strict refuses such columns)" : ""));
}

RunSkeleton::ClosingStep RunSkeleton::ReportProblems() const {
  return [this](const Result& result) {
    for (const std::string& problem : result.problems) Say(problem);
    return kExitOk;
  };
}

std::string RunSkeleton::SettleIntake(bool csv, IntakeOptions& intake) const {
  intake.command = settings_.command;
  if (!csv) {
    if (!intake.group.empty()) return "--group is for CSV input; a JSON-lines request names its method in \"Group\"";
    if (settings_.strict) return "--strict is for CSV input: it refuses columns the grouping does not use";
    const std::pair<bool, const char*> kCsvOnly[] = {{!settings_.map.empty(), "--map"},
                                                     {intake.sort, "--sort"},
                                                     {intake.delimiter != '\0', "--delimiter"},
                                                     {intake.kept != IntakeOptions::Kept::kAll, "--input-columns"}};
    for (const auto& [given, option] : kCsvOnly) {
      if (given) return std::string(option) + " is for CSV input; a JSON-lines request names its fields itself";
    }
    return {};
  }
  if (!settings_.map.empty()) {
    auto map = std::make_shared<ColumnMap>();
    std::string error;
    if (!map->Load(settings_.map, error)) return error;
    intake.map = std::move(map);
  }
  // Sorted runs go beside the output, on the disk that must hold it anyway; without an output
  // file, to the temporary folder.
  const std::string output = settings_.output ? settings_.output->path : "";
  struct stat info;
  const bool file =
      !output.empty() && !IsStandardOutput(output) && (stat(output.c_str(), &info) != 0 || S_ISREG(info.st_mode));
  if (file) {
    const size_t slash = output.rfind('/');
    intake.spillFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  } else {
    const char* temporary = std::getenv("TMPDIR");
    intake.spillFolder = temporary && *temporary ? temporary : "/tmp";
  }
  return {};
}

int RunSkeleton::Run(RunWork& work, const std::vector<ClosingStep>& closing) {
  // Before any thread starts: every thread the run starts then leaves the two signals to the watch.
  started_ = Clock::now();
  std::string error;
  if (!watch_.Start(error)) Say(error + "; an interrupted run may leave its output");
  const Settings& settings = settings_;
  const std::string outputPath = settings.output && settings.formatFromOutput ? settings.output->path : "";
  const std::string format = InputFormat::Choose(settings.format, settings.inputs, outputPath, error);
  if (format.empty()) {
    Say(error);
    return kExitUsage;
  }
  const bool csv = format == "csv";
  IntakeOptions intake = settings.intake;
  if (const std::string problem = SettleIntake(csv, intake); !problem.empty()) {
    Say(problem);
    return kExitUsage;
  }
  // Before the inputs: their digesting streams, closed with the inputs, write into it.
  std::unique_ptr<InputDigests> digests;
  InputSet inputs(settings.inputs);
  if (const std::string clash = Clash(inputs); !clash.empty()) {
    Say(clash);
    return kExitUsage;
  }
  if (settings.digestInputs) {
    digests = std::make_unique<InputDigests>(inputs.Count());
    inputs.RecordDigests(digests.get());
  }

  // Every input is opened once and its start read before anything is prepared or written: a
  // pipe is not opened twice, and an input that cannot be opened or grouped leaves an existing
  // output as it was.
  std::vector<std::string> problems;
  const InputSources sources(inputs, format, intake, problems);
  if (!problems.empty()) {
    for (const std::string& problem : problems) Say(problem);
    return kExitInput;
  }
  size_t noticesSaid = 0;
  if (sources.Csv() && !settings.quiet) {
    for (const std::string& notice : sources.Csv()->Notices()) Say(notice);
    noticesSaid = sources.Csv()->Notices().size();
  }

  if (const int status = work.Prepare(settings.quiet); status != kExitOk) return status;
  const SchemaInfo& schema = work.Schema();
  if (!intake.group.empty() && !schema.Find(intake.group)) {
    std::string known;
    for (const ModeFields& mode : schema.Modes()) known += (known.empty() ? "" : ", ") + mode.name;
    Say("--group " + intake.group + " is not a grouping method of this plug-in (it has " + known + ")");
    return kExitUsage;
  }
  if (intake.map) {
    if (const std::string problem = intake.map->Check(schema); !problem.empty()) {
      Say(problem);
      return kExitUsage;
    }
  }
  if (CsvSpellSource* source = sources.Csv()) {
    source->Bind(schema, settings.strict);
    // A misspelt column would otherwise be passed over, and its field reported blank.
    if (settings.strict) {
      if (const std::vector<std::string> unknown = source->UnknownColumns(schema); !unknown.empty()) {
        for (const std::string& message : source->UnsentColumns(schema)) Say(message);
        Say("--strict refuses columns the grouping does not use; rename or remove them");
        return kExitInput;
      }
    }
    for (const std::string& message : source->UnsentColumns(schema)) WarnUnsent(message);
  }

  AtomicFile output;
  AtomicFile trace;
  if (settings.output && !output.Open(settings.output->path, error, &watch_)) {
    Say(error);
    return kExitUsage;
  }
  if (settings.trace && !trace.Open(settings.trace->path, error, &watch_)) {
    Say(error);
    return kExitUsage;
  }
  const std::vector<std::string> noColumns;
  if (settings.output) output.Write(work.Header(csv, sources.Csv() ? sources.Csv()->KeptColumns() : noColumns));
  const size_t threads = settings.threads ? settings.threads : WorkerCount::AllCores();
  // Replies scrolling on the same terminal would break the progress line apart.
  const bool toTerminal = settings.output && IsStandardOutput(settings.output->path) && isatty(STDOUT_FILENO);
  ProgressMeter progress(stderr, settings.progress && !settings.quiet && !toTerminal && isatty(STDERR_FILENO),
                         inputs.TotalBytes());
  uint64_t records = 0;
  bool written = false;
  std::string stopped;
  try {
    work.StartWorkers(threads, inputs, csv);
    AtomicFile* out = settings.output ? &output : nullptr;
    AtomicFile* traced = settings.trace ? &trace : nullptr;
    if (CsvSpellSource* spells = sources.Csv()) {
      // Sorted, the rows come out in the order of spells and are put back in their input's order.
      std::unique_ptr<OutputRowOrder> order;
      if (intake.sort && out && work.RowPerInputRow()) {
        order = std::make_unique<OutputRowOrder>(intake.sortMemory / 2, intake.spillFolder);
      }
      std::function<bool(const CsvBatch&)> take;
      if (order) {
        take = [&order](const CsvBatch& batch) {
          order->Add(batch);
          return true;
        };
      }
      written = BatchPipeline::Run<CsvBatch>(
          *spells, threads, [&](size_t worker, CsvBatch& batch) { work.Process(worker, batch); }, out, progress,
          records, traced, take);
      stopped = spells->Stopped();
      if (written && order && stopped.empty()) written = order->WriteTo(output);
      problems = spells->Problems();
    } else {
      JsonLinesSource& lines = *sources.JsonLines();
      written = BatchPipeline::Run<JsonLinesBatch>(
          lines, threads, [&](size_t worker, JsonLinesBatch& batch) { work.Process(worker, batch); }, out, progress,
          records, traced);
      problems = lines.Problems();
    }
    work.FinishWorkers();
  } catch (const std::exception& e) {
    progress.Finish();
    Say(std::string("stopped: ") + e.what());
    output.Discard();
    trace.Discard();
    return kExitUsage;
  }
  progress.Finish();
  // Of inputs whose header was read only in their turn, said as the others' were before the run.
  if (CsvSpellSource* spells = sources.Csv()) {
    if (!settings.quiet) {
      for (size_t i = noticesSaid; i < spells->Notices().size(); ++i) Say(spells->Notices()[i]);
    }
    for (const std::string& message : spells->Warnings()) WarnUnsent(message);
    for (const std::string& message : spells->UnkeptColumns()) Say("warning: " + message);
  }
  if (!stopped.empty()) {
    // Part of the input was grouped as if its spells were whole: none of it is kept.
    for (const std::string& problem : problems) Say(problem);
    Say(stopped);
    output.Discard();
    trace.Discard();
    if (settings.output && !IsStandardOutput(settings.output->path)) {
      Say("nothing was written: " + settings.output->path + " is as it was before the run");
    }
    return kExitInput;
  }
  // A write that failed is remembered by the output: closing reports it and removes the file.
  bool closed = !settings.output || output.Close(error);
  if (closed && settings.trace) {
    closed = trace.Close(error);
  } else {
    trace.Discard();
  }
  if (!written || !closed) {
    Say(error);
    return kExitUsage;
  }

  Result result{
      settings, format, inputs, digests.get(), watch_, started_, progress.ElapsedSeconds(), std::move(problems),
      kExitOk};
  result.status = result.problems.empty() ? kExitOk : kExitInput;
  for (const ClosingStep& step : closing) {
    if (const int status = step(result); status != kExitOk) return status;
  }
  return result.status;
}

}  // namespace quorvel::host
