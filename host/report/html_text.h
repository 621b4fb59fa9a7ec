// Text for a report page: escaped for HTML (attributes included), always valid UTF-8 whatever the
// bytes it came from, cut to a number of characters, and the page's way of writing counts and
// shares. Stateless; safe on any thread.
#ifndef QUORVEL_HOST_REPORT_HTML_TEXT_H_
#define QUORVEL_HOST_REPORT_HTML_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::host {

class HtmlText {
 public:
  // Appends text with &, <, >, " and ' written as references, each byte that starts no UTF-8
  // character and each control character but tab and line feed as U+FFFD: an input's spell Id or
  // a label file's name can neither break the page nor make it invalid.
  static void Append(std::string& out, std::string_view text);
  static std::string Escaped(std::string_view text);

  // At most chars characters of text, the last of them "…" when it was cut (never inside a
  // character).
  static std::string Cut(std::string_view text, size_t chars);
  // The characters in text (bytes that start none count one each).
  static size_t Characters(std::string_view text);

  // 1234567 as "1,234,567".
  static std::string Number(uint64_t n);
  // part of whole as a percentage with one decimal: "12.3%"; "<0.1%" and ">99.9%" where the
  // rounding would say 0.0% of something or 100.0% of less than all; "–" of nothing.
  static std::string Share(uint64_t part, uint64_t whole);
  // A duration: "0.42 s", "12.3 s", "4 min 05 s", "2 h 03 min".
  static std::string Seconds(double seconds);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REPORT_HTML_TEXT_H_
