// Parses one CS_Process request and fills a GroupingRecord from it as the text is read: the
// request is read once, by RapidJSON's event parser over a copy that its texts are decoded in,
// with no document built for it. The few root members a later part of the call reads as JSON
// ("ExtraSpellItems", "ExtraEpisodeItems", "WhyNot") are kept as values, in a pool whose first
// block, like the copy, is reused by every request on the same thread. Belongs to one call.
#ifndef QUORVEL_PLUGIN_REQUEST_READER_H_
#define QUORVEL_PLUGIN_REQUEST_READER_H_

#include <cstddef>
#include <memory>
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
  ~RequestReader();

  // Parses request and fills record. False for a request that cannot be answered beyond "{}": null,
  // not JSON, no string "Group", or a shape the protocol does not have (see Read's checks); record
  // may then hold part of the request.
  bool Read(const char* request, GroupingRecord& record);

  // Valid after a successful Read, until the next Read on this thread.
  std::string_view Group() const { return group_; }
  const ExtraItems& Extras() const { return extras_; }
  // One of the root members the reader keeps ("WhyNot", "ExtraSpellItems", "ExtraEpisodeItems"),
  // the first of that name; nullptr when the request has none, or for any other name.
  const rapidjson::Value* RootMember(const char* name) const;

  // After a Read that returned false: why, and the parse error of a text that is not JSON.
  Problem GetProblem() const { return problem_; }
  rapidjson::ParseErrorCode ParseError() const { return parsed_.Code(); }
  size_t ParseErrorOffset() const { return parsed_.Offset(); }

  // The root members kept, in this order.
  static constexpr size_t kKept = 3;

 private:
  class Handler;

  bool Fail(Problem problem) {
    problem_ = problem;
    return false;
  }
  // Parses the kept members' texts, whose places in request the handler found, into values.
  void KeepMembers(const char* request, const Handler& handler);

  rapidjson::MemoryPoolAllocator<> valueAllocator_;
  json::PoolStackAllocator parseAllocator_;
  rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, json::PoolStackAllocator> kept_;
  rapidjson::Value keptValues_[kKept];
  const rapidjson::Value* keptMembers_[kKept] = {};
  // A copy of a request too long for the thread's buffer.
  std::unique_ptr<char[]> longCopy_;
  rapidjson::ParseResult parsed_;
  std::string_view group_;
  ExtraItems extras_;
  Problem problem_ = Problem::kNone;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_REQUEST_READER_H_
