// The endpoints of quorvel serve, answering an HttpServer's requests:
//   POST /v1/group    one request (application/json) or many (application/x-ndjson, one a line);
//                     the reply bytes as the plug-in writes them, or one reply a line, in order
//   POST /v1/explain  the same through the plug-in's CS_Explain, 501 when it has none
//   GET  /v1/schema   the schema document as the plug-in writes it
//   GET  /v1/about    the plug-in's name and version, the reference folder, whether explain works
//   GET  /healthz     200 while serving, 503 once stopping
//   GET  /            the web form, and its files and example requests
// Safe to share between the server's threads once installed.
#ifndef QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_
#define QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_

#include <memory>
#include <string>

#include "host/plugin/plugin_setup.h"
#include "host/service/http_request.h"
#include "host/service/http_response.h"
#include "host/service/http_server.h"
#include "host/service/request_grouper.h"
#include "host/service/service_settings.h"

namespace quorvel::host {

class ServiceRoutes {
 public:
  // setup must be prepared; it and server outlive the routes.
  ServiceRoutes(const ServiceSettings& settings, PluginSetup& setup, HttpServer& server);

  // Makes these routes answer the server's requests.
  void Install();

  // Answers one request (whose body has been read in full).
  void Handle(HttpRequest& request, HttpResponse& response) const;

  bool ExplainAvailable() const { return explain_ != nullptr; }

 private:
  void Group(HttpRequest& request, HttpResponse& response, const RequestGrouper* grouper) const;
  void Read(const HttpRequest& request, HttpResponse& response) const;

  ServiceSettings settings_;
  PluginSetup& setup_;
  HttpServer& server_;
  std::unique_ptr<RequestGrouper> group_;
  std::unique_ptr<RequestGrouper> explain_;
  std::string about_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_
