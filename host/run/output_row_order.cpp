#include "host/run/output_row_order.h"

#include <string_view>

namespace quorvel::host {
namespace {

void PutNumber(std::string& out, uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

void OutputRowOrder::Add(const CsvBatch& batch) {
  const std::string_view output(batch.output);
  size_t start = 0;
  for (size_t i = 0; i < batch.rowEnds.size() && i < batch.rows.size(); ++i) {
    key_.clear();
    PutNumber(key_, batch.input);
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
