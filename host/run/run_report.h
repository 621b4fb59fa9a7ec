// The report page of a group run (quorvel group --report): the run as its provenance record tells
// it (inputs with sizes and digests, reference folder and digest, plug-in, times), the HRG mix with
// names from the label files, how records grouped (grouping method flags, the ungroupable and
// their error groups, errors by field and message with the first place of each), and the shape of
// the data (episodes per spell, EpiDur, unbundled HRGs). Every figure comes from the summary's
// figures, the ones --summary-json writes, so the two cannot disagree. Stateless.
#ifndef QUORVEL_HOST_RUN_RUN_REPORT_H_
#define QUORVEL_HOST_RUN_RUN_REPORT_H_

#include <string>

#include "host/batch/provenance_record.h"
#include "host/batch/run_summary.h"
#include "host/intake/code_labels.h"

namespace quorvel::host {

class RunReport {
 public:
  // The page, a whole HTML document.
  static std::string Page(const RunSummary::Figures& figures, const ProvenanceRecord& run, const CodeLabels& labels);

  // How many HRGs the mix charts, and errors and unbundled HRGs the tables list (the rest are
  // summed in a line; --summary-json has every one).
  static constexpr size_t kTopHrgs = 30;
  static constexpr size_t kTopErrors = 40;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RUN_RUN_REPORT_H_
