// CS_Describe through the built plug-in, as a host calls it: what the prepared demo tables say
// about an HRG, a code, a list and a rule, with the lines of the rows; the look-up of a code as a
// coder types it; the empty item; the capacity contract, which is CS_Process's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

constexpr const char kDemoFolder[] = QUORVEL_BUILD_DIR "/refdata/demo/";

class DescribeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lib_ = new PluginLibrary();
    lib_->setReferenceKey(nullptr);
    ASSERT_TRUE(lib_->prepare(kDemoFolder)) << lib_->lastError();
    describe_ = lib_->Get<DescribeFn>("CS_Describe");
  }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }

  using DescribeFn = uint32_t (*)(const char*, char*, uint64_t);

  static std::string Describe(const char* item) {
    std::vector<char> buffer(1 << 16);
    uint32_t length = describe_(item, buffer.data(), buffer.size());
    if (length > buffer.size()) {
      buffer.resize(length);
      length = describe_(item, buffer.data(), buffer.size());
    }
    return std::string(buffer.data(), length);
  }

  static PluginLibrary* lib_;
  static DescribeFn describe_;
};
PluginLibrary* DescribeTest::lib_ = nullptr;
DescribeTest::DescribeFn DescribeTest::describe_ = nullptr;

// Lines are those of refdata/demo/*.csv: TriggerAndRulesToHrg.csv line 412 is
// Core1,OPCS,W371,APC_CCMajor,HN12A,,TRUE, and RuleDefs.csv line 16 is APC_CCMajor's one row.
TEST_F(DescribeTest, AnswersWhatTheTablesSayAboutEachKindOfItem) {
  const char kRules[] =
      R"("Rules":[{"Rule":"TRUE","Rows":[{"Line":1,"Kind":"True"}]},)"
      R"({"Rule":"APC_CCMajor","Rows":[{"Line":16,"Kind":"SumListValues","Field":"DiagnosisCC","List":"APC_CC",)"
      R"("First":2,"Last":99,"Threshold":3}]}])";
  struct Case {
    const char* item;
    std::string answer;
  };
  const Case kCases[] = {
      {"HN12A",
       R"({"Item":"HN12A","HRG":{"Outcomes":[{"Table":"Core1 OPCS","Key":"W371","GroupLine":412,"Gate":"TRUE",)"
       R"("Line":412,"Rule":"APC_CCMajor"}]},)" +
           std::string(kRules) + "}"},
      {"W371", R"({"Item":"W371","Code":{"Lists":[{"List":"ProcHier","Value":7}],"ValidationLists":["OPCS"],)"
               R"("Entries":[{"Table":"Core1 OPCS","Key":"W371","Groups":[{"Line":412,"Gate":"TRUE","Outcomes":[)"
               R"({"Line":412,"HRG":"HN12A","Rule":"APC_CCMajor"},{"Line":413,"HRG":"HN12C","Rule":"TRUE"}]}]}],)"
               R"("Combinations":[]},)" +
                   std::string(kRules) + "}"},
      // As a coder may type it: the tables are looked up again as codes are written.
      {"w37.1", ""},
      {"APC_CC",
       R"({"Item":"APC_CC","List":{"Name":"APC_CC","Count":5,"Codes":[{"Code":"E119","Value":1},)"
       R"({"Code":"I10X","Value":1},{"Code":"I509","Value":3},{"Code":"J449","Value":2},{"Code":"N179","Value":3}],)"
       R"("UsedBy":[{"Rule":"APC_CCAny","Line":17,"Kind":"SumListValues","Field":"DiagnosisCC"},)"
       R"({"Rule":"APC_CCMajor","Line":16,"Kind":"SumListValues","Field":"DiagnosisCC"}]}})"},
      // Both a list and the rule that reads it, which a combination row names.
      {"APC_Bilateral",
       R"({"Item":"APC_Bilateral","List":{"Name":"APC_Bilateral","Count":1,"Codes":[{"Code":"Z941","Value":1}],)"
       R"("UsedBy":[{"Rule":"APC_Bilateral","Line":30,"Kind":"NextDataItemInList","Field":"Procedure"}]},)"
       R"("Rule":{"Rule":"APC_Bilateral","Rows":[{"Line":30,"Kind":"NextDataItemInList","Field":"Procedure",)"
       R"("List":"APC_Bilateral"}],"UsedBy":[{"As":"Combination","Table":"Combination","Key":"C751","Line":2,)"
       R"("Replacement":"C751+Z941"}]}})"},
      // An HRG with a description in Code.csv.
      {"UZ04Z",
       R"({"Item":"UZ04Z","Description":"Diagnosis Conflicts with Anatomical Site","HRG":{"Outcomes":[{"Table":)"
       R"("Core1 ICD","Key":"N800","GroupLine":408,"Gate":"TRUE","Line":408,"Rule":"APC_Male","Label":"UZ04"}]},)"
       R"("Rules":[{"Rule":"TRUE","Rows":[{"Line":1,"Kind":"True"}]},{"Rule":"APC_Male","Rows":[{"Line":)"
       R"(19,"Kind":"DataItemInList","Field":"SEX","List":"APC_SexMale","First":1,"Last":1}]}]})"},
      {"NOTHING", R"({"Item":"NOTHING"})"},
  };
  for (const Case& c : kCases) {
    std::string expected = c.answer;
    if (expected.empty()) {
      expected = Describe("W371");
      expected.insert(expected.find(',') + 1, R"("Asked":"w37.1",)");
    }
    EXPECT_EQ(expected, Describe(c.item)) << c.item;
  }
}

TEST_F(DescribeTest, TheEmptyItemAnswersTheSizesAndEveryDescription) {
  const std::string answer = Describe("");
  EXPECT_TRUE(answer.starts_with(R"({"Item":"","Sizes":{"ValidationLists":30,"Lists":37,)")) << answer;
  EXPECT_NE(std::string::npos, answer.find(R"({"Code":"UZ14Z","Description":"Renal Dataset Error"})")) << answer;
  EXPECT_EQ(answer, Describe(nullptr));
}

TEST_F(DescribeTest, CapacityContractIsProcesss) {
  const std::string whole = Describe("W371");
  ASSERT_GT(whole.size(), 300u);
  std::vector<char> buffer(whole.size() + 16, '#');
  EXPECT_EQ(0u, describe_("W371", buffer.data(), 255));
  EXPECT_EQ(0u, describe_("W371", nullptr, 4096));
  EXPECT_EQ(std::string(buffer.size(), '#'), std::string(buffer.data(), buffer.size())) << "written below 256";
  for (size_t capacity : {size_t{256}, whole.size() - 1, whole.size()}) {
    std::fill(buffer.begin(), buffer.end(), '#');
    EXPECT_EQ(whole.size(), describe_("W371", buffer.data(), capacity)) << capacity;
    EXPECT_EQ(whole.substr(0, capacity), std::string(buffer.data(), capacity)) << capacity;
    EXPECT_EQ(std::string(buffer.size() - capacity, '#'),
              std::string(buffer.data() + capacity, buffer.size() - capacity))
        << "written past capacity " << capacity;
  }
}

// An item is the host's text: bytes that are not UTF-8 come back repaired, so the answer is
// always valid JSON.
TEST_F(DescribeTest, AnItemThatIsNotUtf8IsAnsweredInValidUtf8) {
  EXPECT_EQ("{\"Item\":\"W\xEF\xBF\xBD\"}", Describe("W\xff"));
}

}  // namespace
}  // namespace quorvel
