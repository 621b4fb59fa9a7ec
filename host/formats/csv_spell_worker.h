// Groups the spells of CSV batches on one worker thread: each spell's rows become one request
// (list fields split at ";"), and the reply becomes one output row per input row, carrying the
// spell's outputs and the episode's, list fields joined with ";" and the errors as
// "Field: Message (Value)" joined with " | ". A bad row gets a row that says what was wrong and
// where. Belongs to one worker thread.
#ifndef QUORVEL_HOST_FORMATS_CSV_SPELL_WORKER_H_
#define QUORVEL_HOST_FORMATS_CSV_SPELL_WORKER_H_

#include <string>
#include <vector>

#include "host/base/reply_document.h"
#include "host/batch/input_set.h"
#include "host/batch/run_summary.h"
#include "host/formats/csv_output_columns.h"
#include "host/intake/csv_spell_request.h"
#include "host/intake/csv_spell_source.h"
#include "host/plugin/plugin_handle.h"
#include "host/plugin/reply_buffer.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class CsvSpellWorker {
 public:
  // traced: process is CS_Explain, and each spell's trace goes, one line each, to the batch's
  // trace while its rows are what CS_Process answers.
  CsvSpellWorker(PluginHandle::ProcessFn process, const InputSet& inputs, const CsvOutputColumns& columns,
                 bool traced = false);

  void Process(CsvBatch& batch);

  const RunSummary& Summary() const { return summary_; }

 private:
  void WriteSpell(CsvBatch& batch, const CsvBatch::Spell& spell, const rapidjson::Value* reply);
  void WriteBadRow(CsvBatch& batch, const CsvBatch::Spell& spell);

  const InputSet& inputs_;
  bool traced_;
  std::string untraced_;
  CsvSpellRequest requests_;
  const CsvOutputColumns& columns_;
  ReplyBuffer reply_;
  ReplyDocument document_;
  RunSummary summary_;
  std::string request_;
  std::string scratch_;
  std::vector<uint64_t> episodeLines_;  // of the spell's rows, for the summary's first places
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_CSV_SPELL_WORKER_H_
