#include "host/service/service_routes.h"

#include <cctype>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "host/intake/bad_record_reply.h"
#include "host/intake/request_text.h"
#include "host/plugin/explain_reply.h"
#include "host/render/readable_text.h"
#include "host/service/error_reply.h"
#include "host/service/request_log.h"
#include "host/service/web_assets.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel::host {
namespace {

constexpr const char* kPostOnly = "POST, OPTIONS";
constexpr const char* kGetOnly = "GET, HEAD, OPTIONS";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kPrefix = "/v1/";
// A method is echoed in a 405 answer: at most this much of it.
constexpr size_t kMaxShownMethod = 32;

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

void AppendString(json::Writer<json::StringBuffer>& json, std::string_view text) {
  json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Only bodies a page elsewhere cannot send without asking first (a CORS preflight): a form's
// types, text/plain and no type at all can be sent to any service a browser reaches. True when
// type may be read; else answers 415, naming what may be sent.
bool AcceptedType(const std::string& type, bool lines, HttpResponse& response) {
  if (type == kJson || (lines && IsRequestLines(type))) return true;
  std::string what = type.empty()                       ? std::string("a body without a Content-Type")
                     : type.rfind("multipart/", 0) == 0 ? std::string("a form upload")
                                                        : "a body of type " + type;
  response.SendError(415, (lines ? "send one request as application/json, or many as application/x-ndjson (one a "
                                   "line), not "
                                 : "send this as application/json, not ") +
                              what);
  return false;
}

void NotAllowed(const HttpRequest& request, HttpResponse& response, const char* allowed) {
  response.AddHeader("Allow", allowed);
  std::string method;
  RequestLog::AppendPrintable(method, request.method, kMaxShownMethod);
  response.SendError(405, method + " is not allowed here; this resource answers " + allowed);
}

// Whether request may be answered by a resource that answers allowed; else answers it.
bool Allowed(const HttpRequest& request, HttpResponse& response, const char* allowed) {
  if (request.method == "OPTIONS") {
    response.AddHeader("Allow", allowed);
    response.SendEmpty(204);
    return false;
  }
  if (allowed == kPostOnly ? request.method == "POST" : request.IsRead()) return true;
  NotAllowed(request, response, allowed);
  return false;
}

}  // namespace

// A new endpoint goes here. The first part of every name (up to a '/') may not name a folder.
const ServiceRoutes::Route ServiceRoutes::kRoutes[] = {
    {"group", kPostOnly, true, false, &ServiceRoutes::Group},
    {"explain", kPostOnly, true, false, &ServiceRoutes::Explain},
    {"explain/text", kPostOnly, true, false, &ServiceRoutes::ExplainText},
    {"explain/tree", kPostOnly, true, false, &ServiceRoutes::ExplainTree},
    {"schema", kGetOnly, true, false, &ServiceRoutes::Schema},
    {"refdata/", kGetOnly, true, true, &ServiceRoutes::LookUp},
    {"labels", kPostOnly, false, false, &ServiceRoutes::Labels},
    {"about", kGetOnly, false, false, &ServiceRoutes::About},
};

bool ServiceRoutes::IsFolderName(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  }
  for (const Route& route : kRoutes) {
    if (route.name.substr(0, route.name.find('/')) == text) return false;
  }
  return text != "." && text != "..";
}

ServiceRoutes::ServiceRoutes(const ServiceSettings& settings, std::vector<std::unique_ptr<ServiceFolder>> folders,
                             HttpServer& server, const CodeLabels* labels)
    : settings_(settings),
      folders_(std::move(folders)),
      server_(server),
      labels_(labels),
      tree_(labels),
      answer_(labels) {
  about_ = MakeAbout();
}

void ServiceRoutes::Install() {
  server_.Handle([this](HttpRequest& request, HttpResponse& response) { Handle(request, response); });
}

void ServiceRoutes::Handle(HttpRequest& request, HttpResponse& response) const {
  std::string_view path = request.path;
  if (!path.starts_with(kPrefix)) {
    if (path != "/healthz" && !WebAssets::Find(path)) {
      response.SendError(404, ErrorReply::DefaultMessage(404));
    } else if (Allowed(request, response, kGetOnly)) {
      Read(request, response);
    }
    return;
  }
  std::string_view rest = path.substr(kPrefix.size());
  // /v1/FOLDER/...: no folder takes the first part of an endpoint's name, so a first part that is
  // a folder's name names the folder.
  const ServiceFolder* folder = folders_.front().get();
  bool named = false;
  const size_t slash = rest.find('/');
  const std::string_view first = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    for (const auto& candidate : folders_) {
      if (candidate->Name() == first) {
        folder = candidate.get();
        named = true;
        rest.remove_prefix(slash + 1);
        break;
      }
    }
  }
  bool endpoint = false;
  for (const Route& route : kRoutes) {
    endpoint = endpoint || route.name.substr(0, route.name.find('/')) == first;
    const bool matches =
        route.prefix ? rest.size() > route.name.size() && rest.starts_with(route.name) : rest == route.name;
    if (!matches || (named && !route.perFolder)) continue;
    if (Allowed(request, response, route.allowed)) (this->*route.answer)(*folder, request, response);
    return;
  }
  if (!named && !endpoint && slash != std::string_view::npos) {
    std::string shown;
    RequestLog::AppendPrintable(shown, first, RequestLog::kMaxLoggedPath);
    response.SendError(
        404, "no such resource: the service has no reference folder named " + shown + " (/v1/about lists them)");
    return;
  }
  response.SendError(404, ErrorReply::DefaultMessage(404));
}

void ServiceRoutes::Group(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const {
  Answer(&folder.Grouper(), request, response);
}

void ServiceRoutes::Explain(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const {
  Answer(folder.Explainer(), request, response);
}

void ServiceRoutes::Schema(const ServiceFolder& folder, HttpRequest&, HttpResponse& response) const {
  std::shared_ptr<const ServiceFolder::View> view = folder.Current();
  response.SendStatic(200, kJson, view->schema, view);
}

void ServiceRoutes::About(const ServiceFolder&, HttpRequest&, HttpResponse& response) const {
  std::shared_ptr<const std::string> about;
  {
    std::lock_guard<std::mutex> lock(aboutMutex_);
    about = about_;
  }
  response.SendStatic(200, kJson, *about, about);
}

void ServiceRoutes::Read(const HttpRequest& request, HttpResponse& response) const {
  if (request.path == "/healthz") {
    if (server_.Stopping()) {
      response.SendStatic(503, kJson, R"({"Status":"stopping"})");
    } else {
      response.SendStatic(200, kJson, R"({"Status":"ready"})");
    }
  } else if (const WebAsset* asset = WebAssets::Find(request.path)) {
    response.SendStatic(200, asset->contentType,
                        std::string_view(reinterpret_cast<const char*>(asset->data), asset->size));
  } else {
    response.SendError(404, ErrorReply::DefaultMessage(404));
  }
}

void ServiceRoutes::Answer(const RequestGrouper* grouper, HttpRequest& request, HttpResponse& response) const {
  const std::string type = MediaType(request.contentType);
  const bool lines = IsRequestLines(type);
  if (!AcceptedType(type, true, response)) return;
  if (!grouper) {
    response.SendError(501, "explain is not available: the loaded plug-in has no CS_Explain export (see /v1/about)");
    return;
  }
  if (lines) {
    response.StreamLines(
        200, "application/x-ndjson",
        [this, grouper](const RequestLines::Line& line, std::string& out) { AnswerLine(*grouper, line, out); });
    return;
  }
  response.AwaitBody([grouper](HttpRequest& whole, HttpResponse& answer) {
    const std::string& body = whole.body;
    // Refused as quorvel group refuses such a line, for the same reason: the plug-in would cut it
    // short at a NUL, or copy bytes that are not UTF-8 into the reply.
    if (std::string refusal = RequestText::Refusal(body); !refusal.empty()) {
      answer.SendError(400, refusal);
      return;
    }
    std::string_view reply = grouper->Group(body.c_str());
    if (ExplainReply::IsUnread(reply)) {
      std::string why = RequestGrouper::Unread(body);
      // Several requests sent as one: a line break after the first document.
      if (body.find('\n') < body.find_last_not_of(" \t\r\n")) {
        why += "; to send several requests, one a line, use Content-Type: application/x-ndjson";
      }
      answer.SendError(400, why);
      return;
    }
    answer.Send(200, kJson, reply);
  });
}

void ServiceRoutes::AnswerLine(const RequestGrouper& grouper, const RequestLines::Line& line, std::string& out) const {
  if (line.tooLong) {
    BadRecordReply::Append(
        out, "the line is longer than the limit of " + std::to_string(settings_.maxBody) + " bytes (--max-body)",
        "request line " + std::to_string(line.number));
    return;
  }
  if (std::string refusal = RequestText::Refusal(line.text); !refusal.empty()) {
    BadRecordReply::Append(out, refusal, "request line " + std::to_string(line.number));
    return;
  }
  std::string_view reply = grouper.Group(line.text.data());
  if (ExplainReply::IsUnread(reply)) {
    BadRecordReply::Append(out, RequestGrouper::Unread(line.text), "request line " + std::to_string(line.number));
    return;
  }
  out.append(reply);
  out.push_back('\n');
}

std::shared_ptr<const std::string> ServiceRoutes::MakeAbout() const {
  PluginHandle& plugin = folders_.front()->Plugin();
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  json.StartObject();
  json.Key("Plugin");
  json.StartObject();
  if (auto name = reinterpret_cast<const char* (*)()>(plugin.Symbol("CS_PluginName"))) {
    json.Key("Name");
    json.String(name());
  }
  if (auto description = reinterpret_cast<const char* (*)()>(plugin.Symbol("CS_Description"))) {
    json.Key("Description");
    json.String(description());
  }
  auto major = reinterpret_cast<int32_t (*)()>(plugin.Symbol("CS_VersionMjr"));
  auto minor = reinterpret_cast<int32_t (*)()>(plugin.Symbol("CS_VersionMnr"));
  if (major && minor) {
    // As quorvel --version writes it, not as GetVersion's one number.
    json.Key("Version");
    json.String((std::to_string(major()) + "." + std::to_string(minor())).c_str());
  }
  json.EndObject();
  auto folder = [&](const ServiceFolder& each) {
    std::shared_ptr<const ServiceFolder::View> view = each.Current();
    json.StartObject();
    json.Key("Name");
    json.String(each.Name().c_str());
    // Which data answers, exactly: the digest of the folder's six files, as provenance names it.
    json.Key("Sha256");
    json.String(view->digest.c_str());
    json.Key("IntegrityCheck");
    json.String(view->checked ? "passed" : "skipped");
    // Where the data lies on this machine is not every client's business.
    if (settings_.showPaths) {
      json.Key("Folder");
      json.String(each.Path().c_str());
    }
    json.EndObject();
  };
  // The folder the paths without a name use, and then every folder.
  json.Key("ReferenceData");
  folder(*folders_.front());
  json.Key("Folders");
  json.StartArray();
  for (const auto& each : folders_) folder(*each);
  json.EndArray();
  json.Key("Explain");
  json.Bool(ExplainAvailable());
  // Whether refdata/ITEM can look items up.
  json.Key("Describe");
  json.Bool(plugin.CanDescribe());
  json.EndObject();
  return std::make_shared<const std::string>(buffer.GetString(), buffer.GetSize());
}

size_t ServiceRoutes::Reload() {
  size_t reloaded = 0;
  for (const auto& folder : folders_) {
    if (folder->Reload()) ++reloaded;
  }
  std::shared_ptr<const std::string> about = MakeAbout();
  std::lock_guard<std::mutex> lock(aboutMutex_);
  about_ = std::move(about);
  return reloaded;
}

}  // namespace quorvel::host

namespace quorvel::host {

void ServiceRoutes::ExplainText(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const {
  ExplainReadably(folder, request, response, false);
}

void ServiceRoutes::ExplainTree(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const {
  ExplainReadably(folder, request, response, true);
}

void ServiceRoutes::ExplainReadably(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response,
                                    bool tree) const {
  const std::string type = MediaType(request.contentType);
  if (IsRequestLines(type)) {
    response.SendError(415, "send one request as application/json: an explanation is of one record");
    return;
  }
  if (!AcceptedType(type, false, response)) return;
  const RequestGrouper* explain = folder.Explainer();
  if (!explain) {
    response.SendError(501, "explain is not available: the loaded plug-in has no CS_Explain export (see /v1/about)");
    return;
  }
  response.AwaitBody([this, explain, tree](HttpRequest& whole, HttpResponse& answer) {
    const std::string& body = whole.body;
    if (std::string refusal = RequestText::Refusal(body); !refusal.empty()) {
      answer.SendError(400, refusal);
      return;
    }
    const std::string_view reply = explain->Group(body.c_str());
    if (ExplainReply::IsUnread(reply)) {
      answer.SendError(400, RequestGrouper::Unread(body));
      return;
    }
    json::Document parsed;
    parsed.Parse(reply.data(), reply.size());
    if (parsed.HasParseError() || !parsed.IsObject()) {
      answer.SendError(500, "the plug-in's explanation could not be read");
      return;
    }
    ReadableText lines;
    tree_.Render(parsed, {}, lines);
    std::string out;
    if (!tree) {
      lines.AppendText(out, false);
      answer.Send(200, kText, out);
      return;
    }
    std::string plain;
    std::string_view trace;
    ExplainReply::Split(reply, plain, trace);
    out.append("{\"Reply\":").append(plain).append(",\"Tree\":");
    lines.AppendJson(out);
    out.push_back('}');
    answer.Send(200, kJson, out);
  });
}

void ServiceRoutes::LookUp(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const {
  // /v1/refdata/ITEM, or /v1/FOLDER/refdata/ITEM (no folder is named refdata).
  constexpr std::string_view kLookUp = "refdata/";
  std::string_view item = std::string_view(request.path).substr(kPrefix.size());
  if (!item.starts_with(kLookUp)) item.remove_prefix(folder.Name().size() + 1);
  item.remove_prefix(kLookUp.size());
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
  PluginHandle& plugin = folder.Plugin();
  if (!plugin.CanDescribe()) {
    response.SendError(501,
                       "looking up the reference data is not available: the loaded plug-in has no CS_Describe "
                       "export (see /v1/about)");
    return;
  }
  const std::string answer = plugin.Describe(std::string(item));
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

void ServiceRoutes::Labels(const ServiceFolder&, HttpRequest& request, HttpResponse& response) const {
  if (!AcceptedType(MediaType(request.contentType), false, response)) return;
  response.AwaitBody([this](HttpRequest& whole, HttpResponse& answer) {
    json::Document codes;
    codes.Parse(whole.body.data(), whole.body.size());
    if (codes.HasParseError() || !codes.IsArray()) {
      answer.SendError(400, "send the codes to name as a JSON array of texts, as in [\"HN12C\",\"W371\"]");
      return;
    }
    if (codes.Size() > kMaxLabelCodes) {
      answer.SendError(413, "at most " + std::to_string(kMaxLabelCodes) + " codes may be named at once");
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
    answer.Send(200, kJson, std::string_view(buffer.GetString(), buffer.GetSize()));
  });
}

}  // namespace quorvel::host
