// Renders a CS_Explain reply as a readable tree: per episode and for the spell, the steps in order,
// what each looked up (the rows tried, with their lines in the deciphered reference files, and the
// rules that held or failed), what it chose and why, the errors raised and the fields written; then
// the why-not answers. Colour (ANSI) only when asked for. Read-only once built; one renderer may be
// used from any number of threads.
#ifndef QUORVEL_HOST_FORMATS_TRACE_TREE_H_
#define QUORVEL_HOST_FORMATS_TRACE_TREE_H_

#include <string>
#include <string_view>

#include "base/json.h"

namespace quorvel::host {

class TraceTree {
 public:
  explicit TraceTree(bool colour) : colour_(colour) {}

  // Appends the tree of reply (a parsed CS_Explain reply) to out; where names the record ("file
  // line N") in the heading.
  void Render(const rapidjson::Value& reply, std::string_view where, std::string& out) const;

 private:
  class Printer;

  bool colour_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_TRACE_TREE_H_
