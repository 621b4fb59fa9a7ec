#include "host/render/readable_text.h"

#include "base/json.h"
#include "base/utf8_text.h"

namespace quorvel::host {
namespace {

const char* Colour(ReadableText::Kind kind) {
  switch (kind) {
    case ReadableText::Kind::kHeading:
      return "\x1b[1m";
    case ReadableText::Kind::kHrg:
      return "\x1b[36m";
    case ReadableText::Kind::kHolds:
      return "\x1b[32m";
    case ReadableText::Kind::kFails:
      return "\x1b[31m";
    case ReadableText::Kind::kWhere:
    case ReadableText::Kind::kMuted:
      return "\x1b[2m";
    default:
      return nullptr;
  }
}

void String(json::Writer<json::StringBuffer>& json, const std::string& text) {
  if (Utf8Text::IsValid(text)) {
    json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return;
  }
  const std::string repaired = Utf8Text::Repaired(text);
  json.String(repaired.data(), static_cast<rapidjson::SizeType>(repaired.size()));
}

}  // namespace

const char* ReadableText::KindName(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "text";
    case Kind::kHeading:
      return "heading";
    case Kind::kHrg:
      return "hrg";
    case Kind::kCode:
      return "code";
    case Kind::kList:
      return "list";
    case Kind::kRule:
      return "rule";
    case Kind::kValue:
      return "value";
    case Kind::kHolds:
      return "holds";
    case Kind::kFails:
      return "fails";
    case Kind::kWhere:
      return "where";
    case Kind::kMuted:
      return "muted";
  }
  return "text";
}

ReadableText& ReadableText::Start(int depth, bool open) {
  lines_.push_back(Line{depth, open, {}});
  return *this;
}

ReadableText& ReadableText::Add(std::string_view text, Kind kind) {
  if (text.empty()) return *this;
  if (lines_.empty()) Start(0);
  std::vector<Span>& spans = lines_.back().spans;
  // Words in a row of one kind are one span.
  if (!spans.empty() && spans.back().kind == kind && spans.back().item.empty() && spans.back().name.empty() &&
      (kind == Kind::kText || kind == Kind::kHeading)) {
    spans.back().text.append(text);
  } else {
    spans.push_back(Span{std::string(text), kind, {}, {}});
  }
  return *this;
}

ReadableText& ReadableText::Item(std::string_view text, Kind kind, std::string_view item, std::string_view name) {
  if (lines_.empty()) Start(0);
  lines_.back().spans.push_back(
      Span{std::string(text), kind, std::string(item.empty() ? text : item), std::string(name)});
  return *this;
}

void ReadableText::AppendText(std::string& out, bool colour) const {
  for (const Line& line : lines_) {
    out.append(static_cast<size_t>(line.depth) * 2, ' ');
    for (const Span& span : line.spans) {
      const char* paint = colour ? Colour(span.kind) : nullptr;
      if (paint) out.append(paint);
      out.append(span.text);
      if (paint) out.append("\x1b[0m");
    }
    out.push_back('\n');
  }
}

void ReadableText::AppendJson(std::string& out) const {
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  json.StartArray();
  for (const Line& line : lines_) {
    json.StartObject();
    json.Key("Depth");
    json.Int(line.depth);
    json.Key("Open");
    json.Bool(line.open);
    json.Key("Spans");
    json.StartArray();
    for (const Span& span : line.spans) {
      json.StartObject();
      json.Key("Text");
      String(json, span.text);
      if (span.kind != Kind::kText) {
        json.Key("Kind");
        json.String(KindName(span.kind));
      }
      if (!span.item.empty()) {
        json.Key("Item");
        String(json, span.item);
      }
      if (!span.name.empty()) {
        json.Key("Name");
        String(json, span.name);
      }
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  out.append(buffer.GetString(), buffer.GetSize());
}

}  // namespace quorvel::host
