#include "host/intake/wrong_type_scanner.h"

#include <cstdint>
#include <cstring>

namespace quorvel::host {

// A position in the request text. Every step moves forward or stops at the end, so a scan of any
// text ends.
class WrongTypeScanner::Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool AtEnd() const { return p_ == end_; }
  char Peek() const { return p_ < end_ ? *p_ : '\0'; }
  void Next() {
    if (p_ < end_) ++p_;
  }
  bool Take(char c) {
    if (p_ < end_ && *p_ == c) {  // requests seldom hold blanks
      ++p_;
      return true;
    }
    SkipBlanks();
    if (Peek() != c) return false;
    ++p_;
    return true;
  }
  void SkipBlanks() {
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }

  // At an opening quote: moves past the closing one. The text between, raw; escaped tells whether
  // it holds an escape (its decoded text is then not the raw one). Texts in requests are short
  // codes and names: eight bytes are tried at a time for a quote or a backslash, which is cheaper
  // than a library search for so few.
  std::string_view String(bool& escaped) {
    ++p_;
    const char* begin = p_;
    escaped = false;
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    while (end_ - p_ >= 8) {
      uint64_t word;
      std::memcpy(&word, p_, sizeof word);
      const uint64_t quote = word ^ (kOnes * '"');
      const uint64_t backslash = word ^ (kOnes * '\\');
      // The lowest byte marked is the first quote or backslash (marks above it may be false).
      const uint64_t marks = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
      if (marks == 0) {
        p_ += 8;
        continue;
      }
      p_ += __builtin_ctzll(marks) / 8;
      if (*p_ == '"') return {begin, static_cast<size_t>(p_++ - begin)};
      escaped = true;
      p_ = end_ - p_ > 1 ? p_ + 2 : end_;
    }
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') return {begin, static_cast<size_t>(p_++ - begin)};
      if (c == '\\') {
        escaped = true;
        p_ = end_ - p_ > 1 ? p_ + 2 : end_;
      } else {
        ++p_;
      }
    }
    return {begin, static_cast<size_t>(end_ - begin)};
  }

  // At an object's opening brace: moves past it and calls member(name, escaped) at each member's
  // value, which member moves past; stops after the object's end, or at the first thing that is
  // no member.
  template <typename F>
  void Members(F&& member) {
    Next();
    while (!Take('}')) {
      SkipBlanks();
      if (Peek() != '"') return;
      bool escaped;
      const std::string_view name = String(escaped);
      if (!Take(':')) return;
      member(name, escaped);
      if (!Take(',')) {
        Take('}');
        return;
      }
    }
  }
  // At an array's opening bracket: the same for each element, which element() moves past.
  template <typename F>
  void Elements(F&& element) {
    Next();
    while (!Take(']') && !AtEnd()) {
      SkipBlanks();
      element();
      if (!Take(',')) {
        Take(']');
        return;
      }
    }
  }

  // Moves past one value of any kind, nested ones included, without recursion.
  void SkipValue() {
    SkipBlanks();
    char c = Peek();
    bool escaped;
    if (c == '"') {
      String(escaped);
    } else if (c == '{' || c == '[') {
      size_t depth = 0;
      while (p_ < end_) {
        c = *p_;
        if (c == '"') {
          String(escaped);
          continue;
        }
        ++p_;
        if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          return;
        }
      }
    } else {
      while (p_ < end_ && !std::strchr(",}] \t\r\n", *p_)) ++p_;
    }
  }

 private:
  const char* p_;
  const char* end_;
};

namespace {

using Found = WrongTypeScanner::Found;

Found FoundAt(char c) {
  switch (c) {
    case '"':
      return Found::kText;
    case '[':
      return Found::kList;
    case '{':
      return Found::kObject;
    case 't':
    case 'f':
      return Found::kBoolean;
    case 'n':
      return Found::kNull;
    default:
      return Found::kNumber;
  }
}

const char* Article(Found found) {
  switch (found) {
    case Found::kText:
      return "a text";
    case Found::kNumber:
      return "a number";
    case Found::kBoolean:
      return "true or false";
    case Found::kNull:
      return "null";
    case Found::kObject:
      return "an object";
    case Found::kList:
      return "a list";
  }
  return "a value";
}

}  // namespace

WrongTypeScanner::WrongTypeScanner(const SchemaInfo& schema) {
  for (const ModeFields& mode : schema.Modes()) {
    for (const std::string& field : mode.inputFields) {
      const Kind kind = Contains(mode.inputLists, field) ? kMany : kSingle;
      if (char* known = FindIn(kinds_, field)) {
        if (*known != kind) *known = kUnknown;
      } else {
        kinds_.emplace(field, kind);
      }
    }
  }
  for (const auto& [field, kind] : kinds_) {
    if (kind != kMany) continue;
    lists_.push_back(field);
    listFirsts_[static_cast<unsigned char>(field.empty() ? '\0' : field[0])] = 1;
    listLengths_ |= field.size() < 64 ? uint64_t{1} << field.size() : 0;
  }
}

WrongTypeScanner::Kind WrongTypeScanner::KindOf(std::string_view field) const {
  const char* kind = FindIn(kinds_, field);
  return kind ? static_cast<Kind>(*kind) : kUnknown;
}

bool WrongTypeScanner::IsList(std::string_view field) const {
  // Asked for every text value: most names are told apart by their first letter and length.
  if (field.size() >= 64 || !(listLengths_ >> field.size() & 1)) return false;
  if (!field.empty() && !listFirsts_[static_cast<unsigned char>(field[0])]) return false;
  for (const std::string& list : lists_) {
    if (list.size() == field.size() && std::memcmp(list.data(), field.data(), field.size()) == 0) return true;
  }
  return false;
}

void WrongTypeScanner::CheckMember(std::string_view field, Cursor& in, std::vector<WrongValue>& out) const {
  in.SkipBlanks();
  const char c = in.Peek();
  if (c == '"') {
    if (IsList(field)) out.push_back({field, Found::kText, true, false});
    in.SkipValue();
    return;
  }
  const Kind kind = KindOf(field);
  if (c == '[' && kind == kMany) {
    in.Elements([&] {
      if (in.Peek() != '"') out.push_back({field, FoundAt(in.Peek()), true, true});
      in.SkipValue();
    });
    return;
  }
  if (kind != kUnknown && !in.AtEnd()) out.push_back({field, FoundAt(c), kind == kMany, false});
  in.SkipValue();
}

void WrongTypeScanner::ScanEpisode(Cursor& in, std::vector<WrongValue>& out) const {
  in.Members([&](std::string_view field, bool escaped) {
    if (escaped) {
      in.SkipValue();
    } else {
      CheckMember(field, in, out);
    }
  });
}

void WrongTypeScanner::ScanSpell(Cursor& in, std::vector<WrongValue>& out) const {
  in.Members([&](std::string_view field, bool escaped) {
    in.SkipBlanks();
    if (field.starts_with("Episodes") && in.Peek() == '[') {
      in.Elements([&] {
        if (in.Peek() == '{') {
          ScanEpisode(in, out);
        } else {
          in.SkipValue();
        }
      });
    } else if (escaped) {
      in.SkipValue();
    } else {
      CheckMember(field, in, out);
    }
  });
}

void WrongTypeScanner::Scan(std::string_view request, std::vector<WrongValue>& out, std::string_view* method) const {
  out.clear();
  if (method) *method = {};
  Cursor in(request);
  in.SkipBlanks();
  if (in.Peek() != '{') return;
  in.Members([&](std::string_view member, bool escaped) {
    in.SkipBlanks();
    if (member == "Spell" && !escaped && in.Peek() == '{') {
      ScanSpell(in, out);
    } else if (member == "Group" && !escaped && in.Peek() == '"' && method) {
      bool escapedValue;
      const std::string_view text = in.String(escapedValue);
      if (!escapedValue) *method = text;
    } else {
      in.SkipValue();
    }
  });
}

std::string WrongTypeScanner::Describe(const WrongValue& value) {
  if (value.inList) return std::string(Article(value.found)) + " in the list where texts are expected";
  return std::string(Article(value.found)) +
         (value.listExpected ? " where a list is expected" : " where a text is expected");
}

}  // namespace quorvel::host
