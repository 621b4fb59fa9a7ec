// Groups the records of batches with two plug-in instances (the old and the new side) on one
// worker thread and compares the replies: byte-identical replies count as unchanged at the cost of
// one comparison; others are parsed and compared field by field, spell and episodes, into the
// report, and each changed field becomes a CSV row (SpellId, Id, field, old, new) in the batch's
// output when changes are written. Belongs to one worker thread.
#ifndef QUORVEL_HOST_COMPARE_COMPARE_WORKER_H_
#define QUORVEL_HOST_COMPARE_COMPARE_WORKER_H_

#include <string>
#include <string_view>

#include "host/base/reply_document.h"
#include "host/batch/input_set.h"
#include "host/compare/compare_report.h"
#include "host/intake/csv_spell_request.h"
#include "host/intake/csv_spell_source.h"
#include "host/intake/json_lines_source.h"
#include "host/intake/request_text.h"
#include "host/plugin/plugin_handle.h"
#include "host/plugin/reply_buffer.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class CompareWorker {
 public:
  // inputs names the places of bad records.
  CompareWorker(PluginHandle::ProcessFn oldProcess, PluginHandle::ProcessFn newProcess, const InputSet& inputs,
                bool writeChanges);

  void Process(JsonLinesBatch& batch);
  void Process(CsvBatch& batch);

  // The header of the changes CSV.
  static std::string ChangesHeader();

  const CompareReport& Report() const { return report_; }

 private:
  // Groups request (followed by a NUL) with both sides and records the spell; its changes go to out.
  void Compare(std::string_view request, std::string_view method, CompareReport::Location where, std::string& out);
  void AddBadRecord(CompareReport::Location where, const std::string& message);
  // Compares the members of two reply objects (either may be null), leaving out "Episodes".
  void CompareMembers(const rapidjson::Value* oldPart, const rapidjson::Value* newPart, bool episode,
                      std::string_view spellId, std::string_view episodeId, bool spellHrg, std::string& out);
  void AddChange(bool episode, std::string_view name, const rapidjson::Value* oldValue,
                 const rapidjson::Value* newValue, std::string_view spellId, std::string_view episodeId, bool spellHrg,
                 std::string& out);

  CsvSpellRequest requests_;
  const InputSet& inputs_;
  const bool writeChanges_;
  ReplyBuffer old_;
  ReplyBuffer new_;
  ReplyDocument oldDocument_;
  ReplyDocument newDocument_;
  RequestText requestText_;
  CompareReport report_;
  CompareReport::SpellChanges changes_;
  std::string request_;
  std::string method_;
  std::string oldText_;
  std::string newText_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_COMPARE_COMPARE_WORKER_H_
