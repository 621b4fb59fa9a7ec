// The run summary's counts beyond records and HRGs: per method, the histograms, the grouping
// method flags and unbundled HRGs on the HRG's own level, chapters, and the first place of each
// error whichever worker met it. Workers' summaries merged give what one summary of all gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "host/base/reply_document.h"
#include "host/batch/input_set.h"
#include "host/batch/run_summary.h"

#include <rapidjson/writer.h>

namespace quorvel::host {
namespace {

struct Reply {
  const char* text;
  const char* method;
  uint64_t line;
  std::vector<uint64_t> episodeLines;  // CSV: each episode's row
};

void Add(RunSummary& summary, const InputSet& inputs, const std::vector<Reply>& replies) {
  ReplyDocument document;
  for (const Reply& reply : replies) {
    const rapidjson::Value* parsed = document.Parse(reply.text);
    ASSERT_NE(nullptr, parsed) << reply.text;
    summary.AddReply(*parsed, reply.method, {0, reply.line}, inputs, reply.episodeLines);
    summary.AddRecords(1);
  }
}

// A member of the summary's JSON as compact text, so a whole structure compares at once.
std::string Member(const std::string& json, const char* name) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  if (!document.IsObject() || !document.HasMember(name)) return "(no " + std::string(name) + ")";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document[name].Accept(writer);
  return buffer.GetString();
}

TEST(RunSummaryTest, CountsEachFigureOnTheHrgsLevelAndMergesFirstPlaces) {
  const InputSet inputs({"month.csv"});
  // Worker one: a two-episode APC spell from rows 10 and 11, and a NAC attendance (no spell HRG:
  // its episode's HRG, flag and unbundled HRGs count).
  RunSummary one;
  Add(one, inputs,
      {{R"({"Success":true,"HRG":"HN12C","GroupingMethodFlag":"P","EpiDur":"4","UnbundledHRG":["VC04Z*12","RD01A"],
           "Episodes":[{"Id":"1","Success":true,"HRG":"HD26C","GroupingMethodFlag":"D","UnbundledHRG":["XD01Z"]},
                       {"Id":"2","Success":false,"HRG":"HN12C",
                        "Errors":[{"Field":"Diagnosis","Message":"is invalid","Value":"Q999"}]}]})",
        "APC",
        10,
        {10, 11}},
       {R"({"Success":true,"Episodes":[{"Id":"1","Success":true,"HRG":"WF01A","GroupingMethodFlag":"O",
           "UnbundledHRG":["RD01A"]}]})",
        "NAC",
        12,
        {12}}});
  // Worker two met an earlier row: its place is the first after the merge. An EpiDur beyond the
  // last bin's start, one that is no number, and a reply with no episodes.
  RunSummary two;
  Add(two, inputs,
      {{R"({"Success":false,"HRG":"UZ01Z","GroupingMethodFlag":"U","EpiDur":"95",
           "Episodes":[{"Id":"1","Success":false,"Errors":[{"Field":"Diagnosis","Message":"is invalid"}]}]})",
        "APC",
        5,
        {5}},
       {R"({"Success":false,"HRG":"UZ01Z","GroupingMethodFlag":"U","EpiDur":"x","Episodes":[]})", "APC", 7, {}}});
  one.Merge(two);
  const std::string json = RunSummary::Json(one.Gather(1.5));

  EXPECT_EQ(
      R"([{"Method":"APC","Spells":3,"ValidSpells":1,"Episodes":3,"EpisodesPerSpell":[{"From":1,"To":1,"Spells":1},)"
      R"({"From":2,"To":2,"Spells":1},{"From":3,"To":3,"Spells":0},{"From":4,"To":4,"Spells":0},)"
      R"({"From":5,"To":5,"Spells":0},{"From":6,"To":10,"Spells":0},{"From":11,"To":20,"Spells":0},)"
      R"({"From":21,"To":50,"Spells":0},{"From":51,"Spells":0}],)"
      R"("GroupingMethodFlags":[{"Flag":"U","Count":2},{"Flag":"P","Count":1}]},)"
      R"({"Method":"NAC","Spells":1,"ValidSpells":1,"Episodes":1,"EpisodesPerSpell":[{"From":1,"To":1,"Spells":1},)"
      R"({"From":2,"To":2,"Spells":0},{"From":3,"To":3,"Spells":0},{"From":4,"To":4,"Spells":0},)"
      R"({"From":5,"To":5,"Spells":0},{"From":6,"To":10,"Spells":0},{"From":11,"To":20,"Spells":0},)"
      R"({"From":21,"To":50,"Spells":0},{"From":51,"Spells":0}],"GroupingMethodFlags":[{"Flag":"O","Count":1}]}])",
      Member(json, "Methods"));
  EXPECT_EQ(R"([{"From":0,"To":0,"Spells":0},{"From":1,"To":1,"Spells":0},{"From":2,"To":2,"Spells":0},)"
            R"({"From":3,"To":3,"Spells":0},{"From":4,"To":4,"Spells":1},{"From":5,"To":7,"Spells":0},)"
            R"({"From":8,"To":14,"Spells":0},{"From":15,"To":30,"Spells":0},{"From":31,"To":60,"Spells":0},)"
            R"({"From":61,"To":90,"Spells":0},{"From":91,"Spells":1}])",
            Member(json, "EpiDurPerSpell"));
  // The APC episode's XD01Z stands behind its spell's list, which counts instead.
  EXPECT_EQ(R"([{"HRG":"RD01A","Count":2,"Days":0},{"HRG":"VC04Z","Count":1,"Days":12}])",
            Member(json, "UnbundledHRGs"));
  EXPECT_EQ(R"([{"Field":"Diagnosis","Message":"is invalid","Count":2,"First":"month.csv line 5"}])",
            Member(json, "Errors"));
  EXPECT_EQ(R"([{"Chapter":"U","Count":2},{"Chapter":"H","Count":1}])", Member(json, "HRGChaptersPerSpell"));
  EXPECT_EQ(R"([{"Chapter":"W","Count":1}])", Member(json, "HRGChaptersPerEpisode"));
  EXPECT_EQ(R"([{"HRG":"UZ01Z","Count":2},{"HRG":"HN12C","Count":1}])", Member(json, "HRGsPerSpell"));
  EXPECT_EQ("4", Member(json, "Records"));

  // Without worker two, the first place of the error is the second episode's row, not the spell's.
  RunSummary alone;
  Add(alone, inputs,
      {{R"({"Success":false,"HRG":"HN12C","Episodes":[{"Id":"1"},{"Id":"2","Errors":[{"Field":"Diagnosis",
           "Message":"is invalid"}]}]})",
        "APC",
        10,
        {10, 11}}});
  EXPECT_EQ(R"([{"Field":"Diagnosis","Message":"is invalid","Count":1,"First":"month.csv line 11"}])",
            Member(RunSummary::Json(alone.Gather(0)), "Errors"));
}

TEST(RunSummaryTest, MethodsARequestMakesUpAreCountedTogetherBeyondTheFirstFew) {
  const InputSet inputs({"odd.jsonl"});
  RunSummary summary;
  ReplyDocument document;
  const rapidjson::Value* reply = document.Parse(R"({"Success":false,"Episodes":[{"Id":"1"}]})");
  ASSERT_NE(nullptr, reply);
  const size_t kNamed = RunSummary::kMostMethods + 8;
  for (size_t i = 0; i < kNamed; ++i) summary.AddReply(*reply, "M" + std::to_string(i), {0, i + 1}, inputs);
  const RunSummary::Figures figures = summary.Gather(0);
  ASSERT_EQ(RunSummary::kMostMethods + 1, figures.methods.size());
  uint64_t spells = 0;
  for (const auto& method : figures.methods) {
    if (method.method == RunSummary::kOtherMethods) spells = method.spells;
  }
  EXPECT_EQ(8u, spells);
}

}  // namespace
}  // namespace quorvel::host
