// Reads CSV inputs (a header row, then one row per episode) into batches of whole spells: rows
// next to each other with the same "SpellId" and grouping method make one spell. A row that cannot
// be sent (wrong number of cells, a quoted cell never closed, no SpellId or method) is a spell of
// its own, marked bad, and ends the spell before it. A batch never spans two inputs. Belongs to the
// reading thread.
#ifndef QUORVEL_HOST_FORMATS_CSV_SPELL_SOURCE_H_
#define QUORVEL_HOST_FORMATS_CSV_SPELL_SOURCE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/batch/input_cursor.h"
#include "host/batch/input_set.h"
#include "host/formats/csv_reader.h"

namespace quorvel::host {

// The columns of one CSV input, from its header row.
struct CsvLayout {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<std::string> columns;
  size_t spellId = kNone;
  size_t group = kNone;    // kNone when --group names the method for the whole input
  size_t id = kNone;       // the episode "Id", echoed in the output
  std::vector<char> sent;  // per column: an episode field of the request
};

struct CsvBatch {
  struct Row {
    uint64_t line;
    size_t firstCell;  // into cells
    size_t cellCount;
  };
  struct Spell {
    size_t firstRow;
    size_t rowCount;
    std::string group;
    std::string problem;  // why the row cannot be sent; empty for a good spell
  };
  const CsvLayout* layout = nullptr;
  size_t input = 0;
  std::string text;                              // every cell's text, one after the other
  std::vector<std::pair<size_t, size_t>> cells;  // offset and length into text
  std::vector<Row> rows;
  std::vector<Spell> spells;
  uint64_t bytes = 0;

  std::string output;
  std::string trace;  // with group --trace: one trace per spell, one line each
  uint64_t records = 0;

  std::string_view Cell(const Row& row, size_t column) const {
    if (column >= row.cellCount) return {};
    auto [offset, length] = cells[row.firstCell + column];
    return std::string_view(text).substr(offset, length);
  }
};

class CsvSpellSource {
 public:
  // group: the method for every row, or empty to read it from each row's "Group" cell.
  CsvSpellSource(const InputSet& inputs, std::string group, size_t targetRows = 512);
  CsvSpellSource(const CsvSpellSource&) = delete;
  CsvSpellSource& operator=(const CsvSpellSource&) = delete;

  bool Fill(CsvBatch& batch);

  // Inputs that could not be opened, read to the end, or lack the columns a spell needs.
  const std::vector<std::string>& Problems() const { return cursor_.Problems(); }

 private:
  bool OpenNext();
  bool ReadHeader();
  // Why a row cannot be sent, or empty.
  std::string Check(const CsvReader::Record& record) const;
  void AddRow(CsvBatch& batch, const CsvReader::Record& record);

  InputCursor cursor_;
  const std::string group_;
  const size_t targetRows_;
  std::unique_ptr<CsvReader> reader_;
  // Layouts live as long as the source: batches of earlier inputs may still point at theirs.
  std::vector<std::unique_ptr<CsvLayout>> layouts_;
  CsvReader::Record record_;
  bool pending_ = false;  // record_ holds a row read but not yet placed
  uint64_t lastBytes_ = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_CSV_SPELL_SOURCE_H_
