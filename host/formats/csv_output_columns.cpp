#include "host/formats/csv_output_columns.h"

#include <algorithm>

#include "host/formats/csv_writer.h"

namespace quorvel::host {
namespace {

void AddOnce(std::vector<OutputField>& to, const std::vector<OutputField>& from) {
  for (const OutputField& field : from) {
    bool seen = false;
    for (const OutputField& have : to) seen = seen || have.name == field.name;
    if (!seen) to.push_back(field);
  }
}

}  // namespace

CsvOutputColumns::CsvOutputColumns(const SchemaInfo& schema) {
  for (const ModeFields& mode : schema.Modes()) {
    AddOnce(spellFields_, mode.spellOutputs);
    AddOnce(episodeFields_, mode.episodeOutputs);
  }
}

void CsvOutputColumns::Keep(std::vector<std::string> names) {
  std::vector<std::string> own = {"SpellId", "Id", "Group", "SpellSuccess", "Success", "Errors"};
  for (const OutputField& field : spellFields_) own.push_back("Spell." + field.name);
  for (const OutputField& field : episodeFields_) own.push_back(field.name);
  kept_ = std::move(names);
  for (std::string& name : kept_) {
    if (std::find(own.begin(), own.end(), name) != own.end()) name = "Input." + name;
  }
}

std::string CsvOutputColumns::Header() const {
  std::string header;
  CsvWriter csv(header);
  for (const std::string& name : kept_) csv.Cell(name);
  for (const char* name : {"SpellId", "Id", "Group", "SpellSuccess"}) csv.Cell(name);
  for (const OutputField& field : spellFields_) csv.Cell("Spell." + field.name);
  csv.Cell("Success");
  for (const OutputField& field : episodeFields_) csv.Cell(field.name);
  csv.Cell("Errors");
  csv.EndRow();
  return header;
}

}  // namespace quorvel::host
