// The plug-in as a host sees it: dlopen, exports by name, JSON in, JSON out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

TEST(DescriptiveExportsTest, VersionsTextsAndInfo) {
  PluginLibrary lib;
  EXPECT_EQ(11, lib.Get<int32_t (*)()>("GetVersion")());
  auto major = lib.Get<int32_t (*)()>("CS_VersionMjr");
  auto minor = lib.Get<int32_t (*)()>("CS_VersionMnr");
  EXPECT_EQ(1, major());
  EXPECT_EQ(reinterpret_cast<void*>(major), reinterpret_cast<void*>(minor)) << "one function, two names";
  EXPECT_STREQ("Quorvel", lib.Get<const char* (*)()>("CS_PluginName")());
  EXPECT_STREQ("JSON", lib.Get<const char* (*)()>("CS_ProtocolFormat")());
  EXPECT_STREQ("Orvandel 2022-23", lib.Get<const char* (*)()>("CS_Description")());

  InfoRecord record;
  std::memset(&record, 0x5a, sizeof record);
  auto info = lib.Get<InfoRecord* (*)(InfoRecord*)>("Info");
  EXPECT_EQ(&record, info(&record));
  EXPECT_EQ(1, record.versionMajor);
  EXPECT_EQ(1, record.versionMinor);
  EXPECT_STREQ("Quorvel", record.pluginName);
  EXPECT_STREQ("Processor", record.className);
  EXPECT_STREQ("JSON", record.protocol);
  EXPECT_STREQ("Orvandel 2022-23", record.description);
  EXPECT_EQ(nullptr, info(nullptr));
}

TEST(DescriptiveExportsTest, InfoRecordLayoutIsFixed) {
  EXPECT_EQ(0u, offsetof(InfoRecord, versionMajor));
  EXPECT_EQ(4u, offsetof(InfoRecord, versionMinor));
  EXPECT_EQ(8u, offsetof(InfoRecord, pluginName));
  EXPECT_EQ(16u, offsetof(InfoRecord, className));
  EXPECT_EQ(24u, offsetof(InfoRecord, protocol));
  EXPECT_EQ(32u, offsetof(InfoRecord, description));
}

TEST(GetPluginTest, ConcurrentFirstCallsGetOneObject) {
  PluginLibrary lib;
  auto getPlugin = lib.Get<IProcessor* (*)()>("GetPlugin");
  std::vector<IProcessor*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = getPlugin(); });
  for (auto& t : threads) t.join();
  ASSERT_NE(nullptr, seen[0]);
  for (IProcessor* p : seen) EXPECT_EQ(seen[0], p);
}

TEST(GetPluginTest, InterfaceCallsReachTheSameProcessor) {
  PluginLibrary lib;
  IProcessor* plugin = lib.Get<IProcessor* (*)()>("GetPlugin")();
  std::vector<char> buffer(512);
  uint32_t viaInterface = plugin->Process(0, "{}", buffer.data(), buffer.size());
  EXPECT_EQ(2u, viaInterface);
  EXPECT_FALSE(plugin->Prepare(nullptr));
}

const char kUnknownReply[] =
    R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
    R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"E","Success":false}]})";

TEST(ProcessTest, UnknownMethodReplyIsExact) {
  PluginLibrary lib;
  EXPECT_EQ(kUnknownReply, lib.Process(R"({"Group":"XYZ","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})"));
  // Before preparation every mode is unknown, "RENAL" always is.
  EXPECT_EQ(kUnknownReply, lib.Process(R"({"Group":"RENAL","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})"));
}

TEST(ProcessTest, UnusableRequestsAnswerEmptyObject) {
  PluginLibrary lib;
  const char* kRejected[] = {
      "",
      "   ",
      "not json",
      "{}",
      R"({"Spell":{"Id":"S"}})",
      R"({"Group":"APC","Spell":{}} trailing)",
      R"([1,2])",
      R"("APC")",
      R"({"Group":1,"Spell":{}})",
      R"({"Group":"APC"})",
      R"({"Group":"APC","Spell":[]})",
      R"({"Group":"APC","Spell":{"Episodes":{}}})",
      R"({"Group":"APC","Spell":{"EpisodesX":"a"}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"E"},3]}})",
  };
  for (const char* request : kRejected) {
    std::vector<char> buffer(256, '#');
    EXPECT_EQ(2u, lib.process(0, request, buffer.data(), buffer.size())) << request;
    EXPECT_EQ("{}", std::string(buffer.data(), 2)) << request;
    EXPECT_EQ('#', buffer[2]) << "no NUL after the reply: " << request;
  }
  std::vector<char> buffer(256);
  EXPECT_EQ(2u, lib.process(0, nullptr, buffer.data(), buffer.size()));
}

TEST(ProcessTest, SmallCapacityAnswersZeroAndLeavesBufferUntouched) {
  PluginLibrary lib;
  std::vector<char> buffer(300, '#');
  EXPECT_EQ(0u, lib.process(0, "{}", buffer.data(), 255));
  EXPECT_EQ(std::string(300, '#'), std::string(buffer.data(), buffer.size()));
  EXPECT_EQ(0u, lib.process(0, "{}", nullptr, 4096));
  EXPECT_EQ(2u, lib.process(0, "{}", buffer.data(), 256));
}

// A request whose reply is longer than 256 bytes, so the buffer can be cut.
std::string LongRequest() {
  std::string request = R"({"Group":"XYZ","Spell":{"Id":"S","Episodes":[)";
  for (int i = 0; i < 20; ++i) request += std::string(i ? "," : "") + R"({"Id":"episode-)" + std::to_string(i) + "\"}";
  return request + "]}}";
}

TEST(ProcessTest, CutRepliesCountTheWholeLength) {
  PluginLibrary lib;
  std::string request = LongRequest();
  std::string whole = lib.Process(request);
  ASSERT_GT(whole.size(), 300u);
  // Every cut, so that one falls inside each text and each key.
  for (size_t capacity = 256; capacity <= whole.size(); ++capacity) {
    std::vector<char> buffer(capacity + 8, '#');
    ASSERT_EQ(whole.size(), lib.process(0, request.c_str(), buffer.data(), capacity)) << capacity;
    ASSERT_EQ(whole.substr(0, capacity), std::string(buffer.data(), capacity)) << capacity;
    ASSERT_EQ(std::string(8, '#'), std::string(buffer.data() + capacity, 8)) << "nothing past capacity " << capacity;
  }
}

TEST(ProcessTest, EscapesQuotesBackslashesControlsAndKeepsHighBytes) {
  PluginLibrary lib;
  std::string id = "q\" b\\ \x01\x08\x09\x0a\x0b\x0c\x0d\x1f / \x7f \xc3\xa9 \xff";
  std::string request = R"({"Group":"XYZ","Spell":{"Episodes":[{"Id":")";
  request += "q\\\" b\\\\ \\u0001\\b\\t\\n\\u000b\\f\\r\\u001f / \x7f \xc3\xa9 \xff";
  request += R"("}]}})";
  std::string reply = lib.Process(request);
  EXPECT_NE(std::string::npos, reply.find(R"({"Id":"q\" b\\ \u0001\b\t\n\u000B\f\r\u001F / )"
                                          "\x7f \xc3\xa9 \xff"
                                          R"(","Success":false})"))
      << reply;
}

TEST(ProcessTest, TextsEndAtTheirFirstNul) {
  PluginLibrary lib;
  std::string reply = lib.Process(R"({"Group":"XYZ","Spell":{"Episodes":[{"Id":"ab\u0000cd"}]}})");
  EXPECT_NE(std::string::npos, reply.find(R"({"Id":"ab","Success":false})")) << reply;
}

TEST(ProcessTest, EpisodesPrefixedMembersAppendInDocumentOrder) {
  PluginLibrary lib;
  std::string reply =
      lib.Process(R"({"Group":"XYZ","Spell":{"EpisodesB":[{"Id":"B1"}],"Id":"S","Episodes":[{"Id":"A1"},{"Id":"A2"}],)"
                  R"("EpisodesC":[{"Id":"C1"}]}})");
  EXPECT_NE(std::string::npos, reply.find(R"("Episodes":[{"Id":"B1","Success":false},{"Id":"A1","Success":false},)"
                                          R"({"Id":"A2","Success":false},{"Id":"C1","Success":false}]})"))
      << reply;
}

TEST(ProcessTest, DuplicateEpisodeMembersReplaceStringsAndAppendArrays) {
  PluginLibrary lib;
  // The unknown-method reply writes only "Id", so a later "Id" must have replaced the first.
  std::string reply = lib.Process(R"({"Group":"XYZ","Spell":{"Episodes":[{"Id":"first","Id":"second"}]}})");
  EXPECT_NE(std::string::npos, reply.find(R"({"Id":"second","Success":false})")) << reply;
}

TEST(ProcessTest, MaxErrorsChangesNothing) {
  PluginLibrary lib;
  std::string plain = lib.Process(R"({"Group":"XYZ","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})");
  for (const char* maxErrors : {"0", "\"5\"", "null", "[1]", "{\"a\":1}"}) {
    std::string request =
        std::string(R"({"Group":"XYZ","MaxErrors":)") + maxErrors + R"(,"Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})";
    EXPECT_EQ(plain, lib.Process(request)) << maxErrors;
  }
}

TEST(ProcessTest, DeepNestingIsAnsweredWithoutCrash) {
  PluginLibrary lib;
  const size_t depth = 100000;
  std::string nest = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ("{}", lib.Process(nest));
  std::string request = R"({"Group":"XYZ","Spell":{"Id":"S","Deep":)" + nest + R"(,"Episodes":[{"Id":"E"}]}})";
  EXPECT_EQ(kUnknownReply, lib.Process(request));
}

TEST(PrepareTest, NullAndMissingFoldersFail) {
  PluginLibrary lib;
  EXPECT_FALSE(lib.prepare(nullptr));
  EXPECT_FALSE(lib.prepare("/nonexistent/quorvel/"));
  EXPECT_STREQ("reference folder /nonexistent/quorvel/ does not exist", lib.lastError());
  EXPECT_EQ(kUnknownReply, lib.Process(R"({"Group":"APC","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})"));
  EXPECT_EQ(1, lib.setReferenceKey(nullptr));
  EXPECT_EQ(1, lib.setReferenceKey("another key"));
}

TEST(PrepareTest, AFailedRepeatKeepsTheStateInUse) {
  PluginLibrary lib;
  const std::string request = R"({"Group":"NRD","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})";
  const char* kDemo = QUORVEL_BUILD_DIR "/refdata/demo/";
  ASSERT_TRUE(lib.prepare(kDemo));
  const std::string grouped = lib.Process(request);
  const std::string schema = lib.Schema();
  ASSERT_NE(kUnknownReply, grouped);
  // The folder that fails is read aside: the tables in use are not touched.
  EXPECT_FALSE(lib.prepare("/nonexistent/quorvel/"));
  EXPECT_FALSE(lib.prepare(nullptr));
  EXPECT_EQ(grouped, lib.Process(request));
  EXPECT_EQ(schema, lib.Schema());
  ASSERT_TRUE(lib.prepare(kDemo));
  EXPECT_EQ(grouped, lib.Process(request));
}

}  // namespace
}  // namespace quorvel
