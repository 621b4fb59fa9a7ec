// Several reference folders in one service, each with an instance of the plug-in of its own, and
// the reload that SIGHUP asks for while requests are answered: each folder answers as quorvel
// group answers with it, and a reload loses, fails or repeats no request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/default_key.h"
#include "refdata/encrypted_csv_writer.h"
#include "service/serve_client.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using testing::Client;
using testing::CommandResult;
using testing::Example;
using testing::ExampleRequests;
using testing::GroupReplies;
using testing::Json;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;
using testing::ServeProcess;

const std::string kDemo = QUORVEL_BUILD_DIR "/refdata/demo";

// The demo data enciphered into folder, with the one trigger row that gives a hip replacement
// HN12C giving HN99Z instead (damaged: Lists.csv cut short, which the check refuses).
std::string DemoCopy(const std::string& folder, bool changed, bool damaged = false) {
  fs::create_directories(folder);
  const EncryptedCsvWriter writer(kDefaultReferenceKey);
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv", "Code.csv"}) {
    std::string text = ReadFile(QUORVEL_SOURCE_DIR "/refdata/demo/" + std::string(name));
    if (changed && std::string(name) == "TriggerAndRulesToHrg.csv") {
      const std::string row = "Core1,OPCS,W371,TRUE,HN12C,";
      size_t at = text.find(row);
      EXPECT_NE(std::string::npos, at);
      text.replace(at, row.size(), "Core1,OPCS,W371,TRUE,HN99Z,");
    }
    // Written aside and moved in, as a careful update of a folder in use would be.
    writer.Write(folder + "/." + name + ".enc", text);
    if (damaged && std::string(name) == "Lists.csv") fs::resize_file(folder + "/." + name + ".enc", 800);
    fs::rename(folder + "/." + name + ".enc", folder + "/" + name + ".enc");
  }
  return folder;
}

std::string AllExamples(const ScratchFolder& scratch) {
  std::string text;
  for (const std::string& request : ExampleRequests()) text += request + "\n";
  return scratch.Write("examples.jsonl", text);
}

TEST(ServeFoldersTest, EachFolderAnswersAsQuorvelGroupDoesWithIt) {
  ScratchFolder scratch;
  const std::string changed = DemoCopy(scratch.Path("2024"), true);
  const std::string examples = AllExamples(scratch);
  const std::vector<std::string> fromDemo = GroupReplies(examples, {"--refdata", kDemo});
  const std::vector<std::string> fromChanged = GroupReplies(examples, {"--refdata", changed});
  ASSERT_NE(fromDemo, fromChanged);

  ServeProcess server({"--refdata", "a=" + kDemo, "--refdata", "b=" + changed});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  const std::string body = ReadFile(examples);
  struct Case {
    const char* path;
    const std::vector<std::string>& expected;
  };
  const Case kCases[] = {{"/v1/a/group", fromDemo}, {"/v1/b/group", fromChanged}, {"/v1/group", fromDemo}};
  for (const Case& c : kCases) {
    auto stream = client->Post(c.path, body, "application/x-ndjson");
    ASSERT_TRUE(stream) << c.path;
    EXPECT_EQ(200, stream->status) << c.path;
    EXPECT_EQ(c.expected, Lines(stream->body)) << c.path;
    auto one = client->Post(c.path, testing::NonBlankLines(ReadFile(Example("apc")))[1], "application/json");
    ASSERT_TRUE(one) << c.path;
    EXPECT_EQ(c.expected[1], one->body) << c.path;
  }
  auto explained =
      client->Post("/v1/b/explain", testing::NonBlankLines(ReadFile(Example("apc")))[1], "application/json");
  ASSERT_TRUE(explained);
  EXPECT_EQ(0u, explained->body.find(fromChanged[1].substr(0, fromChanged[1].size() - 1) + ",\"Trace\":"));

  const CommandResult schema = RunQuorvel({"schema", "--raw", "--refdata", changed});
  auto served = client->Get("/v1/b/schema");
  ASSERT_TRUE(served);
  EXPECT_EQ(schema.out, served->body + "\n");

  // Every folder by its name and digest, the digest quorvel refdata check gives.
  auto about = client->Get("/v1/about");
  ASSERT_TRUE(about);
  rapidjson::Document document = Json(about->body);
  ASSERT_TRUE(document.IsObject()) << about->body;
  ASSERT_EQ(2u, document["Folders"].Size()) << about->body;
  const std::string folders[] = {kDemo, changed};
  for (rapidjson::SizeType i = 0; i < 2; ++i) {
    const auto& folder = document["Folders"][i];
    EXPECT_EQ(std::string(i == 0 ? "a" : "b"), folder["Name"].GetString());
    const CommandResult check = RunQuorvel({"refdata", "check", folders[i]});
    EXPECT_NE(std::string::npos, check.out.find(std::string("digest sha256:") + folder["Sha256"].GetString()))
        << check.out;
  }
  EXPECT_STREQ("a", document["ReferenceData"]["Name"].GetString());
}

// The page's explanation and look-ups under each folder's name, as the command prints them with
// that folder; names for codes are the service's, under no folder.
TEST(ServeFoldersTest, ExplanationsAndLookUpsUnderAFoldersNameUseThatFolder) {
  ScratchFolder scratch;
  const std::string changed = DemoCopy(scratch.Path("2024"), true);
  const std::vector<std::string> apc = testing::NonBlankLines(ReadFile(Example("apc")));
  const std::string hip =
      *std::find_if(apc.begin(), apc.end(), [](const std::string& line) { return line.find("\"W371\"") != line.npos; });
  const std::string file = scratch.Write("hip.jsonl", hip + "\n");

  ServeProcess server({"--refdata", "a=" + kDemo, "--refdata", "b=" + changed});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  struct Case {
    const char* path;
    std::string folder;
  };
  const Case kCases[] = {{"/v1/a/", kDemo}, {"/v1/b/", changed}, {"/v1/", kDemo}};
  for (const Case& c : kCases) {
    const CommandResult explained = RunQuorvel({"explain", "--quiet", "--refdata", c.folder, file});
    ASSERT_EQ(0, explained.status) << explained.err;
    const std::string lead = file + " line 1: ";
    ASSERT_TRUE(explained.out.starts_with(lead)) << explained.out;
    auto text = client->Post(std::string(c.path) + "explain/text", hip, "application/json");
    ASSERT_TRUE(text) << c.path;
    EXPECT_EQ(200, text->status) << c.path << text->body;
    EXPECT_EQ(explained.out.substr(lead.size(), explained.out.size() - lead.size() - 1), text->body) << c.path;
    auto tree = client->Post(std::string(c.path) + "explain/tree", hip, "application/json");
    ASSERT_TRUE(tree) << c.path;
    EXPECT_EQ(200, tree->status) << c.path;

    for (const char* item : {"HN99Z", "W371"}) {
      const CommandResult shown = RunQuorvel({"refdata", "show", "--quiet", "--refdata", c.folder, item});
      auto lookUp = client->Get(std::string(c.path) + "refdata/" + item + "/text");
      ASSERT_TRUE(lookUp) << c.path << item;
      EXPECT_EQ(200, lookUp->status) << c.path << item;
      // The command puts a blank line after each item it shows.
      EXPECT_EQ(shown.out, lookUp->body + "\n") << c.path << item;
    }
  }
  // The two folders tell HN99Z apart.
  EXPECT_NE(client->Get("/v1/a/refdata/HN99Z")->body, client->Get("/v1/b/refdata/HN99Z")->body);

  auto labels = client->Post("/v1/labels", R"(["HN12C"])", "application/json");
  ASSERT_TRUE(labels);
  EXPECT_EQ(200, labels->status);
  auto underAFolder = client->Post("/v1/b/labels", R"(["HN12C"])", "application/json");
  ASSERT_TRUE(underAFolder);
  EXPECT_EQ(404, underAFolder->status);
  // A body a page elsewhere could send without asking first is refused here too.
  auto plain = client->Post("/v1/b/explain/text", hip, "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(415, plain->status);
}

TEST(ServeFoldersTest, FolderNamesThatCannotBeServedAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case kCases[] = {
      {"two folders named alike", {"--refdata", "demo=" + kDemo, "--refdata", kDemo}, "two reference folders"},
      {"an endpoint's name", {"--refdata", "schema=" + kDemo}, "cannot name a folder"},
      {"the first part of an endpoint's name", {"--refdata", "refdata=" + kDemo}, "cannot name a folder"},
      {"not a path part", {"--refdata", "a/b=" + kDemo}, "cannot name a folder"},
  };
  for (const Case& c : kCases) {
    ServeProcess server(c.args);
    EXPECT_EQ(1, server.Wait()) << c.name;
    EXPECT_NE(std::string::npos, server.Errors().find(c.says)) << c.name << ": " << server.Errors();
  }
}

TEST(ServeFoldersTest, SighupReloadsWhileRequestsAreAnsweredNoneFailedOrAnsweredTwice) {
  ScratchFolder scratch;
  const std::string folder = DemoCopy(scratch.Path("live"), false);
  const std::string request = testing::NonBlankLines(ReadFile(Example("apc")))[1];  // the hip replacement
  const std::string before = GroupReplies(Example("apc"), {"--refdata", kDemo})[1];
  const std::string after = GroupReplies(Example("apc"), {"--refdata", DemoCopy(scratch.Path("new"), true)})[1];
  ASSERT_NE(before, after);

  // --max-body: the stream's client sends its whole body before it reads, as cpp-httplib does.
  ServeProcess server({"--refdata", folder, "--threads", "4", "--max-body", "67108864"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  const std::string digestBefore = Json(Client(server)->Get("/v1/about")->body)["ReferenceData"]["Sha256"].GetString();

  // Clients that keep asking, one request at a time and in a stream, until told to stop.
  std::atomic<bool> running{true};
  std::atomic<bool> reloaded{false};
  std::atomic<int> failed{0};
  std::atomic<int> wrong{0};
  std::atomic<int> newAfterReload{0};
  std::atomic<int> oldAfterReload{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      auto client = Client(server);
      client->set_keep_alive(true);
      while (running) {
        const bool settled = reloaded;
        auto reply = client->Post("/v1/group", request, "application/json");
        if (!reply || reply->status != 200) {
          ++failed;
        } else if (reply->body != before && reply->body != after) {
          ++wrong;
        } else if (settled) {
          ++(reply->body == after ? newAfterReload : oldAfterReload);
        }
      }
    });
  }
  std::atomic<size_t> streamed{0};
  std::atomic<size_t> streamWrong{0};
  constexpr size_t kStreamLines = 30000;
  clients.emplace_back([&] {
    std::string body;
    for (size_t i = 0; i < kStreamLines; ++i) body += request + "\n";
    auto reply = Client(server)->Post("/v1/group", body, "application/x-ndjson");
    if (!reply || reply->status != 200) {
      ++failed;
      return;
    }
    for (const std::string& line : Lines(reply->body)) {
      ++streamed;
      if (line != before && line != after) ++streamWrong;
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  DemoCopy(folder, true);
  server.Signal(SIGHUP);
  EXPECT_TRUE(server.WaitForError("reloaded the reference data live")) << server.Errors();
  reloaded = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // A folder damaged since is refused, and the service goes on with what it had.
  DemoCopy(folder, false, true);
  server.Signal(SIGHUP);
  EXPECT_TRUE(server.WaitForError("was not reloaded")) << server.Errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  running = false;
  for (std::thread& client : clients) client.join();

  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(kStreamLines, streamed.load());
  EXPECT_EQ(0u, streamWrong.load());
  EXPECT_GT(newAfterReload.load(), 0);
  EXPECT_EQ(0, oldAfterReload.load());
  EXPECT_NE(std::string::npos, server.Errors().find("Lists.csv.enc")) << server.Errors();
  const std::string digestAfter = Json(Client(server)->Get("/v1/about")->body)["ReferenceData"]["Sha256"].GetString();
  EXPECT_NE(digestBefore, digestAfter);
  EXPECT_EQ(after, Client(server)->Post("/v1/group", request, "application/json")->body);
  EXPECT_EQ(0, server.Stop()) << server.Errors();
}

}  // namespace
}  // namespace quorvel
