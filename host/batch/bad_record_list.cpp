#include "host/batch/bad_record_list.h"

#include <algorithm>
#include <tuple>

namespace quorvel::host {

void BadRecordList::Add(size_t input, uint64_t line, std::string description) {
  ++count_;
  const auto before = [](const Entry& a, const Entry& b) {
    return std::tie(a.input, a.line) < std::tie(b.input, b.line);
  };
  Entry entry{input, line, std::move(description)};
  if (first_.size() < kShown) {
    first_.push_back(std::move(entry));
  } else if (before(entry, first_.back())) {
    first_.back() = std::move(entry);
  } else {
    return;
  }
  std::sort(first_.begin(), first_.end(), before);
}

void BadRecordList::Merge(const BadRecordList& other) {
  const uint64_t count = count_ + other.count_;
  for (const Entry& entry : other.first_) Add(entry.input, entry.line, entry.description);
  count_ = count;
}

std::vector<std::string> BadRecordList::First() const {
  std::vector<std::string> descriptions;
  for (const Entry& entry : first_) descriptions.push_back(entry.description);
  return descriptions;
}

void BadRecordList::PrintFirst(std::FILE* out, const char* indent) const {
  for (const Entry& entry : first_) std::fprintf(out, "%s%s\n", indent, entry.description.c_str());
  if (count_ > first_.size()) {
    std::fprintf(out, "%s... and %llu more\n", indent, static_cast<unsigned long long>(count_ - first_.size()));
  }
}

}  // namespace quorvel::host
