#include "host/service/service_routes.h"

#include <cctype>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "host/intake/bad_record_reply.h"
#include "host/intake/request_text.h"
#include "host/plugin/explain_reply.h"
#include "host/service/error_reply.h"
#include "host/service/request_log.h"
#include "host/service/web_assets.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel::host {
namespace {

constexpr const char* kPostOnly = "POST, OPTIONS";
constexpr const char* kGetOnly = "GET, HEAD, OPTIONS";
constexpr std::string_view kJson = "application/json";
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

const ServiceRoutes::Route ServiceRoutes::kRoutes[] = {
    {"group", kPostOnly, true, &ServiceRoutes::Group},
    {"explain", kPostOnly, true, &ServiceRoutes::Explain},
    {"schema", kGetOnly, true, &ServiceRoutes::Schema},
    {"about", kGetOnly, false, &ServiceRoutes::About},
};

bool ServiceRoutes::IsFolderName(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  }
  for (const Route& route : kRoutes) {
    if (route.name == text) return false;
  }
  return text != "." && text != "..";
}

ServiceRoutes::ServiceRoutes(const ServiceSettings& settings, std::vector<std::unique_ptr<ServiceFolder>> folders,
                             HttpServer& server)
    : settings_(settings), folders_(std::move(folders)), server_(server) {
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
  const ServiceFolder* folder = folders_.front().get();
  bool named = false;
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    const std::string_view name = rest.substr(0, slash);
    folder = nullptr;
    for (const auto& candidate : folders_) {
      if (candidate->Name() == name) folder = candidate.get();
    }
    if (!folder) {
      std::string shown;
      RequestLog::AppendPrintable(shown, name, RequestLog::kMaxLoggedPath);
      response.SendError(
          404, "no such resource: the service has no reference folder named " + shown + " (/v1/about lists them)");
      return;
    }
    rest.remove_prefix(slash + 1);
    named = true;
  }
  for (const Route& route : kRoutes) {
    if (route.name != rest || (named && !route.perFolder)) continue;
    if (Allowed(request, response, route.allowed)) (this->*route.answer)(*folder, request, response);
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
  // Only bodies a page elsewhere cannot send without asking first (a CORS preflight): a form's
  // types, text/plain and no type at all can be sent to any service a browser reaches.
  if (!lines && type != kJson) {
    std::string what = type.empty()                       ? std::string("a body without a Content-Type")
                       : type.rfind("multipart/", 0) == 0 ? std::string("a form upload")
                                                          : "a body of type " + type;
    response.SendError(415,
                       "send one request as application/json, or many as application/x-ndjson (one a line), "
                       "not " +
                           what);
    return;
  }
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
