// The endpoints of quorvel serve, added to an HttpServer:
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
#include "host/service/http_server.h"
#include "host/service/request_grouper.h"
#include "host/service/service_settings.h"

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace quorvel::host {

class ServiceRoutes {
 public:
  // setup must be prepared; it and server outlive the routes.
  ServiceRoutes(const ServiceSettings& settings, PluginSetup& setup, HttpServer& server);

  void Install();

  bool ExplainAvailable() const { return explain_ != nullptr; }

 private:
  void Group(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader,
             const RequestGrouper* grouper) const;
  // Reads the body into body; false with the error reply set when it is too large, late or broken.
  bool ReadBody(httplib::Response& response, const httplib::ContentReader& reader, std::string& body) const;
  void About(httplib::Response& response) const;
  void Asset(const httplib::Request& request, httplib::Response& response) const;

  ServiceSettings settings_;
  PluginSetup& setup_;
  HttpServer& server_;
  std::unique_ptr<RequestGrouper::Slots> slots_;
  std::unique_ptr<RequestGrouper> group_;
  std::unique_ptr<RequestGrouper> explain_;
  std::string about_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_ROUTES_H_
