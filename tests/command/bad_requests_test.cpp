// One table of bad requests (tests/support/bad_requests.json) through every way into the plug-in:
// quorvel group, explain and compare on a JSON-lines file, quorvel serve's /v1/group and
// /v1/explain with a single body and with the request as one line among good ones, and the Python
// package (tests/python): each refuses every request with the table's message (after the record's
// place where it names one), and no reply of any of them holds a byte that is not UTF-8. Then the words said of a
// request the plug-in could not read, held to the plug-in's own.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf8_text.h"
#include "command/command_runner.h"
#include "host/intake/request_text.h"
#include "service/serve_process.h"
#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::CommandResult;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;
using testing::ServeProcess;

struct BadRequest {
  std::string name;
  std::string request;
  std::string message;
};

// The text whose bytes are the code points of text, each below 256.
std::string Bytes(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else {
      bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
    }
  }
  return bytes;
}

std::vector<BadRequest> Table() {
  rapidjson::Document table;
  table.Parse(ReadFile(QUORVEL_SOURCE_DIR "/tests/support/bad_requests.json").c_str());
  std::vector<BadRequest> cases;
  for (const auto& c : table["cases"].GetArray()) {
    cases.push_back({c["name"].GetString(),
                     Bytes(std::string_view(c["request"].GetString(), c["request"].GetStringLength())),
                     c["message"].GetString()});
  }
  return cases;
}

const std::string kGood =
    R"({"Group":"APC","Spell":{"Id":"G","Episodes":[{"Id":"1","Age":"71","Diagnosis":["M161"]}]}})";

// text parsed as strict JSON (its bytes UTF-8); a null document when it is not.
rapidjson::Document Strict(const std::string& text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
  if (document.HasParseError()) document.SetNull();
  return document;
}

// The message and value of a bad-record reply's one "Input" error, as "VALUE: MESSAGE".
std::string InputError(const std::string& line) {
  rapidjson::Document reply = Strict(line);
  if (!reply.IsObject() || !reply.HasMember("Errors")) return "(no bad-record reply: " + line + ")";
  const auto& error = reply["Errors"][0];
  return std::string(error["Value"].GetString()) + ": " + error["Message"].GetString();
}

TEST(BadRequestsTest, EveryCommandRefusesEachWithTheSameMessage) {
  const std::vector<BadRequest> cases = Table();
  ASSERT_GE(cases.size(), 9u);
  ScratchFolder folder;
  std::string lines = kGood + "\n";
  for (const BadRequest& c : cases) lines += c.request + "\n";
  const std::string input = folder.Write("requests.jsonl", lines + kGood + "\n");
  auto where = [&](size_t i) { return input + " line " + std::to_string(i + 2); };

  const CommandResult group = RunQuorvel({"group", "--quiet", "--threads", "3", input});
  ASSERT_EQ(0, group.status) << group.err;
  const std::vector<std::string> replies = Lines(group.out);
  ASSERT_EQ(cases.size() + 2, replies.size()) << group.out;
  for (const std::string& reply : replies) EXPECT_TRUE(Strict(reply).IsObject()) << "not strict JSON: " << reply;
  const CommandResult explain = RunQuorvel({"explain", "--quiet", "--json", input});
  ASSERT_EQ(0, explain.status) << explain.err;
  const std::vector<std::string> explanations = Lines(explain.out);
  ASSERT_EQ(cases.size() + 2, explanations.size()) << explain.out;
  const CommandResult tree = RunQuorvel({"explain", "--quiet", input});
  for (size_t i = 0; i < cases.size(); ++i) {
    const BadRequest& c = cases[i];
    EXPECT_EQ(where(i) + ": " + c.message, InputError(replies[i + 1])) << c.name;
    rapidjson::Document explanation = Strict(explanations[i + 1]);
    ASSERT_TRUE(explanation.IsObject()) << c.name << ": " << explanations[i + 1];
    EXPECT_EQ(c.message + " (" + where(i) + ")", explanation["Trace"]["Request"].GetString()) << c.name;
    EXPECT_NE(std::string::npos, tree.out.find(where(i) + ": not explained: " + c.message + "\n")) << c.name;

    // One bad line among good ones: compare names it among its bad records.
    const std::string alone = folder.Write("one.jsonl", kGood + "\n" + c.request + "\n" + kGood + "\n");
    const CommandResult compare = RunQuorvel({"compare", "--quiet", "--format", "json", alone});
    ASSERT_EQ(0, compare.status) << c.name << ": " << compare.err;
    rapidjson::Document report = Strict(compare.out);
    ASSERT_TRUE(report.IsObject()) << c.name << ": " << compare.out;
    EXPECT_EQ(2u, report["spells"].GetUint64()) << c.name;
    ASSERT_EQ(1u, report["badRecords"].GetUint64()) << c.name;
    EXPECT_EQ(alone + " line 2: " + c.message, report["firstBadRecords"][0].GetString()) << c.name;
  }
}

TEST(BadRequestsTest, TheServiceRefusesEachWithTheSameMessage) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(60, 0);
  for (const BadRequest& c : Table()) {
    for (const char* path : {"/v1/group", "/v1/explain"}) {
      auto single = client.Post(path, c.request, "application/json");
      ASSERT_TRUE(single) << c.name << " " << path;
      EXPECT_EQ(400, single->status) << c.name << " " << path << ": " << single->body;
      rapidjson::Document error = Strict(single->body);
      ASSERT_TRUE(error.IsObject()) << c.name << " " << path << ": not strict JSON: " << single->body;
      EXPECT_EQ(c.message, error["Error"].GetString()) << c.name << " " << path;

      // Each line is answered as it arrives, so a bad line, JSON or not, gets its bad-record reply
      // between the others' replies, as quorvel group writes it.
      auto stream = client.Post(path, kGood + "\n" + c.request + "\n" + kGood + "\n", "application/x-ndjson");
      ASSERT_TRUE(stream) << c.name << " " << path;
      EXPECT_EQ(200, stream->status) << c.name << " " << path << ": " << stream->body;
      const std::vector<std::string> replies = Lines(stream->body);
      ASSERT_EQ(3u, replies.size()) << c.name << " " << path << ": " << stream->body;
      for (const std::string& reply : replies) EXPECT_TRUE(Strict(reply).IsObject()) << c.name << ": " << reply;
      EXPECT_EQ("request line 2: " + c.message, InputError(replies[1])) << c.name << " " << path;
    }
  }
}

// What the command and the service say of a request the plug-in answered "{}" is what the plug-in
// itself says of it in the trace of its explanation, for every way a request can fail to be one.
TEST(BadRequestsTest, UnreadRequestsAreToldInThePluginsOwnWords) {
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.prepare(QUORVEL_BUILD_DIR "/refdata/demo/"));
  const std::string kUnread[] = {
      "",
      "not json",
      "{\"Group\":\"APC\"",
      "[1,2]",
      "\"APC\"",
      R"({"Group":"APC","Spell":{"Id":"S\ud800"}})",
      R"({"Group":"APC","Spell":{}} {})",
      R"({"Spell":{}})",
      R"({"Group":5,"Spell":{}})",
      R"({"Group":"APC"})",
      R"({"Group":"APC","Spell":[]})",
      R"({"Group":"APC","Spell":{"Episodes":{}}})",
      R"({"Group":"APC","Spell":{"EpisodesB":"x"}})",
      R"({"Group":"APC","Spell":{"Episodes":[{},1]}})",
      std::string(100000, '[') + std::string(100000, ']'),
  };
  host::RequestText text;
  for (const std::string& request : kUnread) {
    ASSERT_EQ("{}", plugin.Process(request)) << request.substr(0, 60);
    rapidjson::Document explanation = Strict(plugin.Explain(request));
    ASSERT_TRUE(explanation.IsObject()) << request.substr(0, 60);
    EXPECT_EQ(explanation["Trace"]["Request"].GetString(), text.Unread(request)) << request.substr(0, 60);
  }
}

}  // namespace
}  // namespace quorvel
