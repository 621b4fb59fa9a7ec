// quorvel schema: the plug-in's schema document (modes, limits, input and output fields), after
// preparing the reference data as quorvel group does.
#include <cstdio>
#include <memory>
#include <string>

#include "base/json.h"
#include "host/cli/commands.h"
#include "host/plugin/plugin_setup.h"

#include <rapidjson/prettywriter.h>

namespace quorvel::host {
namespace {

struct SchemaOptions {
  bool raw = false;
  PluginSetup setup;
};

int RunSchema(SchemaOptions& options) {
  // Notices go to standard error, so standard output holds the document alone.
  if (int status = options.setup.Prepare(false); status != kExitOk) return status;
  const std::string& document = options.setup.SchemaDocument();
  std::string text;
  if (options.raw) {
    text = document;
  } else {
    // Streaming from reader to writer keeps every member in the plug-in's order.
    json::StringBuffer buffer;
    json::PrettyWriter<json::StringBuffer> pretty(buffer);
    pretty.SetIndent(' ', 2);
    json::Reader reader;
    rapidjson::StringStream in(document.c_str());
    if (!reader.Parse(in, pretty)) {
      std::fprintf(stderr, "quorvel schema: the plug-in's schema document is not JSON\n");
      return kExitReferenceData;
    }
    text.assign(buffer.GetString(), buffer.GetSize());
  }
  text.push_back('\n');
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("quorvel schema: cannot write standard output");
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace

void RegisterSchemaCommand(CLI::App& app) {
  auto options = std::make_shared<SchemaOptions>();
  CLI::App* command =
      app.add_subcommand("schema", "Print the schema document: grouping methods, limits, input and output fields");
  command->add_flag("--raw", options->raw, "Print the document exactly as the plug-in wrote it, on one line");
  options->setup.AddOptions(*command);
  command->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData}));
  command->callback([options] { SetExitStatus(RunSchema(*options)); });
}

}  // namespace quorvel::host
