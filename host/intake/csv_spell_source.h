// Reads CSV inputs (a header row, then one row per episode) into batches of whole spells: rows
// next to each other with the same "SpellId" and grouping method make one spell, of at most the
// episodes its method allows. A row that cannot be sent (wrong number of cells, a quoted cell
// never closed, longer than the line limit, no SpellId or method, a NUL in a cell that is sent, a
// date not of its form) is a spell of its own, marked bad, and ends the spell before it; so is
// each row of a spell beyond its method's limit. A batch never spans two inputs.
//
// A spell's rows must lie together: a SpellId that comes back after other spells stops the run
// (Stopped()), unless the source sorts, in which case each input's rows are first put in order of
// spell and episode order ("Id") in bounded memory, bad rows first, and the batches come in that
// order (each row keeps its line). Belongs to the reading thread.
#ifndef QUORVEL_HOST_INTAKE_CSV_SPELL_SOURCE_H_
#define QUORVEL_HOST_INTAKE_CSV_SPELL_SOURCE_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/spill_sorter.h"
#include "host/batch/input_cursor.h"
#include "host/batch/input_set.h"
#include "host/intake/csv_layout.h"
#include "host/intake/csv_reader.h"
#include "host/intake/intake_options.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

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
  std::vector<size_t> rowEnds;  // where each row's output ends in output, when a worker writes a row per row
  std::string trace;            // with group --trace: one trace per spell, one line each
  uint64_t records = 0;

  std::string_view Cell(const Row& row, size_t column) const {
    if (column >= row.cellCount) return {};
    auto [offset, length] = cells[row.firstCell + column];
    return std::string_view(text).substr(offset, length);
  }
};

class CsvSpellSource {
 public:
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  // A header row is at most this long; a first line without a break for longer is no CSV header.
  static constexpr size_t kMaxHeaderBytes = 1 << 20;

  CsvSpellSource(InputSet& inputs, IntakeOptions options, size_t targetRows = 512);
  CsvSpellSource(const CsvSpellSource&) = delete;
  CsvSpellSource& operator=(const CsvSpellSource&) = delete;

  // Opens every input and reads its header row, before anything is grouped. False when an input
  // cannot be opened or read, or its header cannot be grouped (no "SpellId" column, no "Group"
  // column without a method for every row, a column named twice, a column the map names missing,
  // JSON where CSV is expected, a compressed file or a workbook, a column to keep missing);
  // problems gets one "NAME: what" each. An empty input is fine: it has nothing to group. A pipe
  // after the first input is left unread until its turn (InputSet::StartsInItsTurn): Fill reads
  // the header of an input it reaches unread itself and checks it as these are checked (see Bind),
  // passing over one that cannot be grouped and reporting it in Problems().
  bool ReadHeaders(std::vector<std::string>& problems);
  // What reading the headers found worth saying: the delimiter found when it is not a comma.
  const std::vector<std::string>& Notices() const { return notices_; }

  // After ReadHeaders: the input columns the output keeps, in order, by name.
  const std::vector<std::string>& KeptColumns() const { return keptNames_; }

  // After ReadHeaders: one message per input with columns that are not sent (no input field of
  // the method, of --group or of any method in the schema when each row names its own; output
  // fields; fields the map gives from other columns), nor "SpellId" or "Group": "NAME: the column
  // "A" is no input field of APC: it is not used for grouping".
  std::vector<std::string> UnsentColumns(const SchemaInfo& schema) const;
  // After ReadHeaders: per input, the columns that are no input field of the method (--strict).
  std::vector<std::string> UnknownColumns(const SchemaInfo& schema) const;

  // Binds the layouts to the schema (which fields each method sends) and holds each method's
  // spells to the schema's "MaxEpisodes" (a method the schema does not know to the largest
  // limit). Without this call spells have no limit, and every field is sent as a text. The
  // header of an input read only in its turn is then checked as the others were before the run:
  // its columns not sent are said in Warnings(), as UnsentColumns says them (with strict and a
  // column no method takes, the input is not grouped and is reported in Problems()). schema must
  // outlive the source's reading.
  void Bind(const SchemaInfo& schema, bool strict = false);
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Of inputs whose header was read in their turn, after the output's header was written: one
  // message each for columns the output has no place for (with --input-columns all; listed
  // columns it lacks leave the input out, reported in Problems()).
  const std::vector<std::string>& UnkeptColumns() const { return unkept_; }

  bool Fill(CsvBatch& batch);

  // Inputs that could not be opened, read to the end, or lack the columns a spell needs.
  const std::vector<std::string>& Problems() const { return cursor_.Problems(); }
  // Why the run must stop, its output unwritten: a spell whose rows do not lie together. Empty
  // while it may go on; Fill gives nothing more once it is set.
  const std::string& Stopped() const { return stopped_; }

 private:
  bool OpenNext();
  // Reads the input's header row into its layout; empty, or why the input cannot be grouped. The
  // bytes read stay in the input's start, so its reading begins with the header again.
  std::string ReadHeader(size_t input);
  // A problem of ReadHeader's as "NAME: what", unless it names the input already.
  std::string Named(size_t input, const std::string& problem) const;
  // The input columns to keep, in each layout, once every header read before the run is read.
  void PlaceKeptColumns(std::vector<std::string>& problems);
  void PlaceKept(CsvLayout& layout) const;
  // Why the input lacks columns --input-columns keeps, or empty.
  std::string MissingKeptColumns(size_t input) const;
  // UnsentColumns' messages for one input.
  std::vector<std::string> UnsentColumnsOf(size_t input, const SchemaInfo& schema) const;
  // The checks of a header read in its turn; false when the input is not to be grouped.
  bool CheckInTurn(size_t input);
  // Why a row cannot be sent, or empty.
  std::string Check(const CsvReader::Record& record) const;
  size_t LimitOf(std::string_view group) const;
  void AddRow(CsvBatch& batch, const CsvReader::Record& record);
  // The next row of the current input into current_ (from its reader, or sorted); false at its end.
  bool NextRecord(CsvBatch& batch);
  // Adds the row in current_ to batch.
  void AddCurrent(CsvBatch& batch);
  // Reads every row of the current input into the sorter.
  void SortInput();
  // False, with the run stopped, when the spell of a new row starting here came back after the
  // spells just before it; every spell is also kept for ReturnedAtAll.
  bool Returns(const std::string& group, std::string_view spellId, uint64_t line);
  // At the end of an input: false, with the run stopped, when any of its spells came back.
  bool ReturnedAtAll();
  void Stop(std::string_view spellId, uint64_t first, uint64_t again);

  InputCursor cursor_;
  const IntakeOptions options_;
  const size_t targetRows_;
  const SchemaInfo* schema_ = nullptr;
  std::unique_ptr<CsvReader> reader_;
  bool open_ = false;  // the current input has rows to give
  // Per input: its header was read, its delimiter, and its layout (none for an empty input or one
  // that failed). Layouts live as long as the source: batches of earlier inputs may still point
  // at theirs.
  std::vector<char> headerRead_;
  std::vector<char> delimiters_;
  std::vector<std::unique_ptr<CsvLayout>> layouts_;
  const CsvLayout* layout_ = nullptr;  // the current input's
  std::vector<std::string> notices_;
  std::vector<std::string> keptNames_;
  bool keptPlaced_ = false;
  CsvReader::Record record_;
  // The row being placed: its line, why it cannot be sent, and (for a row that can) its method
  // when it names its own, and its SpellId; sorted, its cells as the sorter holds them.
  struct Current {
    uint64_t line = 0;
    std::string problem;
    std::string_view group;
    std::string_view spellId;
    std::string_view cells;  // sorted: the cells' lengths, then their texts
    uint32_t cellCount = 0;
  };
  Current current_;
  bool pending_ = false;  // current_ holds a row read but not yet placed
  uint64_t lastBytes_ = 0;

  bool strict_ = false;
  std::vector<std::string> warnings_;
  std::vector<std::string> unkept_;

  std::vector<std::pair<std::string, size_t>> limits_;  // per method
  size_t defaultLimit_ = kNoLimit;
  // The run of rows with one method and SpellId that the last good spell began; rows beyond the
  // limit stay in it, each a bad record, until another row ends it.
  bool runOpen_ = false;
  std::string runGroup_;
  std::string runSpellId_;
  size_t runRows_ = 0;
  // The spells of the current input so far, by a hash of method and SpellId, with their first
  // line: a spell that comes back is never silently another. The recent ones are looked up as
  // they come, which stops the run early where spells lie near each other out of order; all of
  // them are sorted at the input's end, which finds the rest (one probe a spell into a table of
  // every spell would cost the reading thread a cache miss each). The last good spell's method
  // and SpellId may follow a bad row without coming back.
  absl::flat_hash_map<uint64_t, uint64_t> recent_;
  std::vector<std::pair<uint64_t, uint64_t>> spells_;
  bool haveLast_ = false;
  std::string lastGroup_;
  std::string lastSpellId_;
  std::string stopped_;

  std::unique_ptr<SpillSorter> sorter_;  // sorting: the current input's rows
  std::string key_;
  std::string value_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CSV_SPELL_SOURCE_H_
