// What the command checks in a request before and after the plug-in: what may be sent (no NUL, raw
// or escaped; UTF-8; not too long), and which values the plug-in passes over for their JSON type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8_text.h"
#include "host/intake/request_text.h"
#include "host/intake/wrong_type_scanner.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {
namespace {

constexpr size_t kValid = std::string_view::npos;

TEST(Utf8Test, TheFirstByteThatStartsNoCharacter) {
  struct Case {
    const char* name;
    std::string text;
    size_t expected;
  };
  const Case kCases[] = {
      {"ASCII", R"({"Id":"S1","Diagnosis":["I210"]})", kValid},
      {"empty", "", kValid},
      {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", kValid},
      {"the last code point", "\xF4\x8F\xBF\xBF", kValid},
      {"the first after the surrogates", "\xEE\x80\x80", kValid},
      {"a stray continuation byte", "abc\x80", 3},
      {"a lead byte with no continuation", "abc\xC3(", 3},
      {"a sequence cut by the end", "abcdefgh\xE2\x82", 8},
      {"an overlong two-byte form", "\xC0\x80", 0},
      {"an overlong three-byte form", "\xE0\x80\x80", 0},
      {"an overlong four-byte form", "\xF0\x80\x80\x80", 0},
      {"a surrogate", "\xED\xA0\x80", 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"no such lead byte", "\xF5\x80\x80\x80", 0},
      {"Latin-1, after eight ASCII bytes", "abcdefgh\xE9t\xE9", 8},
      {"a bad byte far into a long ASCII run", std::string(1000, 'x') + "\xFF", 1000},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, Utf8Text::FindInvalid(c.text)) << c.name;
}

TEST(RequestTextTest, WhatMayNotBeSent) {
  using namespace std::string_literals;
  const std::string kNul = ", where the plug-in would cut its text short";
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;  // empty: sent
  };
  const Case kCases[] = {
      {"a request", R"({"Group":"APC","Spell":{"Id":"é"}})", ""},
      {"nothing", "", ""},
      {"an escaped backslash before u0000", R"({"Id":"A\\u0000"})", ""},
      {"escapes of other characters", R"({"Id":"\u0001\"\n\u00e9"})", ""},
      {"a backslash that ends the text", "{\"Id\":\"\\", ""},
      {"a raw NUL", "{\"Id\":\"A\0\"}"s, "the request holds a NUL character at byte offset 8" + kNul},
      {"an escaped NUL", R"({"Id":"A\u0000"})", "the request holds a NUL character at byte offset 8" + kNul},
      {"an escaped NUL after an escaped backslash", R"({"Id":"\\\u0000"})",
       "the request holds a NUL character at byte offset 9" + kNul},
      {"an escaped NUL as a member name", R"({"\u0000":"x"})",
       "the request holds a NUL character at byte offset 2" + kNul},
      {"a raw NUL before a byte that is not UTF-8", "{\"A\0\xFF\"}"s,
       "the request holds a NUL character at byte offset 3" + kNul},
      {"a byte that is not UTF-8 before an escaped NUL", "{\"\xFF\\u0000\"}",
       "not UTF-8: the byte 0xFF at byte offset 2 begins no UTF-8 character"},
      {"a cut sequence at the end", "{\"Id\":\"\xE2\x82",
       "not UTF-8: the byte 0xE2 at byte offset 7 begins no UTF-8 character"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.refusal, RequestText::Refusal(c.text)) << c.name;
  // A view of no memory at all, as an empty buffer gives.
  EXPECT_EQ("", RequestText::Refusal(std::string_view()));
  EXPECT_EQ("too long: the request is 11 bytes, more than the 10 a request may be", RequestText::Refusal(R"({"Id":"A"})"
                                                                                                         " ",
                                                                                                         10));
  EXPECT_EQ("", RequestText::Refusal(R"({"Id":"A"})", 10));
}

constexpr const char* kSchema = R"({"SpellEpisode":{"Modes":[
  {"Name":"APC","InputSpellFields":[{"Name":"Id","Type":"string"}],
   "InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Age","Type":"string"},
     {"Name":"Diagnosis","Type":"stringarray"}]},
  {"Name":"EM","InputEpisodeFields":[{"Name":"Invest","Type":"stringarray"},{"Name":"Age","Type":"string"}]}]}})";

// Each wrong value as "field: description", in request order.
std::vector<std::string> Scan(const std::string& request) {
  SchemaInfo schema;
  std::string error;
  EXPECT_TRUE(schema.Parse(kSchema, error)) << error;
  WrongTypeScanner scanner(schema);
  std::vector<WrongTypeScanner::WrongValue> values;
  scanner.Scan(request, values);
  std::vector<std::string> out;
  for (const auto& value : values) out.push_back(std::string(value.field) + ": " + WrongTypeScanner::Describe(value));
  return out;
}

TEST(WrongTypeScannerTest, ValuesThePluginPassesOver) {
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {"every value of its type",
       R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"1","Age":"71","Diagnosis":["M161","I10"]}]}})",
       {}},
      {"a number and a text where a list is expected",
       R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"1","Age":71,"Diagnosis":"M161"}]}})",
       {"Age: a number where a text is expected", "Diagnosis: a text where a list is expected"}},
      {"every other kind",
       R"({"Spell":{"Id":5,"Episodes":[{"Age":true,"Invest":null},{"Age":{"a":[1,{}]},"Diagnosis":["x",7,["y"]]},)"
       R"({"Age":["71"]}]},"Group":"APC"})",
       {"Id: a number where a text is expected", "Age: true or false where a text is expected",
        "Invest: null where a list is expected", "Age: an object where a text is expected",
        "Diagnosis: a number in the list where texts are expected",
        "Diagnosis: a list in the list where texts are expected", "Age: a list where a text is expected"}},
      {"every episode array, fields no method has, and members outside the spell",
       R"({"Group":"APC","Age":1,"ExtraEpisodeItems":[5],"Spell":{"Other":1,"EpisodesB":[{"Age":2}],)"
       R"("Episodes":[{"Colour":3}]}})",
       {"Age: a number where a text is expected"}},
      {"texts with escapes and brackets are skipped whole",
       R"({"Group":"APC","Spell":{"Id":"a\"}],\\","Episodes":[{"Age":"[{\"","Diagnosis":"\\"}]}})",
       {"Diagnosis: a text where a list is expected"}},
      {"long texts with escapes on either side of eight-byte steps",
       R"({"Spell":{"Id":"0123456\"89abcdefgh\\","Episodes":[{"Id":"01234567\"\"\"\"\"\"\"\"]},{","Age":5}]}})",
       {"Age: a number where a text is expected"}},
      {"blanks between everything",
       " { \"Spell\" : { \"Episodes\" : [ { \"Age\" : 71 , \"Diagnosis\" : [ 1 ] } ] } } ",
       {"Age: a number where a text is expected", "Diagnosis: a number in the list where texts are expected"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, Scan(c.request)) << c.name;
}

TEST(WrongTypeScannerTest, TextThatIsNoRequestEndsTheScan) {
  // Whatever the text, the scan ends and reads nothing beyond it.
  const std::string kTexts[] = {"",
                                "{",
                                "{\"Spell\"",
                                "{\"Spell\":{\"Episodes\":[{\"Age\":",
                                "[1,2]",
                                "\"abc",
                                "{\"Spell\":{\"Episodes\":[{\"Age\":71",
                                "{\"a\" 1}",
                                "{\"Spell\":{\"Age\":1,,,}}",
                                std::string(10000, '[')};
  for (const std::string& text : kTexts) {
    std::string copy = text;  // exactly as long as the text: a read beyond it is caught by ASan
    Scan(copy);
  }
  EXPECT_EQ(std::vector<std::string>{"Age: a number where a text is expected"},
            Scan("{\"Spell\":{\"Episodes\":[{\"Age\":71"));
}

}  // namespace
}  // namespace quorvel::host
