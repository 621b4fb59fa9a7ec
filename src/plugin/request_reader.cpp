#include "plugin/request_reader.h"

#include <cstddef>
#include <cstring>

namespace quorvel {
namespace {

constexpr size_t kPoolBlock = 64 * 1024;
constexpr size_t kParseBlock = 16 * 1024;

// Reused by every request on the thread, so a typical request allocates nothing for its document.
// The parser stores pointers and numbers in them, so they are aligned for any object.
alignas(std::max_align_t) thread_local char tValueBuffer[kPoolBlock];
alignas(std::max_align_t) thread_local char tParseBuffer[kParseBlock];

// Texts from the request end at their first NUL.
std::string_view TextOf(const rapidjson::Value& value) { return std::string_view(value.GetString()); }

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Strings become single fields (a later one replaces), arrays list fields (a later one appends;
// only string elements count); every other member is ignored. The name is looked up in the
// registry once, here.
void FillFieldSet(std::string_view name, const rapidjson::Value& value, FieldSet& fieldSet) {
  if (value.IsString()) {
    const std::string_view text = TextOf(value);
    fieldSet.GetField(FieldRegistry::Key(name)).assign(text.data(), text.size());
  } else if (value.IsArray()) {
    FieldSet::List* list = nullptr;
    for (const rapidjson::Value& element : value.GetArray()) {
      if (!element.IsString()) continue;
      if (!list) {
        list = &fieldSet.GetListField(FieldRegistry::Key(name));
        // Room for every element at once: the list's memory is the call's arena, which never
        // takes back what a growing list lets go.
        list->reserve(list->size() + value.Size());
      }
      list->emplace_back(TextOf(element));
    }
  }
}

RequestReader::Problem ReadEpisodes(const rapidjson::Value& episodes, GroupingRecord& record) {
  if (!episodes.IsArray()) return RequestReader::Problem::kEpisodesNotArray;
  for (const rapidjson::Value& episode : episodes.GetArray()) {
    if (!episode.IsObject()) return RequestReader::Problem::kEpisodeNotObject;
    FieldSet& fieldSet = record.episodes.emplace_back();
    for (const auto& member : episode.GetObject()) FillFieldSet(TextOf(member.name), member.value, fieldSet);
  }
  return RequestReader::Problem::kNone;
}

}  // namespace

RequestReader::RequestReader()
    : valueAllocator_(tValueBuffer, sizeof tValueBuffer, kPoolBlock),
      parseAllocator_(tParseBuffer, sizeof tParseBuffer, kParseBlock),
      document_(&valueAllocator_, 1024, &parseAllocator_) {}

bool RequestReader::Read(const char* request, GroupingRecord& record) {
  if (!request) return Fail(Problem::kNoRequest);
  // Iterative parsing: deep nesting cannot exhaust the stack.
  document_.Parse<rapidjson::kParseIterativeFlag>(request);
  if (document_.HasParseError()) return Fail(Problem::kNotJson);
  if (!document_.IsObject()) return Fail(Problem::kNotObject);
  const rapidjson::Value* group = Member(document_, "Group");
  if (!group || !group->IsString()) return Fail(Problem::kNoGroup);
  group_ = TextOf(*group);
  const rapidjson::Value* spell = Member(document_, "Spell");
  if (!spell || !spell->IsObject()) return Fail(Problem::kNoSpell);
  if (const rapidjson::Value* items = Member(document_, "ExtraSpellItems"); items && items->IsArray()) {
    extras_.spell = items;
  }
  if (const rapidjson::Value* items = Member(document_, "ExtraEpisodeItems"); items && items->IsArray()) {
    extras_.episode = items;
  }
  return ReadSpell(*spell, record);
}

const rapidjson::Value* RequestReader::RootMember(const char* name) const {
  return document_.IsObject() ? Member(document_, name) : nullptr;
}

bool RequestReader::ReadSpell(const rapidjson::Value& spell, GroupingRecord& record) {
  // Every episode is made in place: none moves once made.
  size_t episodes = 0;
  for (const auto& member : spell.GetObject()) {
    if (TextOf(member.name).substr(0, 8) == "Episodes" && member.value.IsArray()) episodes += member.value.Size();
  }
  record.episodes.reserve(episodes);
  for (const auto& member : spell.GetObject()) {
    std::string_view name = TextOf(member.name);
    if (name.substr(0, 8) == "Episodes") {
      if (Problem problem = ReadEpisodes(member.value, record); problem != Problem::kNone) return Fail(problem);
    } else {
      FillFieldSet(name, member.value, record.spell);
    }
  }
  return true;
}

}  // namespace quorvel
