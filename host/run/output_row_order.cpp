#include "host/run/output_row_order.h"

#include <string_view>

namespace quorvel::host {
namespace {

void PutNumber(std::string& out, uint64_t value) {
  const uint64_t bytes = __builtin_bswap64(value);
  out.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

}  // namespace

void OutputRowOrder::Add(const CsvBatch& batch) {
  const std::string_view output(batch.output);
  size_t start = 0;
  for (size_t i = 0; i < batch.rowEnds.size() && i < batch.rows.size(); ++i) {
    key_.clear();
    // The input and the line in the first eight bytes, which the sorter compares first; then the
    // line whole, should it ever need more than 44 bits.
    PutNumber(key_, static_cast<uint64_t>(batch.input) << 44 | (batch.rows[i].line & ((uint64_t{1} << 44) - 1)));
    PutNumber(key_, batch.rows[i].line);
    rows_.Add(key_, output.substr(start, batch.rowEnds[i] - start));
    start = batch.rowEnds[i];
  }
}

bool OutputRowOrder::WriteTo(AtomicFile& out) {
  rows_.Finish();
  std::string_view key, row;
  while (rows_.Next(key, row)) {
    if (!out.Write(row)) return false;
  }
  return true;
}

}  // namespace quorvel::host
