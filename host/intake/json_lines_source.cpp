#include "host/intake/json_lines_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/base/byte_size.h"
#include "host/intake/csv_reader.h"
#include "host/intake/foreign_format.h"

namespace quorvel::host {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlank = " \t\r\n";
constexpr size_t kMaxLook = 1 << 20;
constexpr size_t kMaxHeaderLook = 64 * 1024;
// A batch whose text grew this large for a long line gives the memory back before it is filled
// again, so a few long lines do not keep every batch of the pool that large.
constexpr size_t kShrinkAbove = 4 << 20;

bool IsBlank(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r') return false;
  }
  return true;
}

}  // namespace

JsonLinesSource::JsonLinesSource(InputSet& inputs, size_t targetBytes, size_t readBytes, size_t maxLine)
    : cursor_(inputs),
      targetBytes_(targetBytes ? targetBytes : 1),
      readBytes_(readBytes ? readBytes : 1),
      maxLine_(maxLine ? maxLine : 1),
      looked_(inputs.Count(), 0) {}

int JsonLinesSource::LookAtStart(size_t input, std::string& error) {
  InputSet& inputs = cursor_.Inputs();
  looked_[input] = 1;
  std::FILE* file = inputs.Open(input, error);
  if (!file) return EOF;
  std::string& start = inputs.Start(input);
  uint64_t& consumed = inputs.StartConsumed(input);
  // Byte by byte with stdio, which returns what a pipe holds rather than wait for a whole buffer.
  int c = 0;
  while (start.size() < kBom.size() && (c = std::getc(file)) != EOF) {
    start.push_back(static_cast<char>(c));
    if (!kBom.starts_with(start)) break;
  }
  if (start == kBom) {
    start.clear();
    consumed += kBom.size();
  }
  size_t first = start.find_first_not_of(kBlank);
  // Blank lines before the first request are few; a look that finds only blanks gives up.
  while (first == std::string::npos && start.size() < kMaxLook && (c = std::getc(file)) != EOF) {
    start.push_back(static_cast<char>(c));
    if (kBlank.find(static_cast<char>(c)) == std::string_view::npos) first = start.size() - 1;
  }
  // A line that is no request is a bad record of its own, unless it is a CSV header row: the rest
  // of such a first line is read too (a header is short).
  if (first != std::string::npos && start[first] != '{') {
    while (start.find('\n', first) == std::string::npos && start.size() - first < kMaxHeaderLook &&
           (c = std::getc(file)) != EOF) {
      start.push_back(static_cast<char>(c));
    }
  }
  // Enough of a compressed file or a workbook to say which it is.
  while (ForeignFormat::MayBe(start) && start.size() < ForeignFormat::kLook && (c = std::getc(file)) != EOF) {
    start.push_back(static_cast<char>(c));
  }
  consumed += start.size();
  if (std::ferror(file)) {
    error = "cannot read " + inputs.Name(input) + ": " + std::strerror(errno ? errno : EIO);
    return EOF;
  }
  return first == std::string::npos ? EOF : static_cast<unsigned char>(start[first]);
}

bool JsonLinesSource::CheckStarts(std::vector<std::string>& problems, const std::string& command) {
  command_ = command;
  const size_t before = problems.size();
  InputSet& inputs = cursor_.Inputs();
  for (size_t i = 0; i < inputs.Count(); ++i) {
    if (looked_[i] || inputs.StartsInItsTurn(i)) continue;
    std::string problem = CheckStart(i);
    if (!problem.empty()) problems.push_back(std::move(problem));
    if (inputs.Rest(i)) looked_[i] = 0;  // its byte-order mark is passed over again when it is read
  }
  return problems.size() == before;
}

std::string JsonLinesSource::CheckStart(size_t input) {
  InputSet& inputs = cursor_.Inputs();
  std::string error;
  const int first = LookAtStart(input, error);
  if (!error.empty()) return error;
  if (std::string refusal = ForeignFormat::Refusal(inputs.Start(input), inputs.Name(input), command_);
      !refusal.empty()) {
    return inputs.Name(input) + ": " + refusal;
  }
  if (first != EOF && first != '{' && IsCsvHeader(inputs.Start(input))) {
    return inputs.Name(input) +
           ": not JSON lines: the first line is a CSV header row, with a \"SpellId\" column (give --format csv)";
  }
  return {};
}

bool JsonLinesSource::IsCsvHeader(std::string_view start) {
  const size_t first = start.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return false;
  const size_t end = start.find('\n', first);
  CsvReader reader(nullptr, start.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first));
  CsvReader::Record header;
  if (!reader.Next(header)) return false;
  for (const std::string& cell : header.cells) {
    if (cell == "SpellId") return true;
  }
  return false;
}

bool JsonLinesSource::OpenNext() {
  while (cursor_.OpenNext()) {
    const size_t input = cursor_.Current();
    if (!looked_[input]) {
      std::string problem = CheckStart(input);
      if (!problem.empty()) {
        cursor_.Close();
        cursor_.AddMessage(std::move(problem));
        continue;
      }
    }
    line_ = 0;
    carry_.swap(cursor_.Inputs().Start(input));
    cursor_.Inputs().Start(input).clear();
    startBytes_ = cursor_.Inputs().StartConsumed(input);
    return true;
  }
  return false;
}

bool JsonLinesSource::Fill(JsonLinesBatch& batch) {
  if (batch.text.capacity() > kShrinkAbove) std::string().swap(batch.text);
  if (batch.output.capacity() > kShrinkAbove) std::string().swap(batch.output);
  batch.text.clear();
  batch.lines.clear();
  batch.output.clear();
  batch.records = 0;
  batch.bytes = 0;
  while (batch.lines.empty()) {
    if (!cursor_.File() && !OpenNext()) return false;
    batch.input = cursor_.Current();
    batch.bytes += startBytes_;
    startBytes_ = 0;
    batch.text.swap(carry_);
    carry_.clear();
    size_t scanned = 0;  // no line break before this offset
    for (;;) {
      if (batch.text.size() >= targetBytes_) {
        // Only the new bytes can hold a line break: a very long line is not scanned over and over.
        const void* found = memrchr(batch.text.data() + scanned, '\n', batch.text.size() - scanned);
        if (found) {
          size_t last = static_cast<size_t>(static_cast<const char*>(found) - batch.text.data());
          carry_.assign(batch.text, last + 1);
          batch.text.resize(last + 1);
          break;
        }
        scanned = batch.text.size();
        // No line break in the whole text: it is the start of one line.
        if (batch.text.size() > maxLine_) {
          SkipLongLine(batch);
          return true;
        }
      }
      size_t old = batch.text.size();
      batch.text.resize(old + readBytes_);
      size_t n = std::fread(batch.text.data() + old, 1, readBytes_, cursor_.File());
      batch.text.resize(old + n);
      batch.bytes += n;
      if (n == 0) {
        cursor_.Close(std::ferror(cursor_.File()) ? (errno ? errno : EIO) : 0);
        break;  // what is left is the last line, without a line break
      }
    }
    IndexLines(batch);
  }
  return true;
}

void JsonLinesSource::SkipLongLine(JsonLinesBatch& batch) {
  batch.text.clear();
  std::FILE* file = cursor_.File();
  for (bool ended = false; !ended;) {
    batch.text.resize(readBytes_);
    const size_t n = std::fread(batch.text.data(), 1, readBytes_, file);
    batch.bytes += n;
    if (n == 0) {
      cursor_.Close(std::ferror(file) ? (errno ? errno : EIO) : 0);
      break;
    }
    const void* found = std::memchr(batch.text.data(), '\n', n);
    if (found) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - batch.text.data());
      carry_.assign(batch.text, at + 1, n - at - 1);
      ended = true;
    }
  }
  batch.text.assign(1, '\0');
  batch.longLine = "the line is longer than " + ByteSize::Text(maxLine_) + ", the most --max-line allows";
  batch.lines.push_back({0, 0, ++line_, true});
  batch.records = batch.lines.size();
}

void JsonLinesSource::IndexLines(JsonLinesBatch& batch) {
  // A last line without its line break gets a terminator of its own.
  if (!batch.text.empty() && batch.text.back() != '\n') batch.text.push_back('\n');
  char* base = batch.text.data();
  char* end = base + batch.text.size();
  for (char* begin = base; begin < end;) {
    char* newline = static_cast<char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
    ++line_;
    *newline = '\0';
    char* stop = newline;
    if (stop > begin && stop[-1] == '\r') *--stop = '\0';
    if (!IsBlank(begin, stop)) {
      const size_t length = static_cast<size_t>(stop - begin);
      batch.lines.push_back({static_cast<size_t>(begin - base), length, line_, length > maxLine_});
    }
    begin = newline + 1;
  }
  batch.records = batch.lines.size();
  if (batch.longLine.empty()) {
    batch.longLine = "the line is longer than " + ByteSize::Text(maxLine_) + ", the most --max-line allows";
  }
}

}  // namespace quorvel::host
