#include "modes/renal/renal_processor.h"

#include "record/grouping_record.h"
#include "refdata/reference_database.h"

namespace quorvel {

// Not yet able to group: preparation fails and requests get the internal error.
bool RenalProcessor::Prepare(const ReferenceDatabase&) { return false; }

bool RenalProcessor::Process(GroupingRecord&) const { return false; }

}  // namespace quorvel
