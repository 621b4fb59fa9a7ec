#include "host/plugin/plugin_setup.h"

#include <algorithm>
#include <cstdio>

#include "base/default_key.h"
#include "host/base/exit_status.h"
#include "host/base/host_paths.h"
#include "host/base/printable_text.h"
#include "host/refdata/folder_digest.h"
#include "host/refdata/refdata_check.h"
#include "host/refdata/reference_manifest.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

constexpr const char* kKeyVariable = "QUORVEL_REFDATA_KEY";

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

CLI::Validator PluginSetup::DigestOption() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (!ReferenceManifest::NormalDigest(value).empty()) return {};
        return "a folder's SHA-256 digest is 64 hexadecimal digits (with or without \"sha256:\"), as 'quorvel "
               "refdata check' prints it, not \"" +
               value + "\"";
      },
      "sha256:HEX");
}

void PluginSetup::AddOptions(CLI::App& command) {
  command_ = "quorvel " + command.get_name();
  command.add_option("--refdata", settings_.refdata,
                     "Folder of the enciphered reference files (default: the demo data that comes with quorvel)");
  command
      .add_option("--key", settings_.key,
                  "Key of the reference files (default: $QUORVEL_REFDATA_KEY, else the built-in "
                  "key); prefer the variable, which other users cannot see")
      ->envname(kKeyVariable);
  command.add_option("--plugin", settings_.pluginPath,
                     "The plug-in library to load (default: libquorvel.so beside quorvel)");
  command.add_flag("--skip-refdata-check", settings_.skipCheck,
                   "Prepare the reference folder even when it fails its integrity check (the plug-in then reads "
                   "each table as far as it can, as any host would); its MANIFEST.json and --expect-digest still "
                   "hold");
  command
      .add_option("--expect-digest", settings_.expectDigest,
                  "The reference folder's digest (sha256:HEX, as 'quorvel refdata check' prints it): the folder "
                  "is refused unless its files are those")
      ->check(DigestOption());
}

int PluginSetup::CheckReferenceData(const std::string& folder) {
  reference_ = PreparedReference{WithSeparator(folder), {}, {}, false, false, {}};
  if (settings_.skipCheck) {
    // The plug-in's preparation says what is wrong with an unreadable folder; the pins still hold.
    FolderFiles files;
    if (ReferenceManifest::Present(reference_.path)) {
      files = ReferenceManifest::Read(reference_.path);
    } else {
      files.digest = FolderDigest::Compute(reference_.path, files.sizes, files.error);
    }
    const PinCheck pins = ReferenceManifest::Check(reference_.path, files, settings_.expectDigest);
    if (!pins.problems.empty()) {
      std::fprintf(stderr, "%s: the reference data in %s is not the data its pins name; nothing was prepared:\n",
                   command_.c_str(), reference_.path.c_str());
      for (const PinCheck::Problem& problem : pins.problems) {
        std::fprintf(stderr, "  %s%s: %s\n", reference_.path.c_str(), problem.file.c_str(), problem.what.c_str());
      }
      return kExitReferenceData;
    }
    reference_.digest = files.digest;
    reference_.sizes = files.sizes;
    reference_.manifest = pins.manifest;
    reference_.release = pins.release;
    return kExitOk;
  }
  const RefdataCheck::Result check =
      RefdataCheck::Run(reference_.path, settings_.key.empty() ? std::string(kDefaultReferenceKey) : settings_.key,
                        settings_.expectDigest);
  const std::vector<std::string> problems = check.Errors();
  if (!problems.empty()) {
    std::fprintf(stderr, "%s: the reference data in %s failed its check; nothing was prepared:\n", command_.c_str(),
                 reference_.path.c_str());
    for (const std::string& problem : problems) std::fprintf(stderr, "  %s\n", problem.c_str());
    std::fprintf(stderr,
                 "  ('quorvel refdata check %s' reports every file; --skip-refdata-check prepares the folder as it "
                 "is, when its pins hold)\n",
                 reference_.path.c_str());
    return kExitReferenceData;
  }
  // Only odd, and said even when quiet: the folder groups as its author may not have meant.
  for (const std::string& warning : check.Warnings()) {
    std::fprintf(stderr, "%s: warning: %s\n", command_.c_str(), warning.c_str());
  }
  reference_.digest = check.digest;
  reference_.sizes = check.sizes;
  reference_.checked = true;
  reference_.manifest = check.pins.manifest;
  reference_.release = check.pins.release;
  return kExitOk;
}

std::string PluginSetup::FindPlugin(std::string& error) const {
  if (!settings_.pluginPath.empty()) return settings_.pluginPath;
  std::string tried;
  for (const std::string& candidate : HostPaths::PluginCandidates()) {
    if (HostPaths::IsFile(candidate)) return candidate;
    tried += (tried.empty() ? "" : ", ") + candidate;
  }
  error = "the plug-in libquorvel.so was not found (looked at " + tried + "); name it with --plugin";
  return {};
}

std::string PluginSetup::FindReferenceData(bool quiet, std::string& error) const {
  if (!settings_.refdata.empty()) {
    if (!HostPaths::IsDirectory(settings_.refdata))
      error = "reference data not prepared: " + settings_.refdata + " is not a folder";
    return settings_.refdata;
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
  // The plug-in's reason may quote deciphered bytes (a bad integer of a damaged file).
  std::string why = PrintableText::Of(plugin_->LastError());
  if (!why.empty()) return why;
  std::string missing;
  for (const char* file : ReferenceFiles::kNames) {
    if (!HostPaths::IsFile(WithSeparator(folder) + file)) missing += (missing.empty() ? "" : ", ") + std::string(file);
  }
  if (!missing.empty()) return "missing " + missing;
  return "the reference files could not be read (a wrong key?)";
}

std::string PluginSetup::Describe() const {
  std::string text = "reference data " + reference_.path;
  text += reference_.digest.empty() ? " (no digest: a file cannot be read)" : " (sha256:" + reference_.digest + ")";
  if (plugin_) text += ", plug-in " + plugin_->Path() + ": " + plugin_->Version();
  return text;
}

int PluginSetup::Prepare(bool quiet, bool privateCopy) {
  std::string error;
  std::string path = FindPlugin(error);
  if (!error.empty() || !(plugin_ = PluginHandle::Open(path, error, privateCopy))) {
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), error.c_str());
    return kExitReferenceData;
  }
  std::string folder = FindReferenceData(quiet, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), error.c_str());
    return kExitReferenceData;
  }
  folder_ = folder;
  demo_ = settings_.refdata.empty();
  if (int status = CheckReferenceData(folder); status != kExitOk) return status;
  bool prepared = plugin_->Prepare(folder, settings_.key.empty() ? nullptr : settings_.key.c_str());
  // The plug-in holds the key now; this copy is not needed any more.
  std::fill(settings_.key.begin(), settings_.key.end(), '\0');
  settings_.key.clear();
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
  // a wrong key looks exactly like this. The plug-in says which methods and what they lacked.
  const std::string why = PrintableText::Of(plugin_->LastError());
  std::fprintf(stderr, "%s: reference data not prepared from %s: %s\n", command_.c_str(), folder.c_str(),
               why.empty() ? "the files loaded, but not every grouping method found its tables in them (is the key "
                             "right? 'quorvel refdata check' shows what loaded)"
                           : why.c_str());
  return kExitReferenceData;
}

}  // namespace quorvel::host
