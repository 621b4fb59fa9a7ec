#include "modes/nac/nac_processor.h"

#include "record/grouping_record.h"
#include "refdata/reference_database.h"

namespace quorvel {

// Not yet able to group: preparation fails and requests get the internal error.
bool NACProcessor::Prepare(const ReferenceDatabase&) { return false; }

bool NACProcessor::Process(GroupingRecord&) const { return false; }

}  // namespace quorvel
