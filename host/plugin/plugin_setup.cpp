#include "host/plugin/plugin_setup.h"

#include <algorithm>
#include <cstdio>

#include "host/cli/exit_status.h"
#include "host/plugin/host_paths.h"

namespace quorvel::host {
namespace {

constexpr const char* kKeyVariable = "QUORVEL_REFDATA_KEY";
constexpr const char* kReferenceFiles[] = {"ValidationLists.csv.enc",      "Lists.csv.enc",       "RuleDefs.csv.enc",
                                           "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"};

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

void PluginSetup::AddOptions(CLI::App& command) {
  command_ = "quorvel " + command.get_name();
  command.add_option("--refdata", refdata_,
                     "Folder of the enciphered reference files (default: the demo data that comes with quorvel)");
  command
      .add_option("--key", key_,
                  "Key of the reference files (default: $QUORVEL_REFDATA_KEY, else the built-in "
                  "key); prefer the variable, which other users cannot see")
      ->envname(kKeyVariable);
  command.add_option("--plugin", pluginPath_, "The plug-in library to load (default: libquorvel.so beside quorvel)");
}

std::string PluginSetup::FindPlugin(std::string& error) const {
  if (!pluginPath_.empty()) return pluginPath_;
  std::string tried;
  for (const std::string& candidate : HostPaths::PluginCandidates()) {
    if (HostPaths::IsFile(candidate)) return candidate;
    tried += (tried.empty() ? "" : ", ") + candidate;
  }
  error = "the plug-in libquorvel.so was not found (looked at " + tried + "); name it with --plugin";
  return {};
}

std::string PluginSetup::FindReferenceData(bool quiet, std::string& error) const {
  if (!refdata_.empty()) {
    if (!HostPaths::IsDirectory(refdata_)) error = "reference data not prepared: " + refdata_ + " is not a folder";
    return refdata_;
  }
  std::string tried;
  for (const std::string& candidate : HostPaths::DemoReferenceCandidates()) {
    if (HostPaths::IsDirectory(candidate)) {
      if (!quiet) {
        std::fprintf(stderr,
                     "%s: using the demo reference data in %s (made up for demonstration, not clinical data; "
                     "give --refdata for your own)\n",
                     command_.c_str(), candidate.c_str());
      }
      return candidate;
    }
    tried += (tried.empty() ? "" : ", ") + candidate;
  }
  error = "reference data not prepared: no --refdata given and the demo reference data was not found (looked at " +
          tried + ")";
  return {};
}

std::string PluginSetup::LoadFailure(const std::string& folder) const {
  std::string why = plugin_->LastError();
  if (!why.empty()) return why;
  std::string missing;
  for (const char* file : kReferenceFiles) {
    if (!HostPaths::IsFile(WithSeparator(folder) + file)) missing += (missing.empty() ? "" : ", ") + std::string(file);
  }
  if (!missing.empty()) return "missing " + missing;
  return "the reference files could not be read (a wrong key?)";
}

int PluginSetup::Prepare(bool quiet) {
  std::string error;
  std::string path = FindPlugin(error);
  if (!error.empty() || !(plugin_ = PluginHandle::Open(path, error))) {
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), error.c_str());
    return kExitReferenceData;
  }
  std::string folder = FindReferenceData(quiet, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), error.c_str());
    return kExitReferenceData;
  }
  folder_ = folder;
  bool prepared = plugin_->Prepare(folder, key_.empty() ? nullptr : key_.c_str());
  // The plug-in holds the key now; this copy is not needed any more.
  std::fill(key_.begin(), key_.end(), '\0');
  key_.clear();
  schemaDocument_ = plugin_->Schema();
  if (!schema_.Parse(schemaDocument_, error)) {
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), error.c_str());
    return kExitReferenceData;
  }
  if (prepared) return kExitOk;
  // No mode registered: the reference data itself did not load.
  if (schema_.Modes().empty()) {
    std::fprintf(stderr, "%s: reference data not prepared from %s: %s\n", command_.c_str(), folder.c_str(),
                 LoadFailure(folder).c_str());
    return kExitReferenceData;
  }
  // Grouping with some methods unbound would answer garbage or errors for every record of theirs;
  // a wrong key looks exactly like this.
  std::fprintf(stderr,
               "%s: reference data not prepared from %s: the files loaded, but not every grouping method "
               "found its tables in them (is the key right? 'quorvel refdata check' shows what loaded)\n",
               command_.c_str(), folder.c_str());
  return kExitReferenceData;
}

}  // namespace quorvel::host
