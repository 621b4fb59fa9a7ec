#include "host/batch/run_summary.h"

#include <algorithm>
#include <tuple>

namespace quorvel::host {
namespace {

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string_view Text(const rapidjson::Value* value) {
  if (!value || !value->IsString()) return {};
  return {value->GetString(), value->GetStringLength()};
}

void Count(StringMap<uint64_t>& counts, std::string_view key) {
  if (uint64_t* n = FindIn(counts, key)) {
    ++*n;
  } else {
    counts.emplace(std::string(key), 1);
  }
}

std::vector<std::pair<std::string, uint64_t>> Top(const StringMap<uint64_t>& counts, size_t limit) {
  std::vector<std::pair<std::string, uint64_t>> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (sorted.size() > limit) sorted.resize(limit);
  return sorted;
}

bool Before(const RunSummary::Location& a, const RunSummary::Location& b) {
  return std::tie(a.input, a.line) < std::tie(b.input, b.line);
}

}  // namespace

void RunSummary::CountErrors(const rapidjson::Value& part) {
  const rapidjson::Value* errors = Member(part, "Errors");
  if (!errors || !errors->IsArray()) return;
  for (const auto& error : errors->GetArray()) {
    key_.assign(Text(Member(error, "Field")));
    key_.append(": ");
    key_.append(Text(Member(error, "Message")));
    Count(errors_, key_);
  }
}

void RunSummary::AddReply(const rapidjson::Value& reply) {
  const rapidjson::Value* success = Member(reply, "Success");
  if (success && success->IsTrue()) {
    ++validSpells_;
  } else {
    ++invalidSpells_;
  }
  CountErrors(reply);
  std::string_view spellHrg = Text(Member(reply, "HRG"));
  if (!spellHrg.empty()) Count(hrgs_, spellHrg);
  const rapidjson::Value* episodes = Member(reply, "Episodes");
  if (!episodes || !episodes->IsArray()) return;
  for (const auto& episode : episodes->GetArray()) {
    CountErrors(episode);
    // A spell's own HRG stands for its episodes; modes without one group each episode.
    if (spellHrg.empty()) {
      std::string_view hrg = Text(Member(episode, "HRG"));
      if (!hrg.empty()) Count(hrgs_, hrg);
    }
  }
}

void RunSummary::AddBadRecord(Location where, std::string description) {
  ++badRecords_;
  if (firstBadRecords_.size() < kBadRecordsShown) {
    firstBadRecords_.emplace_back(where, std::move(description));
  } else if (Before(where, firstBadRecords_.back().first)) {
    firstBadRecords_.back() = {where, std::move(description)};
  } else {
    return;
  }
  std::sort(firstBadRecords_.begin(), firstBadRecords_.end(),
            [](const auto& a, const auto& b) { return Before(a.first, b.first); });
}

void RunSummary::Merge(const RunSummary& other) {
  records_ += other.records_;
  validSpells_ += other.validSpells_;
  invalidSpells_ += other.invalidSpells_;
  uint64_t bad = badRecords_ + other.badRecords_;
  for (const auto& [where, description] : other.firstBadRecords_) AddBadRecord(where, description);
  badRecords_ = bad;
  for (const auto& [hrg, n] : other.hrgs_) {
    if (uint64_t* mine = FindIn(hrgs_, hrg)) {
      *mine += n;
    } else {
      hrgs_.emplace(hrg, n);
    }
  }
  for (const auto& [message, n] : other.errors_) {
    if (uint64_t* mine = FindIn(errors_, message)) {
      *mine += n;
    } else {
      errors_.emplace(message, n);
    }
  }
}

std::vector<std::pair<std::string, uint64_t>> RunSummary::TopHrgs(size_t limit) const { return Top(hrgs_, limit); }

std::vector<std::pair<std::string, uint64_t>> RunSummary::TopErrors(size_t limit) const { return Top(errors_, limit); }

void RunSummary::Print(std::FILE* out, double seconds) const {
  double rate = seconds > 0 ? static_cast<double>(records_) / seconds : 0;
  std::fprintf(out, "Summary: %llu records in %.1f s (%.0f records/s)\n", static_cast<unsigned long long>(records_),
               seconds, rate);
  std::fprintf(out, "  spells: %llu valid, %llu invalid\n", static_cast<unsigned long long>(validSpells_),
               static_cast<unsigned long long>(invalidSpells_));
  std::fprintf(out, "  bad records: %llu\n", static_cast<unsigned long long>(badRecords_));
  for (const auto& [where, description] : firstBadRecords_) std::fprintf(out, "    %s\n", description.c_str());
  if (badRecords_ > firstBadRecords_.size()) {
    std::fprintf(out, "    ... and %llu more\n",
                 static_cast<unsigned long long>(badRecords_ - firstBadRecords_.size()));
  }
  constexpr size_t kShown = 10;
  auto hrgs = TopHrgs(kShown);
  if (!hrgs.empty()) {
    std::fprintf(out, "  most frequent HRGs:\n");
    for (const auto& [hrg, n] : hrgs)
      std::fprintf(out, "    %10llu  %s\n", static_cast<unsigned long long>(n), hrg.c_str());
  }
  auto errors = TopErrors(kShown);
  if (!errors.empty()) {
    std::fprintf(out, "  errors by message:\n");
    for (const auto& [message, n] : errors) {
      std::fprintf(out, "    %10llu  %s\n", static_cast<unsigned long long>(n), message.c_str());
    }
    if (errors_.size() > kShown) std::fprintf(out, "    (%zu more kinds)\n", errors_.size() - kShown);
  }
}

}  // namespace quorvel::host
