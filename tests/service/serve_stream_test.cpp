// JSON-lines bodies streamed both ways, as clients meet them: each line answered as soon as it has
// arrived, while the client still sends; no limit on the whole body, --max-body on each line; the
// service's memory bounded however long the body, and however little the client reads. Replies
// are compared with what quorvel group answers for the same lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "service/serve_client.h"

namespace quorvel {
namespace {

using testing::Chunk;
using testing::ChunkedHead;
using testing::Connect;
using testing::Example;
using testing::ExampleRequests;
using testing::GroupReplies;
using testing::Json;
using testing::Lines;
using testing::NonBlankLines;
using testing::ReadFile;
using testing::ReceiveAll;
using testing::ReceiveUntil;
using testing::ScratchFolder;
using testing::SendAll;
using testing::ServeProcess;
using testing::Unchunk;
using testing::WithSpellId;

using Clock = std::chrono::steady_clock;

TEST(ServeStreamTest, EachLineIsAnsweredAsSoonAsItHasArrived) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::vector<std::string> requests = NonBlankLines(ReadFile(Example("apc")));
  std::vector<std::string> expected = GroupReplies(Example("apc"));
  int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  SendAll(fd, ChunkedHead());
  std::string received;
  for (size_t i = 0; i < 3; ++i) {
    // A line cut across two chunks, the second sent a moment later.
    SendAll(fd, Chunk(requests[i].substr(0, 40)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SendAll(fd, Chunk(requests[i].substr(40) + "\n"));
    // Its reply comes before the next line is sent.
    EXPECT_TRUE(ReceiveUntil(fd, received, expected[i] + "\n", 10)) << "line " << i + 1 << ": " << received;
  }
  SendAll(fd, "0\r\n\r\n");
  EXPECT_TRUE(ReceiveUntil(fd, received, "\r\n0\r\n\r\n", 10)) << received;
  close(fd);
  size_t body = received.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, body) << received;
  EXPECT_EQ(0u, received.find("HTTP/1.1 200 ")) << received;
  bool complete = false;
  EXPECT_EQ(expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n",
            Unchunk(received.substr(body + 4), &complete));
  EXPECT_TRUE(complete);
}

// The sizes the service's memory is compared with: it may grow by a few buffers, never by a body.
constexpr long kMaxGrowthKiB = 24 * 1024;

TEST(ServeStreamTest, FiftyThousandSpellsThroughOneConnectionWithTheServiceMemoryBounded) {
  // Spells of real size (the longer examples, of every method that has them), each Id its own.
  std::vector<std::string> sized;
  for (const std::string& request : ExampleRequests()) {
    if (request.size() >= 450) sized.push_back(request);
  }
  ASSERT_GE(sized.size(), 5u);
  constexpr size_t kSpells = 50000;
  std::string body;
  for (size_t i = 0; i < kSpells; ++i) body += WithSpellId(sized[i % sized.size()], "S" + std::to_string(i)) + "\n";
  ASSERT_GT(body.size(), 25u << 20);
  ScratchFolder folder;
  std::vector<std::string> expected = GroupReplies(folder.Write("spells.jsonl", body));
  ASSERT_EQ(kSpells, expected.size());

  // The default --max-body (1 MiB) holds a line, not the body.
  ServeProcess server({"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  // Warmed by one stream, so that the baseline holds the buffers every stream takes.
  testing::Client(server)->Post("/v1/group", body.substr(0, 64 << 10), "application/x-ndjson");
  const long baseline = server.ResidentKiB();
  ASSERT_GT(baseline, 0);

  int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  std::atomic<bool> sending{true};
  std::atomic<long> peak{0};
  std::thread sampler([&] {
    while (sending) {
      peak = std::max(peak.load(), server.ResidentKiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::atomic<size_t> firstReplyAt{0};
  std::atomic<size_t> sent{0};
  std::thread sender([&] {
    SendAll(fd, ChunkedHead());
    for (size_t at = 0; at < body.size(); at += 64 << 10) {
      SendAll(fd, Chunk(body.substr(at, 64 << 10)));
      sent = at;
    }
    SendAll(fd, "0\r\n\r\n");
  });
  std::string received;
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
    if (!firstReplyAt && received.find("\"Success\"") != std::string::npos) firstReplyAt = sent.load() + 1;
    if (received.size() > 5 && received.compare(received.size() - 5, 5, "0\r\n\r\n") == 0) break;
  }
  sender.join();
  sending = false;
  sampler.join();
  close(fd);
  const long peakHwm = server.ResidentKiB(true);

  // The first reply came while most of the body was still to be sent.
  EXPECT_GT(firstReplyAt.load(), 0u);
  EXPECT_LT(firstReplyAt.load(), body.size() / 2);
  size_t head = received.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, head);
  bool complete = false;
  std::vector<std::string> replies = Lines(Unchunk(received.substr(head + 4), &complete));
  EXPECT_TRUE(complete);
  ASSERT_EQ(kSpells, replies.size());
  for (size_t i = 0; i < kSpells; ++i) ASSERT_EQ(expected[i], replies[i]) << "reply " << i + 1;
  std::printf(
      "%zu spells, a %zu KiB body: the service resident at %ld KiB at rest, %ld KiB at most; first reply "
      "after %zu KiB sent\n",
      kSpells, body.size() >> 10, baseline, peak.load(), firstReplyAt.load() >> 10);
  EXPECT_LT(peak.load() - baseline, kMaxGrowthKiB)
      << "resident " << baseline << " KiB at rest, " << peak.load() << " KiB at most while a " << (body.size() >> 10)
      << " KiB body streamed (peak " << peakHwm << " KiB)";
}

TEST(ServeStreamTest, AClientThatSendsWithoutReadingIsStoppedAndClosed) {
  ServeProcess server({"--threads", "1", "--timeout", "2"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  const long baseline = server.ResidentKiB();
  int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  // Small socket buffers on this side, so that what the kernel holds does not hide the service's.
  int small = 64 << 10;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string lines;
  std::vector<std::string> requests = ExampleRequests();
  while (lines.size() < (1u << 20)) {
    for (const std::string& request : requests) lines += request + "\n";
  }
  const std::string chunk = Chunk(lines);
  SendAll(fd, ChunkedHead());
  // Sends as long as the service takes the bytes, never reading a reply.
  size_t sent = 0;
  auto lastProgress = Clock::now();
  long peak = 0;
  std::string pending = chunk;
  size_t at = 0;
  while (Clock::now() - lastProgress < std::chrono::milliseconds(1500) && sent < (2000u << 20)) {
    ssize_t n = send(fd, pending.data() + at, pending.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      at += static_cast<size_t>(n);
      if (at == pending.size()) at = 0;
      lastProgress = Clock::now();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peak = std::max(peak, server.ResidentKiB());
  }
  std::printf(
      "a client that does not read: %zu KiB taken before the service stopped reading; resident at %ld KiB "
      "at rest, %ld KiB at most\n",
      sent >> 10, baseline, peak);
  // It stopped taking bytes long before the 2 GB this client would send.
  EXPECT_LT(sent, 256u << 20) << sent;
  EXPECT_LT(peak - baseline, kMaxGrowthKiB) << baseline << " KiB at rest, " << peak << " KiB at most";
  // And it gives up on the client once a reply has waited the timeout (2 s) to be taken: the
  // connection is hung up on, without this side reading anything.
  pollfd hungUp{fd, POLLRDHUP, 0};
  EXPECT_EQ(1, poll(&hungUp, 1, 10000));
  EXPECT_NE(0, hungUp.revents & (POLLRDHUP | POLLHUP | POLLERR));
  close(fd);
  EXPECT_TRUE(server.WaitForError("POST /v1/group 200"));
  // The service goes on serving others.
  EXPECT_TRUE(testing::Client(server)->Get("/healthz"));
}

TEST(ServeStreamTest, EveryLineGetsOneReplyAndTheLimitIsPerLine) {
  ServeProcess server({"--max-body", "4096"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::vector<std::string> requests = NonBlankLines(ReadFile(Example("em")));
  std::vector<std::string> expected = GroupReplies(Example("em"));
  // Far more than --max-body in all, each line within it but one; a line that is not JSON, one
  // that holds a NUL, a blank line and a byte-order mark, as quorvel group takes them.
  std::string body = "\xEF\xBB\xBF";
  std::vector<std::string> wanted;
  for (int round = 0; round < 40; ++round) {
    for (size_t i = 0; i < requests.size(); ++i) {
      body += requests[i] + "\n";
      wanted.push_back(expected[i]);
    }
  }
  const size_t tooLong = wanted.size() + 1;
  body += "{\"Group\":\"EM\",\"Spell\":{\"Id\":\"" + std::string(5000, 'X') + "\"}}\r\n";
  body += "{\"Group\":\n\n";
  body += "{\"Group\":\"EM\",\"Spell\":{\"Id\":\"a\\u0000b\"}}\n";
  body += requests[0];  // the last line, without its end
  ASSERT_GT(body.size(), 10u * 4096);
  auto reply = testing::Client(server)->Post("/v1/group", body, "application/x-ndjson");
  ASSERT_TRUE(reply);
  ASSERT_EQ(200, reply->status);
  std::vector<std::string> replies = Lines(reply->body);
  ASSERT_EQ(wanted.size() + 4, replies.size()) << reply->body.substr(reply->body.size() - 2000);
  for (size_t i = 0; i < wanted.size(); ++i) ASSERT_EQ(wanted[i], replies[i]) << "reply " << i + 1;
  struct Bad {
    size_t reply;
    uint64_t line;
    const char* says;
  };
  const Bad kBad[] = {{wanted.size(), tooLong, "longer than the limit of 4096 bytes (--max-body)"},
                      {wanted.size() + 1, tooLong + 1, "not JSON"},
                      {wanted.size() + 2, tooLong + 3, "NUL"}};
  for (const Bad& bad : kBad) {
    rapidjson::Document record = Json(replies[bad.reply]);
    ASSERT_TRUE(record.IsObject()) << replies[bad.reply];
    EXPECT_FALSE(record["Success"].GetBool());
    EXPECT_STREQ("Input", record["Errors"][0]["Field"].GetString());
    EXPECT_EQ("request line " + std::to_string(bad.line), record["Errors"][0]["Value"].GetString());
    EXPECT_NE(std::string::npos, std::string(record["Errors"][0]["Message"].GetString()).find(bad.says))
        << replies[bad.reply];
  }
  EXPECT_EQ(expected[0], replies.back());
}

TEST(ServeStreamTest, AStreamWhoseNextLineDoesNotComeEndsWithoutItsLastChunk) {
  ServeProcess server({"--timeout", "1"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::string request = NonBlankLines(ReadFile(Example("apc")))[0];
  std::string expected = GroupReplies(Example("apc"))[0];
  struct Case {
    const char* name;
    // Sent after the head and a first whole line, one byte at a time every 200 ms.
    std::string trickle;
  };
  const Case kCases[] = {{"nothing more", ""}, {"a line a byte at a time", request}};
  for (const Case& c : kCases) {
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    auto started = Clock::now();
    SendAll(fd, ChunkedHead() + Chunk(request + "\n"));
    std::string received;
    EXPECT_TRUE(ReceiveUntil(fd, received, expected + "\n", 5)) << c.name;
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      for (char byte : c.trickle) {
        if (done) break;
        SendAll(fd, Chunk(std::string(1, byte)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    received += ReceiveAll(fd, 10);
    auto waited = Clock::now() - started;
    done = true;
    trickle.join();
    close(fd);
    // The deadline of the next line is not put off by each byte that trickles in.
    EXPECT_LT(waited, std::chrono::seconds(4)) << c.name;
    size_t head = received.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, head) << c.name;
    bool complete = true;
    EXPECT_EQ(expected + "\n", Unchunk(received.substr(head + 4), &complete)) << c.name;
    EXPECT_FALSE(complete) << c.name;
  }
}

TEST(ServeStreamTest, ExplainStreamsToo) {
  ServeProcess server;
  ASSERT_GT(server.Port(), 0) << server.Errors();
  std::vector<std::string> requests = NonBlankLines(ReadFile(Example("nrd")));
  std::vector<std::string> expected = GroupReplies(Example("nrd"));
  int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  SendAll(fd, ChunkedHead("/v1/explain") + Chunk(requests[0] + "\n"));
  std::string received;
  // The first explanation comes before the body ends.
  const std::string prefix = expected[0].substr(0, expected[0].size() - 1) + ",\"Trace\":";
  EXPECT_TRUE(ReceiveUntil(fd, received, prefix, 10)) << received;
  SendAll(fd, Chunk(requests[1] + "\n") + "0\r\n\r\n");
  EXPECT_TRUE(ReceiveUntil(fd, received, "\r\n0\r\n\r\n", 10)) << received;
  close(fd);
  size_t head = received.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, head);
  std::vector<std::string> replies = Lines(Unchunk(received.substr(head + 4)));
  ASSERT_EQ(2u, replies.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(expected[i].substr(0, expected[i].size() - 1) + ",\"Trace\":",
              replies[i].substr(0, expected[i].size() + 8));
  }
}

}  // namespace
}  // namespace quorvel
