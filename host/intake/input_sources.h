// The source a run reads its records from: CSV spells or JSON lines over the run's inputs, with
// every input opened once and its start read before anything is prepared or written, so a pipe is
// never opened twice and an unusable input leaves an existing output as it was. Used by the
// command's main thread only.
#ifndef QUORVEL_HOST_INTAKE_INPUT_SOURCES_H_
#define QUORVEL_HOST_INTAKE_INPUT_SOURCES_H_

#include <memory>
#include <string>
#include <vector>

#include "host/batch/input_set.h"
#include "host/intake/csv_spell_source.h"
#include "host/intake/intake_options.h"
#include "host/intake/json_lines_source.h"

namespace quorvel::host {

class InputSources {
 public:
  // Opens inputs in format ("csv", else JSON lines), to be read as options say, and reads each
  // input's start; problems gets one message per input that cannot be used.
  InputSources(InputSet& inputs, const std::string& format, const IntakeOptions& options,
               std::vector<std::string>& problems);

  // The one that was opened; the other is null.
  CsvSpellSource* Csv() const { return csv_.get(); }
  JsonLinesSource* JsonLines() const { return jsonLines_.get(); }

 private:
  std::unique_ptr<CsvSpellSource> csv_;
  std::unique_ptr<JsonLinesSource> jsonLines_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_INPUT_SOURCES_H_
