#include "host/service/service_routes.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "base/json.h"
#include "host/intake/request_text.h"
#include "host/plugin/explain_reply.h"
#include "host/service/error_reply.h"
#include "host/service/reply_stream.h"
#include "host/service/request_lines.h"
#include "host/service/web_assets.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel::host {
namespace {

constexpr const char* kPostOnly = "POST, OPTIONS";
constexpr const char* kGetOnly = "GET, HEAD, OPTIONS";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";
// GET /v1/refdata/ITEM, /v1/refdata/ITEM/text, /v1/refdata/ITEM/tree
constexpr std::string_view kRefdata = "/v1/refdata/";

// The methods a path answers, or nullptr for a path the service does not have.
const char* AllowedMethods(std::string_view path) {
  if (path == "/v1/group" || path == "/v1/explain" || path == "/v1/explain/text" || path == "/v1/explain/tree" ||
      path == "/v1/labels") {
    return kPostOnly;
  }
  if (path == "/v1/schema" || path == "/v1/about" || path == "/healthz") return kGetOnly;
  if (path.starts_with(kRefdata) && path.size() > kRefdata.size()) return kGetOnly;
  if (WebAssets::Find(path)) return kGetOnly;
  return nullptr;
}

void AppendString(json::Writer<json::StringBuffer>& json, std::string_view text) {
  json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The media type of a Content-Type value, lower case, without its parameters.
std::string MediaType(std::string_view value) {
  value = value.substr(0, value.find(';'));
  std::string type;
  for (char c : value) {
    if (!std::isspace(static_cast<unsigned char>(c)))
      type.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return type;
}

bool IsRequestLines(const std::string& type) {
  return type == "application/x-ndjson" || type == "application/ndjson" || type == "application/jsonl" ||
         type == "application/x-jsonlines" || type == "application/jsonlines";
}

void NotAllowed(const HttpRequest& request, HttpResponse& response, const char* allowed) {
  response.AddHeader("Allow", allowed);
  response.SendError(405, std::string(request.method) + " is not allowed here; this resource answers " + allowed);
}

}  // namespace

ServiceRoutes::ServiceRoutes(const ServiceSettings& settings, PluginSetup& setup, HttpServer& server,
                             const CodeLabels* labels)
    : settings_(settings), setup_(setup), server_(server), labels_(labels), tree_(labels), answer_(labels) {
  group_ = std::make_unique<RequestGrouper>(setup.Plugin().process());
  // Explaining is an export later plug-ins add; without it the rest of the service works as ever.
  if (void* explain = setup.Plugin().Symbol("CS_Explain")) {
    explain_ = std::make_unique<RequestGrouper>(reinterpret_cast<PluginHandle::ProcessFn>(explain));
  }

  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  json.StartObject();
  json.Key("Plugin");
  json.StartObject();
  if (auto name = reinterpret_cast<const char* (*)()>(setup.Plugin().Symbol("CS_PluginName"))) {
    json.Key("Name");
    json.String(name());
  }
  if (auto description = reinterpret_cast<const char* (*)()>(setup.Plugin().Symbol("CS_Description"))) {
    json.Key("Description");
    json.String(description());
  }
  if (auto version = reinterpret_cast<int32_t (*)()>(setup.Plugin().Symbol("GetVersion"))) {
    json.Key("Version");
    json.Int(version());
  }
  json.EndObject();
  json.Key("ReferenceData");
  json.StartObject();
  std::error_code ignored;
  std::string folder = std::filesystem::absolute(setup.ReferenceFolder(), ignored).lexically_normal().string();
  json.Key("Folder");
  json.String(folder.empty() ? setup.ReferenceFolder().c_str() : folder.c_str());
  // Which data answers, exactly: the digest of the folder's six files, as provenance names it.
  json.Key("Sha256");
  json.String(setup.Reference().digest.c_str());
  json.Key("IntegrityCheck");
  json.String(setup.Reference().checked ? "passed" : "skipped");
  json.EndObject();
  json.Key("Explain");
  json.Bool(explain_ != nullptr);
  // Whether /v1/refdata/ITEM can look items up.
  json.Key("Describe");
  json.Bool(setup.Plugin().CanDescribe());
  json.EndObject();
  about_.assign(buffer.GetString(), buffer.GetSize());
}

void ServiceRoutes::Install() {
  server_.Handle([this](HttpRequest& request, HttpResponse& response) { Handle(request, response); });
}

void ServiceRoutes::Handle(HttpRequest& request, HttpResponse& response) const {
  const char* allowed = AllowedMethods(request.path);
  if (!allowed) {
    response.SendError(404, ErrorReply::DefaultMessage(404));
    return;
  }
  if (request.method == "OPTIONS") {
    response.AddHeader("Allow", allowed);
    response.SendEmpty(204);
    return;
  }
  if (allowed == kPostOnly && request.method == "POST") {
    if (request.path == "/v1/explain/text" || request.path == "/v1/explain/tree") {
      ExplainReadably(request, response, request.path == "/v1/explain/tree");
    } else if (request.path == "/v1/labels") {
      Labels(request, response);
    } else {
      Group(request, response, request.path == "/v1/group" ? group_.get() : explain_.get());
    }
  } else if (allowed == kGetOnly && request.IsRead()) {
    Read(request, response);
  } else {
    NotAllowed(request, response, allowed);
  }
}

void ServiceRoutes::Read(const HttpRequest& request, HttpResponse& response) const {
  if (request.path == "/v1/schema") {
    response.SendStatic(200, kJson, setup_.SchemaDocument());
  } else if (request.path == "/v1/about") {
    response.SendStatic(200, kJson, about_);
  } else if (request.path == "/healthz") {
    if (server_.Stopping()) {
      response.SendStatic(503, kJson, R"({"Status":"stopping"})");
    } else {
      response.SendStatic(200, kJson, R"({"Status":"ready"})");
    }
  } else if (request.path.starts_with(kRefdata)) {
    LookUp(request, response);
  } else if (const WebAsset* asset = WebAssets::Find(request.path)) {
    response.SendStatic(200, asset->contentType,
                        std::string_view(reinterpret_cast<const char*>(asset->data), asset->size));
  } else {
    response.SendError(404, ErrorReply::DefaultMessage(404));
  }
}

void ServiceRoutes::Group(HttpRequest& request, HttpResponse& response, const RequestGrouper* grouper) const {
  std::string type = MediaType(request.contentType);
  if (type.rfind("multipart/", 0) == 0) {
    response.SendError(
        415,
        "send one request as application/json, or many as application/x-ndjson (one a line), not as a form upload");
    return;
  }
  if (!grouper) {
    response.SendError(501, "explain is not available: the loaded plug-in has no CS_Explain export (see /v1/about)");
    return;
  }
  std::string& body = request.body;
  if (IsRequestLines(type)) {
    RequestLines lines;
    std::string error;
    if (!lines.Split(body, error)) {
      response.SendError(400, error);
      return;
    }
    auto stream = std::make_shared<ReplyStream>(std::move(body), std::move(lines), *grouper);
    response.SendStream(200, "application/x-ndjson", [stream](std::string& piece) { return stream->Next(piece); });
    return;
  }

  // Refused as quorvel group refuses such a line, for the same reason: the plug-in would cut it
  // short at a NUL, or copy bytes that are not UTF-8 into the reply.
  if (std::string refusal = RequestText::Refusal(body); !refusal.empty()) {
    response.SendError(400, refusal);
    return;
  }
  std::string_view reply = grouper->Group(body.c_str());
  if (ExplainReply::IsUnread(reply)) {
    std::string why = RequestGrouper::Unread(body);
    RequestLines lines;
    std::string ignored;
    if (lines.Split(body, ignored) && lines.Lines().size() > 1) {
      why += "; to send several requests, one a line, use Content-Type: application/x-ndjson";
    }
    response.SendError(400, why);
    return;
  }
  response.Send(200, kJson, reply);
}

}  // namespace quorvel::host

namespace quorvel::host {

void ServiceRoutes::ExplainReadably(HttpRequest& request, HttpResponse& response, bool tree) const {
  const std::string type = MediaType(request.contentType);
  if (type.rfind("multipart/", 0) == 0 || IsRequestLines(type)) {
    response.SendError(415, "send one request as application/json: an explanation is of one record");
    return;
  }
  if (!explain_) {
    response.SendError(501, "explain is not available: the loaded plug-in has no CS_Explain export (see /v1/about)");
    return;
  }
  const std::string& body = request.body;
  if (std::string refusal = RequestText::Refusal(body); !refusal.empty()) {
    response.SendError(400, refusal);
    return;
  }
  const std::string_view reply = explain_->Group(body.c_str());
  if (ExplainReply::IsUnread(reply)) {
    response.SendError(400, RequestGrouper::Unread(body));
    return;
  }
  json::Document parsed;
  parsed.Parse(reply.data(), reply.size());
  if (parsed.HasParseError() || !parsed.IsObject()) {
    response.SendError(500, "the plug-in's explanation could not be read");
    return;
  }
  ReadableText lines;
  tree_.Render(parsed, {}, lines);
  std::string out;
  if (!tree) {
    lines.AppendText(out, false);
    response.Send(200, kText, out);
    return;
  }
  std::string plain;
  std::string_view trace;
  ExplainReply::Split(reply, plain, trace);
  out.append("{\"Reply\":").append(plain).append(",\"Tree\":");
  lines.AppendJson(out);
  out.push_back('}');
  response.Send(200, kJson, out);
}

void ServiceRoutes::LookUp(const HttpRequest& request, HttpResponse& response) const {
  std::string_view item = request.path.substr(kRefdata.size());
  std::string_view form;
  for (std::string_view suffix : {"/text", "/tree"}) {
    if (item.ends_with(suffix)) {
      form = suffix.substr(1);
      item.remove_suffix(suffix.size());
      break;
    }
  }
  if (item.empty() || item.find('/') != std::string_view::npos) {
    response.SendError(404, "name one HRG, code, list or rule ID after /v1/refdata/, as in /v1/refdata/HN12A");
    return;
  }
  if (!setup_.Plugin().CanDescribe()) {
    response.SendError(501,
                       "looking up the reference data is not available: the loaded plug-in has no CS_Describe "
                       "export (see /v1/about)");
    return;
  }
  const std::string answer = setup_.Plugin().Describe(std::string(item));
  if (form.empty()) {
    response.Send(200, kJson, answer);
    return;
  }
  json::Document parsed;
  parsed.Parse(answer.data(), answer.size());
  if (parsed.HasParseError() || !parsed.IsObject()) {
    response.SendError(500, "the plug-in's answer could not be read");
    return;
  }
  ReadableText lines;
  answer_.Render(parsed, lines);
  std::string out;
  if (form == "text") {
    lines.AppendText(out, false);
    response.Send(200, kText, out);
    return;
  }
  out.append("{\"Answer\":").append(answer).append(",\"Tree\":");
  lines.AppendJson(out);
  out.push_back('}');
  response.Send(200, kJson, out);
}

void ServiceRoutes::Labels(const HttpRequest& request, HttpResponse& response) const {
  json::Document codes;
  codes.Parse(request.body.data(), request.body.size());
  if (codes.HasParseError() || !codes.IsArray()) {
    response.SendError(400, "send the codes to name as a JSON array of texts, as in [\"HN12C\",\"W371\"]");
    return;
  }
  if (codes.Size() > kMaxLabelCodes) {
    response.SendError(413, "at most " + std::to_string(kMaxLabelCodes) + " codes may be named at once");
    return;
  }
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  json.StartObject();
  for (const auto& code : codes.GetArray()) {
    if (!code.IsString() || !labels_) continue;
    const std::string_view text(code.GetString(), code.GetStringLength());
    const std::string_view name = labels_->Find(text);
    if (name.empty()) continue;
    AppendString(json, text);
    AppendString(json, name);
  }
  json.EndObject();
  response.Send(200, kJson, std::string_view(buffer.GetString(), buffer.GetSize()));
}

}  // namespace quorvel::host
