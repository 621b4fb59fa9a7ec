#include "host/cli/intake_flags.h"

#include "host/base/byte_size.h"

namespace quorvel::host {
namespace {

CLI::Validator Size(uint64_t low, uint64_t high, const std::string& what) {
  const std::string range = ByteSize::Text(low) + " to " + ByteSize::Text(high);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        const std::optional<uint64_t> bytes = ByteSize::Parse(text);
        if (!bytes) return "'" + text + "' is not a size: give " + what + " in bytes or with K, M or G (\"16M\")";
        if (*bytes < low || *bytes > high) return text + " is out of range: give " + what + ", " + range;
        return {};
      },
      range);
}

char DelimiterOf(const std::string& text) {
  if (text == "tab" || text == "\\t") return '\t';
  return text.size() == 1 ? text[0] : '\0';
}

}  // namespace

void IntakeFlags::Add(CLI::App& command, bool keptColumns) {
  command.add_option("--map", map_,
                     "CSV: a column map (TOML): which columns hold which fields, wide code columns, date forms; "
                     "quorvel map --suggest FILE.csv writes one to start from");
  command.add_flag("--sort", sort_,
                   "CSV: put the rows of each spell together (by SpellId, then the episode order Id) before "
                   "grouping, for extracts not sorted by spell; each output row stays in its input row's place");
  command
      .add_option("--sort-memory", sortMemory_,
                  "With --sort: the memory sorting may use before it spills sorted runs to temporary files beside "
                  "the output (default 512M)")
      ->check(Size(64 << 10, uint64_t{1} << 40, "the memory for sorting"));
  command
      .add_option("--delimiter", delimiter_,
                  "CSV: what separates the cells: , ; | or tab (default: found from the header row)")
      ->check(CLI::IsMember({",", ";", "|", "tab", "\\t", "\t"}));
  command
      .add_option("--max-line", maxLine_,
                  "The longest JSON line or CSV row read (default 16M); a longer one is a bad record, read past "
                  "without being held")
      ->check(Size(1 << 10, uint64_t{1} << 30, "the longest line"));
  if (keptColumns) {
    command.add_option("--input-columns", inputColumns_,
                       "CSV: the input columns the output starts with: all (the default), none, or COL,COL,...");
  }
}

void IntakeFlags::Apply(RunSkeleton::Settings& settings) const {
  IntakeOptions& intake = settings.intake;
  settings.map = map_;
  intake.sort = sort_;
  if (!sortMemory_.empty()) intake.sortMemory = *ByteSize::Parse(sortMemory_);
  if (!maxLine_.empty()) intake.maxLine = static_cast<size_t>(*ByteSize::Parse(maxLine_));
  intake.delimiter = DelimiterOf(delimiter_);
  if (inputColumns_.empty() || inputColumns_ == "all") {
    intake.kept = IntakeOptions::Kept::kAll;
  } else if (inputColumns_ == "none") {
    intake.kept = IntakeOptions::Kept::kNone;
  } else {
    intake.kept = IntakeOptions::Kept::kListed;
    for (size_t start = 0;;) {
      const size_t comma = inputColumns_.find(',', start);
      intake.keptColumns.push_back(inputColumns_.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

}  // namespace quorvel::host
