// Puts the output rows of sorted CSV batches back in the order of their input rows: the batches
// come in the sorted order of spells, each output row is held under its input row's place (input,
// line), in bounded memory (beyond a budget, in sorted runs spilled to temporary files), and once
// every batch is in, the rows are written out in input order. Belongs to the thread that writes.
#ifndef QUORVEL_HOST_RUN_OUTPUT_ROW_ORDER_H_
#define QUORVEL_HOST_RUN_OUTPUT_ROW_ORDER_H_

#include <cstdint>
#include <string>

#include "host/base/atomic_file.h"
#include "host/base/spill_sorter.h"
#include "host/intake/csv_spell_source.h"

namespace quorvel::host {

class OutputRowOrder {
 public:
  // budget: what the held rows may take in memory; folder: where runs beyond it go.
  OutputRowOrder(uint64_t budget, std::string folder) : rows_(budget, std::move(folder)) {}

  // Takes the rows of a batch its worker wrote one per input row (rowEnds). Throws
  // std::runtime_error when a run cannot be written.
  void Add(const CsvBatch& batch);
  // Writes every row taken, in input order, to out; false when writing failed.
  bool WriteTo(AtomicFile& out);

 private:
  SpillSorter rows_;
  std::string key_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RUN_OUTPUT_ROW_ORDER_H_
