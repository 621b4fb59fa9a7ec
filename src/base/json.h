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
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/json_stack.h"

namespace quorvel::json {

// RapidJSON's types over the null-safe work stack (base/json_stack.h). Code that parses or writes
// JSON takes these rather than RapidJSON's defaults, which differ from them in nothing else.
using StackAllocator = NullSafeStack<rapidjson::CrtAllocator>;
using PoolStackAllocator = NullSafeStack<rapidjson::MemoryPoolAllocator<>>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, StackAllocator>;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;
using StringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, StackAllocator>;
template <typename OutputStream>
using Writer = rapidjson::Writer<OutputStream, rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;
template <typename OutputStream>
using PrettyWriter = rapidjson::PrettyWriter<OutputStream, rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;

}  // namespace quorvel::json

#endif  // QUORVEL_BASE_JSON_H_
