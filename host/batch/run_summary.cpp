#include "host/batch/run_summary.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "host/base/json_value.h"
#include "host/base/string_output.h"

namespace quorvel::host {
namespace {

constexpr char kKeySeparator = '\0';
constexpr char kDaysSeparator = '*';

bool Before(const RunSummary::Location& a, const RunSummary::Location& b) {
  return std::tie(a.input, a.line) < std::tie(b.input, b.line);
}

// "1 record", "2 records".
std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string_view MemberName(const rapidjson::Value::Member& member) {
  return {member.name.GetString(), member.name.GetStringLength()};
}

// A whole number written as text ("12"); false for anything else.
bool ReadCount(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The bin of value: the last whose lower end it reaches (the first for a value below them all).
template <size_t N>
size_t BinOf(const uint64_t (&bins)[N], uint64_t value) {
  size_t bin = N - 1;
  while (bin > 0 && value < bins[bin]) --bin;
  return bin;
}

template <size_t N>
std::vector<RunSummary::Bin> Bins(const uint64_t (&bins)[N], const uint64_t (&counts)[N]) {
  std::vector<RunSummary::Bin> out;
  for (size_t i = 0; i < N; ++i) {
    const bool open = i + 1 == N;
    out.push_back({bins[i], open ? 0 : bins[i + 1] - 1, open, counts[i]});
  }
  return out;
}

bool MoreFrequent(const RunSummary::Count& a, const RunSummary::Count& b) {
  return a.count != b.count ? a.count > b.count : std::tie(a.field, a.text) < std::tie(b.field, b.text);
}

}  // namespace

RunSummary::MethodTally& RunSummary::Method(std::string_view name) {
  if (lastMethod_ < methods_.size() && methods_[lastMethod_].first == name) return methods_[lastMethod_].second;
  for (size_t i = 0; i < methods_.size(); ++i) {
    if (methods_[i].first == name) {
      lastMethod_ = i;
      return methods_[i].second;
    }
  }
  if (methods_.size() >= kMostMethods && name != kOtherMethods) return Method(kOtherMethods);
  lastMethod_ = methods_.size();
  methods_.emplace_back(std::string(name), MethodTally{});
  return methods_.back().second;
}

void RunSummary::CountError(const rapidjson::Value& error, Location where, const InputSet& inputs) {
  key_.assign(JsonValue::Text(JsonValue::Member(error, "Field")));
  key_.push_back(kKeySeparator);
  key_.append(JsonValue::Text(JsonValue::Member(error, "Message")));
  if (Tally* tally = FindIn(errors_, key_)) {
    ++tally->count;
    // A worker meets its records in input order: the first place is seldom written again.
    if (Before(where, tally->first)) {
      tally->first = where;
      tally->firstWhere = inputs.Where(where.input, where.line);
    }
  } else {
    errors_.emplace(key_, Tally{1, where, inputs.Where(where.input, where.line), 0});
  }
}

void RunSummary::CountFlag(MethodTally& method, const rapidjson::Value* flag) {
  const std::string_view text = JsonValue::Text(flag);
  if (text.empty()) return;
  for (auto& [known, count] : method.flags) {
    if (known == text) {
      ++count;
      return;
    }
  }
  method.flags.emplace_back(std::string(text), 1);
}

void RunSummary::CountUnbundled(const rapidjson::Value* list) {
  if (!list || !list->IsArray()) return;
  for (const auto& element : list->GetArray()) {
    std::string_view hrg = JsonValue::Text(&element);
    if (hrg.empty()) continue;
    uint64_t days = 0;
    if (const size_t star = hrg.find(kDaysSeparator); star != std::string_view::npos) {
      if (!ReadCount(hrg.substr(star + 1), days)) days = 0;
      hrg = hrg.substr(0, star);
    }
    if (Tally* tally = FindIn(unbundled_, hrg)) {
      ++tally->count;
      tally->days += days;
    } else {
      unbundled_.emplace(std::string(hrg), Tally{1, {}, {}, days});
    }
  }
}

void RunSummary::AddReply(const rapidjson::Value& reply, std::string_view method, Location where,
                          const InputSet& inputs, std::span<const uint64_t> episodeLines) {
  auto count = [](StringMap<Tally>& tallies, std::string_view hrg) {
    if (Tally* tally = FindIn(tallies, hrg)) {
      ++tally->count;
    } else {
      tallies.emplace(std::string(hrg), Tally{1, {}, {}, 0});
    }
  };
  if (!reply.IsObject()) return;
  // One pass over the members: a reply has a dozen, and each look-up by name would walk them.
  bool valid = false;
  const rapidjson::Value* errors = nullptr;
  const rapidjson::Value* episodes = nullptr;
  const rapidjson::Value* flag = nullptr;
  const rapidjson::Value* unbundled = nullptr;
  std::string_view spellHrg;
  std::string_view epiDur;
  for (const auto& member : reply.GetObject()) {
    // By length first: most members are none of these, and are passed over with one comparison.
    const std::string_view name = MemberName(member);
    switch (name.size()) {
      case 3:
        if (name == "HRG") spellHrg = JsonValue::Text(&member.value);
        break;
      case 6:
        if (name == "Errors") {
          errors = &member.value;
        } else if (name == "EpiDur") {
          epiDur = JsonValue::Text(&member.value);
        }
        break;
      case 7:
        if (name == "Success") valid = member.value.IsTrue();
        break;
      case 8:
        if (name == "Episodes") episodes = member.value.IsArray() ? &member.value : nullptr;
        break;
      case 12:
        if (name == "UnbundledHRG") unbundled = &member.value;
        break;
      case 18:
        if (name == "GroupingMethodFlag") flag = &member.value;
        break;
      default:
        break;
    }
  }
  ++(valid ? validSpells_ : invalidSpells_);
  if (errors && errors->IsArray()) {
    for (const auto& error : errors->GetArray()) CountError(error, where, inputs);
  }
  MethodTally& counts = Method(method);
  ++counts.spells;
  if (valid) ++counts.validSpells;
  // A spell's own HRG stands for its episodes; modes without one group each episode.
  if (!spellHrg.empty()) {
    count(spellHrgs_, spellHrg);
    CountFlag(counts, flag);
    CountUnbundled(unbundled);
  }
  if (uint64_t days = 0; ReadCount(epiDur, days)) ++epiDurs_[BinOf(kEpiDurBins, days)];
  if (!episodes) return;
  const size_t episodeCount = episodes->Size();
  counts.episodes += episodeCount;
  if (episodeCount > 0) ++counts.episodesPerSpell[BinOf(kEpisodeBins, episodeCount)];
  for (size_t i = 0; i < episodeCount; ++i) {
    const rapidjson::Value& episode = (*episodes)[static_cast<rapidjson::SizeType>(i)];
    if (!episode.IsObject()) continue;
    Location at = where;
    if (i < episodeLines.size()) at.line = episodeLines[i];
    const rapidjson::Value* episodeFlag = nullptr;
    const rapidjson::Value* episodeUnbundled = nullptr;
    std::string_view hrg;
    for (const auto& member : episode.GetObject()) {
      const std::string_view name = MemberName(member);
      switch (name.size()) {
        case 3:
          if (name == "HRG") hrg = JsonValue::Text(&member.value);
          break;
        case 6:
          if (name == "Errors" && member.value.IsArray()) {
            for (const auto& error : member.value.GetArray()) CountError(error, at, inputs);
          }
          break;
        case 12:
          if (name == "UnbundledHRG") episodeUnbundled = &member.value;
          break;
        case 18:
          if (name == "GroupingMethodFlag") episodeFlag = &member.value;
          break;
        default:
          break;
      }
    }
    if (spellHrg.empty()) {
      if (!hrg.empty()) count(episodeHrgs_, hrg);
      CountFlag(counts, episodeFlag);
      CountUnbundled(episodeUnbundled);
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
  if (!tally) {
    tally = &wrongValues_.emplace(key_, Tally{0, where, inputs.Where(where.input, where.line), 0}).first->second;
  }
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
        have->days += tally.days;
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
  merge(unbundled_, other.unbundled_);
  for (size_t i = 0; i < std::size(epiDurs_); ++i) epiDurs_[i] += other.epiDurs_[i];
  for (const auto& [name, theirs] : other.methods_) {
    MethodTally& mine = Method(name);
    mine.spells += theirs.spells;
    mine.validSpells += theirs.validSpells;
    mine.episodes += theirs.episodes;
    for (size_t i = 0; i < std::size(mine.episodesPerSpell); ++i)
      mine.episodesPerSpell[i] += theirs.episodesPerSpell[i];
    for (const auto& theirFlag : theirs.flags) {
      auto have = std::find_if(mine.flags.begin(), mine.flags.end(),
                               [&](const auto& flag) { return flag.first == theirFlag.first; });
      if (have == mine.flags.end()) {
        mine.flags.push_back(theirFlag);
      } else {
        have->second += theirFlag.second;
      }
    }
  }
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
  std::sort(sorted.begin(), sorted.end(), MoreFrequent);
  if (sorted.size() > limit) sorted.resize(limit);
  return sorted;
}

std::vector<RunSummary::Count> RunSummary::Chapters(const StringMap<Tally>& hrgs) {
  std::map<std::string, uint64_t> chapters;
  for (const auto& [hrg, tally] : hrgs) chapters[hrg.substr(0, 1)] += tally.count;
  std::vector<Count> sorted;
  for (const auto& [chapter, n] : chapters) sorted.push_back({{}, chapter, n, {}});
  std::sort(sorted.begin(), sorted.end(), MoreFrequent);
  return sorted;
}

std::vector<RunSummary::Count> RunSummary::TopSpellHrgs(size_t limit) const { return Top(spellHrgs_, limit); }
std::vector<RunSummary::Count> RunSummary::TopEpisodeHrgs(size_t limit) const { return Top(episodeHrgs_, limit); }
std::vector<RunSummary::Count> RunSummary::TopErrors(size_t limit) const { return Top(errors_, limit); }
std::vector<RunSummary::Count> RunSummary::TopWrongTypes(size_t limit) const { return Top(wrongValues_, limit); }

RunSummary::Figures RunSummary::Gather(double seconds) const {
  const size_t all = static_cast<size_t>(-1);
  Figures figures;
  figures.records = records_;
  figures.seconds = seconds;
  figures.validSpells = validSpells_;
  figures.invalidSpells = invalidSpells_;
  figures.badRecords = badRecords_.Count();
  figures.firstBadRecords = badRecords_.First();
  figures.wrongTypes = wrongTypes_;
  figures.wrongTypeValues = Top(wrongValues_, all);
  figures.hrgsPerSpell = Top(spellHrgs_, all);
  figures.hrgsPerEpisode = Top(episodeHrgs_, all);
  figures.errors = Top(errors_, all);
  for (const auto& [name, tally] : methods_) {
    MethodFigures method;
    method.method = name;
    method.spells = tally.spells;
    method.validSpells = tally.validSpells;
    method.episodes = tally.episodes;
    method.episodesPerSpell = Bins(kEpisodeBins, tally.episodesPerSpell);
    for (const auto& [flag, n] : tally.flags) method.groupingMethodFlags.push_back({{}, flag, n, {}});
    std::sort(method.groupingMethodFlags.begin(), method.groupingMethodFlags.end(), MoreFrequent);
    figures.methods.push_back(std::move(method));
  }
  std::sort(figures.methods.begin(), figures.methods.end(),
            [](const MethodFigures& a, const MethodFigures& b) { return a.method < b.method; });
  figures.epiDurPerSpell = Bins(kEpiDurBins, epiDurs_);
  for (const auto& [hrg, tally] : unbundled_) figures.unbundledHrgs.push_back({hrg, tally.count, tally.days});
  std::sort(figures.unbundledHrgs.begin(), figures.unbundledHrgs.end(), [](const Unbundled& a, const Unbundled& b) {
    return a.count != b.count ? a.count > b.count : a.hrg < b.hrg;
  });
  figures.chaptersPerSpell = Chapters(spellHrgs_);
  figures.chaptersPerEpisode = Chapters(episodeHrgs_);
  return figures;
}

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

std::string RunSummary::Json(const Figures& figures) {
  std::string text;
  StringOutput out{text};
  json::Writer<StringOutput> json(out);
  auto string = [&](std::string_view s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  auto number = [&](const char* name, uint64_t n) {
    string(name);
    json.Uint64(n);
  };
  // textName: what the text of each count is; with a field before it when withField, and the
  // first place after it when withFirst.
  auto counts = [&](const char* name, const std::vector<Count>& list, const char* textName, bool withField,
                    bool withFirst) {
    string(name);
    json.StartArray();
    for (const Count& c : list) {
      json.StartObject();
      if (withField) {
        string("Field");
        string(c.field);
      }
      string(textName);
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
  auto bins = [&](const char* name, const std::vector<Bin>& list) {
    string(name);
    json.StartArray();
    for (const Bin& bin : list) {
      json.StartObject();
      number("From", bin.from);
      if (!bin.open) number("To", bin.to);
      number("Spells", bin.count);
      json.EndObject();
    }
    json.EndArray();
  };
  json.StartObject();
  number("Records", figures.records);
  string("Seconds");
  json.Double(figures.seconds);
  number("ValidSpells", figures.validSpells);
  number("InvalidSpells", figures.invalidSpells);
  number("BadRecords", figures.badRecords);
  string("FirstBadRecords");
  json.StartArray();
  for (const std::string& description : figures.firstBadRecords) string(description);
  json.EndArray();
  number("WrongTypes", figures.wrongTypes);
  counts("WrongTypeValues", figures.wrongTypeValues, "Problem", true, true);
  counts("HRGsPerSpell", figures.hrgsPerSpell, "HRG", false, false);
  counts("HRGsPerEpisode", figures.hrgsPerEpisode, "HRG", false, false);
  counts("Errors", figures.errors, "Message", true, true);
  string("Methods");
  json.StartArray();
  for (const MethodFigures& method : figures.methods) {
    json.StartObject();
    string("Method");
    string(method.method);
    number("Spells", method.spells);
    number("ValidSpells", method.validSpells);
    number("Episodes", method.episodes);
    bins("EpisodesPerSpell", method.episodesPerSpell);
    counts("GroupingMethodFlags", method.groupingMethodFlags, "Flag", false, false);
    json.EndObject();
  }
  json.EndArray();
  bins("EpiDurPerSpell", figures.epiDurPerSpell);
  string("UnbundledHRGs");
  json.StartArray();
  for (const Unbundled& hrg : figures.unbundledHrgs) {
    json.StartObject();
    string("HRG");
    string(hrg.hrg);
    number("Count", hrg.count);
    number("Days", hrg.days);
    json.EndObject();
  }
  json.EndArray();
  counts("HRGChaptersPerSpell", figures.chaptersPerSpell, "Chapter", false, false);
  counts("HRGChaptersPerEpisode", figures.chaptersPerEpisode, "Chapter", false, false);
  json.EndObject();
  text.push_back('\n');
  return text;
}

}  // namespace quorvel::host
