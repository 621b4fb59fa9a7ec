#include "host/compare/compare_worker.h"

#include <algorithm>

#include "host/base/json_value.h"
#include "host/formats/csv_writer.h"
#include "host/intake/request_text.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

namespace quorvel::host {
namespace {

// Reads a request only as far as its root "Group" text: the method a spell is counted under.
class GroupFinder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, GroupFinder> {
 public:
  explicit GroupFinder(std::string& group) : group_(group) {}

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    wanted_ = depth_ == 1 && std::string_view(text, length) == "Group";
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!wanted_) return true;
    group_.assign(text, length);
    return false;  // found: stop reading
  }
  bool StartObject() {
    ++depth_;
    wanted_ = false;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return true;
  }
  bool Default() {
    wanted_ = false;
    return true;
  }

 private:
  std::string& group_;
  int depth_ = 0;
  bool wanted_ = false;
};

void FindGroup(const char* request, std::string& group) {
  group.clear();
  GroupFinder finder(group);
  json::Reader reader;
  rapidjson::StringStream stream(request);
  // Iterative: outside input cannot exhaust the stack however deep it nests.
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream, finder);
}

}  // namespace

CompareWorker::CompareWorker(PluginHandle::ProcessFn oldProcess, PluginHandle::ProcessFn newProcess,
                             const InputSet& inputs, bool writeChanges)
    : inputs_(inputs), writeChanges_(writeChanges), old_(oldProcess), new_(newProcess) {}

void CompareWorker::AddBadRecord(CompareReport::Location where, const std::string& message) {
  report_.AddBadRecord(where, inputs_.Where(where.input, where.line) + ": " + message);
}

std::string CompareWorker::ChangesHeader() { return "SpellId,Id,field,old,new\n"; }

void CompareWorker::Process(JsonLinesBatch& batch) {
  for (const JsonLinesBatch::Line& line : batch.lines) {
    const char* request = batch.text.data() + line.offset;
    const std::string_view text(request, line.length);
    // Refused as quorvel group refuses it: a record that cannot be sent is not compared.
    if (const std::string refusal = line.tooLong ? batch.longLine : RequestText::Refusal(text); !refusal.empty()) {
      AddBadRecord({batch.input, line.number}, refusal);
      continue;
    }
    FindGroup(request, method_);
    Compare(text, method_, {batch.input, line.number}, batch.output);
  }
  report_.AddRecords(batch.lines.size());
}

void CompareWorker::Process(CsvBatch& batch) {
  for (const CsvBatch::Spell& spell : batch.spells) {
    const CompareReport::Location where{batch.input, batch.rows[spell.firstRow].line};
    if (!spell.problem.empty()) {
      AddBadRecord(where, spell.problem);
      continue;
    }
    requests_.Build(batch, spell, request_);
    // The built request ends in its NUL.
    Compare(std::string_view(request_.data(), request_.size() - 1), spell.group, where, batch.output);
  }
  report_.AddRecords(batch.rows.size());
}

void CompareWorker::Compare(std::string_view request, std::string_view method, CompareReport::Location where,
                            std::string& out) {
  // Both calls read up to the NUL that ends the request's text.
  const std::string_view oldReply = old_.Process(request.data());
  const std::string_view newReply = new_.Process(request.data());
  // "{}" is the plug-in's answer to a request it cannot read at all.
  if (oldReply.size() <= 2 && newReply.size() <= 2) {
    AddBadRecord(where, requestText_.Unread(request));
    return;
  }
  if (oldReply == newReply) {
    report_.AddUnchanged(method);
    return;
  }
  const rapidjson::Value* oldRoot = oldDocument_.Parse(oldReply);
  const rapidjson::Value* newRoot = newDocument_.Parse(newReply);
  changes_.transitions.clear();
  changes_.fields.clear();
  changes_.episodeHrgs = false;
  std::string_view spellId = JsonValue::Text(JsonValue::Member(oldRoot, "Id"));
  if (spellId.empty()) spellId = JsonValue::Text(JsonValue::Member(newRoot, "Id"));
  // Methods with a spell HRG change at the spell; the others group each episode on its own.
  const bool spellHrg = JsonValue::Member(oldRoot, "HRG") || JsonValue::Member(newRoot, "HRG");
  CompareMembers(oldRoot, newRoot, false, spellId, {}, spellHrg, out);
  const rapidjson::Value* oldEpisodes = JsonValue::Member(oldRoot, "Episodes");
  const rapidjson::Value* newEpisodes = JsonValue::Member(newRoot, "Episodes");
  const rapidjson::SizeType oldCount = oldEpisodes && oldEpisodes->IsArray() ? oldEpisodes->Size() : 0;
  const rapidjson::SizeType newCount = newEpisodes && newEpisodes->IsArray() ? newEpisodes->Size() : 0;
  for (rapidjson::SizeType i = 0; i < std::max(oldCount, newCount); ++i) {
    const rapidjson::Value* oldEpisode = i < oldCount ? &(*oldEpisodes)[i] : nullptr;
    const rapidjson::Value* newEpisode = i < newCount ? &(*newEpisodes)[i] : nullptr;
    std::string_view episodeId = JsonValue::Text(JsonValue::Member(oldEpisode, "Id"));
    if (episodeId.empty()) episodeId = JsonValue::Text(JsonValue::Member(newEpisode, "Id"));
    CompareMembers(oldEpisode, newEpisode, true, spellId, episodeId, spellHrg, out);
  }
  report_.AddChanged(method, changes_, spellId, where);
}

void CompareWorker::CompareMembers(const rapidjson::Value* oldPart, const rapidjson::Value* newPart, bool episode,
                                   std::string_view spellId, std::string_view episodeId, bool spellHrg,
                                   std::string& out) {
  if (oldPart && !oldPart->IsObject()) oldPart = nullptr;
  if (newPart && !newPart->IsObject()) newPart = nullptr;
  if (oldPart) {
    for (const auto& member : oldPart->GetObject()) {
      const std::string_view name(member.name.GetString(), member.name.GetStringLength());
      if (name == "Episodes") continue;
      const rapidjson::Value* theirs = JsonValue::Member(newPart, name);
      if (!theirs || !(member.value == *theirs)) {
        AddChange(episode, name, &member.value, theirs, spellId, episodeId, spellHrg, out);
      }
    }
  }
  if (newPart) {
    for (const auto& member : newPart->GetObject()) {
      const std::string_view name(member.name.GetString(), member.name.GetStringLength());
      if (name == "Episodes" || JsonValue::Member(oldPart, name)) continue;
      AddChange(episode, name, nullptr, &member.value, spellId, episodeId, spellHrg, out);
    }
  }
}

void CompareWorker::AddChange(bool episode, std::string_view name, const rapidjson::Value* oldValue,
                              const rapidjson::Value* newValue, std::string_view spellId, std::string_view episodeId,
                              bool spellHrg, std::string& out) {
  oldText_.clear();
  newText_.clear();
  JsonValue::AppendCell(oldText_, oldValue);
  JsonValue::AppendCell(newText_, newValue);
  if (writeChanges_) {
    CsvWriter csv(out);
    csv.Cell(spellId);
    csv.Cell(episodeId);
    csv.Cell(name);
    csv.Cell(oldText_);
    csv.Cell(newText_);
    csv.EndRow();
  }
  // The HRG the method groups at is a transition; everything else is an "other field".
  if (name == "HRG" && episode != spellHrg) {
    changes_.episodeHrgs = episode;
    std::pair<std::string, std::string> transition(oldText_, newText_);
    if (std::find(changes_.transitions.begin(), changes_.transitions.end(), transition) == changes_.transitions.end()) {
      changes_.transitions.push_back(std::move(transition));
    }
    return;
  }
  std::string field = (episode ? "episode " : "spell ") + std::string(name);
  if (std::find(changes_.fields.begin(), changes_.fields.end(), field) == changes_.fields.end()) {
    changes_.fields.push_back(std::move(field));
  }
}

}  // namespace quorvel::host
