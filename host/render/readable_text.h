// A readable answer as lines of an indented tree, each made of spans that say what they are (an
// HRG, a code, a list, a rule, a verdict, a file line), so that one rendering serves the terminal
// and the web page alike: AppendText writes what quorvel prints (colour only when asked for), and
// AppendJson the same lines with the kind, the look-up item and the name of each span, which the
// page shows with links and titles. The two say the same things in the same order. Built by one
// thread, then only read.
#ifndef QUORVEL_HOST_RENDER_READABLE_TEXT_H_
#define QUORVEL_HOST_RENDER_READABLE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class ReadableText {
 public:
  enum class Kind : uint8_t {
    kText,     // plain words
    kHeading,  // a part's or step's title
    kHrg,      // an HRG: a look-up item
    kCode,     // a code (diagnosis, procedure, table key): a look-up item
    kList,     // a list name: a look-up item
    kRule,     // a rule ID: a look-up item
    kValue,    // a field's value
    kHolds,    // a verdict that holds
    kFails,    // a verdict that fails, or a problem
    kWhere,    // a file and line
    kMuted,    // a remark (the rule of a choice, a name)
  };

  struct Span {
    std::string text;
    Kind kind = Kind::kText;
    std::string item;  // what a look-up of it asks; empty when it links nowhere
    std::string name;  // its label (a code's description), shown beside it on the page; may be empty
  };

  struct Line {
    int depth = 0;
    // Whether the page shows the lines below it (deeper, up to the next line as shallow) at first.
    bool open = true;
    std::vector<Span> spans;
  };

  // Starts a line at depth; the spans added next belong to it.
  ReadableText& Start(int depth, bool open = true);
  ReadableText& Add(std::string_view text, Kind kind = Kind::kText);
  // A span that links to a look-up of item (the text itself when item is empty).
  ReadableText& Item(std::string_view text, Kind kind, std::string_view item = {}, std::string_view name = {});
  // Whether the last line started shows its children at first.
  void SetOpen(bool open) {
    if (!lines_.empty()) lines_.back().open = open;
  }

  const std::vector<Line>& Lines() const { return lines_; }
  bool Empty() const { return lines_.empty(); }
  void Clear() { lines_.clear(); }

  // Appends the lines as text: two blanks of indent a level, a line feed after each; with colour,
  // ANSI colours by kind.
  void AppendText(std::string& out, bool colour) const;
  // Appends the JSON array of the lines: [{"Depth":0,"Open":true,"Spans":[{"Text":...,"Kind":"hrg",
  // "Item":...,"Name":...}]}, ...] ("Item" and "Name" only when not empty, "Kind" "text" left out).
  void AppendJson(std::string& out) const;

  // The name of a kind in the JSON ("hrg", "code", ...).
  static const char* KindName(Kind kind);

 private:
  std::vector<Line> lines_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_RENDER_READABLE_TEXT_H_
