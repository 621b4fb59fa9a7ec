// The command's sources and tests still include the JSON setup by this name; it lives in
// base/json.h.
#ifndef QUORVEL_PLUGIN_JSON_H_
#define QUORVEL_PLUGIN_JSON_H_

#include "base/json.h"

#endif  // QUORVEL_PLUGIN_JSON_H_
