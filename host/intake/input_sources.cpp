#include "host/intake/input_sources.h"

namespace quorvel::host {

InputSources::InputSources(InputSet& inputs, const std::string& format, const IntakeOptions& options,
                           std::vector<std::string>& problems) {
  if (format == "csv") {
    csv_ = std::make_unique<CsvSpellSource>(inputs, options);
    csv_->ReadHeaders(problems);
  } else {
    jsonLines_ = std::make_unique<JsonLinesSource>(inputs, JsonLinesSource::kDefaultBytes,
                                                   JsonLinesSource::kDefaultBytes, options.maxLine);
    jsonLines_->CheckStarts(problems, options.command);
  }
}

}  // namespace quorvel::host
