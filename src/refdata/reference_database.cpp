#include "refdata/reference_database.h"

namespace quorvel {

// Placeholder until the loaders land: nothing can be loaded yet.
bool ReferenceDatabase::Load(const std::string&, const std::string&) { return false; }

}  // namespace quorvel
