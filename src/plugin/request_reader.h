// Parses one CS_Process request and fills a GroupingRecord from it. The parsed document lives in a
// pooled allocator whose first block is reused by every request on the same thread. Belongs to one
// call.
#ifndef QUORVEL_PLUGIN_REQUEST_READER_H_
#define QUORVEL_PLUGIN_REQUEST_READER_H_

#include <string_view>

#include "base/json.h"
#include "plugin/reply_writer.h"
#include "record/grouping_record.h"

namespace quorvel {

class RequestReader {
 public:
  // Why Read returned false.
  enum class Problem {
    kNone,
    kNoRequest,
    kNotJson,
    kNotObject,
    kNoGroup,
    kNoSpell,
    kEpisodesNotArray,
    kEpisodeNotObject,
  };

  RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Parses request and fills record. False for a request that cannot be answered beyond "{}": null,
  // not JSON, no string "Group", or a shape the protocol does not have (see Read's checks).
  bool Read(const char* request, GroupingRecord& record);

  // Valid after a successful Read, for the life of the reader.
  std::string_view Group() const { return group_; }
  const ExtraItems& Extras() const { return extras_; }
  // A member of the request's root object, or nullptr.
  const rapidjson::Value* RootMember(const char* name) const;

  // After a Read that returned false: why, and the parse error of a text that is not JSON.
  Problem GetProblem() const { return problem_; }
  rapidjson::ParseErrorCode ParseError() const { return document_.GetParseError(); }
  size_t ParseErrorOffset() const { return document_.GetErrorOffset(); }

 private:
  bool Fail(Problem problem) {
    problem_ = problem;
    return false;
  }
  bool ReadSpell(const rapidjson::Value& spell, GroupingRecord& record);

  rapidjson::MemoryPoolAllocator<> valueAllocator_;
  json::PoolStackAllocator parseAllocator_;
  rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, json::PoolStackAllocator> document_;
  std::string_view group_;
  ExtraItems extras_;
  Problem problem_ = Problem::kNone;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_REQUEST_READER_H_
