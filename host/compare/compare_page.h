// The report page of quorvel compare (--report): the two sides with their digests, the records
// and spells compared, per grouping method the share whose HRG changed, the most frequent
// transitions old -> new as a matrix and a table with example spell Ids and names from the label
// files, and the other output fields that changed. Every figure comes from the report's figures,
// the ones --format json writes, so the two cannot disagree. Stateless.
#ifndef QUORVEL_HOST_COMPARE_COMPARE_PAGE_H_
#define QUORVEL_HOST_COMPARE_COMPARE_PAGE_H_

#include <chrono>
#include <string>
#include <vector>

#include "host/compare/compare_report.h"
#include "host/intake/code_labels.h"

namespace quorvel::host {

class ComparePage {
 public:
  // What the page says of the run itself.
  struct Run {
    std::vector<std::string> inputs;  // as messages name them
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    double seconds = 0;  // of the grouping
    std::string commandVersion;
  };

  // The page, a whole HTML document.
  static std::string Page(const CompareReport::Figures& figures, const CompareReport::Side& oldSide,
                          const CompareReport::Side& newSide, const Run& run, const CodeLabels& labels);

  // The transitions the table lists per method, and the old and new HRGs the matrix has at most.
  static constexpr size_t kTopTransitions = 30;
  static constexpr size_t kMatrixHrgs = 12;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_COMPARE_COMPARE_PAGE_H_
