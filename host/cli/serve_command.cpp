// quorvel serve: grouping over HTTP, and the web form that builds itself from the schema. Each
// reference folder is prepared once, as for quorvel group, in a plug-in instance of its own; the
// service refuses to start when one cannot be. SIGHUP prepares every folder anew.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/base/host_paths.h"
#include "host/base/worker_count.h"
#include "host/cli/commands.h"
#include "host/cli/number_option.h"
#include "host/intake/request_text.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/service/allowed_hosts.h"
#include "host/service/http_server.h"
#include "host/service/request_log.h"
#include "host/service/service_folder.h"
#include "host/service/service_routes.h"
#include "host/service/service_settings.h"
#include "host/service/service_signals.h"

namespace quorvel::host {
namespace {

struct ServeOptions {
  ServiceSettings settings;
  size_t threads = 0;
  std::vector<std::string> refdata;        // DIR, or NAME=DIR; none: the demo data
  std::vector<std::string> expectDigests;  // none, or one for each folder in order
  std::string key;
  std::string plugin;
  bool skipCheck = false;
  CodeNames names;
};

// A folder to serve, with the name its paths take.
struct FolderSpec {
  std::string name;  // empty: the last part of the folder found
  std::string dir;   // empty: the demo data
};

// The name a folder given without one is known by: its last part, when that can name it.
std::string NameOf(const std::string& dir) {
  std::string name = std::filesystem::path(dir).lexically_normal().filename().string();
  if (name.empty()) name = std::filesystem::path(dir).lexically_normal().parent_path().filename().string();
  return ServiceRoutes::IsFolderName(name) ? name : "refdata";
}

// NAME=DIR names a folder, unless the whole text is a folder itself; DIR alone is named after it.
bool ParseFolders(const std::vector<std::string>& given, std::vector<FolderSpec>& specs) {
  for (const std::string& text : given) {
    size_t equals = text.find('=');
    if (equals == std::string::npos || HostPaths::IsDirectory(text)) {
      specs.push_back({"", text});
      continue;
    }
    std::string name = text.substr(0, equals);
    if (!ServiceRoutes::IsFolderName(name)) {
      std::fprintf(stderr,
                   "quorvel serve: --refdata %s: '%s' cannot name a folder in the service's paths (/v1/NAME/group): "
                   "use letters, digits, '.', '_' and '-', and no name of an endpoint (group, explain, schema, "
                   "refdata, labels, about)\n",
                   text.c_str(), name.c_str());
      return false;
    }
    specs.push_back({name, text.substr(equals + 1)});
  }
  if (specs.empty()) specs.push_back({});
  return true;
}

int PrepareFolders(const ServeOptions& options, std::vector<std::unique_ptr<ServiceFolder>>& folders) {
  std::vector<FolderSpec> specs;
  if (!ParseFolders(options.refdata, specs)) return kExitUsage;
  const std::vector<std::string>& digests = options.expectDigests;
  if (!digests.empty() && digests.size() != specs.size()) {
    std::fprintf(stderr,
                 "quorvel serve: %zu --expect-digest for %zu reference folders: give one for each folder, in the "
                 "order of --refdata\n",
                 digests.size(), specs.size());
    return kExitUsage;
  }
  for (size_t i = 0; i < specs.size(); ++i) {
    PluginSetup::Settings each{options.plugin, specs[i].dir, options.key, options.skipCheck, {}, true};
    if (!digests.empty()) each.expectDigest = digests[i];
    auto setup = std::make_unique<PluginSetup>(std::move(each));
    setup->SetCommandName("quorvel serve");
    // The plug-in is one instance per library file: each folder after the first gets a copy.
    if (int status = setup->Prepare(false, i > 0); status != kExitOk) return status;
    std::string name = specs[i].name.empty() ? NameOf(setup->ReferenceFolder()) : specs[i].name;
    for (const auto& folder : folders) {
      if (folder->Name() == name) {
        std::fprintf(stderr, "quorvel serve: two reference folders are named %s; name each with --refdata NAME=DIR\n",
                     name.c_str());
        return kExitUsage;
      }
    }
    folders.push_back(std::make_unique<ServiceFolder>(name, std::move(setup)));
  }
  return kExitOk;
}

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
  for (const std::string& name : settings.allowHosts) {
    if (!AllowedHosts::IsName(name)) {
      std::fprintf(stderr, "quorvel serve: --allow-host %s is not a host name or address\n", name.c_str());
      return kExitUsage;
    }
  }
  settings.threads = options.threads ? options.threads : WorkerCount::AllCores();
  AllowDescriptorsFor(settings.connections);

  std::vector<std::unique_ptr<ServiceFolder>> folders;
  if (int status = PrepareFolders(options, folders); status != kExitOk) return status;
  // Every setup keeps its own copy for its reloads.
  std::fill(options.key.begin(), options.key.end(), '\0');
  options.key.clear();
  // Names for codes from the first folder (the one the page and the paths without a name use).
  if (const std::string error = options.names.Load(folders.front()->Setup()); !error.empty()) {
    std::fprintf(stderr, "quorvel serve: %s\n", error.c_str());
    return kExitInput;
  }

  // A client that goes away mid-reply must not take the service with it.
  signal(SIGPIPE, SIG_IGN);
  // Before any thread starts, so that all of them leave the signals to the watcher.
  ServiceSignals signals;
  RequestLog log(STDERR_FILENO);
  HttpServer server(settings, log);
  ServiceRoutes routes(settings, std::move(folders), server, &options.names.Labels());
  routes.Install();
  std::string error;
  if (!server.Bind(error)) {
    std::fprintf(stderr, "quorvel serve: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!IsLoopback(settings.host)) {
    const std::string names = AllowedHosts(settings.host, settings.allowHosts).Extra();
    std::fprintf(stderr,
                 "quorvel serve: listening on %s, not on loopback: anyone who can reach this machine can group with "
                 "it and read its schema; it answers requests for %s%s (more with --allow-host NAME)\n",
                 settings.host.c_str(), names.empty() ? "loopback names only" : "loopback names and ", names.c_str());
  }
  if (routes.Folders().size() > 1) {
    for (const auto& folder : routes.Folders()) {
      std::fprintf(stderr, "quorvel serve: reference data %s at /v1/%s/group%s: %s (sha256:%s)\n",
                   folder->Name().c_str(), folder->Name().c_str(),
                   folder == routes.Folders().front() ? " and /v1/group" : "", folder->Path().c_str(),
                   folder->Current()->digest.c_str());
    }
  }
  std::fprintf(stderr, "quorvel serve: listening on %s (grouping on %zu threads%s; Ctrl-C stops, SIGHUP reloads)\n",
               Url(settings.host, server.Port()).c_str(), settings.threads,
               routes.ExplainAvailable() ? "" : "; explain not available from this plug-in");
  signals.Watch(
      [&server](int signal) {
        std::fprintf(stderr, "quorvel serve: %s: no new connections; finishing the requests in flight\n",
                     signal == SIGINT ? "interrupted" : "terminated");
        server.Stop();
      },
      [&routes] {
        std::fprintf(stderr, "quorvel serve: SIGHUP: reloading the reference data\n");
        routes.Reload();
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
  command->add_option("--refdata", options->refdata,
                      "Folder of the enciphered reference files, or NAME=DIR; repeat it to serve several, each at "
                      "/v1/NAME/group, /v1/NAME/explain, /v1/NAME/schema and /v1/NAME/refdata/ITEM, the first also "
                      "without the name (default: the demo data that comes with quorvel)");
  command
      ->add_option("--key", options->key,
                   "Key of the reference files, for every folder (default: $QUORVEL_REFDATA_KEY, else the built-in "
                   "key); prefer the variable, which other users cannot see")
      ->envname("QUORVEL_REFDATA_KEY");
  command->add_option("--plugin", options->plugin,
                      "The plug-in library to load (default: libquorvel.so beside quorvel)");
  command->add_flag("--skip-refdata-check", options->skipCheck,
                    "Prepare the reference folders even when they fail their integrity check (the plug-in then "
                    "reads each table as far as it can, as any host would); their MANIFEST.json and "
                    "--expect-digest still hold");
  command
      ->add_option("--expect-digest", options->expectDigests,
                   "A reference folder's digest (sha256:HEX, as 'quorvel refdata check' prints it): the folder is "
                   "refused unless its files are those; with several folders, give one for each, in the order of "
                   "--refdata")
      ->check(PluginSetup::DigestOption());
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
                   "Connections open at once, shared by the threads; beyond them, a connection waiting idle for "
                   "its next request gives way, else the new one is answered 503 (default: 1024)")
      ->check(WholeNumber(1, 65536, "the count of connections"));
  command
      ->add_option("--max-body", settings.maxBody,
                   "Largest single request body, or line of a JSON-lines body, in bytes; a JSON-lines body as a "
                   "whole has no limit (default: 1048576)")
      ->check(WholeNumber(1, RequestText::kMaxBytes, "a size in bytes"));
  command
      ->add_option("--timeout", settings.timeoutSeconds,
                   "Seconds a request's whole head, its whole body, each next line of a JSON-lines body and the "
                   "taking of a reply may take (default: 10)")
      ->check(WholeNumber(1, 3600, "a count of seconds"));
  command->add_option("--allow-origin", settings.allowOrigin,
                      "Let pages from this origin (scheme://host[:port], or *) call the service from a browser "
                      "(default: none)");
  command->add_option("--allow-host", settings.allowHosts,
                      "Answer requests that name this host (the Host header) besides the loopback names and --host; "
                      "repeat it for several (default: none)");
  command->add_flag("--show-paths", settings.showPaths,
                    "Show each reference folder's path in /v1/about (default: its name and digest only)");
  // A stop asked for by SIGINT or SIGTERM is the service's normal end: it exits 0 then.
  command->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  command->callback([options] { SetExitStatus(RunServe(*options)); });
}

}  // namespace quorvel::host
