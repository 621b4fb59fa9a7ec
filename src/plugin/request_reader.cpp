#include "plugin/request_reader.h"

#include <string.h>
#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <cstring>

namespace quorvel {
namespace {

constexpr size_t kCopyBlock = 64 * 1024;
constexpr size_t kValueBlock = 8 * 1024;
constexpr size_t kParseBlock = 16 * 1024;

// Reused by every request on the thread, so a typical request allocates nothing to be read. The
// parser stores pointers and numbers in the value and parse buffers, so they are aligned for any
// object.
thread_local char tCopyBuffer[kCopyBlock];
alignas(std::max_align_t) thread_local char tValueBuffer[kValueBlock];
alignas(std::max_align_t) thread_local char tParseBuffer[kParseBlock];

constexpr std::string_view kKeptNames[RequestReader::kKept] = {"ExtraSpellItems", "ExtraEpisodeItems", "WhyNot"};
constexpr size_t kSpellExtras = 0;
constexpr size_t kEpisodeExtras = 1;

// A text of the request ends at its first NUL: where the copy's decoded text ends, or before.
std::string_view TextOf(const char* text) { return std::string_view(text); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Turns the parser's events into the record as they come. The values of the request's root object
// are read by name, the first of each name counting ("Group", "Spell" and the kept members); the
// first "Spell" object's members fill the spell, its "Episodes..." arrays the episodes. Strings
// become single fields (a later one replaces), arrays list fields (a later one appends; only
// string elements count); every other value is passed over, however deep. What Read must answer
// for a request of another shape is noted as it is met and decided when the parse ends, in the
// order Read checks it.
class RequestReader::Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
 public:
  // copy: the text the parser reads and decodes; original: the request as sent, for the places of
  // the kept members. stream: the parser's, whose place it reports at an object's or an array's
  // end (it reads texts and numbers through a copy of the stream, whose place only it knows).
  Handler(GroupingRecord& record, rapidjson::InsituStringStream& stream, const char* copy, const char* original)
      : record_(record), stream_(stream), copy_(copy), original_(original) {}

  // Null, booleans and numbers.
  bool Default() {
    Value(nullptr);
    return true;
  }
  bool String(const char* text, rapidjson::SizeType, bool) {
    Value(text);
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    if (in_ == In::kRoot) {
      RootKey(std::string_view(text, length), static_cast<size_t>(text - copy_));
    } else {
      key_ = TextOf(text);
    }
    return true;
  }
  bool StartObject() {
    Open(true);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    Close();
    return true;
  }
  bool StartArray() {
    Open(false);
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    Close();
    return true;
  }

  // What the parse found, for Read to decide on.
  bool rootObject = false;
  bool groupText = false;    // the first "Group" is a string
  bool spellObject = false;  // the first "Spell" is an object
  std::string_view group;
  Problem spellProblem = Problem::kNone;  // the first shape problem of the spell's members
  // Where the value of each kept member begins and ends in the request, the first of its name;
  // end 0: none.
  size_t keptBegin[kKept] = {};
  size_t keptEnd[kKept] = {};

 private:
  enum class In : uint8_t { kTop, kRoot, kSpell, kEpisodes, kEpisode, kList };
  // What a value of the root object is to the reader.
  enum class Role : uint8_t { kNone, kGroup, kSpell, kKept };

  // name: the key as decoded; at: where its text begins in the request.
  void RootKey(std::string_view name, size_t at) {
    role_ = Role::kNone;
    if (name == "Group") {
      if (!groupSeen_) role_ = Role::kGroup;
      groupSeen_ = true;
    } else if (name == "Spell") {
      if (!spellSeen_) role_ = Role::kSpell;
      spellSeen_ = true;
    } else {
      for (size_t k = 0; k < kKept; ++k) {
        if (name == kKeptNames[k] && keptEnd[k] == 0 && kept_ != k) {
          role_ = Role::kKept;
          kept_ = k;
          // The value begins after the key's closing quote, the colon and any space around it.
          size_t begin = AfterString(at);
          while (IsSpace(original_[begin]) || original_[begin] == ':') ++begin;
          keptBegin[k] = begin;
        }
      }
    }
  }

  // A scalar value: text is the string, nullptr for any other.
  void Value(const char* text) {
    if (skip_ > 0) return;
    switch (in_) {
      case In::kTop:
        return;
      case In::kRoot:
        if (role_ == Role::kGroup && text) {
          groupText = true;
          group = TextOf(text);
        } else if (role_ == Role::kKept) {
          keptEnd[kept_] = text ? AfterString(static_cast<size_t>(text - copy_)) : AfterToken(keptBegin[kept_]);
          kept_ = kKept;
        }
        return;
      case In::kSpell:
      case In::kEpisode:
        if (!filling_) return;
        if (in_ == In::kSpell && IsEpisodes()) {
          Note(Problem::kEpisodesNotArray);
        } else if (text) {
          const std::string_view value = TextOf(text);
          fieldSet_->GetField(FieldRegistry::Key(key_)).assign(value.data(), value.size());
        }
        return;
      case In::kEpisodes:
        Note(Problem::kEpisodeNotObject);
        return;
      case In::kList:
        if (text) strings_.push_back(TextOf(text));
        return;
    }
  }

  void Open(bool object) {
    if (skip_ > 0) {
      ++skip_;
      return;
    }
    switch (in_) {
      case In::kTop:
        if (object) {
          rootObject = true;
          in_ = In::kRoot;
        } else {
          skip_ = 1;
        }
        return;
      case In::kRoot:
        if (role_ == Role::kSpell && object) {
          spellObject = true;
          in_ = In::kSpell;
          fieldSet_ = &record_.spell;
          return;
        }
        skip_ = 1;
        return;
      case In::kSpell:
      case In::kEpisode:
        if (filling_ && in_ == In::kSpell && IsEpisodes()) {
          if (object) {
            Note(Problem::kEpisodesNotArray);
            skip_ = 1;
          } else {
            in_ = In::kEpisodes;
            ReserveEpisodes();
          }
          return;
        }
        if (filling_ && !object) {
          listOf_ = in_;
          in_ = In::kList;
          return;
        }
        skip_ = 1;
        return;
      case In::kEpisodes:
        if (filling_ && object) {
          fieldSet_ = &record_.episodes.emplace_back();
          in_ = In::kEpisode;
          return;
        }
        Note(Problem::kEpisodeNotObject);
        skip_ = 1;
        return;
      case In::kList:
        skip_ = 1;
        return;
    }
  }

  void Close() {
    if (skip_ > 0) {
      if (--skip_ == 0 && in_ == In::kRoot && role_ == Role::kKept && kept_ < kKept) {
        // The parser reports the end of an object or array at its closing bracket.
        keptEnd[kept_] = stream_.Tell() + 1;
        kept_ = kKept;
      }
      return;
    }
    switch (in_) {
      case In::kTop:
        return;
      case In::kRoot:
        in_ = In::kTop;
        return;
      case In::kSpell:
        in_ = In::kRoot;
        return;
      case In::kEpisodes:
        in_ = In::kSpell;
        fieldSet_ = &record_.spell;
        return;
      case In::kEpisode:
        in_ = In::kEpisodes;
        return;
      case In::kList:
        in_ = listOf_;
        if (!strings_.empty()) {
          // Room for every element at once: the list's memory is the call's arena, which never
          // takes back what a growing list lets go.
          FieldSet::List& list = fieldSet_->GetListField(FieldRegistry::Key(key_));
          list.reserve(list.size() + strings_.size());
          for (std::string_view text : strings_) list.emplace_back(text);
          strings_.clear();
        }
        return;
    }
  }

  bool IsEpisodes() const { return key_.substr(0, 8) == "Episodes"; }

  // Room for the episodes of the array that begins here, so that none is moved, which would leave a
  // copy in the arena: at most one for each opening brace in the rest of the request (the parser
  // reports an array's start at its bracket), up to more than any mode takes.
  void ReserveEpisodes() {
    constexpr size_t kMostReserved = 128;
    size_t braces = 0;
    for (const char* at = original_ + stream_.Tell(); braces < kMostReserved; ++at, ++braces) {
      at = std::strchr(at, '{');
      if (!at) break;
    }
    record_.episodes.reserve(record_.episodes.size() + braces);
  }

  // Places in the request of parts the parser has read whole: just after the closing quote of the
  // string whose text begins at at, and just after the number, true, false or null at at.
  size_t AfterString(size_t at) const {
    while (original_[at] != '"') at += original_[at] == '\\' ? 2 : 1;
    return at + 1;
  }
  size_t AfterToken(size_t at) const {
    while (original_[at] != '\0' && !IsSpace(original_[at]) && original_[at] != ',' && original_[at] != '}' &&
           original_[at] != ']') {
      ++at;
    }
    return at;
  }

  // Reading the spell stops at its first shape problem, as the answer is then "{}".
  void Note(Problem problem) {
    if (!filling_) return;
    spellProblem = problem;
    filling_ = false;
  }

  GroupingRecord& record_;
  rapidjson::InsituStringStream& stream_;
  const char* copy_;
  const char* original_;
  In in_ = In::kTop;
  In listOf_ = In::kTop;  // where a list field is read: the spell or an episode
  size_t skip_ = 0;       // the depth inside a value being passed over
  Role role_ = Role::kNone;
  size_t kept_ = kKept;  // the kept member whose value is being read
  bool groupSeen_ = false;
  bool spellSeen_ = false;
  bool filling_ = true;
  std::string_view key_;  // of the spell's or the episode's member being read
  FieldSet* fieldSet_ = nullptr;
  boost::container::small_vector<std::string_view, 64> strings_;  // of the list field being read
};

RequestReader::RequestReader()
    : valueAllocator_(tValueBuffer, sizeof tValueBuffer, kValueBlock),
      parseAllocator_(tParseBuffer, sizeof tParseBuffer, kParseBlock),
      kept_(&valueAllocator_, 256, &parseAllocator_) {}

RequestReader::~RequestReader() = default;

bool RequestReader::Read(const char* request, GroupingRecord& record) {
  if (!request) return Fail(Problem::kNoRequest);
  // The parser decodes the texts in place, in a copy; the request itself is read once more only
  // for the few members kept as values.
  char* copy = tCopyBuffer;
  if (!memccpy(tCopyBuffer, request, '\0', sizeof tCopyBuffer)) {
    const size_t length = std::strlen(request);
    longCopy_ = std::make_unique<char[]>(length + 1);
    std::memcpy(longCopy_.get(), request, length + 1);
    copy = longCopy_.get();
  }
  rapidjson::InsituStringStream stream(copy);
  Handler handler(record, stream, copy, request);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, json::PoolStackAllocator> reader(&parseAllocator_);
  // Iterative parsing: deep nesting cannot exhaust the stack.
  parsed_ = reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag>(stream, handler);
  if (parsed_.IsError()) return Fail(Problem::kNotJson);
  if (!handler.rootObject) return Fail(Problem::kNotObject);
  if (!handler.groupText) return Fail(Problem::kNoGroup);
  group_ = handler.group;
  if (!handler.spellObject) return Fail(Problem::kNoSpell);
  KeepMembers(request, handler);
  if (handler.spellProblem != Problem::kNone) return Fail(handler.spellProblem);
  return true;
}

void RequestReader::KeepMembers(const char* request, const Handler& handler) {
  for (size_t k = 0; k < kKept; ++k) {
    if (handler.keptEnd[k] == 0) continue;
    // A part of a text that parsed whole, so it parses alone.
    kept_.Parse<rapidjson::kParseIterativeFlag>(request + handler.keptBegin[k],
                                                handler.keptEnd[k] - handler.keptBegin[k]);
    keptValues_[k] = static_cast<rapidjson::Value&&>(kept_);
    keptMembers_[k] = &keptValues_[k];
  }
  if (keptMembers_[kSpellExtras] && keptMembers_[kSpellExtras]->IsArray()) extras_.spell = keptMembers_[kSpellExtras];
  if (keptMembers_[kEpisodeExtras] && keptMembers_[kEpisodeExtras]->IsArray()) {
    extras_.episode = keptMembers_[kEpisodeExtras];
  }
}

const rapidjson::Value* RequestReader::RootMember(const char* name) const {
  for (size_t k = 0; k < kKept; ++k) {
    if (kKeptNames[k] == name) return keptMembers_[k];
  }
  return nullptr;
}

}  // namespace quorvel
