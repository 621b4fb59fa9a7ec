#include "host/batch/run_summary.h"

#include <algorithm>
#include <tuple>

#include "host/base/json_value.h"
#include "host/base/string_output.h"

namespace quorvel::host {
namespace {

constexpr char kKeySeparator = '\0';

bool Before(const RunSummary::Location& a, const RunSummary::Location& b) {
  return std::tie(a.input, a.line) < std::tie(b.input, b.line);
}

// "1 record", "2 records".
std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void RunSummary::CountErrors(const rapidjson::Value& part) {
  const rapidjson::Value* errors = JsonValue::Member(part, "Errors");
  if (!errors || !errors->IsArray()) return;
  for (const auto& error : errors->GetArray()) {
    key_.assign(JsonValue::Text(JsonValue::Member(error, "Field")));
    key_.push_back(kKeySeparator);
    key_.append(JsonValue::Text(JsonValue::Member(error, "Message")));
    if (Tally* tally = FindIn(errors_, key_)) {
      ++tally->count;
    } else {
      errors_.emplace(key_, Tally{1, {}, {}});
    }
  }
}

void RunSummary::AddReply(const rapidjson::Value& reply) {
  auto count = [](StringMap<Tally>& tallies, std::string_view hrg) {
    if (Tally* tally = FindIn(tallies, hrg)) {
      ++tally->count;
    } else {
      tallies.emplace(std::string(hrg), Tally{1, {}, {}});
    }
  };
  const rapidjson::Value* success = JsonValue::Member(reply, "Success");
  if (success && success->IsTrue()) {
    ++validSpells_;
  } else {
    ++invalidSpells_;
  }
  CountErrors(reply);
  std::string_view spellHrg = JsonValue::Text(JsonValue::Member(reply, "HRG"));
  if (!spellHrg.empty()) count(spellHrgs_, spellHrg);
  const rapidjson::Value* episodes = JsonValue::Member(reply, "Episodes");
  if (!episodes || !episodes->IsArray()) return;
  for (const auto& episode : episodes->GetArray()) {
    CountErrors(episode);
    // A spell's own HRG stands for its episodes; modes without one group each episode.
    if (spellHrg.empty()) {
      std::string_view hrg = JsonValue::Text(JsonValue::Member(episode, "HRG"));
      if (!hrg.empty()) count(episodeHrgs_, hrg);
    }
  }
}

void RunSummary::AddBadRecord(Location where, std::string description) {
  badRecords_.Add(where.input, where.line, std::move(description));
}

void RunSummary::AddWrongType(std::string_view field, std::string_view what, Location where, const InputSet& inputs) {
  ++wrongTypes_;
  key_.assign(field);
  key_.push_back(kKeySeparator);
  key_.append(what);
  Tally* tally = FindIn(wrongValues_, key_);
  if (!tally) tally = &wrongValues_.emplace(key_, Tally{0, where, inputs.Where(where.input, where.line)}).first->second;
  ++tally->count;
  // A worker meets its records in input order: the first place is written once per kind.
  if (Before(where, tally->first)) {
    tally->first = where;
    tally->firstWhere = inputs.Where(where.input, where.line);
  }
}

void RunSummary::Merge(const RunSummary& other) {
  records_ += other.records_;
  validSpells_ += other.validSpells_;
  invalidSpells_ += other.invalidSpells_;
  wrongTypes_ += other.wrongTypes_;
  badRecords_.Merge(other.badRecords_);
  auto merge = [](StringMap<Tally>& mine, const StringMap<Tally>& theirs) {
    for (const auto& [key, tally] : theirs) {
      if (Tally* have = FindIn(mine, key)) {
        have->count += tally.count;
        if (Before(tally.first, have->first)) {
          have->first = tally.first;
          have->firstWhere = tally.firstWhere;
        }
      } else {
        mine.emplace(key, tally);
      }
    }
  };
  merge(spellHrgs_, other.spellHrgs_);
  merge(episodeHrgs_, other.episodeHrgs_);
  merge(errors_, other.errors_);
  merge(wrongValues_, other.wrongValues_);
}

std::vector<RunSummary::Count> RunSummary::Top(const StringMap<Tally>& tallies, size_t limit) {
  std::vector<Count> sorted;
  sorted.reserve(tallies.size());
  for (const auto& [key, tally] : tallies) {
    Count count;
    size_t separator = key.find(kKeySeparator);
    if (separator == std::string::npos) {
      count.text = key;
    } else {
      count.field = key.substr(0, separator);
      count.text = key.substr(separator + 1);
    }
    count.count = tally.count;
    count.first = tally.firstWhere;
    sorted.push_back(std::move(count));
  }
  std::sort(sorted.begin(), sorted.end(), [](const Count& a, const Count& b) {
    return a.count != b.count ? a.count > b.count : std::tie(a.field, a.text) < std::tie(b.field, b.text);
  });
  if (sorted.size() > limit) sorted.resize(limit);
  return sorted;
}

std::vector<RunSummary::Count> RunSummary::TopSpellHrgs(size_t limit) const { return Top(spellHrgs_, limit); }
std::vector<RunSummary::Count> RunSummary::TopEpisodeHrgs(size_t limit) const { return Top(episodeHrgs_, limit); }
std::vector<RunSummary::Count> RunSummary::TopErrors(size_t limit) const { return Top(errors_, limit); }
std::vector<RunSummary::Count> RunSummary::TopWrongTypes(size_t limit) const { return Top(wrongValues_, limit); }

void RunSummary::Print(std::FILE* out, double seconds, const NameOf& nameOf) const {
  constexpr size_t kShown = 10;
  auto more = [&](size_t kinds) {
    if (kinds > kShown) {
      std::fprintf(out, "    (%llu more %s)\n", static_cast<unsigned long long>(kinds - kShown),
                   kinds - kShown == 1 ? "kind" : "kinds");
    }
  };
  double rate = seconds > 0 ? static_cast<double>(records_) / seconds : 0;
  std::fprintf(out, "Summary: %s in %.1f s (%.0f records/s)\n", Counted(records_, "record", "records").c_str(), seconds,
               rate);
  std::fprintf(out, "  spells: %llu valid, %llu invalid\n", static_cast<unsigned long long>(validSpells_),
               static_cast<unsigned long long>(invalidSpells_));
  std::fprintf(out, "  bad records: %llu\n", static_cast<unsigned long long>(badRecords_.Count()));
  badRecords_.PrintFirst(out, "    ");
  if (wrongTypes_ > 0) {
    std::fprintf(out, "  values of the wrong type, passed over by the grouping: %llu\n",
                 static_cast<unsigned long long>(wrongTypes_));
    for (const Count& c : TopWrongTypes(kShown)) {
      std::fprintf(out, "    %10llu  %s: %s (first at %s)\n", static_cast<unsigned long long>(c.count), c.field.c_str(),
                   c.text.c_str(), c.first.c_str());
    }
    more(wrongValues_.size());
  }
  // APC groups the spell as a whole; the other methods each of its episodes.
  const std::pair<const char*, const StringMap<Tally>*> kHrgs[] = {{"per spell", &spellHrgs_},
                                                                   {"per episode", &episodeHrgs_}};
  for (const auto& [per, tallies] : kHrgs) {
    if (tallies->empty()) continue;
    std::fprintf(out, "  most frequent HRGs, %s:\n", per);
    for (const Count& c : Top(*tallies, kShown)) {
      const std::string name(nameOf ? nameOf(c.text) : std::string_view());
      std::fprintf(out, "    %10llu  %s%s%s\n", static_cast<unsigned long long>(c.count), c.text.c_str(),
                   name.empty() ? "" : "  ", name.c_str());
    }
    more(tallies->size());
  }
  if (!errors_.empty()) {
    std::fprintf(out, "  errors by field and message:\n");
    for (const Count& c : TopErrors(kShown)) {
      std::fprintf(out, "    %10llu  %s: %s\n", static_cast<unsigned long long>(c.count), c.field.c_str(),
                   c.text.c_str());
    }
    more(errors_.size());
  }
}

std::string RunSummary::Json(double seconds) const {
  std::string text;
  StringOutput out{text};
  json::Writer<StringOutput> json(out);
  auto string = [&](std::string_view s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  auto number = [&](const char* name, uint64_t n) {
    string(name);
    json.Uint64(n);
  };
  auto counts = [&](const char* name, const std::vector<Count>& list, bool withField, bool withFirst) {
    string(name);
    json.StartArray();
    for (const Count& c : list) {
      json.StartObject();
      if (withField) {
        string("Field");
        string(c.field);
      }
      string(withField ? (withFirst ? "Problem" : "Message") : "HRG");
      string(c.text);
      number("Count", c.count);
      if (withFirst) {
        string("First");
        string(c.first);
      }
      json.EndObject();
    }
    json.EndArray();
  };
  json.StartObject();
  number("Records", records_);
  string("Seconds");
  json.Double(seconds);
  number("ValidSpells", validSpells_);
  number("InvalidSpells", invalidSpells_);
  number("BadRecords", badRecords_.Count());
  string("FirstBadRecords");
  json.StartArray();
  for (const std::string& description : badRecords_.First()) string(description);
  json.EndArray();
  number("WrongTypes", wrongTypes_);
  const size_t all = static_cast<size_t>(-1);
  counts("WrongTypeValues", Top(wrongValues_, all), true, true);
  counts("HRGsPerSpell", Top(spellHrgs_, all), false, false);
  counts("HRGsPerEpisode", Top(episodeHrgs_, all), false, false);
  counts("Errors", Top(errors_, all), true, false);
  json.EndObject();
  text.push_back('\n');
  return text;
}

}  // namespace quorvel::host
