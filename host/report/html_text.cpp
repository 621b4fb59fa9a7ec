#include "host/report/html_text.h"

#include <cmath>
#include <cstdio>

#include "base/utf8_text.h"

namespace quorvel::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace

void HtmlText::Append(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = Utf8Text::SequenceLength(text.substr(i));
      if (length == 0) {
        out.append(kReplacement);
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
          out.append(kReplacement);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
}

std::string HtmlText::Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Append(out, text);
  return out;
}

size_t HtmlText::Characters(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const size_t length = Utf8Text::SequenceLength(text.substr(i));
    i += length == 0 ? 1 : length;
  }
  return count;
}

std::string HtmlText::Cut(std::string_view text, size_t chars) {
  if (Characters(text) <= chars) return std::string(text);
  std::string out;
  size_t i = 0;
  for (size_t kept = 0; kept + 1 < chars && i < text.size(); ++kept) {
    const size_t length = Utf8Text::SequenceLength(text.substr(i));
    i += length == 0 ? 1 : length;
  }
  out.assign(text.substr(0, i));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out.append(kEllipsis);
  return out;
}

std::string HtmlText::Number(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string HtmlText::Share(uint64_t part, uint64_t whole) {
  if (whole == 0) return "\xE2\x80\x93";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  const std::string shown = text;
  if (part > 0 && shown == "0.0%") return "<0.1%";
  if (part < whole && shown == "100.0%") return ">99.9%";
  return shown;
}

std::string HtmlText::Seconds(double seconds) {
  char text[48];
  if (!(seconds >= 0)) seconds = 0;
  if (seconds < 10) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 3600) {
    const auto whole = static_cast<long long>(std::llround(seconds));
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  } else {
    const auto minutes = static_cast<long long>(std::llround(seconds / 60));
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  }
  return text;
}

}  // namespace quorvel::host
