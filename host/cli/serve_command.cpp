// quorvel serve: grouping over HTTP, and the web form that builds itself from the schema. The
// plug-in is prepared once, as for quorvel group; the service refuses to start when it cannot be.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "host/base/worker_count.h"
#include "host/cli/commands.h"
#include "host/cli/number_option.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/service/http_server.h"
#include "host/service/request_log.h"
#include "host/service/service_routes.h"
#include "host/service/service_settings.h"
#include "host/service/shutdown_signals.h"

namespace quorvel::host {
namespace {

struct ServeOptions {
  ServiceSettings settings;
  size_t threads = 0;
  PluginSetup setup;
  CodeNames names;
};

// An origin is a scheme, a host and perhaps a port, nothing more: anything else would either
// never match a browser's Origin or smuggle text into a response header.
bool IsOrigin(const std::string& text) {
  static const std::regex kOrigin(R"(https?://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?)");
  return text == "*" || std::regex_match(text, kOrigin);
}

bool IsLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

// Every open connection holds a descriptor: the soft limit is raised (within the hard one) so that
// --connections can be reached, and a limit too low for it is said rather than met as refusals.
void AllowDescriptorsFor(size_t connections) {
  // The listening socket, standard streams, the plug-in's files, the event loops' own.
  constexpr rlim_t kSpare = 64;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(connections) + kSpare;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    std::fprintf(stderr,
                 "quorvel serve: --connections %zu needs more open files than this process may have (%llu); "
                 "about %llu connections can be open at once\n",
                 connections, static_cast<unsigned long long>(limit.rlim_cur),
                 static_cast<unsigned long long>(limit.rlim_cur > kSpare ? limit.rlim_cur - kSpare : 1));
  }
}

std::string Url(const std::string& host, int port) {
  std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "http://" + shown + ":" + std::to_string(port) + "/";
}

int RunServe(ServeOptions& options) {
  ServiceSettings& settings = options.settings;
  if (!settings.allowOrigin.empty() && !IsOrigin(settings.allowOrigin)) {
    std::fprintf(stderr,
                 "quorvel serve: --allow-origin %s is not an origin; give scheme, host and port, such as "
                 "https://coding.example.org:8443, or *\n",
                 settings.allowOrigin.c_str());
    return kExitUsage;
  }
  settings.threads = options.threads ? options.threads : WorkerCount::AllCores();
  AllowDescriptorsFor(settings.connections);

  if (int status = options.setup.Prepare(false); status != kExitOk) return status;
  if (const std::string error = options.names.Load(options.setup); !error.empty()) {
    std::fprintf(stderr, "quorvel serve: %s\n", error.c_str());
    return kExitInput;
  }

  // A client that goes away mid-reply must not take the service with it.
  signal(SIGPIPE, SIG_IGN);
  // Before any thread starts, so that all of them leave the two signals to the watcher.
  ShutdownSignals signals;
  RequestLog log(STDERR_FILENO);
  HttpServer server(settings, log);
  ServiceRoutes routes(settings, options.setup, server, &options.names.Labels());
  routes.Install();
  std::string error;
  if (!server.Bind(error)) {
    std::fprintf(stderr, "quorvel serve: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!IsLoopback(settings.host)) {
    std::fprintf(stderr,
                 "quorvel serve: listening on %s, not on loopback: anyone who can reach this machine can group with "
                 "it and read its schema\n",
                 settings.host.c_str());
  }
  std::fprintf(stderr, "quorvel serve: listening on %s (grouping on %zu threads%s; Ctrl-C stops)\n",
               Url(settings.host, server.Port()).c_str(), settings.threads,
               routes.ExplainAvailable() ? "" : "; explain not available from this plug-in");
  signals.Watch([&server](int signal) {
    std::fprintf(stderr, "quorvel serve: %s: no new connections; finishing the requests in flight\n",
                 signal == SIGINT ? "interrupted" : "terminated");
    server.Stop();
  });
  bool served = server.Run();
  // The watcher may act on the server only while it exists.
  signals.Finish();
  if (!served && !server.Stopping()) {
    std::fprintf(stderr, "quorvel serve: the server stopped unexpectedly\n");
    return kExitUsage;
  }
  std::fprintf(stderr, "quorvel serve: stopped\n");
  return kExitOk;
}

}  // namespace

void RegisterServeCommand(CLI::App& app) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* command = app.add_subcommand(
      "serve",
      "Serve grouping over HTTP (POST /v1/group, /v1/explain, /v1/explain/text, /v1/explain/tree, /v1/labels; GET "
      "/v1/schema, /v1/about, /v1/refdata/ITEM, /healthz) and the web form at /");
  options->setup.AddOptions(*command);
  options->names.AddOptions(*command);
  ServiceSettings& settings = options->settings;
  command->add_option("--host", settings.host, "Address to listen on (default: 127.0.0.1, this machine only)");
  command->add_option("--port", settings.port, "Port to listen on; 0 picks a free one (default: 8080)")
      ->check(WholeNumber(0, 65535, "a port"));
  command
      ->add_option("--threads", options->threads,
                   "Threads serving the connections, each grouping the requests it reads (default: all cores)")
      ->check(WholeNumber(1, 4096, "the count of threads"));
  command
      ->add_option("--connections", settings.connections,
                   "Connections open at once, shared by the threads; more wait to be accepted until one closes "
                   "(default: 1024)")
      ->check(WholeNumber(1, 65536, "the count of connections"));
  command->add_option("--max-body", settings.maxBody, "Largest request body in bytes (default: 1048576)")
      ->check(WholeNumber(1, uint64_t{1} << 40, "a size in bytes"));
  command
      ->add_option("--timeout", settings.timeoutSeconds,
                   "Seconds to wait for a request's bytes and for a reply to be taken (default: 10)")
      ->check(WholeNumber(1, 3600, "a count of seconds"));
  command->add_option("--allow-origin", settings.allowOrigin,
                      "Let pages from this origin (scheme://host[:port], or *) call the service from a browser "
                      "(default: none)");
  // A stop asked for by SIGINT or SIGTERM is the service's normal end: it exits 0 then.
  command->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  command->callback([options] { SetExitStatus(RunServe(*options)); });
}

}  // namespace quorvel::host
