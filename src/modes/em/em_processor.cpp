#include "modes/em/em_processor.h"

#include "record/grouping_record.h"
#include "refdata/reference_database.h"

namespace quorvel {

// Not yet able to group: preparation fails and requests get the internal error.
bool EMProcessor::Prepare(const ReferenceDatabase&) { return false; }

bool EMProcessor::Process(GroupingRecord&) const { return false; }

}  // namespace quorvel
