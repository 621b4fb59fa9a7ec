// Reads JSON-lines inputs into batches of whole lines for the workers: each line ends in a NUL in
// place of its line break, so the plug-in can take it where it lies. A batch never spans two inputs.
// A UTF-8 byte-order mark at the start of an input is passed over. Belongs to the reading thread.
#ifndef QUORVEL_HOST_INTAKE_JSON_LINES_SOURCE_H_
#define QUORVEL_HOST_INTAKE_JSON_LINES_SOURCE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/batch/input_cursor.h"
#include "host/batch/input_set.h"

namespace quorvel::host {

struct JsonLinesBatch {
  struct Line {
    size_t offset;  // into text; the line is NUL-terminated there
    size_t length;  // without the terminator; a NUL inside the line makes it shorter to the plug-in
    uint64_t number;
    bool tooLong = false;  // longer than the line limit: not read, its text empty; longLine says why
  };
  size_t input = 0;
  std::string text;
  std::vector<Line> lines;
  uint64_t bytes = 0;    // input bytes this batch consumed
  std::string longLine;  // why a line marked tooLong is a bad record

  std::string output;
  std::string trace;  // with group --trace: one trace per line, one line each
  uint64_t records = 0;
};

class JsonLinesSource {
 public:
  static constexpr size_t kDefaultBytes = 64 * 1024;
  static constexpr size_t kDefaultMaxLine = 16 << 20;

  // Batches hold about targetBytes of input (a longer line makes a longer batch); inputs are read
  // readBytes at a time. A line longer than maxLine is a bad record of its own: it is read past
  // without being kept, so memory stays near a small multiple of maxLine whatever the input.
  explicit JsonLinesSource(InputSet& inputs, size_t targetBytes = kDefaultBytes, size_t readBytes = kDefaultBytes,
                           size_t maxLine = kDefaultMaxLine);
  JsonLinesSource(const JsonLinesSource&) = delete;
  JsonLinesSource& operator=(const JsonLinesSource&) = delete;

  // Opens every input and looks at its first line, before anything is grouped: false when an
  // input cannot be opened or read, is a compressed file or a workbook, or its first line is a CSV
  // header row (one with a "SpellId" column: the input is CSV); problems gets one message each.
  // Any other first line that is no request is a bad record like any other. A pipe after the
  // first input is looked at only when its turn comes (InputSet::StartsInItsTurn); Fill then
  // passes over one that fails the look, reporting it in Problems(). command: how the messages'
  // examples start the command.
  bool CheckStarts(std::vector<std::string>& problems, const std::string& command = "quorvel group");

  // Fills batch with the next lines; false when every input is read. Blank lines are passed over
  // (their numbers still count). A line over the limit ends its batch.
  bool Fill(JsonLinesBatch& batch);

  // Inputs that could not be opened or read to the end, one message each.
  const std::vector<std::string>& Problems() const { return cursor_.Problems(); }

 private:
  bool OpenNext();
  // Takes the input's byte-order mark and any blank lines before its first character into its
  // start; the first character, or EOF for an input with none. Empty error, or why it failed.
  int LookAtStart(size_t input, std::string& error);
  // Looks at the input's start: empty, or why the input cannot be read as JSON lines.
  std::string CheckStart(size_t input);
  // True when the first non-blank line of start reads as a CSV header with a "SpellId" column.
  static bool IsCsvHeader(std::string_view start);
  void IndexLines(JsonLinesBatch& batch);
  // The current input's line that batch's text begins is longer than the limit: drops it, reads
  // past its end, and gives it its place in batch as a bad record.
  void SkipLongLine(JsonLinesBatch& batch);

  InputCursor cursor_;
  const size_t targetBytes_;
  const size_t readBytes_;
  const size_t maxLine_;
  std::vector<char> looked_;  // per input
  std::string command_ = "quorvel group";
  uint64_t startBytes_ = 0;  // consumed by the look at the input just opened, not yet counted
  uint64_t line_ = 0;        // lines of the current input already indexed
  std::string carry_;        // the start of a line whose end is not read yet
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_JSON_LINES_SOURCE_H_
