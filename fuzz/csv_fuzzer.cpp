// Feeds arbitrary CSV files through the command's CSV path (header checks, reader, spells and
// their limits, requests, replies, output rows) against the real plug-in on the demo data: a bad
// file is reported row by row, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/batch/input_set.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_worker.h"
#include "host/intake/csv_spell_source.h"
#include "host/plugin/schema_info.h"
#include "quorvel/plugin.h"

namespace {

quorvel::host::SchemaInfo* gSchema = nullptr;
std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CS_Prepare(QUORVEL_BUILD_DIR "/refdata/demo/");
  std::vector<char> document(CS_GetSchema(nullptr, 0));
  CS_GetSchema(document.data(), document.size());
  static quorvel::host::SchemaInfo schema;
  std::string error;
  if (!schema.Parse(std::string_view(document.data(), document.size()), error)) __builtin_trap();
  gSchema = &schema;
  gPath = (std::filesystem::temp_directory_path() / ("quorvel-csv-fuzz-" + std::to_string(getpid()) + ".csv")).string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::FILE* file = std::fopen(gPath.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  } else {
    return 0;
  }
  // Half of the inputs are sorted, with a budget small enough to spill, and read with a short
  // line limit, so that resynchronisation after broken quotes is reached too.
  const bool sorted = size % 2 == 1;
  quorvel::host::IntakeOptions options;
  options.sort = sorted;
  options.sortMemory = 64 << 10;
  options.spillFolder = std::filesystem::temp_directory_path().string();
  options.maxLine = sorted ? 4096 : options.maxLine;
  quorvel::host::InputSet inputs({gPath});
  quorvel::host::CsvSpellSource source(inputs, options, 64);
  std::vector<std::string> problems;
  if (source.ReadHeaders(problems)) source.UnsentColumns(*gSchema);
  source.Bind(*gSchema);
  quorvel::host::CsvOutputColumns columns(*gSchema);
  columns.Keep(source.KeptColumns());
  quorvel::host::CsvSpellWorker worker(&CS_Process, inputs, columns);
  quorvel::host::CsvBatch batch;
  while (source.Fill(batch)) {
    worker.Process(batch);
    // One output row per input row.
    if (batch.rowEnds.size() != batch.rows.size()) __builtin_trap();
  }
  return 0;
}
