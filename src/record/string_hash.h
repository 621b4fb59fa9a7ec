// The command's sources still include the text hash by this name; it lives in base/string_hash.h.
#ifndef QUORVEL_RECORD_STRING_HASH_H_
#define QUORVEL_RECORD_STRING_HASH_H_

#include "base/string_hash.h"

#endif  // QUORVEL_RECORD_STRING_HASH_H_
