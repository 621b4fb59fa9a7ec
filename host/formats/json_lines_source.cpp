#include "host/formats/json_lines_source.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quorvel::host {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r') return false;
  }
  return true;
}

}  // namespace

JsonLinesSource::JsonLinesSource(const InputSet& inputs, size_t targetBytes, size_t readBytes)
    : cursor_(inputs), targetBytes_(targetBytes ? targetBytes : 1), readBytes_(readBytes ? readBytes : 1) {}

bool JsonLinesSource::OpenNext() {
  if (!cursor_.OpenNext()) return false;
  atFileStart_ = true;
  line_ = 0;
  carry_.clear();
  return true;
}

bool JsonLinesSource::Fill(JsonLinesBatch& batch) {
  batch.text.clear();
  batch.lines.clear();
  batch.output.clear();
  batch.records = 0;
  batch.bytes = 0;
  while (batch.lines.empty()) {
    if (!cursor_.File() && !OpenNext()) return false;
    batch.input = cursor_.Current();
    batch.text.swap(carry_);
    carry_.clear();
    size_t scanned = 0;  // no line break before this offset
    for (;;) {
      size_t old = batch.text.size();
      batch.text.resize(old + readBytes_);
      size_t n = std::fread(batch.text.data() + old, 1, readBytes_, cursor_.File());
      batch.text.resize(old + n);
      batch.bytes += n;
      if (n == 0) {
        cursor_.Close(std::ferror(cursor_.File()) ? (errno ? errno : EIO) : 0);
        break;  // what is left is the last line, without a line break
      }
      if (atFileStart_) {
        // A UTF-8 byte-order mark is not part of the first request. A read may bring only the
        // start of one: it is judged once three bytes are in.
        if (batch.text.size() < kBom.size() && kBom.starts_with(batch.text)) continue;
        atFileStart_ = false;
        if (batch.text.starts_with(kBom)) batch.text.erase(0, kBom.size());
      }
      if (batch.text.size() < targetBytes_) continue;
      // Only the new bytes can hold a line break: a very long line is not scanned over and over.
      const void* found = memrchr(batch.text.data() + scanned, '\n', batch.text.size() - scanned);
      if (found) {
        size_t last = static_cast<size_t>(static_cast<const char*>(found) - batch.text.data());
        carry_.assign(batch.text, last + 1);
        batch.text.resize(last + 1);
        break;
      }
      scanned = batch.text.size();
    }
    IndexLines(batch);
  }
  return true;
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
      batch.lines.push_back({static_cast<size_t>(begin - base), static_cast<size_t>(stop - begin), line_});
    }
    begin = newline + 1;
  }
  batch.records = batch.lines.size();
}

}  // namespace quorvel::host
