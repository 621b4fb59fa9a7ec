// The options that every subcommand driving the plug-in shares (--plugin, --refdata, --key,
// --skip-refdata-check, --expect-digest) and the preparation they lead to: load the plug-in, find
// the reference folder (the demo data when none is given), check its integrity and that it is the
// data its manifest (and --expect-digest) pins, prepare it, and say why not when that fails. The key is handed to the
// plug-in and never printed. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_PLUGIN_PLUGIN_SETUP_H_
#define QUORVEL_HOST_PLUGIN_PLUGIN_SETUP_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "host/plugin/plugin_handle.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

// The reference folder a preparation used, as provenance names it.
struct PreparedReference {
  std::string path;                 // as found, ending with its separator
  std::string digest;               // SHA-256 of its six files (FolderDigest); empty when unreadable
  std::array<uint64_t, 6> sizes{};  // of the six files, in load order
  bool checked = false;             // passed the integrity check (false when it was skipped)
  bool manifest = false;            // its MANIFEST.json lists these files
  std::string release;              // the release the manifest names, or empty
};

class PluginSetup {
 public:
  // What to prepare; AddOptions fills it from the command line, a command with two plug-ins sets
  // each one's itself.
  struct Settings {
    std::string pluginPath;    // empty: libquorvel.so beside the command
    std::string refdata;       // empty: the demo data
    std::string key;           // empty: $QUORVEL_REFDATA_KEY (through the option), else the default
    bool skipCheck = false;    // the integrity check, not the pins: a manifest and expectDigest always hold
    std::string expectDigest;  // the folder's digest must be this one; empty: any
  };

  PluginSetup() = default;
  explicit PluginSetup(Settings settings) : settings_(std::move(settings)) {}

  // The check of an --expect-digest value: "sha256:HEX" or HEX, 64 hexadecimal digits; anything
  // else is a usage error that says so.
  static CLI::Validator DigestOption();

  // Adds the options to the subcommand, whose name then begins every message ("quorvel group: ").
  void AddOptions(CLI::App& command);
  // How messages begin, for a command that sets up without AddOptions ("quorvel compare").
  void SetCommandName(std::string name) { command_ = std::move(name); }

  // Loads the plug-in (from a private copy when privateCopy: see PluginHandle), checks the folder
  // and prepares it. kExitOk, or the exit status after saying why on standard error. quiet
  // silences notices, never errors.
  int Prepare(bool quiet, bool privateCopy = false);

  // After a successful Prepare.
  PluginHandle& Plugin() { return *plugin_; }
  const PluginHandle& Plugin() const { return *plugin_; }
  const std::string& SchemaDocument() const { return schemaDocument_; }
  const SchemaInfo& Schema() const { return schema_; }
  const PreparedReference& Reference() const { return reference_; }
  // What grouped, for summaries: "reference data DIR/ (sha256:HEX), plug-in PATH: VERSION".
  std::string Describe() const;
  // The folder the reference data was prepared from.
  const std::string& ReferenceFolder() const { return folder_; }
  // Whether that is the demo data, taken because no --refdata was given.
  bool DemoData() const { return demo_; }

 private:
  // Runs the integrity check of folder (or, when it is skipped, the digest and the pins alone)
  // into reference_. kExitOk, or kExitReferenceData after printing why.
  int CheckReferenceData(const std::string& folder);
  std::string FindPlugin(std::string& error) const;
  std::string FindReferenceData(bool quiet, std::string& error) const;
  // Why nothing could be loaded from folder, as precisely as the folder itself tells.
  std::string LoadFailure(const std::string& folder) const;

  Settings settings_;
  std::string command_ = "quorvel";
  std::string folder_;
  bool demo_ = false;
  std::unique_ptr<PluginHandle> plugin_;
  PreparedReference reference_;
  std::string schemaDocument_;
  SchemaInfo schema_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_PLUGIN_PLUGIN_SETUP_H_
