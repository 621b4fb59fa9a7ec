#include "host/formats/json_lines_worker.h"

#include <cstdio>
#include <cstring>

#include "base/utf8_text.h"
#include "host/plugin/explain_reply.h"

#include <rapidjson/error/en.h>

namespace quorvel::host {
namespace {

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

}  // namespace

JsonLinesWorker::JsonLinesWorker(PluginHandle::ProcessFn process, const InputSet& inputs,
                                 const WrongTypeScanner* scanner, bool traced)
    : inputs_(inputs), scanner_(scanner), traced_(traced), reply_(process) {}

std::string_view JsonLinesWorker::Untrace(std::string_view explanation, std::string& trace) {
  std::string_view traceText;
  if (!ExplainReply::Split(explanation, untraced_, traceText)) {
    trace.append(ExplainReply::UnsentTrace("the plug-in's explanation could not be read")).push_back('\n');
    return explanation;
  }
  trace.append(traceText).push_back('\n');
  return untraced_;
}

void JsonLinesWorker::Process(JsonLinesBatch& batch) {
  batch.trace.clear();
  for (const JsonLinesBatch::Line& line : batch.lines) {
    const char* request = batch.text.data() + line.offset;
    const std::string_view text(request, line.length);
    // The plug-in would read such a line only up to the NUL and group what happens to be there.
    bool hasNul = std::strlen(request) != line.length;
    // The plug-in would copy other bytes into its reply, which strict JSON readers then refuse.
    size_t invalid = hasNul ? std::string_view::npos : Utf8Text::FindInvalid(text);
    bool unsent = hasNul || invalid != std::string_view::npos;
    std::string_view reply = unsent ? std::string_view() : reply_.Process(request);
    if (traced_) {
      if (unsent) {
        batch.trace
            .append(ExplainReply::UnsentTrace(hasNul ? "the line holds a NUL character" : "the line is not UTF-8"))
            .push_back('\n');
      } else {
        reply = Untrace(reply, batch.trace);
      }
    }
    // "{}" is the plug-in's answer to a request it cannot read at all.
    if (reply.size() <= 2) {
      std::string message =
          invalid != std::string_view::npos ? DescribeInvalidUtf8(text, invalid) : DescribeBadLine(text, hasNul);
      std::string where = inputs_.Where(batch.input, line.number);
      AppendBadRecord(batch.output, message, where);
      summary_.AddBadRecord({batch.input, line.number}, where + ": " + message);
      continue;
    }
    batch.output.append(reply);
    batch.output.push_back('\n');
    // Copied out already: the reply may be parsed where it lies, in the plug-in's buffer or, traced,
    // in the copy without its trace.
    char* inPlace = reply.data() == untraced_.data() ? untraced_.data() : reply_.InPlace();
    if (const rapidjson::Value* parsed = document_.ParseInPlace(inPlace)) summary_.AddReply(*parsed);
    if (scanner_) {
      scanner_->Scan(text, wrongValues_);
      for (const WrongTypeScanner::WrongValue& value : wrongValues_) {
        summary_.AddWrongType(value.field, WrongTypeScanner::Describe(value), {batch.input, line.number}, inputs_);
      }
    }
  }
  summary_.AddRecords(batch.lines.size());
}

std::string JsonLinesWorker::DescribeInvalidUtf8(std::string_view line, size_t offset) {
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(line[offset]));
  return "not UTF-8: the byte " + std::string(byte) + " at byte offset " + std::to_string(offset) +
         " begins no UTF-8 character";
}

std::string JsonLinesWorker::DescribeBadLine(std::string_view line, bool hasNul) {
  if (hasNul) return "the line holds a NUL character";
  const rapidjson::Value* root = document_.Parse(line, ReplyDocument::Source::kOutside);
  if (!root) {
    if (document_.Error() == rapidjson::kParseErrorNone) return "not a grouping request: the line is not a JSON object";
    return std::string("not JSON: ") + rapidjson::GetParseError_En(document_.Error()) + " (at character " +
           std::to_string(document_.ErrorOffset() + 1) + ")";
  }
  const rapidjson::Value* group = Member(*root, "Group");
  if (!group || !group->IsString()) return "not a grouping request: no \"Group\" text naming the grouping method";
  const rapidjson::Value* spell = Member(*root, "Spell");
  if (!spell || !spell->IsObject()) return "not a grouping request: no \"Spell\" object";
  for (const auto& member : spell->GetObject()) {
    if (std::string_view(member.name.GetString(), member.name.GetStringLength()).substr(0, 8) != "Episodes") continue;
    if (!member.value.IsArray())
      return "not a grouping request: \"Spell\" member \"" + std::string(member.name.GetString()) +
             "\" is not an array of episodes";
    for (const auto& episode : member.value.GetArray()) {
      if (!episode.IsObject())
        return "not a grouping request: an episode in \"" + std::string(member.name.GetString()) +
               "\" is not an object";
    }
  }
  return "the plug-in could not read this request";
}

void JsonLinesWorker::AppendBadRecord(std::string& out, std::string_view message, std::string_view where) {
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  auto text = [&](std::string_view s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  json.StartObject();
  text("Success");
  json.Bool(false);
  text("Errors");
  json.StartArray();
  json.StartObject();
  text("Field");
  text("Input");
  text("Message");
  text(message);
  text("Value");
  text(where);
  text("Index");
  text("");
  json.EndObject();
  json.EndArray();
  text("Episodes");
  json.StartArray();
  json.EndArray();
  json.EndObject();
  out.append(buffer.GetString(), buffer.GetSize());
  out.push_back('\n');
}

}  // namespace quorvel::host
