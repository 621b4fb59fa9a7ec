// Feeds arbitrary JSON-lines files through the command's JSON-lines path (the look at the start,
// batches of lines, the check of what may be sent, replies, the wrong-type scan, bad-record
// replies) against the real plug-in on the demo data, and the raw bytes through the scan and the
// check alone: whatever the text, every line gets an output record in UTF-8, and nothing crashes or
// reads beyond the text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_text.h"
#include "host/batch/input_set.h"
#include "host/formats/json_lines_worker.h"
#include "host/intake/json_lines_source.h"
#include "host/intake/request_text.h"
#include "host/intake/wrong_type_scanner.h"
#include "host/plugin/schema_info.h"
#include "quorvel/plugin.h"

namespace {

quorvel::host::WrongTypeScanner* gScanner = nullptr;
std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CS_Prepare(QUORVEL_BUILD_DIR "/refdata/demo/");
  std::vector<char> document(CS_GetSchema(nullptr, 0));
  CS_GetSchema(document.data(), document.size());
  quorvel::host::SchemaInfo schema;
  std::string error;
  if (!schema.Parse(std::string_view(document.data(), document.size()), error)) __builtin_trap();
  static quorvel::host::WrongTypeScanner scanner(schema);
  gScanner = &scanner;
  gPath =
      (std::filesystem::temp_directory_path() / ("quorvel-jsonl-fuzz-" + std::to_string(getpid()) + ".jsonl")).string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly as long as the input: a read beyond it is caught by ASan.
  std::vector<char> raw(data, data + size);
  std::vector<quorvel::host::WrongTypeScanner::WrongValue> wrong;
  const std::string_view text(raw.data(), raw.size());
  gScanner->Scan(text, wrong);
  // What may be sent holds no NUL, raw or escaped, and is UTF-8.
  if (quorvel::host::RequestText::Refusal(text).empty() &&
      (quorvel::host::RequestText::FindNul(text) != std::string_view::npos || !quorvel::Utf8Text::IsValid(text))) {
    __builtin_trap();
  }

  if (std::FILE* file = std::fopen(gPath.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  } else {
    return 0;
  }
  quorvel::host::InputSet inputs({gPath});
  quorvel::host::JsonLinesSource source(inputs, 256, 64);
  std::vector<std::string> problems;
  source.CheckStarts(problems);
  quorvel::host::JsonLinesWorker worker(&CS_Process, inputs, gScanner);
  quorvel::host::JsonLinesBatch batch;
  while (source.Fill(batch)) {
    worker.Process(batch);
    // One output line per request line, and no output that a strict JSON reader would refuse.
    size_t lines = 0;
    for (char c : batch.output) lines += c == '\n';
    if (lines != batch.lines.size() || !quorvel::Utf8Text::IsValid(batch.output)) __builtin_trap();
  }
  return 0;
}
