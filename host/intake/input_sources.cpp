#include "host/intake/input_sources.h"

namespace quorvel::host {

InputSources::InputSources(InputSet& inputs, const std::string& format, const std::string& group,
                           std::vector<std::string>& problems) {
  if (format == "csv") {
    csv_ = std::make_unique<CsvSpellSource>(inputs, group);
    csv_->ReadHeaders(problems);
  } else {
    jsonLines_ = std::make_unique<JsonLinesSource>(inputs);
    jsonLines_->CheckStarts(problems);
  }
}

}  // namespace quorvel::host
