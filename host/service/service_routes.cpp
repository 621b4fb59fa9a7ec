#include "host/service/service_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/json.h"
#include "host/service/error_reply.h"
#include "host/service/reply_stream.h"
#include "host/service/request_lines.h"
#include "host/service/request_log.h"
#include "host/service/web_assets.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel::host {
namespace {

constexpr const char* kPostOnly = "POST, OPTIONS";
constexpr const char* kGetOnly = "GET, HEAD, OPTIONS";

// The methods a path answers, or nullptr for a path the service does not have.
const char* AllowedMethods(std::string_view path) {
  if (path == "/v1/group" || path == "/v1/explain") return kPostOnly;
  if (path == "/v1/schema" || path == "/v1/about" || path == "/healthz") return kGetOnly;
  if (WebAssets::Find(path)) return kGetOnly;
  return nullptr;
}

// The media type of a Content-Type value, lower case, without its parameters.
std::string MediaType(std::string value) {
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

void NotAllowed(const httplib::Request& request, httplib::Response& response) {
  const char* allowed = AllowedMethods(request.path);
  if (!allowed) {
    HttpServer::SetError(response, 404, ErrorReply::DefaultMessage(404));
    return;
  }
  response.set_header("Allow", allowed);
  HttpServer::SetError(response, 405,
                       request.method + " is not allowed here; this resource answers " + std::string(allowed));
}

void Json(httplib::Response& response, const std::string& body) { response.set_content(body, "application/json"); }

}  // namespace

ServiceRoutes::ServiceRoutes(const ServiceSettings& settings, PluginSetup& setup, HttpServer& server)
    : settings_(settings), setup_(setup), server_(server) {
  slots_ = std::make_unique<RequestGrouper::Slots>(
      static_cast<std::ptrdiff_t>(std::clamp<size_t>(settings.threads, 1, RequestGrouper::Slots::max())));
  group_ = std::make_unique<RequestGrouper>(setup.Plugin().process(), *slots_);
  // Explaining is an export later plug-ins add; without it the rest of the service works as ever.
  if (void* explain = setup.Plugin().Symbol("CS_Explain")) {
    explain_ = std::make_unique<RequestGrouper>(reinterpret_cast<PluginHandle::ProcessFn>(explain), *slots_);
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
  json.EndObject();
  about_.assign(buffer.GetString(), buffer.GetSize());
}

void ServiceRoutes::Install() {
  httplib::Server& routes = server_.Routes();
  // Grouping reads its body itself, so that the size limit holds for chunked bodies too and a
  // late body can be told from a broken one.
  routes.Post("/v1/group",
              [this](const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) { Group(request, response, reader, group_.get()); });
  routes.Post("/v1/explain",
              [this](const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) { Group(request, response, reader, explain_.get()); });

  routes.Get("/v1/schema",
             [this](const httplib::Request&, httplib::Response& response) { Json(response, setup_.SchemaDocument()); });
  routes.Get("/v1/about", [this](const httplib::Request&, httplib::Response& response) { About(response); });
  routes.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
    if (server_.Stopping()) {
      response.status = 503;
      Json(response, R"({"Status":"stopping"})");
    } else {
      Json(response, R"({"Status":"ready"})");
    }
  });
  routes.Get("/.*", [this](const httplib::Request& request, httplib::Response& response) { Asset(request, response); });

  routes.Post("/.*", NotAllowed);
  routes.Put("/.*", NotAllowed);
  routes.Patch("/.*", NotAllowed);
  routes.Delete("/.*", NotAllowed);
  routes.Options("/.*", [](const httplib::Request& request, httplib::Response& response) {
    const char* allowed = AllowedMethods(request.path);
    if (!allowed) {
      HttpServer::SetError(response, 404, ErrorReply::DefaultMessage(404));
      return;
    }
    response.status = 204;
    response.set_header("Allow", allowed);
  });
}

bool ServiceRoutes::ReadBody(httplib::Response& response, const httplib::ContentReader& reader,
                             std::string& body) const {
  const size_t limit = settings_.maxBody;
  bool tooLarge = false;
  auto started = std::chrono::steady_clock::now();
  bool read = reader([&](const char* data, size_t length) {
    RequestLog::CountIn(length);
    // Past the limit the rest is read and dropped, so that the connection stays usable.
    if (tooLarge || body.size() + length > limit) {
      tooLarge = true;
      body.clear();
      return true;
    }
    body.append(data, length);
    return true;
  });
  if (read && !tooLarge) return true;
  if (tooLarge || response.status == 413) {
    HttpServer::SetErrorAndClose(
        response, 413, "the body is larger than the limit of " + std::to_string(limit) + " bytes (--max-body)");
    return false;
  }
  auto waited = std::chrono::steady_clock::now() - started;
  if (waited + std::chrono::milliseconds(50) >= std::chrono::seconds(settings_.timeoutSeconds)) {
    HttpServer::SetErrorAndClose(
        response, 408,
        "the body did not arrive within " + std::to_string(settings_.timeoutSeconds) + " seconds (--timeout)");
    return false;
  }
  HttpServer::SetErrorAndClose(response, 400,
                               "the body could not be read: the connection closed early, or its chunked framing is "
                               "broken");
  return false;
}

void ServiceRoutes::Group(const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader, const RequestGrouper* grouper) const {
  std::string type = MediaType(request.get_header_value("Content-Type"));
  if (type.rfind("multipart/", 0) == 0) {
    // Read to its end (and dropped) where it is small enough, so that the connection stays usable.
    size_t seen = 0;
    bool drained = reader([](const httplib::MultipartFormData&) { return true; },
                          [&](const char*, size_t length) {
                            RequestLog::CountIn(length);
                            return (seen += length) <= settings_.maxBody;
                          });
    constexpr const char* kNotAForm =
        "send one request as application/json, or many as application/x-ndjson (one a line), not as a form upload";
    if (drained) {
      HttpServer::SetError(response, 415, kNotAForm);
    } else {
      HttpServer::SetErrorAndClose(response, 415, kNotAForm);
    }
    return;
  }
  // Reused by the thread's next request, so a body costs no allocation once the thread has seen
  // one of its size.
  thread_local std::string tBody;
  std::string& body = tBody;
  body.clear();
  if (!ReadBody(response, reader, body)) return;
  if (!grouper) {
    HttpServer::SetError(response, 501,
                         "explain is not available: the loaded plug-in has no CS_Explain export (see /v1/about)");
    return;
  }
  // The plug-in would read only up to the NUL and group whatever happens to be there.
  if (size_t nul = body.find('\0'); nul != std::string::npos) {
    HttpServer::SetError(response, 400,
                         "the body holds a NUL byte (at byte " + std::to_string(nul + 1) + "); requests are JSON text");
    return;
  }

  if (IsRequestLines(type)) {
    RequestLines lines;
    std::string error;
    if (!lines.Split(body, error)) {
      HttpServer::SetError(response, 400, error);
      return;
    }
    auto stream = std::make_shared<ReplyStream>(std::move(body), std::move(lines), *grouper);
    auto piece = std::make_shared<std::string>();
    response.set_chunked_content_provider("application/x-ndjson", [stream, piece](size_t, httplib::DataSink& sink) {
      try {
        if (!stream->Next(*piece)) {
          sink.done();
          return true;
        }
        RequestLog::CountOut(piece->size());
        return sink.write(piece->data(), piece->size());
      } catch (...) {
        // Ending without the last chunk tells the client the stream is incomplete; a stream that
        // simply stopped would look whole.
        return false;
      }
    });
    return;
  }

  std::string_view reply = grouper->Group(body.c_str());
  if (reply.size() <= 2) {
    std::string why = RequestGrouper::DescribeUnreadable(body);
    RequestLines lines;
    std::string ignored;
    if (lines.Split(body, ignored) && lines.Lines().size() > 1) {
      why += "; to send several requests, one a line, use Content-Type: application/x-ndjson";
    }
    HttpServer::SetError(response, 400, why);
    return;
  }
  response.set_content(reply.data(), reply.size(), "application/json");
}

void ServiceRoutes::About(httplib::Response& response) const { Json(response, about_); }

void ServiceRoutes::Asset(const httplib::Request& request, httplib::Response& response) const {
  const WebAsset* asset = WebAssets::Find(request.path);
  if (!asset) {
    if (AllowedMethods(request.path) == kPostOnly) {
      NotAllowed(request, response);
    } else {
      HttpServer::SetError(response, 404, ErrorReply::DefaultMessage(404));
    }
    return;
  }
  response.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->contentType);
}

}  // namespace quorvel::host
