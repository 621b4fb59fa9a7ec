// The service against clients that are slow, many, or send what no client should, on real
// connections over loopback and within a few seconds each: time limits that a trickle of bytes
// does not put off, idle connections that give way at the connection limit and a 503 when none
// can, framing that counts against the limits, codings it cannot read, the Host it answers to, and
// the requests a stop still answers.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/serve_client.h"

namespace quorvel {
namespace {

using testing::Chunk;
using testing::Connect;
using testing::Example;
using testing::GroupReplies;
using testing::Json;
using testing::NonBlankLines;
using testing::PostHead;
using testing::Raw;
using testing::ReadFile;
using testing::ReceiveAll;
using testing::ReceiveUntil;
using testing::SendAll;
using testing::ServeProcess;

using Clock = std::chrono::steady_clock;

std::string Request() { return NonBlankLines(ReadFile(Example("apc")))[0]; }

// The status of the first response in text, or 0.
int StatusOf(const std::string& text) { return text.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(text.substr(9, 3)) : 0; }

TEST(ServeLimitsTest, AWholeHeadAndAWholeBodyMustArriveWithinTheTimeoutHoweverTheyTrickle) {
  ServeProcess server({"--timeout", "1"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  const std::string request = Request();
  struct Case {
    const char* name;
    std::string sentAtOnce;
    std::string trickled;  // a byte every 150 ms, which no single read waits long for
  };
  const Case kCases[] = {
      {"head", "POST /v1/group HTTP/1.1\r\n",
       "Host: 127.0.0.1\r\nContent-Type: application/json\r\n" + std::string(40, 'X')},
      {"body", PostHead("application/json", request.size()), request},
  };
  for (const Case& c : kCases) {
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    auto started = Clock::now();
    SendAll(fd, c.sentAtOnce);
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
      for (char byte : c.trickled) {
        if (answered) break;
        SendAll(fd, std::string(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
    });
    std::string reply;
    ReceiveUntil(fd, reply, "\"Status\":408", 8);
    answered = true;
    auto waited = Clock::now() - started;
    trickle.join();
    close(fd);
    EXPECT_EQ(408, StatusOf(reply)) << c.name << ": " << reply;
    EXPECT_LT(waited, std::chrono::seconds(3)) << c.name;
  }
}

TEST(ServeLimitsTest, AtTheConnectionLimitIdleConnectionsGiveWayElseANewOneGets503) {
  ServeProcess server({"--connections", "3", "--timeout", "2"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  const std::string ask = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Three connections, each answered once and then kept open, idle.
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, ask);
    std::string first;
    ASSERT_TRUE(ReceiveUntil(fd, first, R"({"Status":"ready"})")) << first;
    idle.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A fourth is served at once, in the place of the one idle longest.
  auto started = Clock::now();
  std::string fourth = Raw(server.Port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(200, StatusOf(fourth)) << fourth;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  pollfd closed{idle[0], POLLRDHUP, 0};
  EXPECT_EQ(1, poll(&closed, 1, 2000));
  EXPECT_EQ(0, recv(idle[0], &closed, 1, 0)) << "the connection idle longest was closed";
  for (int fd : idle) close(fd);
  // Until the service has seen them go.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Three connections busy sending their heads (a byte at a time, as slowly as an attacker
  // would): none is idle, so a fourth is told to come back, at once and in words, not reset.
  std::vector<int> busy;
  for (int i = 0; i < 3; ++i) {
    int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, "POST /v1/group HTTP/1.1\r\n");
    busy.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  started = Clock::now();
  std::string refused = Raw(server.Port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(503, StatusOf(refused)) << refused;
  EXPECT_NE(std::string::npos, refused.find("Retry-After: 1")) << refused;
  EXPECT_NE(std::string::npos, refused.find(R"("Status":503)")) << refused;
  EXPECT_NE(std::string::npos, refused.find("--connections 3")) << refused;
  // The slow ones end at their timeout (2 s for the whole head), and then others are served.
  for (int fd : busy) {
    std::string timedOut = ReceiveAll(fd, 5);
    EXPECT_EQ(408, StatusOf(timedOut)) << timedOut;
    close(fd);
  }
  std::string after = Raw(server.Port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(200, StatusOf(after)) << after;
}

TEST(ServeLimitsTest, FramingAndCodingsThatCouldTakeMemoryOrBeMisreadAreRefused) {
  ServeProcess server({"--max-body", "4096", "--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  const std::string request = Request();
  const std::string chunked =
      "POST /v1/group HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  std::string extensions;
  for (int i = 0; i < 20; ++i) extensions += "1;" + std::string(300, 'e') + "\r\n{\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
  };
  const Case kCases[] = {
      // Each chunk line within the limit of a head, but the extensions pass the body's limit.
      {"extensions count as body", chunked + extensions + "0\r\n\r\n", 413, "--max-body"},
      {"a chunk line past a head's size", chunked + "1;" + std::string(200000, 'e'), 413, "framing"},
      {"a trailer past a head's size", chunked + Chunk(request) + "0\r\nX: " + std::string(200000, 't'), 413,
       "framing"},
      {"a coding before chunked",
       "POST /v1/group HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: gzip, chunked\r\n\r\n" +
           Chunk("\x1f\x8b") + "0\r\n\r\n",
       501, "Transfer-Encoding"},
  };
  const long baseline = server.ResidentKiB();
  for (const Case& c : kCases) {
    std::string reply = Raw(server.Port(), c.bytes, {}, "", 5);
    EXPECT_EQ(c.status, StatusOf(reply)) << c.name << ": " << reply.substr(0, 400);
    EXPECT_NE(std::string::npos, reply.find(c.says)) << c.name << ": " << reply.substr(0, 400);
    EXPECT_NE(std::string::npos, reply.find("Connection: close")) << c.name;
  }
  // A trailer that would grow without end is cut off, not kept.
  int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  SendAll(fd, chunked + Chunk(request) + "0\r\nX: ");
  const std::string filler(64 << 10, 't');
  for (int i = 0; i < 200; ++i) {
    if (send(fd, filler.data(), filler.size(), MSG_NOSIGNAL) <= 0) break;
  }
  close(fd);
  EXPECT_LT(server.ResidentKiB() - baseline, 8 * 1024);
  // A trailer within the limit is read and passed over, and cannot change the body's type.
  std::string trailed = Raw(server.Port(), chunked + Chunk(request) + "0\r\nContent-Type: text/plain\r\n\r\n");
  EXPECT_EQ(200, StatusOf(trailed)) << trailed;
  EXPECT_NE(std::string::npos, trailed.find(GroupReplies(Example("apc"))[0])) << trailed;
}

TEST(ServeLimitsTest, TheHostMustBeOneTheServiceAnswersTo) {
  ServeProcess server({"--allow-host", "coding.example.org"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  const std::string port = std::to_string(server.Port());
  struct Case {
    const char* name;
    std::string head;  // the request line and the Host lines
    int status;
  };
  const Case kCases[] = {
      {"loopback address", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n", 200},
      {"localhost", "GET /healthz HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n", 200},
      {"IPv6 loopback", "GET /healthz HTTP/1.1\r\nHost: [::1]:" + port + "\r\n", 200},
      {"a name allowed", "GET /healthz HTTP/1.1\r\nHost: coding.example.org.\r\n", 200},
      {"HTTP/1.0 need not say", "GET /healthz HTTP/1.0\r\n", 200},
      {"a name that resolves here", "GET /healthz HTTP/1.1\r\nHost: evil.example:" + port + "\r\n", 421},
      {"a name like loopback's", "GET /healthz HTTP/1.1\r\nHost: localhost.evil.example\r\n", 421},
      {"HTTP/1.1 must say", "GET /healthz HTTP/1.1\r\n", 400},
      {"twice", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n", 400},
  };
  for (const Case& c : kCases) {
    std::string reply = Raw(server.Port(), c.head + "Connection: close\r\n\r\n");
    EXPECT_EQ(c.status, StatusOf(reply)) << c.name << ": " << reply;
    if (c.status != 200) {
      size_t body = reply.find("\r\n\r\n");
      ASSERT_NE(std::string::npos, body) << c.name;
      rapidjson::Document error = Json(reply.substr(body + 4));
      ASSERT_TRUE(error.IsObject() && error.HasMember("Error")) << c.name << ": " << reply;
      EXPECT_EQ(c.status, error["Status"].GetInt()) << c.name;
    }
  }
  std::string misdirected = Raw(server.Port(), "POST /v1/group HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_NE(std::string::npos, misdirected.find("evil.example")) << misdirected;
  EXPECT_NE(std::string::npos, misdirected.find("--allow-host")) << misdirected;
}

TEST(ServeLimitsTest, AStopAnswersEveryRequestThatHadArrived) {
  ServeProcess server({"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Errors();
  const std::string request = Request();
  const std::string one = PostHead("application/json", request.size()) + request;
  const std::string expected = GroupReplies(Example("apc"))[0];
  constexpr size_t kRequests = 40000;
  std::string pipelined;
  for (size_t i = 0; i < kRequests; ++i) pipelined += one;

  int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  int small = 32 << 10;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // Sent without reading a reply, until the service, its replies not taken, stops taking more.
  size_t accepted = 0;
  auto lastProgress = Clock::now();
  while (accepted < pipelined.size() && Clock::now() - lastProgress < std::chrono::milliseconds(700)) {
    ssize_t n = send(fd, pipelined.data() + accepted, pipelined.size() - accepted, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      accepted += static_cast<size_t>(n);
      lastProgress = Clock::now();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_LT(accepted, pipelined.size()) << "the service took every request before it was stopped";
  // What the service has received at least: all this side sent but what it has not seen acknowledged
  // (the service may have more, its acknowledgement still on the way).
  int queued = 0;
  ASSERT_EQ(0, ioctl(fd, SIOCOUTQ, &queued));
  const size_t received = accepted - static_cast<size_t>(queued);
  // Every request that had begun to arrive is answered, the one cut by the end of what arrived too;
  // none sent after the stop.
  const size_t answerable = (received + one.size() - 1) / one.size();
  const size_t sentBefore = (accepted + one.size() - 1) / one.size();
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitForError("finishing the requests in flight"));

  // The rest is sent as the service reads again, which it does only for the request cut short.
  std::thread sender([&] { SendAll(fd, pipelined.substr(accepted)); });
  std::string replies;
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    replies.append(buffer, static_cast<size_t>(n));
  }
  shutdown(fd, SHUT_RDWR);
  sender.join();
  close(fd);
  size_t answered = 0;
  size_t closing = 0;
  for (size_t at = replies.find("HTTP/1.1 "); at != std::string::npos; at = replies.find("HTTP/1.1 ", at + 1)) {
    ++answered;
    if (replies.compare(at, 13, "HTTP/1.1 200 ") != 0) ADD_FAILURE() << replies.substr(at, 300);
    size_t end = replies.find("\r\n\r\n", at);
    if (replies.substr(at, end - at).find("Connection: close") != std::string::npos) ++closing;
  }
  EXPECT_GE(answered, answerable) << received << " bytes received of " << accepted << " sent";
  EXPECT_LE(answered, sentBefore) << received << " bytes received of " << accepted << " sent";
  EXPECT_EQ(1u, closing);
  EXPECT_EQ(answered * expected.size(), [&] {
    size_t found = 0;
    for (size_t at = replies.find(expected); at != std::string::npos; at = replies.find(expected, at + 1)) ++found;
    return found * expected.size();
  }());
  EXPECT_EQ(0, server.Wait()) << server.Errors();
}

}  // namespace
}  // namespace quorvel
