// The one way into RapidJSON: its assertions throw instead of aborting, so malformed use reaches
// the boundary's catch blocks rather than the host. Every RapidJSON user includes this header.
#ifndef QUORVEL_BASE_JSON_H_
#define QUORVEL_BASE_JSON_H_

#include <stdexcept>

namespace quorvel {
class JsonAssertion : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
}  // namespace quorvel

#ifdef RAPIDJSON_ASSERT
#error "include base/json.h before any RapidJSON header"
#endif
#define RAPIDJSON_ASSERT_THROWS
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : throw ::quorvel::JsonAssertion("JSON: " #x))

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#endif  // QUORVEL_BASE_JSON_H_
