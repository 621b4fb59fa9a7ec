// Counts of one grouping run, gathered from the replies: records, valid and invalid spells, bad
// input records, values of the wrong type, HRGs (per spell for methods that group spells, else per
// episode) and their chapters, errors by field and message with the first place of each, and per
// grouping method its spells, episodes per spell and grouping method flags; the spells' episode
// durations (EpiDur) and the unbundled HRGs. Only counts are kept, never records, so a summary is
// as small for ten million records as for ten. Each worker fills its own summary and the command
// merges them at the end; one summary belongs to one thread.
#ifndef QUORVEL_HOST_BATCH_RUN_SUMMARY_H_
#define QUORVEL_HOST_BATCH_RUN_SUMMARY_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/string_hash.h"
#include "host/batch/bad_record_list.h"
#include "host/batch/input_set.h"

namespace quorvel::host {

class RunSummary {
 public:
  // Where a record came from: inputs in command-line order, lines within each.
  struct Location {
    size_t input = 0;
    uint64_t line = 0;
  };
  // A count by one key, most frequent first.
  struct Count {
    std::string field;  // empty for HRGs, chapters and flags
    std::string text;   // the HRG, the error message, or what was wrong with a value
    uint64_t count = 0;
    std::string first;  // errors and values of the wrong type: "NAME line N" of the first
  };
  // A histogram's bar: the values from..to (to unbounded when open) and how many fell there.
  struct Bin {
    uint64_t from = 0;
    uint64_t to = 0;
    bool open = false;
    uint64_t count = 0;
  };
  struct Unbundled {
    std::string hrg;     // without a "*days" suffix
    uint64_t count = 0;  // how many times spells (or episodes) list it
    uint64_t days = 0;   // the days of the listings paid by the day
  };
  struct MethodFigures {
    std::string method;  // the request's "Group"; empty when it named none the command could read
    uint64_t spells = 0;
    uint64_t validSpells = 0;
    uint64_t episodes = 0;
    std::vector<Bin> episodesPerSpell;       // spells with at least one episode
    std::vector<Count> groupingMethodFlags;  // of the spell where it has an HRG, else of each episode
  };
  // Every count of the run, sorted: what --summary-json writes and a report shows, taken at once.
  struct Figures {
    uint64_t records = 0;
    double seconds = 0;
    uint64_t validSpells = 0;
    uint64_t invalidSpells = 0;
    uint64_t badRecords = 0;
    std::vector<std::string> firstBadRecords;
    uint64_t wrongTypes = 0;
    std::vector<Count> wrongTypeValues;
    std::vector<Count> hrgsPerSpell;
    std::vector<Count> hrgsPerEpisode;
    std::vector<Count> errors;
    std::vector<MethodFigures> methods;  // by name
    std::vector<Bin> epiDurPerSpell;     // spells whose reply has an EpiDur (APC)
    std::vector<Unbundled> unbundledHrgs;
    std::vector<Count> chaptersPerSpell;  // the first letter of the HRGs counted per spell
    std::vector<Count> chaptersPerEpisode;
  };

  // Methods counted each on its own; a request may name any text as its method, and the rest are
  // counted together under kOtherMethods, so the summary stays small whatever the input holds.
  static constexpr size_t kMostMethods = 32;
  static constexpr std::string_view kOtherMethods = "(other methods)";

  // Lower ends of the histograms' bins; the last bin is open.
  static constexpr uint64_t kEpisodeBins[] = {1, 2, 3, 4, 5, 6, 11, 21, 51};
  static constexpr uint64_t kEpiDurBins[] = {0, 1, 2, 3, 4, 5, 8, 15, 31, 61, 91};

  void AddRecords(uint64_t count) { records_ += count; }
  // One reply of the plug-in (a parsed JSON object) to a request of method from where;
  // episodeLines, when given, holds the line of each episode's row (CSV), else every part of the
  // reply is at where. inputs names the first place of each kind of error.
  void AddReply(const rapidjson::Value& reply, std::string_view method, Location where, const InputSet& inputs,
                std::span<const uint64_t> episodeLines = {});
  // An input record that could not be sent; description says where and what.
  void AddBadRecord(Location where, std::string description);
  // A value the plug-in passed over for its type: field, what it was (see WrongTypeScanner), and
  // where; inputs names the place of the first.
  void AddWrongType(std::string_view field, std::string_view what, Location where, const InputSet& inputs);
  void Merge(const RunSummary& other);

  uint64_t Records() const { return records_; }
  uint64_t ValidSpells() const { return validSpells_; }
  uint64_t InvalidSpells() const { return invalidSpells_; }
  uint64_t BadRecords() const { return badRecords_.Count(); }
  uint64_t WrongTypes() const { return wrongTypes_; }
  // Most frequent first, ties by text; at most limit entries.
  std::vector<Count> TopSpellHrgs(size_t limit) const;
  std::vector<Count> TopEpisodeHrgs(size_t limit) const;
  std::vector<Count> TopErrors(size_t limit) const;
  std::vector<Count> TopWrongTypes(size_t limit) const;

  // Every count, none cut; seconds: how long the run took.
  Figures Gather(double seconds) const;

  // The name of an HRG for people (empty when it has none).
  using NameOf = std::function<std::string_view(std::string_view code)>;

  // The summary for people: the most frequent kinds of each count, each HRG with its name when
  // nameOf knows one.
  void Print(std::FILE* out, double seconds, const NameOf& nameOf = {}) const;
  // Every count, none cut, as one JSON object (with a line break).
  std::string Json(double seconds) const { return Json(Gather(seconds)); }
  static std::string Json(const Figures& figures);

 private:
  struct Tally {
    uint64_t count = 0;
    Location first;
    std::string firstWhere;
    uint64_t days = 0;  // unbundled HRGs paid by the day
  };
  struct MethodTally {
    uint64_t spells = 0;
    uint64_t validSpells = 0;
    uint64_t episodes = 0;
    uint64_t episodesPerSpell[std::size(kEpisodeBins)] = {};
    std::vector<std::pair<std::string, uint64_t>> flags;  // few: searched in order
  };
  MethodTally& Method(std::string_view name);
  void CountError(const rapidjson::Value& error, Location where, const InputSet& inputs);
  static void CountFlag(MethodTally& method, const rapidjson::Value* flag);
  void CountUnbundled(const rapidjson::Value* list);
  static std::vector<Count> Top(const StringMap<Tally>& tallies, size_t limit);
  static std::vector<Count> Chapters(const StringMap<Tally>& hrgs);

  uint64_t records_ = 0;
  uint64_t validSpells_ = 0;
  uint64_t invalidSpells_ = 0;
  BadRecordList badRecords_;
  uint64_t wrongTypes_ = 0;
  // Keys of errors and wrong values are "field\0text".
  StringMap<Tally> spellHrgs_;
  StringMap<Tally> episodeHrgs_;
  StringMap<Tally> errors_;
  StringMap<Tally> wrongValues_;
  StringMap<Tally> unbundled_;
  uint64_t epiDurs_[std::size(kEpiDurBins)] = {};
  // Few methods, and runs of one: a short list with the last one tried first beats a hash.
  std::vector<std::pair<std::string, MethodTally>> methods_;
  size_t lastMethod_ = 0;
  std::string key_;  // reused, so counting an error allocates nothing once its key is known
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_RUN_SUMMARY_H_
