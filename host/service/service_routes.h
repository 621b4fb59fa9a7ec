// The endpoints of quorvel serve, answering an HttpServer's requests. Under /v1/, each of the
// folder's endpoints is there for every reference folder by its name (/v1/NAME/group) and, for the
// first folder, without one (/v1/group):
//   POST group    one request (application/json) or many (application/x-ndjson, one a line,
//                 each answered as soon as it has arrived); the reply bytes as the plug-in writes
//                 them, or one reply a line, in order
//   POST explain  the same through the plug-in's CS_Explain, 501 when it has none
//   POST explain/text  one request's explanation as the tree quorvel explain prints
//   POST explain/tree  {"Reply":..., "Tree":[lines]}: the reply, and the tree as lines of spans
//   GET  schema   the schema document as the plug-in writes it
//   GET  refdata/ITEM  what the prepared tables hold about ITEM (CS_Describe), 501 without it;
//                      .../text the tree quorvel refdata show prints, .../tree its lines
// and once for the service:
//   POST /v1/labels  a JSON array of codes in, the names known for them out
//   GET  /v1/about   the plug-in's name and version, every folder's name and digest, whether
//                    explain and look-ups work
//   GET  /healthz    200 while serving, 503 once stopping
//   GET  /           the web form, and its files and example requests
// Routes go in the table kRoutes (service_routes.cpp), each with the methods it answers, whether
// it takes the rest of the path (refdata/ITEM) and whether each folder has it. Safe to share
// between the server's threads once installed; Reload may run on another thread meanwhile.
#ifndef QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_
#define QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/intake/code_labels.h"
#include "host/render/explanation_tree.h"
#include "host/render/reference_answer.h"
#include "host/service/http_request.h"
#include "host/service/http_response.h"
#include "host/service/http_server.h"
#include "host/service/request_grouper.h"
#include "host/service/service_folder.h"
#include "host/service/service_settings.h"

namespace quorvel::host {

class ServiceRoutes {
 public:
  // folders: at least one, prepared; the first answers the paths without a folder's name. server
  // and labels (names for codes; nullptr: none) outlive the routes.
  ServiceRoutes(const ServiceSettings& settings, std::vector<std::unique_ptr<ServiceFolder>> folders,
                HttpServer& server, const CodeLabels* labels = nullptr);

  // Makes these routes answer the server's requests.
  void Install();

  // Answers one request, as soon as its head has been read.
  void Handle(HttpRequest& request, HttpResponse& response) const;

  // Reloads every folder (each checked first; one that fails keeps what it had, saying why on
  // standard error), while requests are answered. The number of folders reloaded.
  size_t Reload();

  bool ExplainAvailable() const { return folders_.front()->Explainer() != nullptr; }
  const std::vector<std::unique_ptr<ServiceFolder>>& Folders() const { return folders_; }

  // Whether text may name a folder in its paths: letters, digits, '.', '_' and '-', and no name of
  // an endpoint.
  static bool IsFolderName(std::string_view text);

  // Codes /v1/labels names at most in one request.
  static constexpr size_t kMaxLabelCodes = 5000;

 private:
  using Endpoint = void (ServiceRoutes::*)(const ServiceFolder& folder, HttpRequest& request,
                                           HttpResponse& response) const;
  struct Route {
    std::string_view name;  // /v1/NAME, or /v1/FOLDER/NAME; with prefix, what the path begins with
    const char* allowed;    // the methods answered, as the Allow header lists them
    bool perFolder;         // under each folder's name too
    bool prefix;            // the path goes on after name (refdata/ITEM)
    Endpoint answer;
  };
  static const Route kRoutes[];

  void Group(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  void Explain(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  // explain/text and explain/tree: one request, explained and rendered.
  void ExplainText(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  void ExplainTree(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  void ExplainReadably(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response, bool tree) const;
  void Schema(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  void LookUp(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  void Labels(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  void About(const ServiceFolder& folder, HttpRequest& request, HttpResponse& response) const;
  // Group and explain: one request once its body is read, or the lines of a JSON-lines body.
  void Answer(const RequestGrouper* grouper, HttpRequest& request, HttpResponse& response) const;
  void AnswerLine(const RequestGrouper& grouper, const RequestLines::Line& line, std::string& out) const;
  void Read(const HttpRequest& request, HttpResponse& response) const;
  std::shared_ptr<const std::string> MakeAbout() const;

  ServiceSettings settings_;
  std::vector<std::unique_ptr<ServiceFolder>> folders_;
  HttpServer& server_;
  mutable std::mutex aboutMutex_;
  std::shared_ptr<const std::string> about_;
  const CodeLabels* labels_;
  ExplanationTree tree_;
  ReferenceAnswer answer_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_
