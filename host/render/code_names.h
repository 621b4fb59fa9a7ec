// The names a command gives codes and HRGs: the descriptions the reference data holds (asked of
// the plug-in with CS_Describe), then the demo labels beside the demo data when that is what is
// prepared, then the label files given with --labels, in order; a later name for a code replaces an
// earlier one. Filled once on the command's main thread after preparation, then only read.
#ifndef QUORVEL_HOST_RENDER_CODE_NAMES_H_
#define QUORVEL_HOST_RENDER_CODE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/intake/code_labels.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {

class CodeNames {
 public:
  // The demo labels, a file beside the demo reference files.
  static constexpr const char* kDemoLabels = "labels.csv";

  // Adds --labels FILE (repeatable) to command.
  void AddOptions(CLI::App& command);
  // The files given, in order (a command that sets up without AddOptions sets them here).
  std::vector<std::string>& Files() { return files_; }

  // Fills the names after setup has prepared. Empty on success; otherwise what is wrong with a
  // label file, with its file and line (nothing of that file is kept).
  std::string Load(const PluginSetup& setup);

  const CodeLabels& Labels() const { return labels_; }

  // Adds the code descriptions of a CS_Describe answer for the empty item to labels; an answer
  // that holds none adds nothing.
  static void AddDescriptions(std::string_view answer, CodeLabels& labels);

 private:
  std::vector<std::string> files_;
  CodeLabels labels_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RENDER_CODE_NAMES_H_
