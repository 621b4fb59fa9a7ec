// Fuzzes the framing of the service's application/x-ndjson bodies: any bytes, taken whole or in
// pieces of the sizes the input's first bytes choose, must give the same lines (numbers, texts, the
// lines too long), each NUL-terminated, without a line end inside, within the limit, and never
// holding more than the limit and the piece being taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/service/request_lines.h"

namespace {

using quorvel::host::RequestLines;

struct Taken {
  std::string text;
  uint64_t number;
  bool tooLong;
  bool operator==(const Taken&) const = default;
};

void Drain(RequestLines& lines, size_t maxLine, std::vector<Taken>& taken) {
  RequestLines::Line line;
  uint64_t previous = taken.empty() ? 0 : taken.back().number;
  while (lines.Next(line)) {
    if (line.number <= previous || line.text.size() > maxLine || line.text.find('\n') != std::string_view::npos ||
        (line.tooLong ? !line.text.empty() : line.text.data()[line.text.size()] != '\0')) {
      std::abort();
    }
    previous = line.number;
    taken.push_back({std::string(line.text), line.number, line.tooLong});
  }
}

std::vector<Taken> Split(std::string_view body, size_t maxLine, const std::vector<size_t>& pieces) {
  RequestLines lines(maxLine);
  std::vector<Taken> taken;
  size_t at = 0;
  for (size_t i = 0; at < body.size(); ++i) {
    size_t size = pieces.empty() ? body.size() : pieces[i % pieces.size()];
    std::string_view piece = body.substr(at, size);
    at += piece.size();
    lines.Append(piece);
    if (lines.Held() > maxLine + 1 + piece.size() + 3) std::abort();
    Drain(lines, maxLine, taken);
  }
  lines.End();
  Drain(lines, maxLine, taken);
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t maxLine = 1 + data[0] % 64;
  std::vector<size_t> pieces;
  for (size_t i = 0; i < (data[1] & 7u); ++i) pieces.push_back(1 + (i < size - 2 ? data[2 + i] % 17 : 1));
  std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (Split(body, maxLine, pieces) != Split(body, maxLine, {})) std::abort();
  return 0;
}
