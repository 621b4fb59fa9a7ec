// quorvel map --suggest FILE.csv: a starting column map for an extract, from its header row and
// first rows, printed for the user to check, edit and keep (quorvel group --map then reads it).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/batch/input_set.h"
#include "host/cli/commands.h"
#include "host/intake/csv_reader.h"
#include "host/intake/foreign_format.h"
#include "host/intake/map_suggestion.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {
namespace {

// The rows whose values the date forms are read off.
constexpr size_t kLookRows = 200;
constexpr size_t kMaxHeaderBytes = 1 << 20;

struct MapOptions {
  std::string suggest;
  std::string group;
  std::string delimiter;
  PluginSetup setup;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "quorvel map: %s\n", message.c_str());
  return kExitInput;
}

int RunMap(MapOptions& options) {
  InputSet inputs({options.suggest});
  std::string error;
  std::FILE* file = inputs.Open(0, error);
  if (!file) return Fail(error);
  const std::string name = inputs.Name(0);
  const char given = options.delimiter == "tab" ? '\t' : options.delimiter.empty() ? '\0' : options.delimiter[0];
  CsvReader look = CsvReader::LineByLine(file, kMaxHeaderBytes, given ? given : ',');
  CsvReader::Record header;
  const bool have = look.Next(header);
  std::string start = look.Taken();
  for (int c = 0; ForeignFormat::MayBe(start) && start.size() < ForeignFormat::kLook && (c = std::getc(file)) != EOF;) {
    start.push_back(static_cast<char>(c));
  }
  if (look.ReadError()) return Fail("cannot read " + name + ": " + std::strerror(look.ReadError()));
  if (std::string refusal = ForeignFormat::Refusal(start, name, "quorvel map --suggest"); !refusal.empty()) {
    return Fail(name + ": " + refusal);
  }
  if (!have || !header.error.empty() || look.ReachedLimit()) return Fail(name + ": no CSV header row to suggest from");
  const char delimiter = given ? given : CsvReader::DetectDelimiter(start);
  CsvReader rest(file, start, delimiter);
  std::vector<std::vector<std::string>> rows;
  CsvReader::Record record;
  rest.Next(record);  // the header again, with the delimiter found
  const std::vector<std::string> columns = record.cells;
  rest.ExpectCells(columns.size());
  while (rows.size() < kLookRows && rest.Next(record)) {
    if (record.error.empty()) rows.push_back(record.cells);
  }
  if (const int status = options.setup.Prepare(false); status != kExitOk) return status;
  std::string text;
  if (delimiter != ',') {
    text += "# The cells are separated by " + CsvReader::Name(delimiter) + (given ? "" : " (found in the header row)") +
            ".\n";
  }
  text += MapSuggestion::Write(columns, rows, options.setup.Schema(), options.group, name);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "quorvel map: cannot write standard output: %s\n", std::strerror(errno));
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace

void RegisterMapCommand(CLI::App& app) {
  auto options = std::make_shared<MapOptions>();
  CLI::App* command = app.add_subcommand(
      "map", "Suggest a column map for an extract: which of its columns hold which fields, to check and keep");
  command
      ->add_option("--suggest", options->suggest,
                   "The extract (CSV, its header row and first rows); \"-\" for standard input. The map goes to "
                   "standard output")
      ->required();
  command->add_option("--group", options->group, "The grouping method of every row, when no column names it");
  command->add_option("--delimiter", options->delimiter, "What separates the cells (default: found from the header)")
      ->check(CLI::IsMember({",", ";", "|", "tab"}));
  options->setup.AddOptions(*command);
  command->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  command->callback([options] { SetExitStatus(RunMap(*options)); });
}

}  // namespace quorvel::host
