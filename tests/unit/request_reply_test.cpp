// Request filling and reply writing for a mode that ran, with a stand-in mode whose output lists
// the test chooses.
#include <gtest/gtest.h>

#include <string>

#include "plugin/fixed_buffer_stream.h"
#include "plugin/reply_writer.h"
#include "plugin/request_reader.h"
#include "record/grouping_record.h"
#include "record/i_mode_processor.h"

namespace quorvel {
namespace {

class StandInMode : public IModeProcessor {
 public:
  const char* GetName() const override { return "TST"; }
  const char* GetDescription() const override { return "stand-in"; }
  bool Prepare(const ReferenceDatabase&) override { return true; }
  bool Process(GroupingRecord&) const override { return true; }
  const FieldNames& GetOutputSpellFields() const override { return spellOutputs; }
  const FieldNames& GetOutputEpisodeFields() const override { return episodeOutputs; }
  const FieldNames& GetInputSpellFields() const override { return none; }
  const FieldNames& GetInputEpisodeFields() const override { return none; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }
  std::span<const FieldId> GetOutputSpellFieldIds() const override { return spellIds = Ids(spellOutputs); }
  std::span<const FieldId> GetOutputEpisodeFieldIds() const override { return episodeIds = Ids(episodeOutputs); }

  FieldNames spellOutputs;
  FieldNames episodeOutputs;
  FieldNames none;

 private:
  static std::vector<FieldId> Ids(const FieldNames& names) {
    std::vector<FieldId> ids;
    for (const std::string& name : names) {
      if (const std::optional<FieldId> id = FieldRegistry::Find(name)) ids.push_back(*id);
    }
    return ids;
  }
  mutable std::vector<FieldId> spellIds;
  mutable std::vector<FieldId> episodeIds;
};

// Reads request and writes the reply as the processor does for a mode that ran.
std::string Reply(const std::string& request, const StandInMode& mode) {
  GroupingRecord record;
  RequestReader reader;
  EXPECT_TRUE(reader.Read(request.c_str(), record)) << request;
  char buffer[4096];
  FixedBufferStream stream(buffer, sizeof buffer);
  ReplyWriter writer(stream);
  writer.Json().StartObject();
  writer.WriteReplyMembers(record, &mode, reader.Extras());
  writer.Json().EndObject();
  return std::string(buffer, stream.Count());
}

TEST(RequestReplyTest, OutputsThenExtrasWithTypesFromTheTable) {
  StandInMode mode;
  mode.spellOutputs = {"HRG", "Procedure", "EpiCount"};
  mode.episodeOutputs = {"HRG"};
  // "EpiCount" is absent so not written; "NoSuchField" has no type; "Diagnosis" is a list; "HRG"
  // asked twice is written twice; a non-string extra is skipped.
  std::string reply =
      Reply(R"({"Group":"TST","ExtraSpellItems":["NoSuchField","Diagnosis","HRG",7],"ExtraEpisodeItems":["Age"],)"
            R"("Spell":{"Id":"S","HRG":"EB10A","Procedure":["K401"],"Diagnosis":["I210","I10X"],)"
            R"("Episodes":[{"Id":"E","HRG":"","Age":"70"}]}})",
            mode);
  EXPECT_EQ(R"({"Success":false,"Id":"S","HRG":"EB10A","Procedure":["K401"],"Diagnosis":["I210","I10X"],)"
            R"("HRG":"EB10A","Episodes":[{"Id":"E","Success":false,"HRG":"","Age":"70"}]})",
            reply);
}

TEST(RequestReplyTest, MembersFillFieldsByJsonType) {
  StandInMode mode;
  mode.episodeOutputs = {"Age", "SEX", "Diagnosis", "Procedure", "CCAC", "Treat"};
  // A later string replaces; a later array appends; non-string elements are skipped; an array with
  // no string creates no field; numbers, booleans, null and objects are not stored.
  std::string reply =
      Reply(R"({"Group":"TST","MaxErrors":3,"Spell":{"Episodes":[{"Age":"1","Age":"2","Diagnosis":["A",1,"B"],)"
            R"("Diagnosis":["C"],"Procedure":[1,null],"CCAC":[],"SEX":1,"Treat":{"a":"b"}}]}})",
            mode);
  EXPECT_EQ(R"({"Success":false,"Episodes":[{"Success":false,"Age":"2","Diagnosis":["A","B","C"]}]})", reply);
}

TEST(RequestReplyTest, NonArrayExtrasAreIgnored) {
  StandInMode mode;
  std::string reply = Reply(R"({"Group":"TST","ExtraSpellItems":"HRG","ExtraEpisodeItems":{},)"
                            R"("Spell":{"Id":"S","HRG":"X","Episodes":[]}})",
                            mode);
  EXPECT_EQ(R"({"Success":false,"Id":"S","Episodes":[]})", reply);
}

// What Read answers for requests it cannot use: the first problem in the order it checks them
// (JSON, a root object, a "Group" text, a "Spell" object, then the spell's members in order), each
// found from the first member of its name.
TEST(RequestReaderTest, ProblemsAreFoundInTheOrderReadChecksThem) {
  using Problem = RequestReader::Problem;
  struct Case {
    const char* request;
    Problem problem;
  };
  const Case kCases[] = {
      {R"({"Spell":{"Episodes":3},"Group":"APC")", Problem::kNotJson},
      {R"([{"Group":"APC","Spell":{}}])", Problem::kNotObject},
      {R"({"Spell":{"Episodes":3}})", Problem::kNoGroup},
      {R"({"Group":1,"Group":"APC","Spell":{}})", Problem::kNoGroup},
      {R"({"Group":"APC","Spell":{"Episodes":3},"Spell":{}})", Problem::kEpisodesNotArray},
      {R"({"Spell":[],"Group":"APC","Spell":{}})", Problem::kNoSpell},
      {R"({"Group":"APC","Spell":{"EpisodesB":[{},1],"EpisodesA":{}}})", Problem::kEpisodeNotObject},
      {R"({"Group":"APC","Spell":{"EpisodesA":{},"EpisodesB":[{},1]}})", Problem::kEpisodesNotArray},
      {R"({"Group":"APC","Spell":{"Epi\u0000sodes":3,"Episodes":[{"Episodes":1}]}})", Problem::kNone},
  };
  for (const Case& c : kCases) {
    GroupingRecord record;
    RequestReader reader;
    EXPECT_EQ(c.problem == Problem::kNone, reader.Read(c.request, record)) << c.request;
    EXPECT_EQ(c.problem, reader.GetProblem()) << c.request;
  }
}

// The members kept as JSON are the first of their name, however the name and the space around the
// value are written; the rest of the request fills the record as usual, a request of any length.
TEST(RequestReaderTest, KeptMembersAreTheFirstOfTheirNameHoweverWritten) {
  const std::string list(70000, 'x');
  const std::string request =
      R"({"Why\u004eot" : ["A\"B", 7] ,"WhyNot":["C"],"ExtraSpellItems":"HRG",)"
      R"("ExtraEpisodeItems":[ "Age" ],"Group":"TST","Spell":{"Id":"S\u0000T","Diagnosis":["I21",")" +
      list + R"("],"Episodes":[{"Id":"E"}]},"ExtraSpellItems":["Id"]})";
  GroupingRecord record;
  RequestReader reader;
  ASSERT_TRUE(reader.Read(request.c_str(), record));
  EXPECT_EQ("TST", reader.Group());
  const rapidjson::Value* whyNot = reader.RootMember("WhyNot");
  ASSERT_TRUE(whyNot && whyNot->IsArray() && whyNot->Size() == 2);
  EXPECT_EQ(std::string("A\"B"), (*whyNot)[0].GetString());
  EXPECT_EQ(nullptr, reader.Extras().spell) << "the first ExtraSpellItems is no array";
  ASSERT_NE(nullptr, reader.Extras().episode);
  EXPECT_EQ(std::string("Age"), (*reader.Extras().episode)[0].GetString());
  EXPECT_EQ(nullptr, reader.RootMember("Group"));
  EXPECT_EQ("S", record.spell.FieldText("Id")) << "a text ends at its first NUL";
  const FieldSet::List* diagnoses = record.spell.FindListField("Diagnosis");
  ASSERT_TRUE(diagnoses && diagnoses->size() == 2);
  EXPECT_EQ(list, (*diagnoses)[1].View());
  ASSERT_EQ(1u, record.episodes.size());
  EXPECT_EQ("E", record.episodes[0].FieldText("Id"));
}

}  // namespace
}  // namespace quorvel
