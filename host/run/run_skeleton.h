// One run of quorvel group, explain or compare: the same steps whatever the work (RunWork) does
// with the records. In order: SIGINT and SIGTERM watched (RunSkeleton::Watch), the format chosen,
// the files the run writes checked against its inputs and against each other, every input opened
// and its start read (before anything is prepared or written, so a pipe is opened once and an
// input that cannot be grouped leaves an existing output as it was), the work's preparation, the
// CSV columns and --group checked against the schema, the outputs opened, the records grouped on a
// pool of threads and written in input order, the outputs closed, and last the closing steps (a
// summary, a report, a provenance file), each a parameter. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_RUN_RUN_SKELETON_H_
#define QUORVEL_HOST_RUN_RUN_SKELETON_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/interrupt_watch.h"
#include "host/batch/input_digests.h"
#include "host/batch/input_set.h"
#include "host/intake/intake_options.h"
#include "host/run/run_work.h"

namespace quorvel::host {

class RunSkeleton {
 public:
  using Clock = std::chrono::system_clock;

  // A file the run writes.
  struct WrittenFile {
    std::string path;            // "-": standard output; empty: not written
    std::string label;           // how messages name it: "the output", "--trace", "the provenance file"
    bool standardOutput = true;  // may go to standard output
  };

  struct Settings {
    std::string command;  // how messages begin: "quorvel group"
    std::vector<std::string> inputs;
    std::string format;                     // "jsonl", "csv", or empty: from the files' names
    IntakeOptions intake;                   // how inputs are read (the CSV method of every row, sorting, ...)
    std::string map;                        // CSV: the column map's file, or empty
    bool strict = false;                    // CSV: columns no method of the schema has are refused, not warned of
    bool strictOption = false;              // the command offers --strict (the warnings say so)
    size_t threads = 0;                     // 0: every core
    bool quiet = false;                     // no progress line or notices
    bool progress = true;                   // a progress line while standard error is a terminal
    std::optional<WrittenFile> output;      // where the work's output goes; none: nowhere
    bool formatFromOutput = false;          // the output's name implies the format when the inputs' do not
    std::optional<WrittenFile> trace;       // where the batches' traces go; none: nowhere
    std::vector<WrittenFile> closingFiles;  // what the closing steps write
    bool digestInputs = false;              // record each input's size and SHA-256 as it is read
  };

  // What a closing step knows of the run.
  struct Result {
    const Settings& settings;
    const std::string& format;  // "jsonl" or "csv"
    const InputSet& inputs;
    const InputDigests* digests;  // with digestInputs, else null
    InterruptWatch& watch;        // removes what a closing step leaves half-written when interrupted
    Clock::time_point started;
    double seconds;                     // of the pipeline
    std::vector<std::string> problems;  // inputs that could not be opened or read to the end
    int status;                         // kExitOk, or kExitInput when there are problems
  };
  // A step run once the outputs are whole: kExitOk to go on, or the status the run ends with.
  using ClosingStep = std::function<int(const Result&)>;

  explicit RunSkeleton(Settings settings);
  RunSkeleton(const RunSkeleton&) = delete;
  RunSkeleton& operator=(const RunSkeleton&) = delete;
  ~RunSkeleton();

  // Runs work and then closing, in order; the run's exit status.
  int Run(RunWork& work, const std::vector<ClosingStep>& closing);

  // The closing step that names each input problem on standard error.
  ClosingStep ReportProblems() const;

 private:
  // Why the files the run writes cannot be the ones they name, or empty.
  std::string Clash(const InputSet& inputs) const;
  // Why the intake options cannot be used with format, or empty; loads the column map.
  std::string SettleIntake(bool csv, IntakeOptions& intake) const;
  void Say(const std::string& message) const;
  // A CSV column that is not sent, as a warning.
  void WarnUnsent(const std::string& message) const;

  Settings settings_;
  InterruptWatch watch_;
  Clock::time_point started_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RUN_RUN_SKELETON_H_
