// Renders a CS_Describe answer (what the prepared reference tables say about one item) as a
// readable tree: the item with its name, then for each thing it is (an HRG, a code, a list, a
// validation list, a rule) the rows that say so, each with its file and line, and the rules those
// rows name. Every HRG, code, list and rule is an item a further look-up can take. quorvel refdata
// show prints it and the service serves it, so the terminal and the page say the same. Read-only
// once built; any number of threads may use one renderer.
#ifndef QUORVEL_HOST_RENDER_REFERENCE_ANSWER_H_
#define QUORVEL_HOST_RENDER_REFERENCE_ANSWER_H_

#include "base/json.h"
#include "host/intake/code_labels.h"
#include "host/render/readable_text.h"

namespace quorvel::host {

class ReferenceAnswer {
 public:
  // Codes shown on one line of a list's codes.
  static constexpr int kCodesPerLine = 8;

  // labels names codes and HRGs (nullptr: none are named); it outlives the renderer.
  explicit ReferenceAnswer(const CodeLabels* labels = nullptr) : labels_(labels) {}

  // Appends the tree of answer (a parsed CS_Describe answer) to out.
  void Render(const rapidjson::Value& answer, ReadableText& out) const;

 private:
  class Printer;

  const CodeLabels* labels_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RENDER_REFERENCE_ANSWER_H_
