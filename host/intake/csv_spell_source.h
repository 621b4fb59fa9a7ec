// Reads CSV inputs (a header row, then one row per episode) into batches of whole spells: rows
// next to each other with the same "SpellId" and grouping method make one spell, of at most the
// episodes its method allows. A row that cannot be sent (wrong number of cells, a quoted cell
// never closed, no SpellId or method, a NUL in a cell that is sent) is a spell of its own, marked
// bad, and ends the spell before it; so is each row of a spell beyond its method's limit. A batch never spans two
// inputs. Belongs to the reading thread.
#ifndef QUORVEL_HOST_INTAKE_CSV_SPELL_SOURCE_H_
#define QUORVEL_HOST_INTAKE_CSV_SPELL_SOURCE_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/batch/input_cursor.h"
#include "host/batch/input_set.h"
#include "host/intake/csv_reader.h"
#include "host/plugin/schema_info.h"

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
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  // A header row is at most this long; a first line without a break for longer is no CSV header.
  static constexpr size_t kMaxHeaderBytes = 1 << 20;

  // group: the method for every row, or empty to read it from each row's "Group" cell.
  CsvSpellSource(InputSet& inputs, std::string group, size_t targetRows = 512);
  CsvSpellSource(const CsvSpellSource&) = delete;
  CsvSpellSource& operator=(const CsvSpellSource&) = delete;

  // Opens every input and reads its header row, before anything is grouped. False when an input
  // cannot be opened or read, or its header cannot be grouped (no "SpellId" column, no "Group"
  // column without --group, a column named twice, JSON where CSV is expected); problems gets one
  // "NAME: what" each. An empty input is fine: it has nothing to group. A pipe after the first
  // input is left unread until its turn (InputSet::StartsInItsTurn): Fill reads the header of an
  // input it reaches unread itself, passing over one that cannot be grouped and reporting it in
  // Problems().
  bool ReadHeaders(std::vector<std::string>& problems);

  // After ReadHeaders: one message per input with columns that are no input field of the method
  // (of --group, or of any method in the schema when each row names its own), nor "SpellId" or
  // "Group": "NAME: the columns "A", "B" are no input field of APC: they are not used for grouping".
  std::vector<std::string> UnknownColumns(const SchemaInfo& schema) const;

  // The columns of an input whose header is read only when its turn comes are checked then as
  // UnknownColumns checks the others: with strict, such an input is not grouped and is reported in
  // Problems(); else its message is kept in Warnings(). schema must outlive the source's reading.
  void CheckColumnsInTurn(const SchemaInfo& schema, bool strict);
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // Each method's spells hold at most the schema's "MaxEpisodes"; a method the schema does not
  // know is held to the largest limit. Without this call spells have no limit.
  void SetEpisodeLimits(const SchemaInfo& schema);

  bool Fill(CsvBatch& batch);

  // Inputs that could not be opened, read to the end, or lack the columns a spell needs.
  const std::vector<std::string>& Problems() const { return cursor_.Problems(); }

 private:
  bool OpenNext();
  // Reads the input's header row into its layout; empty, or why the input cannot be grouped. The
  // bytes read stay in the input's start, so its reading begins with the header again.
  std::string ReadHeader(size_t input);
  // A problem of ReadHeader's as "NAME: what", unless it names the input already.
  std::string Named(size_t input, const std::string& problem) const;
  // UnknownColumns' message for one input, or empty.
  std::string UnknownColumnsOf(size_t input, const SchemaInfo& schema) const;
  // Why a row cannot be sent, or empty.
  std::string Check(const CsvReader::Record& record) const;
  size_t LimitOf(std::string_view group) const;
  void AddRow(CsvBatch& batch, const CsvReader::Record& record);

  InputCursor cursor_;
  const std::string group_;
  const size_t targetRows_;
  std::unique_ptr<CsvReader> reader_;
  // Per input: its header was read, and its layout (none for an empty input or one that failed).
  // Layouts live as long as the source: batches of earlier inputs may still point at theirs.
  std::vector<char> headerRead_;
  std::vector<std::unique_ptr<CsvLayout>> layouts_;
  const CsvLayout* layout_ = nullptr;  // the current input's
  CsvReader::Record record_;
  bool pending_ = false;  // record_ holds a row read but not yet placed
  uint64_t lastBytes_ = 0;

  const SchemaInfo* columnSchema_ = nullptr;
  bool strict_ = false;
  std::vector<std::string> warnings_;

  std::vector<std::pair<std::string, size_t>> limits_;  // per method
  size_t defaultLimit_ = kNoLimit;
  // The run of rows with one method and SpellId that the last good spell began; rows beyond the
  // limit stay in it, each a bad record, until another row ends it.
  bool runOpen_ = false;
  std::string runGroup_;
  std::string runSpellId_;
  size_t runRows_ = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CSV_SPELL_SOURCE_H_
