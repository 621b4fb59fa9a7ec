#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugin/fixed_buffer_stream.h"
#include "plugin/reply_writer.h"
#include "record/field_set.h"
#include "record/grouping_record.h"
#include "record/leading_integer.h"

namespace quorvel {
namespace {

// The "Errors" member as the reply writes it for a part of the given section.
std::string RenderErrors(const FieldSet& fieldSet, int32_t partSection) {
  char buffer[4096];
  FixedBufferStream stream(buffer, sizeof buffer);
  ReplyWriter writer(stream);
  writer.Json().StartObject();
  writer.WriteErrors(fieldSet, partSection);
  writer.Json().EndObject();
  return std::string(buffer, stream.Count());
}

TEST(FieldSetTest, GetOrCreateAndFindKeepAbsentApartFromEmpty) {
  FieldSet set;
  EXPECT_EQ(nullptr, set.FindField("HRG"));
  EXPECT_EQ("", set.FieldText("HRG"));
  EXPECT_EQ(nullptr, set.FindField("HRG")) << "reading the text must not create the field";
  set.GetField("HRG");
  ASSERT_NE(nullptr, set.FindField("HRG"));
  EXPECT_EQ("", *set.FindField("HRG"));

  EXPECT_EQ(nullptr, set.FindListField("Procedure"));
  set.GetListField("Procedure").push_back("W371");
  set.GetListField("Procedure").push_back("Z942");
  EXPECT_EQ((FieldSet::List{"W371", "Z942"}), *set.FindListField("Procedure"));
  // A name may be a single field and a list field at once.
  set.SetField("Procedure", "x");
  EXPECT_EQ("x", set.FieldText("Procedure"));
  EXPECT_EQ(2u, set.FindListField("Procedure")->size());
}

TEST(FieldSetTest, ErrorsKeepOrderAndWriteIndexInDecimal) {
  FieldSet set;
  set.AddError("Age", "", kMsgBlank, kSectionEpisode);
  set.AddError("Diagnosis", "Q999", -3, kMsgInvalid, kSectionEpisode);
  set.AddError("Diagnosis", "Q999", -3, kMsgInvalid, kSectionEpisode);
  ASSERT_EQ(3u, set.errors.size()) << "errors are never merged";
  EXPECT_EQ("", set.errors[0].index);
  EXPECT_EQ("-3", set.errors[1].index);
}

TEST(FieldSetTest, KeysAreOrderedBytewise) {
  FieldSet set;
  for (const char* name : {"b", "B", "ab", "a", "HRG"}) set.GetField(name);
  std::string order;
  for (const auto& [name, value] : set.Fields()) order.append(name).append(",");
  EXPECT_EQ("B,HRG,a,ab,b,", order) << "known and other names alike";
}

// Steps hold a reference to one field while they create others, of known names and of others.
TEST(FieldSetTest, ValuesStayPutAsTheSetGrowsAndCopiesAreIndependent) {
  FieldSet set;
  Text& first = set.GetField("HRG");
  first = "AA22C";
  FieldSet::List& codes = set.GetListField("Procedure");
  codes.push_back("W371");
  for (int i = 0; i < 300; ++i) {
    set.GetField("F" + std::to_string(i)) = std::to_string(i);
    set.GetListField("L" + std::to_string(i)).push_back(std::to_string(i));
  }
  EXPECT_EQ(&first, set.FindField("HRG"));
  EXPECT_EQ("AA22C", first);
  EXPECT_EQ(&codes, set.FindListField("Procedure"));
  for (int i = 0; i < 300; i += 37) {
    ASSERT_NE(nullptr, set.FindField("F" + std::to_string(i)));
    EXPECT_EQ(std::to_string(i), *set.FindField("F" + std::to_string(i)));
  }
  EXPECT_EQ(nullptr, set.FindField(std::string_view("F300")));
  EXPECT_EQ(nullptr, set.FindField("Procedure")) << "single and list fields are separate";

  FieldSet copy = set;
  copy.GetField("HRG") = "UZ01Z";
  copy.GetField(std::string_view("New"));
  EXPECT_EQ("AA22C", *set.FindField("HRG"));
  EXPECT_EQ(nullptr, set.FindField(std::string_view("New")));
  EXPECT_EQ(302u, copy.Fields().size());

  EXPECT_TRUE(copy.EraseField("F7"));
  EXPECT_FALSE(copy.EraseField("F7"));
  EXPECT_EQ(nullptr, copy.FindField(std::string_view("F7")));
  EXPECT_EQ("UZ01Z", *copy.FindField("HRG"));
  EXPECT_EQ("8", *copy.FindField(std::string_view("F8")));
  std::string previous;
  for (const auto& [name, value] : copy.Fields()) {
    EXPECT_LT(previous, name);
    previous = name;
  }
}

// A text remembers the code id it was looked up as; whatever a step does to it afterwards, and
// whichever dictionary it is asked of, the id it gives is that of its text now.
TEST(TextTest, RemembersItsCodeButNeverAStaleOne) {
  CodeDictionary codes;
  const CodeId a1 = codes.Intern("A1");
  const CodeId b2 = codes.Intern("B2");
  const CodeId long1 = codes.Intern("C751+Z941");
  const CodeId long2 = codes.Intern("C751+Z942");
  Text text("A1");
  EXPECT_EQ(a1, text.Code(codes));
  EXPECT_EQ(a1, text.Code(codes));
  text[0] = 'B';
  EXPECT_EQ(kNoCode, text.Code(codes)) << "B1 is no code";
  text[1] = '2';
  EXPECT_EQ(b2, text.Code(codes));
  text.assign("C751+Z941");
  EXPECT_EQ(long1, text.Code(codes));
  text.back() = '2';
  EXPECT_EQ(long2, text.Code(codes)) << "texts longer than eight bytes are checked whole";
  text.clear();
  EXPECT_EQ(kNoCode, text.Code(codes));
  const Text copy = Text("B2");
  EXPECT_EQ(b2, copy.Code(codes));

  // The same texts in another order: the ids of the old dictionary are not taken for the new one's.
  CodeDictionary other;
  other.Intern("B2");
  other.Intern("A1");
  Text again("A1");
  EXPECT_EQ(a1, again.Code(codes));
  EXPECT_EQ(other.Find("A1"), again.Code(other));
  codes.Clear();
  EXPECT_EQ(kNoCode, again.Code(codes)) << "an emptied dictionary knows no code";
}

TEST(GroupingRecordTest, SpellOutputStartsAtTheSpell) {
  GroupingRecord record;
  EXPECT_EQ(&record.spell, &record.SpellOutput());
  record.episodes.emplace_back();
  record.SetSpellOutput(record.episodes[0]);
  EXPECT_EQ(&record.episodes[0], &record.SpellOutput());
}

TEST(ErrorRenderingTest, MessageValueIndexAndSection) {
  struct Case {
    const char* name;
    GroupingError error;
    int32_t part;
    const char* expected;
  };
  const Case kCases[] = {
      {"free text hides value and index",
       {"PLUGIN", "x", "3", kMsgFreeText, kSectionEpisode},
       kSectionEpisode,
       R"({"Errors":[{"Field":"PLUGIN","Message":"x","Value":"","Index":""}]})"},
      {"coded message keeps index",
       {"Age", "", "0", kMsgBlank, kSectionEpisode},
       kSectionEpisode,
       R"({"Errors":[{"Field":"Age","Message":"is blank","Value":"","Index":"0"}]})"},
      {"spell error among spell errors",
       {"Id", "", "", kMsgNotUnique, kSectionSpell},
       kSectionSpell,
       R"({"Errors":[{"Field":"Id","Message":"is not unique in the spell","Value":"","Index":""}]})"},
      {"spell error among episode errors",
       {"Id", "", "", kMsgNotUnique, kSectionSpell},
       kSectionEpisode,
       R"({"Errors":[{"Field":"Id","Message":"is not unique in the spell","Value":"","Index":"","Section":"spell"}]})"},
      {"episode error among spell errors",
       {"SEX", "", "", kMsgInconsistent, kSectionEpisode},
       kSectionSpell,
       R"({"Errors":[{"Field":"SEX","Message":"is inconsistent in spell","Value":"","Index":"","Section":"episode"}]})"},
      {"code without text",
       {"X", "v", "", 42, 7},
       kSectionSpell,
       R"({"Errors":[{"Field":"X","Message":"","Value":"v","Index":""}]})"},
  };
  for (const Case& c : kCases) {
    FieldSet set;
    set.AddError(c.error);
    EXPECT_EQ(c.expected, RenderErrors(set, c.part)) << c.name;
  }
  EXPECT_EQ("{}", RenderErrors(FieldSet{}, kSectionSpell)) << "no errors, no member";
}

TEST(LeadingIntegerTest, ReadsTheNumberAtTheStartInEachOfItsThreeWays) {
  constexpr std::optional<int32_t> kNone;
  struct Case {
    const char* text;
    std::optional<int32_t> read;  // stoi-like
    std::optional<int32_t> clamped;
    int64_t wide;  // atoi-like
  };
  const Case cases[] = {
      {"42", 42, 42, 42},
      {" \t+7days", 7, 7, 7},
      {"-12", -12, -12, -12},
      {"", kNone, kNone, 0},
      {"-", kNone, kNone, 0},
      {"x1", kNone, kNone, 0},
      {"2147483647", 2147483647, 2147483647, 2147483647},
      {"2147483648", kNone, 2147483647, 2147483648},
      {"-2147483648", -2147483648, -2147483648, -2147483648},
      {"-2147483649", kNone, -2147483648, -2147483649},
      {"99999999999999999999", kNone, 2147483647, int64_t{1} << 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read, LeadingInteger::Read(c.text)) << c.text;
    EXPECT_EQ(c.clamped, LeadingInteger::ReadClamped(c.text)) << c.text;
    EXPECT_EQ(c.wide, LeadingInteger::ReadWide(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace quorvel
