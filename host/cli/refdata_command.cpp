#include <iostream>
#include <memory>
#include <string>

#include "host/cli/commands.h"
#include "host/plugin/plugin_setup.h"
#include "host/refdata/refdata_tool.h"

namespace quorvel::host {
namespace {

struct RefdataOptions {
  std::string key;
  std::string source;
  std::string target;
  bool normalise = false;
  std::string release;
  std::string expectDigest;
};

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
  check
      ->add_option("--expect-digest", options->expectDigest,
                   "The folder's digest (sha256:HEX, as check prints it): the folder is refused unless its files "
                   "are those (pins a folder that has no MANIFEST.json)")
      ->check(PluginSetup::DigestOption());
  check->fallthrough();  // --key may follow the subcommand
  check->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData}));
  check->callback([options, tool] { SetExitStatus(tool().Check(options->source, options->expectDigest)); });
}

}  // namespace quorvel::host
