#include "host/compare/compare_report.h"

#include <algorithm>

#include "base/json.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace quorvel::host {
namespace {

std::string Shown(const std::string& hrg) { return hrg.empty() ? "(none)" : hrg; }

}  // namespace

CompareReport::MethodCounts& CompareReport::Method(std::string_view name) {
  for (auto& [known, counts] : methods_) {
    if (known == name) return counts;
  }
  methods_.emplace_back(std::string(name), MethodCounts{});
  return methods_.back().second;
}

void CompareReport::AddExample(Transition& transition, Location where, std::string_view spellId) {
  auto& examples = transition.examples;
  if (examples.size() == kExamples && !(where < examples.back().first)) return;
  if (examples.size() == kExamples) examples.pop_back();
  auto at = std::upper_bound(examples.begin(), examples.end(), where,
                             [](const Location& a, const auto& example) { return a < example.first; });
  examples.insert(at, {where, std::string(spellId)});
}

void CompareReport::AddChanged(std::string_view method, const SpellChanges& changes, std::string_view spellId,
                               Location where) {
  MethodCounts& counts = Method(method);
  ++counts.spells;
  ++counts.changed;
  counts.episodeHrgs = counts.episodeHrgs || changes.episodeHrgs;
  if (!changes.transitions.empty()) ++counts.hrgChanged;
  for (const auto& transition : changes.transitions) {
    Transition& entry = counts.transitions[transition];
    ++entry.count;
    AddExample(entry, where, spellId);
  }
  for (const std::string& field : changes.fields) ++counts.fields[field];
}

void CompareReport::Merge(const CompareReport& other) {
  records_ += other.records_;
  badRecords_.Merge(other.badRecords_);
  for (const auto& [name, theirs] : other.methods_) {
    MethodCounts& mine = Method(name);
    mine.spells += theirs.spells;
    mine.changed += theirs.changed;
    mine.hrgChanged += theirs.hrgChanged;
    mine.episodeHrgs = mine.episodeHrgs || theirs.episodeHrgs;
    for (const auto& [key, transition] : theirs.transitions) {
      Transition& entry = mine.transitions[key];
      entry.count += transition.count;
      for (const auto& [where, id] : transition.examples) AddExample(entry, where, id);
    }
    for (const auto& [field, n] : theirs.fields) mine.fields[field] += n;
  }
}

uint64_t CompareReport::Spells() const {
  uint64_t n = 0;
  for (const auto& method : methods_) n += method.second.spells;
  return n;
}

uint64_t CompareReport::ChangedSpells() const {
  uint64_t n = 0;
  for (const auto& method : methods_) n += method.second.changed;
  return n;
}

uint64_t CompareReport::HrgChangedSpells() const {
  uint64_t n = 0;
  for (const auto& method : methods_) n += method.second.hrgChanged;
  return n;
}

std::vector<std::pair<const std::pair<std::string, std::string>*, const CompareReport::Transition*>>
CompareReport::Sorted(const MethodCounts& method) {
  std::vector<std::pair<const std::pair<std::string, std::string>*, const Transition*>> sorted;
  for (const auto& [key, transition] : method.transitions) sorted.emplace_back(&key, &transition);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second->count > b.second->count; });
  return sorted;
}

std::vector<std::pair<std::string, uint64_t>> CompareReport::SortedFields(const MethodCounts& method) {
  std::vector<std::pair<std::string, uint64_t>> sorted(method.fields.begin(), method.fields.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

void CompareReport::PrintText(std::FILE* out, const Side& oldSide, const Side& newSide, size_t top) const {
  auto side = [&](const char* label, const Side& s) {
    std::fprintf(out, "%s: reference data %s (sha256:%s)\n     plug-in %s: %s\n", label, s.refdata.c_str(),
                 s.digest.empty() ? "unknown" : s.digest.c_str(), s.plugin.c_str(), s.version.c_str());
  };
  side("old", oldSide);
  side("new", newSide);
  std::fprintf(out,
               "%llu records, %llu spells compared, %llu bad records; %llu spells with another HRG, %llu with "
               "any change\n",
               static_cast<unsigned long long>(records_), static_cast<unsigned long long>(Spells()),
               static_cast<unsigned long long>(badRecords_.Count()),
               static_cast<unsigned long long>(HrgChangedSpells()), static_cast<unsigned long long>(ChangedSpells()));
  // Each for the reason quorvel group gives it.
  if (badRecords_.Count() > 0) {
    std::fprintf(out, "  bad records, not compared:\n");
    badRecords_.PrintFirst(out, "    ");
  }
  std::vector<const std::pair<std::string, MethodCounts>*> methods;
  for (const auto& method : methods_) methods.push_back(&method);
  std::sort(methods.begin(), methods.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : methods) {
    const MethodCounts& method = entry->second;
    std::fprintf(out, "\n%s: %llu spells, %llu with another HRG (%.2f%%)", entry->first.c_str(),
                 static_cast<unsigned long long>(method.spells), static_cast<unsigned long long>(method.hrgChanged),
                 100 * Share(method.hrgChanged, method.spells));
    if (method.changed == 0) {
      std::fprintf(out, ", no change\n");
      continue;
    }
    std::fprintf(out, ", %llu with any change\n", static_cast<unsigned long long>(method.changed));
    const auto transitions = Sorted(method);
    if (!transitions.empty()) {
      std::fprintf(out, "  HRG transitions (%s), most frequent first:\n",
                   method.episodeHrgs ? "episode HRGs" : "spell HRG");
    }
    for (size_t i = 0; i < transitions.size() && i < top; ++i) {
      const auto& [key, transition] = transitions[i];
      std::string examples;
      for (const auto& example : transition->examples) examples += (examples.empty() ? "" : ", ") + example.second;
      std::fprintf(out, "    %10llu  %s -> %s  (e.g. %s)\n", static_cast<unsigned long long>(transition->count),
                   Shown(key->first).c_str(), Shown(key->second).c_str(), examples.c_str());
    }
    if (transitions.size() > top) std::fprintf(out, "    (%zu more transitions)\n", transitions.size() - top);
    const auto fields = SortedFields(method);
    if (!fields.empty()) std::fprintf(out, "  other output fields that changed (spells):\n");
    for (size_t i = 0; i < fields.size() && i < top; ++i) {
      std::fprintf(out, "    %10llu  %s\n", static_cast<unsigned long long>(fields[i].second), fields[i].first.c_str());
    }
    if (fields.size() > top) std::fprintf(out, "    (%zu more fields)\n", fields.size() - top);
  }
  if (methods.empty()) std::fprintf(out, "\nno spells were compared\n");
}

CompareReport::Figures CompareReport::Gather() const {
  Figures figures;
  figures.records = records_;
  figures.spells = Spells();
  figures.badRecords = badRecords_.Count();
  figures.firstBadRecords = badRecords_.First();
  figures.hrgChanged = HrgChangedSpells();
  figures.changed = ChangedSpells();
  for (const auto& [name, method] : methods_) {
    MethodFigures entry{name, method.spells, method.hrgChanged, method.changed, method.episodeHrgs, {}, {}};
    for (const auto& [key, transition] : Sorted(method)) {
      TransitionFigures shown{key->first, key->second, transition->count, {}};
      for (const auto& example : transition->examples) shown.examples.push_back(example.second);
      entry.transitions.push_back(std::move(shown));
    }
    for (const auto& [field, n] : SortedFields(method)) entry.fields.push_back({field, n});
    figures.methods.push_back(std::move(entry));
  }
  std::sort(figures.methods.begin(), figures.methods.end(),
            [](const MethodFigures& a, const MethodFigures& b) { return a.method < b.method; });
  return figures;
}

std::string CompareReport::Json(const Figures& figures, const Side& oldSide, const Side& newSide) {
  json::StringBuffer buffer;
  json::PrettyWriter<json::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  auto text = [&](const std::string& s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  auto side = [&](const char* name, const Side& s) {
    json.Key(name);
    json.StartObject();
    json.Key("refdata");
    text(s.refdata);
    json.Key("sha256");
    text(s.digest);
    json.Key("plugin");
    text(s.plugin);
    json.Key("version");
    text(s.version);
    json.EndObject();
  };
  json.StartObject();
  side("old", oldSide);
  side("new", newSide);
  json.Key("records");
  json.Uint64(figures.records);
  json.Key("spells");
  json.Uint64(figures.spells);
  json.Key("badRecords");
  json.Uint64(figures.badRecords);
  if (figures.badRecords > 0) {
    json.Key("firstBadRecords");
    json.StartArray();
    for (const std::string& description : figures.firstBadRecords) text(description);
    json.EndArray();
  }
  json.Key("hrgChanged");
  json.Uint64(figures.hrgChanged);
  json.Key("changed");
  json.Uint64(figures.changed);
  json.Key("methods");
  json.StartArray();
  for (const MethodFigures& method : figures.methods) {
    json.StartObject();
    json.Key("method");
    text(method.method);
    json.Key("spells");
    json.Uint64(method.spells);
    json.Key("hrgChanged");
    json.Uint64(method.hrgChanged);
    json.Key("hrgChangedShare");
    json.Double(Share(method.hrgChanged, method.spells));
    json.Key("changed");
    json.Uint64(method.changed);
    json.Key("transitionsOf");
    text(method.episodeHrgs ? "episode HRGs" : "spell HRG");
    json.Key("transitions");
    json.StartArray();
    for (const TransitionFigures& transition : method.transitions) {
      json.StartObject();
      json.Key("old");
      text(transition.from);
      json.Key("new");
      text(transition.to);
      json.Key("count");
      json.Uint64(transition.count);
      json.Key("examples");
      json.StartArray();
      for (const std::string& example : transition.examples) text(example);
      json.EndArray();
      json.EndObject();
    }
    json.EndArray();
    json.Key("fields");
    json.StartArray();
    for (const FieldFigures& field : method.fields) {
      json.StartObject();
      json.Key("field");
      text(field.field);
      json.Key("spells");
      json.Uint64(field.spells);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  std::string document(buffer.GetString(), buffer.GetSize());
  document.push_back('\n');
  return document;
}

}  // namespace quorvel::host
