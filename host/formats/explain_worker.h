// Explains the records of JSON-lines or CSV batches on one worker thread: each request (a CSV
// spell built as quorvel group builds it) goes to CS_Explain with the HRGs to explain the absence
// of, and its explanation becomes a readable tree, or the raw reply on one line. A record that may
// not be sent, or that the plug-in cannot read, is said to be so, with its place, in the words
// quorvel group uses. Belongs to one worker thread.
#ifndef QUORVEL_HOST_FORMATS_EXPLAIN_WORKER_H_
#define QUORVEL_HOST_FORMATS_EXPLAIN_WORKER_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/base/reply_document.h"
#include "host/batch/input_set.h"
#include "host/intake/csv_spell_request.h"
#include "host/intake/csv_spell_source.h"
#include "host/intake/json_lines_source.h"
#include "host/intake/request_text.h"
#include "host/plugin/plugin_handle.h"
#include "host/plugin/reply_buffer.h"
#include "host/render/explanation_tree.h"
#include "host/render/readable_text.h"

namespace quorvel::host {

class ExplainWorker {
 public:
  struct Options {
    std::vector<std::string> whyNot;  // HRG codes
    bool json = false;                // the raw replies, one per line, instead of trees
    bool colour = false;
    const CodeLabels* labels = nullptr;  // names for the trees' codes and HRGs; outlives the worker
  };

  // csv builds the requests of CSV spells; nullptr for JSON lines.
  ExplainWorker(PluginHandle::ProcessFn explain, const InputSet& inputs, const Options& options,
                const CsvSpellRequest* csv = nullptr);

  void Process(JsonLinesBatch& batch);
  void Process(CsvBatch& batch);

 private:
  void Explain(std::string_view request, const std::string& where, std::string& out);
  // What stands for a record that could not be sent.
  void Unsent(std::string_view problem, const std::string& where, std::string& out) const;

  const InputSet& inputs_;
  const Options& options_;
  const CsvSpellRequest* csv_;
  ReplyBuffer reply_;
  ReplyDocument document_;
  RequestText requestText_;
  ExplanationTree tree_;
  ReadableText lines_;
  std::string request_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_EXPLAIN_WORKER_H_
