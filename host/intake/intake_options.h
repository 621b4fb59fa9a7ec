// How a run reads its inputs, as its command line says: the method of every CSV row, the column
// map, the delimiter, sorting by spell, the longest line, and the input columns the output keeps.
// Plain data, copied into the sources that read by it.
#ifndef QUORVEL_HOST_INTAKE_INTAKE_OPTIONS_H_
#define QUORVEL_HOST_INTAKE_INTAKE_OPTIONS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/intake/column_map.h"

namespace quorvel::host {

struct IntakeOptions {
  static constexpr uint64_t kDefaultSortMemory = uint64_t{512} << 20;
  static constexpr size_t kDefaultMaxLine = size_t{16} << 20;

  // Which input columns the CSV output keeps, first, before its own.
  enum class Kept { kAll, kNone, kListed };

  std::string command = "quorvel";           // how messages and examples name the command
  std::string group;                         // CSV: the method of every row; empty: each row's, or the map's
  std::shared_ptr<const ColumnMap> map;      // CSV: the column map, or null
  char delimiter = '\0';                     // CSV: the cells' delimiter; '\0': found from the header row
  bool sort = false;                         // CSV: put each spell's rows together first
  uint64_t sortMemory = kDefaultSortMemory;  // what sorting may hold in memory before it spills
  std::string spillFolder;                   // where sorted runs are spilled
  size_t maxLine = kDefaultMaxLine;          // a longer JSON line or CSV row is a bad record
  Kept kept = Kept::kAll;
  std::vector<std::string> keptColumns;  // with kListed
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_INTAKE_OPTIONS_H_
