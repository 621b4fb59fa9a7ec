#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "host/cli/commands.h"
#include "host/cli/terminal_colour.h"
#include "host/plugin/plugin_setup.h"
#include "host/refdata/refdata_tool.h"
#include "host/render/code_names.h"
#include "host/render/reference_answer.h"

namespace quorvel::host {
namespace {

struct RefdataOptions {
  std::string key;
  std::string source;
  std::string target;
  std::string report;
  bool normalise = false;
  // refdata show
  PluginSetup::Settings setup;
  std::vector<std::string> items;
  bool json = false;
  bool quiet = false;
  CodeNames names;
  std::string release;
  std::string expectDigest;
};

// quorvel refdata show: what the prepared tables say about each item, asked of the plug-in
// (CS_Describe), so the answer is the data grouping uses, and nothing is written.
int RunShow(RefdataOptions& options) {
  options.setup.key = options.key;
  PluginSetup setup(options.setup);
  setup.SetCommandName("quorvel refdata show");
  if (const int status = setup.Prepare(options.quiet); status != kExitOk) return status;
  if (!setup.Plugin().CanDescribe()) {
    std::fprintf(stderr,
                 "quorvel refdata show: the plug-in %s has no CS_Describe, so it cannot say what its tables hold (a "
                 "newer libquorvel.so can)\n",
                 setup.Plugin().Path().c_str());
    return kExitReferenceData;
  }
  if (const std::string error = options.names.Load(setup); !error.empty()) {
    std::fprintf(stderr, "quorvel refdata show: %s\n", error.c_str());
    return kExitInput;
  }
  const bool colour = !options.json && TerminalColour::ForStandardOutput();
  const ReferenceAnswer renderer(&options.names.Labels());
  std::string out;
  for (const std::string& item : options.items) {
    const std::string answer = setup.Plugin().Describe(item);
    if (options.json) {
      out.append(answer).push_back('\n');
    } else {
      json::Document document;
      document.Parse(answer.c_str(), answer.size());
      if (document.HasParseError() || !document.IsObject()) {
        out.append(item).append(": the plug-in's answer could not be read\n\n");
      } else {
        ReadableText lines;
        renderer.Render(document, lines);
        lines.AppendText(out, colour);
        out.push_back('\n');
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "quorvel refdata show: the answers could not be written to standard output\n");
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace

void RegisterRefdataCommand(CLI::App& app) {
  auto options = std::make_shared<RefdataOptions>();
  CLI::App* refdata = app.add_subcommand("refdata", "Build, inspect and check reference-data folders");
  refdata->require_subcommand(1);
  refdata->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  // The key is read from the option or the environment and never shown, not even as a default.
  refdata
      ->add_option("--key", options->key,
                   "Reference-data key (default: QUORVEL_REFDATA_KEY, else the built-in key); the environment "
                   "variable keeps it out of the process list")
      ->envname("QUORVEL_REFDATA_KEY");
  auto tool = [options] { return RefdataTool(RefdataTool::ChooseKey(options->key), std::cout, std::cerr); };

  CLI::App* encrypt = refdata->add_subcommand("encrypt", "Encipher a folder of the six plaintext reference files");
  encrypt->add_option("SRC", options->source, "Folder of the plaintext files (named without .enc)")->required();
  encrypt->add_option("OUT", options->target, "Folder to write the *.csv.enc files to")->required();
  encrypt->add_flag("--normalise", options->normalise,
                    "Strip a UTF-8 byte-order mark and turn CRLF line ends into LF (else they are refused)");
  encrypt->add_option("--release", options->release,
                      "The release's name, written into the folder's MANIFEST.json (which is written in any case: "
                      "each file's size and SHA-256 and the folder digest)");
  encrypt->fallthrough();  // --key may follow the subcommand
  encrypt->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  encrypt->callback([options, tool] {
    SetExitStatus(tool().Encrypt(options->source, options->target, options->normalise, options->release));
  });

  CLI::App* decrypt = refdata->add_subcommand("decrypt", "Decipher a reference folder into plaintext, for inspection");
  decrypt->add_option("ENC", options->source, "Folder of the *.csv.enc files")->required();
  decrypt->add_option("OUT", options->target, "Folder to write the plaintext files to")->required();
  decrypt->fallthrough();  // --key may follow the subcommand
  decrypt->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  decrypt->callback([options, tool] { SetExitStatus(tool().Decrypt(options->source, options->target)); });

  CLI::App* check = refdata->add_subcommand(
      "check", "Check a reference folder's integrity, load it, and print every table's rows and end and the digest");
  check->add_option("DIR", options->source, "Folder of the *.csv.enc files")->required();
  check->add_option("--report", options->report,
                    "Also write FILE: a page (HTML, self-contained) of the check, each file with its rows, digest "
                    "and where its table ends, and every failure with its file and line; written passed or failed");
  check
      ->add_option("--expect-digest", options->expectDigest,
                   "The folder's digest (sha256:HEX, as check prints it): the folder is refused unless its files "
                   "are those (pins a folder that has no MANIFEST.json)")
      ->check(PluginSetup::DigestOption());
  check->fallthrough();  // --key may follow the subcommand
  check->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData}));
  check->callback(
      [options, tool] { SetExitStatus(tool().Check(options->source, options->expectDigest, options->report)); });

  CLI::App* show = refdata->add_subcommand(
      "show",
      "Say what the prepared reference data holds about each item: an HRG (the trigger rows that give it), a code "
      "(its lists, validation lists, trigger entries and combination rows), a list or a rule ID (its definition and "
      "where it is used), with the file and line of every row");
  show->add_option("ITEM", options->items, "HRGs, codes, list names or rule IDs (codes in any case)")->required();
  show->add_option("--refdata", options->setup.refdata,
                   "Folder of the enciphered reference files (default: the demo data that comes with quorvel)");
  show->add_option("--plugin", options->setup.pluginPath,
                   "The plug-in library to load (default: libquorvel.so beside quorvel)");
  show->add_flag("--skip-refdata-check", options->setup.skipCheck,
                 "Prepare the reference folder even when it fails its integrity check");
  show->add_flag("--json", options->json, "Print the plug-in's answers as they are, one per line");
  show->add_flag("--quiet", options->quiet, "No notices on standard error");
  options->names.AddOptions(*show);
  show->fallthrough();  // --key may follow the subcommand
  show->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  show->callback([options] { SetExitStatus(RunShow(*options)); });
}

}  // namespace quorvel::host
