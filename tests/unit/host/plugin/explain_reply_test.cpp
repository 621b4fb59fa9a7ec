#include "host/plugin/explain_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::host {
namespace {

TEST(ExplainReplyTest, WhyNotIsTheRequestsFirstMember) {
  struct Case {
    const char* request;
    std::vector<std::string> codes;
    const char* expected;
  };
  const Case kCases[] = {
      {R"({"Group":"APC"})", {"HN12A"}, R"({"WhyNot":["HN12A"],"Group":"APC"})"},
      {R"(  { "Group":"APC"})", {"HN12A", "HN12C"}, R"(  {"WhyNot":["HN12A","HN12C"], "Group":"APC"})"},
      {"{}", {"A\"B"}, R"({"WhyNot":["A\"B"]})"},
      {"{ }", {"X"}, R"({"WhyNot":["X"] })"},
      {R"({"Group":"APC"})", {}, R"({"Group":"APC"})"},
      {"[1]", {"X"}, "[1]"},
      {"not json", {"X"}, "not json"},
      {"", {"X"}, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, ExplainReply::WithWhyNot(c.request, c.codes)) << c.request;
}

TEST(ExplainReplyTest, SplitGivesTheReplyAndTheTrace) {
  struct Case {
    const char* explanation;
    const char* reply;
    const char* trace;
  };
  const Case kCases[] = {
      {R"({"Success":true,"Episodes":[],"Trace":{"Mode":"EM"}})", R"({"Success":true,"Episodes":[]})",
       R"({"Mode":"EM"})"},
      {R"({"Trace":{"Request":"not JSON"}})", "{}", R"({"Request":"not JSON"})"},
      // A value that reads like the member is inside a string, so its quotes are escaped.
      {R"({"Success":true,"Id":"x,\"Trace\":{","Trace":{"Mode":"APC","Events":[]}})",
       R"({"Success":true,"Id":"x,\"Trace\":{"})", R"({"Mode":"APC","Events":[]})"},
  };
  for (const Case& c : kCases) {
    std::string reply;
    std::string_view trace;
    ASSERT_TRUE(ExplainReply::Split(c.explanation, reply, trace)) << c.explanation;
    EXPECT_EQ(c.reply, reply) << c.explanation;
    EXPECT_EQ(c.trace, trace) << c.explanation;
  }
  for (const char* rejected : {"{}", R"({"Success":true,"Episodes":[]})", "", R"({"Trace":)"}) {
    std::string reply;
    std::string_view trace;
    EXPECT_FALSE(ExplainReply::Split(rejected, reply, trace)) << rejected;
  }
}

TEST(ExplainReplyTest, UnsentTraceEscapesTheReason) {
  EXPECT_EQ(R"x({"Request":"a \"bad\" row (f.csv line 3)"})x",
            ExplainReply::UnsentTrace("a \"bad\" row (f.csv line 3)"));
}

}  // namespace
}  // namespace quorvel::host
