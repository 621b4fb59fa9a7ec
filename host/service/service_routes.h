// The endpoints of quorvel serve, answering an HttpServer's requests:
//   POST /v1/group    one request (application/json) or many (application/x-ndjson, one a line);
//                     the reply bytes as the plug-in writes them, or one reply a line, in order
//   POST /v1/explain  the same through the plug-in's CS_Explain, 501 when it has none
//   POST /v1/explain/text  one request's explanation as the tree quorvel explain prints
//   POST /v1/explain/tree  {"Reply":..., "Tree":[lines]}: the reply, and the tree as lines of spans
//   GET  /v1/refdata/ITEM  what the prepared tables hold about ITEM (CS_Describe), 501 without it;
//                          .../text the tree quorvel refdata show prints, .../tree its lines
//   POST /v1/labels   a JSON array of codes in, the names known for them out
//   GET  /v1/schema   the schema document as the plug-in writes it
//   GET  /v1/about    the plug-in's name and version, the reference folder, whether explain works
//   GET  /healthz     200 while serving, 503 once stopping
//   GET  /            the web form, and its files and example requests
// Safe to share between the server's threads once installed.
#ifndef QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_
#define QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_

#include <memory>
#include <string>

#include "host/intake/code_labels.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/explanation_tree.h"
#include "host/render/reference_answer.h"
#include "host/service/http_request.h"
#include "host/service/http_response.h"
#include "host/service/http_server.h"
#include "host/service/request_grouper.h"
#include "host/service/service_settings.h"

namespace quorvel::host {

class ServiceRoutes {
 public:
  // setup must be prepared; it, server and labels (names for codes; nullptr: none) outlive the
  // routes.
  ServiceRoutes(const ServiceSettings& settings, PluginSetup& setup, HttpServer& server,
                const CodeLabels* labels = nullptr);

  // Makes these routes answer the server's requests.
  void Install();

  // Answers one request (whose body has been read in full).
  void Handle(HttpRequest& request, HttpResponse& response) const;

  bool ExplainAvailable() const { return explain_ != nullptr; }

  // Codes /v1/labels names at most in one request.
  static constexpr size_t kMaxLabelCodes = 5000;

 private:
  void Group(HttpRequest& request, HttpResponse& response, const RequestGrouper* grouper) const;
  // /v1/explain/text and /v1/explain/tree: one request, explained and rendered.
  void ExplainReadably(HttpRequest& request, HttpResponse& response, bool tree) const;
  void Read(const HttpRequest& request, HttpResponse& response) const;
  void LookUp(const HttpRequest& request, HttpResponse& response) const;
  void Labels(const HttpRequest& request, HttpResponse& response) const;

  ServiceSettings settings_;
  PluginSetup& setup_;
  HttpServer& server_;
  std::unique_ptr<RequestGrouper> group_;
  std::unique_ptr<RequestGrouper> explain_;
  const CodeLabels* labels_;
  ExplanationTree tree_;
  ReferenceAnswer answer_;
  std::string about_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_
