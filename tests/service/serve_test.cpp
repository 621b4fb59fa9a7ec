// quorvel serve as clients meet it: the built command started on a free port, spoken to over
// real connections (cpp-httplib's client, or a raw socket where a client would not misbehave), on
// the demo reference data. Replies are compared with what quorvel group answers for the same
// records, never with HRGs written here.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/default_key.h"
#include "service/serve_client.h"

namespace quorvel {
namespace {

using testing::Client;
using testing::CommandResult;
using testing::Connect;
using testing::Example;
using testing::GroupReplies;
using testing::Json;
using testing::kExampleFiles;
using testing::Lines;
using testing::NonBlankLines;
using testing::PostHead;
using testing::Raw;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;
using testing::ServeProcess;

TEST(ServeTest, ExampleRequestsGetTheRepliesOfQuorvelGroupByteForByte) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  for (const std::string& name : kExampleFiles) {
    std::vector<std::string> requests = NonBlankLines(ReadFile(Example(name)));
    std::vector<std::string> expected = GroupReplies(Example(name));
    ASSERT_EQ(requests.size(), expected.size()) << name;
    for (size_t i = 0; i < requests.size(); ++i) {
      auto reply = client->Post("/v1/group", requests[i], "application/json");
      ASSERT_TRUE(reply) << name << " line " << i + 1;
      EXPECT_EQ(200, reply->status) << name << " line " << i + 1;
      EXPECT_EQ("application/json", reply->get_header_value("Content-Type"));
      EXPECT_EQ(expected[i], reply->body) << name << " line " << i + 1;
    }
    // The whole file at once, as JSON lines, gets the same replies in the same order.
    auto stream = client->Post("/v1/group", ReadFile(Example(name)), "application/x-ndjson");
    ASSERT_TRUE(stream) << name;
    EXPECT_EQ(200, stream->status);
    EXPECT_EQ(expected, Lines(stream->body)) << name;
  }
}

TEST(ServeTest, JsonLinesStreamTenThousandRepliesInInputOrder) {
  // Spells of every method, each with an Id of its own, and blank lines passed over as by group.
  std::vector<std::string> requests;
  for (const std::string& name : kExampleFiles) {
    for (std::string& line : NonBlankLines(ReadFile(Example(name)))) requests.push_back(line);
  }
  static const std::regex kSpellId(R"("Spell":\{"Id":"[^"]*")");
  std::string body;
  for (int i = 0; i < 10000; ++i) {
    body +=
        std::regex_replace(requests[i % requests.size()], kSpellId, "\"Spell\":{\"Id\":\"S" + std::to_string(i) + "\"",
                           std::regex_constants::format_first_only);
    body += i % 1000 == 999 ? "\r\n\n" : "\n";
  }
  ScratchFolder folder;
  std::string path = folder.Write("many.jsonl", body);
  std::vector<std::string> expected = GroupReplies(path);
  ASSERT_EQ(10000u, expected.size());

  ServeProcess server({"--max-body", "67108864"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto reply = Client(server)->Post("/v1/group", body, "application/x-ndjson; charset=utf-8");
  ASSERT_TRUE(reply);
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ("application/x-ndjson", reply->get_header_value("Content-Type"));
  EXPECT_EQ("chunked", reply->get_header_value("Transfer-Encoding"));
  std::vector<std::string> replies = Lines(reply->body);
  ASSERT_EQ(expected.size(), replies.size());
  for (size_t i = 0; i < replies.size(); ++i) {
    ASSERT_EQ(expected[i], replies[i]) << "reply " << i + 1;
    ASSERT_NE(std::string::npos, replies[i].find("\"Id\":\"S" + std::to_string(i) + "\"")) << "reply " << i + 1;
  }
}

TEST(ServeTest, ALineThatIsNoRequestGetsTheRecordQuorvelGroupWritesNamingTheLine) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::string first = NonBlankLines(ReadFile(Example("em")))[0];
  auto reply =
      Client(server)->Post("/v1/group", first + "\n[1,2]\n{\"Group\":\"EM\"}\n" + first + "\n", "application/x-ndjson");
  ASSERT_TRUE(reply);
  ASSERT_EQ(200, reply->status);
  std::vector<std::string> replies = Lines(reply->body);
  ASSERT_EQ(4u, replies.size());
  EXPECT_EQ(replies[0], replies[3]);
  for (size_t i : {1, 2}) {
    rapidjson::Document bad = Json(replies[i]);
    ASSERT_TRUE(bad.IsObject()) << replies[i];
    EXPECT_FALSE(bad["Success"].GetBool());
    EXPECT_STREQ("Input", bad["Errors"][0]["Field"].GetString());
    EXPECT_EQ("request line " + std::to_string(i + 1), bad["Errors"][0]["Value"].GetString());
  }
}

TEST(ServeTest, SchemaIsTheDocumentOfQuorvelSchemaRaw) {
  testing::CommandResult raw = RunQuorvel({"schema", "--raw"});
  ASSERT_EQ(0, raw.status) << raw.err;
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto reply = Client(server)->Get("/v1/schema");
  ASSERT_TRUE(reply);
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ("application/json", reply->get_header_value("Content-Type"));
  EXPECT_EQ(raw.out, reply->body + "\n");
}

TEST(ServeTest, AboutNamesThePluginItsFolderAndWhetherItExplains) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  auto about = client->Get("/v1/about");
  ASSERT_TRUE(about);
  EXPECT_EQ(200, about->status);
  rapidjson::Document document = Json(about->body);
  ASSERT_TRUE(document.IsObject()) << about->body;
  // The version as quorvel --version writes it.
  const CommandResult version = RunQuorvel({"--version"});
  EXPECT_EQ("quorvel " + std::string(document["Plugin"]["Version"].GetString()) + "\n", version.out) << about->body;
  EXPECT_STREQ("1.1", document["Plugin"]["Version"].GetString());
  EXPECT_STREQ("Quorvel", document["Plugin"]["Name"].GetString());
  // The folder by its name; where it lies only when asked for.
  EXPECT_STREQ("demo", document["ReferenceData"]["Name"].GetString());
  EXPECT_FALSE(document["ReferenceData"].HasMember("Folder")) << about->body;
  EXPECT_EQ(std::string::npos, about->body.find(QUORVEL_BUILD_DIR)) << about->body;
  ASSERT_EQ(1u, document["Folders"].Size());
  EXPECT_STREQ("demo", document["Folders"][0]["Name"].GetString());
  // The digest 'quorvel refdata check' prints for the same folder.
  const CommandResult check = RunQuorvel({"refdata", "check", QUORVEL_BUILD_DIR "/refdata/demo"});
  EXPECT_NE(std::string::npos,
            check.out.find(std::string("digest sha256:") + document["ReferenceData"]["Sha256"].GetString() + "\n"))
      << check.out << about->body;
  EXPECT_EQ(64u, document["ReferenceData"]["Sha256"].GetStringLength());
  EXPECT_STREQ("passed", document["ReferenceData"]["IntegrityCheck"].GetString());
  // The plug-in built here has CS_Explain and CS_Describe (the forwarding shim of the other tests has neither).
  EXPECT_TRUE(document["Explain"].GetBool());
  EXPECT_TRUE(document["Describe"].GetBool());

  auto health = client->Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(200, health->status);
  EXPECT_EQ(R"({"Status":"ready"})", health->body);

  ServeProcess paths({"--show-paths"});
  ASSERT_GT(paths.Port(), 0) << paths.Errors();
  auto shown = Client(paths)->Get("/v1/about");
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::filesystem::path(QUORVEL_BUILD_DIR "/refdata/demo/").lexically_normal().string(),
            Json(shown->body)["ReferenceData"]["Folder"].GetString());
}

struct ErrorCase {
  const char* name;
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
  int status;
  const char* says;  // part of the "Error" text
};

TEST(ServeTest, HttpProblemsGetTheirStatusAndAJsonErrorBody) {
  ServeProcess server({"--max-body", "4096", "--plugin", QUORVEL_BUILD_DIR "/libquorvel_forward_shim.so"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::string request = NonBlankLines(ReadFile(Example("apc")))[0];
  const ErrorCase kCases[] = {
      {"NUL byte", "POST", "/v1/group", "application/json", request.substr(0, 20) + std::string(1, '\0') + request, 400,
       "NUL"},
      {"not JSON", "POST", "/v1/group", "application/json", "{\"Group\":", 400, "not JSON"},
      {"no request", "POST", "/v1/group", "application/json", "[1,2,3]", 400, "not a grouping request"},
      {"several requests sent as one", "POST", "/v1/group", "application/json", request + "\n" + request, 400,
       "application/x-ndjson"},
      {"too large", "POST", "/v1/group", "application/json", std::string(5000, ' ') + request, 413, "4096"},
      {"form upload", "POST", "/v1/group", "multipart/form-data; boundary=x", "--x--", 415, "a form upload"},
      // Bodies a page elsewhere may send without asking first.
      {"plain text", "POST", "/v1/group", "text/plain", request, 415, "text/plain"},
      {"form fields", "POST", "/v1/explain", "application/x-www-form-urlencoded", request, 415, "urlencoded"},
      {"no explain", "POST", "/v1/explain", "application/json", request, 501, "CS_Explain"},
      {"no explain as text", "POST", "/v1/explain/text", "application/json", request, 501, "CS_Explain"},
      {"explanations are of one record", "POST", "/v1/explain/tree", "application/x-ndjson", request, 415,
       "one request"},
      {"no look-up", "GET", "/v1/refdata/HN12A", "", "", 501, "CS_Describe"},
      {"a look-up of no item", "GET", "/v1/refdata/HN12A/more/text", "", "", 404, "/v1/refdata/HN12A"},
      {"a look-up is read", "POST", "/v1/refdata/HN12A", "application/json", "{}", 405, "GET"},
      {"labels of no array", "POST", "/v1/labels", "application/json", R"({"HN12C":1})", 400, "JSON array"},
      {"explain text is posted", "GET", "/v1/explain/text", "", "", 405, "POST"},
      {"unknown path", "GET", "/v2/group", "", "", 404, "no such"},
      {"unknown path posted", "POST", "/v1/groups", "application/json", request, 404, "no such"},
      {"unknown folder", "POST", "/v1/2019/group", "application/json", request, 404, "no reference folder named 2019"},
      {"about has no folder", "GET", "/v1/demo/about", "", "", 404, "no such"},
      {"group is posted", "GET", "/v1/group", "", "", 405, "POST"},
      {"schema is read", "POST", "/v1/schema", "application/json", "{}", 405, "GET"},
      {"about is read", "DELETE", "/v1/about", "", "", 405, "GET"},
      {"the form is read", "PUT", "/", "text/plain", "x", 405, "GET"},
      {"a long method is not echoed whole", std::string(60000, 'M'), "/v1/group", "", "", 405, "MMM..."},
  };
  auto client = Client(server);
  for (const ErrorCase& c : kCases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.body = c.body;
    if (!c.contentType.empty()) request.set_header("Content-Type", c.contentType);
    auto reply = client->send(request);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(c.status, reply->status) << c.name << ": " << reply->body;
    EXPECT_EQ("application/json", reply->get_header_value("Content-Type")) << c.name;
    rapidjson::Document error = Json(reply->body);
    ASSERT_TRUE(error.IsObject() && error.HasMember("Error") && error["Error"].IsString())
        << c.name << ": " << reply->body;
    EXPECT_EQ(c.status, error["Status"].GetInt()) << c.name;
    EXPECT_NE(std::string::npos, std::string(error["Error"].GetString()).find(c.says)) << c.name << ": " << reply->body;
    // Nothing a client sends is echoed at length.
    EXPECT_LT(reply->body.size(), 400u) << c.name;
    if (c.status == 405) {
      EXPECT_FALSE(reply->get_header_value("Allow").empty()) << c.name;
    }
  }

  // A body without a type (which cpp-httplib would label text/plain) is one a page may send too.
  std::string untyped = Raw(
      server.Port(), "POST /v1/group HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(request.size()) +
                         "\r\nConnection: close\r\n\r\n" + request);
  EXPECT_EQ(0u, untyped.find("HTTP/1.1 415 ")) << untyped;
  EXPECT_NE(std::string::npos, untyped.find("without a Content-Type")) << untyped;

  // A chunked body is held to the limit as it arrives.
  size_t sent = 0;
  auto chunked = client->Post(
      "/v1/group",
      [&](size_t, httplib::DataSink& sink) {
        std::string piece(1024, ' ');
        sink.write(piece.data(), piece.size());
        if (++sent == 8) sink.done();
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(413, chunked->status) << chunked->body;

  // The connection goes on serving after the errors that read their body to its end.
  auto after = client->Post("/v1/group", request, "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(200, after->status);
}

TEST(ServeTest, ABodyThatStopsArrivingIsAnsweredWithTimeoutAndTheConnectionClosed) {
  ServeProcess server({"--timeout", "1"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto started = std::chrono::steady_clock::now();
  std::string reply = Raw(server.Port(),
                          "POST /v1/group HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 100\r\n\r\n{\"Group\":");
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(0u, reply.find("HTTP/1.1 408 ")) << reply;
  EXPECT_NE(std::string::npos, reply.find(R"("Status":408)")) << reply;
  // Closed by the server right after the reply, not left for the client's own timeout.
  EXPECT_LT(waited, std::chrono::seconds(5));

  // A request line that is not HTTP is refused with a JSON body too.
  std::string garbage = Raw(server.Port(), "HELLO\r\n\r\n", {}, "", 3);
  EXPECT_EQ(0u, garbage.find("HTTP/1.1 400 ")) << garbage;
  EXPECT_NE(std::string::npos, garbage.find(R"("Status":400)")) << garbage;
}

TEST(ServeTest, ABodyOverTheLimitIsRefusedOnItsHeadAlone) {
  ServeProcess server({"--max-body", "4096"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  // Declared and never sent: the answer does not wait for it.
  auto started = std::chrono::steady_clock::now();
  std::string refused = Raw(server.Port(), PostHead("application/json", 10000000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(0u, refused.find("HTTP/1.1 413 ")) << refused;
  EXPECT_NE(std::string::npos, refused.find(R"("Status":413)")) << refused;
  // A client that asks first is refused without being told to go on.
  std::string asked = Raw(server.Port(), PostHead("application/json", 10000000, "Expect: 100-continue\r\n"));
  EXPECT_EQ(0u, asked.find("HTTP/1.1 413 ")) << asked;

  // Within the limit it is told to go on, and what it then sends is grouped.
  std::string request = NonBlankLines(ReadFile(Example("apc")))[0];
  std::string expected = GroupReplies(Example("apc"))[0];
  std::string told =
      Raw(server.Port(), PostHead("application/json", request.size(), "Expect: 100-continue\r\nConnection: close\r\n"),
          std::chrono::milliseconds(200), request);
  EXPECT_EQ(0u, told.find("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 ")) << told;
  size_t body = told.find("\r\n\r\n{");
  ASSERT_NE(std::string::npos, body) << told;
  EXPECT_EQ(expected, told.substr(body + 4));
}

TEST(ServeTest, RequestsSentAheadOfTheirRepliesAndAStreamToAnHttp10ClientAreAnsweredWhole) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::vector<std::string> requests = NonBlankLines(ReadFile(Example("apc")));
  std::vector<std::string> expected = GroupReplies(Example("apc"));
  ASSERT_GE(requests.size(), 3u);

  // Three requests in one go: three replies, in order.
  std::string pipelined;
  for (size_t i = 0; i < 3; ++i) {
    pipelined += PostHead("application/json", requests[i].size(), i == 2 ? "Connection: close\r\n" : "") + requests[i];
  }
  std::string replies = Raw(server.Port(), pipelined);
  size_t at = 0;
  for (size_t i = 0; i < 3; ++i) {
    at = replies.find("HTTP/1.1 200 ", at);
    ASSERT_NE(std::string::npos, at) << "reply " << i + 1 << ": " << replies;
    at = replies.find("\r\n\r\n" + expected[i], at);
    ASSERT_NE(std::string::npos, at) << "reply " << i + 1 << ": " << replies;
  }

  // HTTP/1.0 has no chunks: the stream is the body up to the end of the connection.
  std::string lines;
  for (const std::string& request : requests) lines += request + "\n";
  std::string streamed =
      Raw(server.Port(), "POST /v1/group HTTP/1.0\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
                             std::to_string(lines.size()) + "\r\n\r\n" + lines);
  size_t body = streamed.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, body) << streamed;
  std::string head = streamed.substr(0, body);
  EXPECT_EQ(0u, head.find("HTTP/1.1 200 ")) << head;
  EXPECT_EQ(std::string::npos, head.find("Transfer-Encoding")) << head;
  EXPECT_NE(std::string::npos, head.find("Connection: close")) << head;
  EXPECT_EQ(expected, Lines(streamed.substr(body + 4)));
}

TEST(ServeTest, SixtyFourClientsAtOnceGetTheSerialReplies) {
  std::vector<std::string> requests;
  std::vector<std::string> expected;
  for (const std::string& name : kExampleFiles) {
    for (std::string& line : NonBlankLines(ReadFile(Example(name)))) requests.push_back(line);
    for (std::string& reply : GroupReplies(Example(name))) expected.push_back(reply);
  }
  ASSERT_EQ(requests.size(), expected.size());
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 64; ++c) {
    clients.emplace_back([&, c] {
      auto client = Client(server);
      client->set_keep_alive(true);
      for (size_t round = 0; round < 3; ++round) {
        for (size_t k = 0; k < requests.size(); ++k) {
          size_t i = (k + static_cast<size_t>(c) * 7) % requests.size();
          auto reply = client->Post("/v1/group", requests[i], "application/json");
          if (!reply || reply->status != 200) {
            ++failed;
          } else if (reply->body != expected[i]) {
            ++wrong;
          }
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, wrong.load());
}

TEST(ServeTest, SigtermLetsTheRequestsInFlightFinishAndExitsZero) {
  ServeProcess server({"--max-body", "67108864", "--threads", "2"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::vector<std::string> examples = NonBlankLines(ReadFile(Example("apc")));
  std::string body;
  constexpr size_t kLines = 20000;
  for (size_t i = 0; i < kLines; ++i) body += examples[i % examples.size()] + "\n";

  constexpr int kStreams = 6;
  std::atomic<int> streaming{0};
  std::vector<std::string> received(kStreams);
  std::vector<int> statuses(kStreams, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kStreams; ++c) {
    clients.emplace_back([&, c] {
      auto client = Client(server);
      httplib::Request request;
      request.method = "POST";
      request.path = "/v1/group";
      request.body = body;
      request.set_header("Content-Type", "application/x-ndjson");
      bool first = true;
      request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (first) ++streaming;
        first = false;
        received[c].append(data, length);
        return true;
      };
      auto reply = client->send(request);
      if (reply) {
        statuses[c] = reply->status;
      } else {
        statuses[c] = -static_cast<int>(reply.error());
      }
    });
  }
  // Stopped once every stream has had its first replies and has more to come.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (streaming < kStreams && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(kStreams, streaming.load());
  server.Signal(SIGTERM);

  // While it finishes, it takes no new connections.
  EXPECT_TRUE(server.WaitForError("finishing the requests in flight"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  httplib::Client late("127.0.0.1", server.Port());
  late.set_connection_timeout(2, 0);
  auto refused = late.Get("/healthz");
  EXPECT_FALSE(refused && refused->status == 200);

  for (std::thread& client : clients) client.join();
  EXPECT_EQ(0, server.Wait()) << server.Errors();
  std::vector<std::string> expected = GroupReplies(Example("apc"));
  for (int c = 0; c < kStreams; ++c) {
    ASSERT_EQ(200, statuses[c]) << "stream " << c << " got " << received[c].size() << " bytes\n" << server.Errors();
    std::vector<std::string> replies = Lines(received[c]);
    ASSERT_EQ(kLines, replies.size()) << "stream " << c;
    for (size_t i = 0; i < replies.size(); ++i) ASSERT_EQ(expected[i % expected.size()], replies[i]);
  }
  EXPECT_NE(std::string::npos, server.Errors().find("quorvel serve: stopped"));
}

TEST(ServeTest, RefusesToStartWhenItCannotPrepareOrListen) {
  ServeProcess noData({"--refdata", "/nonexistent/refdata"});
  EXPECT_EQ(2, noData.Wait());
  EXPECT_NE(std::string::npos, noData.Errors().find("/nonexistent/refdata")) << noData.Errors();

  // A folder that fails its integrity check: a list file cut short by 3 bytes.
  ScratchFolder scratch;
  const std::string damaged = scratch.Path("damaged");
  std::filesystem::copy(QUORVEL_BUILD_DIR "/refdata/demo", damaged);
  std::filesystem::resize_file(damaged + "/Lists.csv.enc", std::filesystem::file_size(damaged + "/Lists.csv.enc") - 3);
  ServeProcess badData({"--refdata", damaged});
  EXPECT_EQ(2, badData.Wait());
  EXPECT_NE(std::string::npos, badData.Errors().find("Lists.csv.enc line ")) << badData.Errors();

  ServeProcess first;
  ASSERT_GT(first.Port(), 0) << first.Errors();
  ServeProcess second({"--port", std::to_string(first.Port())});
  EXPECT_EQ(1, second.Wait());
  EXPECT_NE(std::string::npos, second.Errors().find("cannot listen")) << second.Errors();

  ServeProcess badOrigin({"--allow-origin", "https://example.org/\r\nSet-Cookie: x"});
  EXPECT_EQ(1, badOrigin.Wait());
  EXPECT_NE(std::string::npos, badOrigin.Errors().find("not an origin")) << badOrigin.Errors();
}

TEST(ServeTest, LogsOneLinePerRequestWithoutBodiesOrTheKey) {
  const char* kKey = kDefaultReferenceKey;
  ServeProcess server({}, {{"QUORVEL_REFDATA_KEY", kKey}});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::string request = NonBlankLines(ReadFile(Example("apc")))[0];
  request.replace(request.find("APC-MED-01"), 10, "PATIENT-X9");
  auto client = Client(server);
  client->Post("/v1/group", request, "application/json");
  client->Post("/v1/group", request + "\n" + request + "\n", "application/x-ndjson");
  client->Get("/v1/schema?secret=PATIENT-X9");
  client->Get("/missing");
  ASSERT_EQ(0, server.Stop());

  std::string errors = server.Errors();
  EXPECT_EQ(std::string::npos, errors.find("PATIENT-X9")) << errors;
  EXPECT_EQ(std::string::npos, errors.find(kKey)) << errors;
  static const std::regex kLine(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (GET|POST) (/[^ ]*) (\d{3}) in=(\d+) out=(\d+) us=\d+)");
  std::vector<std::string> logged;
  for (const std::string& line : Lines(errors)) {
    std::smatch match;
    if (std::regex_match(line, match, kLine))
      logged.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
  }
  // A line is logged once its reply has gone, so a request on another connection may log first.
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(
      (std::vector<std::string>{"GET /missing 404", "GET /v1/schema 200", "POST /v1/group 200", "POST /v1/group 200"}),
      logged)
      << errors;
}

TEST(ServeTest, CorsHeadersOnlyForTheOriginAllowed) {
  httplib::Headers fromApp = {{"Origin", "http://app.example:3000"}};
  {
    ServeProcess server;
    ASSERT_GT(server.Port(), 0) << server.Errors();
    auto reply = Client(server)->Get("/v1/about", fromApp);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->has_header("Access-Control-Allow-Origin"));
  }
  ServeProcess server({"--allow-origin", "http://app.example:3000"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  auto allowed = client->Get("/v1/about", fromApp);
  ASSERT_TRUE(allowed);
  EXPECT_EQ("http://app.example:3000", allowed->get_header_value("Access-Control-Allow-Origin"));
  auto other = client->Get("/v1/about", {{"Origin", "http://elsewhere.example"}});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
  httplib::Headers preflight = fromApp;
  preflight.emplace("Access-Control-Request-Method", "POST");
  preflight.emplace("Access-Control-Request-Headers", "content-type");
  auto options = client->Options("/v1/group", preflight);
  ASSERT_TRUE(options);
  EXPECT_EQ(204, options->status);
  EXPECT_EQ("http://app.example:3000", options->get_header_value("Access-Control-Allow-Origin"));
  EXPECT_NE(std::string::npos, options->get_header_value("Access-Control-Allow-Methods").find("POST"));
  EXPECT_NE(std::string::npos, options->get_header_value("Access-Control-Allow-Headers").find("Content-Type"));
}

TEST(ServeTest, TheFormAndItsFilesComeWithAPolicyThatAllowsOnlyThemselves) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  auto page = client->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(200, page->status);
  EXPECT_EQ(0u, page->get_header_value("Content-Type").find("text/html"));
  EXPECT_EQ(0u, page->get_header_value("Content-Security-Policy").find("default-src 'self'"));
  EXPECT_NE(std::string::npos, page->body.find("/form.js"));
  for (const char* asset : {"/form.js", "/form.css", "/favicon.svg"}) {
    auto reply = client->Get(asset);
    ASSERT_TRUE(reply) << asset;
    EXPECT_EQ(200, reply->status) << asset;
    EXPECT_FALSE(reply->body.empty()) << asset;
  }
  auto example = client->Get("/examples/apc.jsonl");
  ASSERT_TRUE(example);
  EXPECT_EQ(ReadFile(Example("apc")), example->body);
}

TEST(ServeTest, ExplainAddsTheTraceAfterTheGroupReplyWhenThePluginHasIt) {
  ServeProcess server({"--plugin", QUORVEL_BUILD_DIR "/libquorvel_explain_shim.so"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  auto about = client->Get("/v1/about");
  ASSERT_TRUE(about);
  EXPECT_TRUE(Json(about->body)["Explain"].GetBool()) << about->body;

  std::vector<std::string> requests = NonBlankLines(ReadFile(Example("apc")));
  std::vector<std::string> expected = GroupReplies(Example("apc"));
  std::string whyNot = requests[0];
  whyNot.insert(whyNot.size() - 1, R"(,"WhyNot":["EB10A"])");
  auto reply = client->Post("/v1/explain", whyNot, "application/json");
  ASSERT_TRUE(reply);
  ASSERT_EQ(200, reply->status) << reply->body;
  std::string prefix = expected[0].substr(0, expected[0].size() - 1) + ",\"Trace\":";
  EXPECT_EQ(prefix, reply->body.substr(0, prefix.size()));
  rapidjson::Document explained = Json(reply->body);
  ASSERT_TRUE(explained.IsObject()) << reply->body;
  EXPECT_STREQ("EB10A", explained["Trace"]["WhyNot"][0]["HRG"].GetString());

  std::string lines;
  for (const std::string& request : requests) lines += request + "\n";
  auto stream = client->Post("/v1/explain", lines, "application/x-ndjson");
  ASSERT_TRUE(stream);
  std::vector<std::string> replies = Lines(stream->body);
  ASSERT_EQ(expected.size(), replies.size());
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(expected[i].substr(0, expected[i].size() - 1) + ",\"Trace\":",
              replies[i].substr(0, expected[i].size() + 8))
        << "line " << i + 1;
  }
}

// The service's readable explanation is what quorvel explain prints for the same request (without
// the file and line it names), and its tree is those lines with what each span is; the look-up is
// what quorvel refdata show prints and answers.
TEST(ServeTest, ExplanationsAndLookUpsReadAsTheCommandPrintsThem) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  auto client = Client(server);
  ScratchFolder folder;
  std::string request = NonBlankLines(ReadFile(Example("apc")))[2];
  const std::string file = folder.Write("spell.jsonl", request + "\n");
  const CommandResult explained = RunQuorvel({"explain", "--quiet", "--why-not", "EB10A", file});
  ASSERT_EQ(0, explained.status) << explained.err;
  const std::string lead = file + " line 1: ";
  ASSERT_TRUE(explained.out.starts_with(lead)) << explained.out;
  // One record: the blank line that separates records is not part of its tree.
  const std::string tree = explained.out.substr(lead.size(), explained.out.size() - lead.size() - 1);
  request.insert(request.size() - 1, R"(,"WhyNot":["EB10A"])");

  auto text = client->Post("/v1/explain/text", request, "application/json");
  ASSERT_TRUE(text);
  EXPECT_EQ(200, text->status) << text->body;
  EXPECT_EQ("text/plain; charset=utf-8", text->get_header_value("Content-Type"));
  EXPECT_EQ(tree, text->body);

  auto lines = client->Post("/v1/explain/tree", request, "application/json");
  ASSERT_TRUE(lines);
  ASSERT_EQ(200, lines->status) << lines->body;
  rapidjson::Document document = Json(lines->body);
  ASSERT_TRUE(document.IsObject() && document["Tree"].IsArray()) << lines->body.substr(0, 300);
  rapidjson::StringBuffer reply;
  rapidjson::Writer<rapidjson::StringBuffer> writer(reply);
  document["Reply"].Accept(writer);
  EXPECT_EQ(GroupReplies(file)[0], reply.GetString());
  std::string joined;
  size_t links = 0;
  for (const auto& line : document["Tree"].GetArray()) {
    joined.append(static_cast<size_t>(line["Depth"].GetInt()) * 2, ' ');
    for (const auto& span : line["Spans"].GetArray()) {
      joined += span["Text"].GetString();
      links += span.HasMember("Item") ? 1 : 0;
    }
    joined += "\n";
  }
  EXPECT_EQ(tree, joined);
  EXPECT_GT(links, 50u);

  const CommandResult shown = RunQuorvel({"refdata", "show", "--quiet", "w371"});
  ASSERT_EQ(0, shown.status) << shown.err;
  auto lookUp = client->Get("/v1/refdata/w371/text");
  ASSERT_TRUE(lookUp);
  EXPECT_EQ(200, lookUp->status) << lookUp->body;
  EXPECT_EQ(shown.out.substr(0, shown.out.size() - 1), lookUp->body);
  const CommandResult answered = RunQuorvel({"refdata", "show", "--quiet", "--json", "W371"});
  auto answer = client->Get("/v1/refdata/W371");
  ASSERT_TRUE(answer);
  EXPECT_EQ(200, answer->status);
  EXPECT_EQ(answered.out, answer->body + "\n");
  auto answerTree = client->Get("/v1/refdata/W371/tree");
  ASSERT_TRUE(answerTree);
  rapidjson::Document answerLines = Json(answerTree->body);
  ASSERT_TRUE(answerLines.IsObject() && answerLines["Tree"].IsArray()) << answerTree->body.substr(0, 300);
  EXPECT_STREQ("W371", answerLines["Answer"]["Item"].GetString());

  auto names = client->Post("/v1/labels", R"(["HN12C","w371","NOTHING",7])", "application/json");
  ASSERT_TRUE(names);
  EXPECT_EQ(R"({"HN12C":"Hip replacement, without major complications","w371":"Total replacement of the hip joint"})",
            names->body);
}

}  // namespace
}  // namespace quorvel
