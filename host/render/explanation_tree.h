// Renders a CS_Explain reply as a readable tree: the record's verdict, then the why-not answers when
// they were asked, then per episode (numbered from 1, as the form's cards are) and for the spell
// the steps in order, what each looked up (the rows tried, with their lines in the deciphered
// reference files, and the rules that held or failed), what it chose and why, the errors raised and
// the fields written. Every HRG, code, list and rule is an item a look-up can take, named from the
// labels when they know it. quorvel explain prints the tree and the service serves it, so the
// terminal and the page say the same. Read-only once built; one renderer may be used from any
// number of threads.
#ifndef QUORVEL_HOST_RENDER_EXPLANATION_TREE_H_
#define QUORVEL_HOST_RENDER_EXPLANATION_TREE_H_

#include <string_view>

#include "base/json.h"
#include "host/intake/code_labels.h"
#include "host/render/readable_text.h"

namespace quorvel::host {

class ExplanationTree {
 public:
  // labels names codes and HRGs (nullptr or empty: none are named); it outlives the renderer.
  explicit ExplanationTree(const CodeLabels* labels = nullptr) : labels_(labels) {}

  // Appends the tree of reply (a parsed CS_Explain reply) to out; where names the record ("file
  // line N") at the start of its heading, and is left out when empty.
  void Render(const rapidjson::Value& reply, std::string_view where, ReadableText& out) const;

 private:
  class Printer;

  const CodeLabels* labels_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RENDER_EXPLANATION_TREE_H_
