#include "modes/criticalcare/ncc_processor.h"

#include "record/grouping_record.h"
#include "refdata/reference_database.h"

namespace quorvel {

// Not yet able to group: preparation fails and requests get the internal error.
bool NCCProcessor::Prepare(const ReferenceDatabase&) { return false; }

bool NCCProcessor::Process(GroupingRecord&) const { return false; }

}  // namespace quorvel
