// The options that every subcommand driving the plug-in shares (--plugin, --refdata, --key) and
// the preparation they lead to: load the plug-in, find the reference folder (the demo data when
// none is given), prepare it, and say why not when that fails. The key is handed to the plug-in
// and never printed. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_PLUGIN_PLUGIN_SETUP_H_
#define QUORVEL_HOST_PLUGIN_PLUGIN_SETUP_H_

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "host/plugin/plugin_handle.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class PluginSetup {
 public:
  // Adds the options to the subcommand, whose name then begins every message ("quorvel group: ").
  void AddOptions(CLI::App& command);

  // Loads and prepares. kExitOk, or the exit status after saying why on standard error. quiet
  // silences notices, never errors.
  int Prepare(bool quiet);

  // After a successful Prepare.
  PluginHandle& Plugin() { return *plugin_; }
  const std::string& SchemaDocument() const { return schemaDocument_; }
  const SchemaInfo& Schema() const { return schema_; }
  // The folder the reference data was prepared from.
  const std::string& ReferenceFolder() const { return folder_; }

 private:
  std::string FindPlugin(std::string& error) const;
  std::string FindReferenceData(bool quiet, std::string& error) const;
  // Why nothing could be loaded from folder, as precisely as the folder itself tells.
  std::string LoadFailure(const std::string& folder) const;

  std::string command_ = "quorvel";
  std::string pluginPath_;
  std::string refdata_;
  std::string key_;
  std::string folder_;
  std::unique_ptr<PluginHandle> plugin_;
  std::string schemaDocument_;
  SchemaInfo schema_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_PLUGIN_PLUGIN_SETUP_H_
