// The options by which group, explain and compare read their inputs: --map, --sort and
// --sort-memory, --delimiter, --max-line and (group only) --input-columns, added to a subcommand
// and turned into the run's settings. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_CLI_INTAKE_FLAGS_H_
#define QUORVEL_HOST_CLI_INTAKE_FLAGS_H_

#include <CLI/CLI.hpp>

#include <string>

#include "host/run/run_skeleton.h"

namespace quorvel::host {

class IntakeFlags {
 public:
  // keptColumns: the subcommand writes CSV rows, and offers --input-columns.
  void Add(CLI::App& command, bool keptColumns);
  // Puts the options into settings (its group is set before).
  void Apply(RunSkeleton::Settings& settings) const;

 private:
  std::string map_;
  bool sort_ = false;
  std::string sortMemory_;
  std::string delimiter_;
  std::string maxLine_;
  std::string inputColumns_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_CLI_INTAKE_FLAGS_H_
