// What the service tests send and compare with: the example requests and quorvel group's replies
// to them, a cpp-httplib client for well-behaved requests, and raw sockets for clients that send
// what they like, as slowly as they like, or stop reading.
#ifndef QUORVEL_TESTS_SERVICE_SERVE_CLIENT_H_
#define QUORVEL_TESTS_SERVICE_SERVE_CLIENT_H_

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "command/command_runner.h"
#include "service/serve_process.h"

namespace quorvel::testing {

inline const std::vector<std::string> kExampleFiles = {"apc", "nac", "em", "acc", "ncc", "pcc", "nrd"};

inline std::string Example(const std::string& name) { return QUORVEL_SOURCE_DIR "/examples/" + name + ".jsonl"; }

inline std::vector<std::string> NonBlankLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(text)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Every example request of every method, one a line.
inline std::vector<std::string> ExampleRequests() {
  std::vector<std::string> requests;
  for (const std::string& name : kExampleFiles) {
    for (std::string& line : NonBlankLines(ReadFile(Example(name)))) requests.push_back(line);
  }
  return requests;
}

// request with its spell's Id replaced by id.
inline std::string WithSpellId(const std::string& request, const std::string& id) {
  static const std::regex kSpellId(R"("Spell":\{"Id":"[^"]*")");
  return std::regex_replace(request, kSpellId, "\"Spell\":{\"Id\":\"" + id + "\"",
                            std::regex_constants::format_first_only);
}

inline std::unique_ptr<httplib::Client> Client(const ServeProcess& server) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
  client->set_read_timeout(120, 0);
  client->set_write_timeout(120, 0);
  // Without it, a body sent after its headers waits for the server's delayed acknowledgement.
  client->set_tcp_nodelay(true);
  return client;
}

inline rapidjson::Document Json(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  return document;
}

// A connected socket that has sent nothing yet, or -1.
inline int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline void SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// What arrives on fd until the peer closes it or nothing more comes for waitSeconds.
inline std::string ReceiveAll(int fd, int waitSeconds = 10) {
  timeval timeout{waitSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string received;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  return received;
}

// Reads from fd into received until it holds text (true) or waitSeconds pass or the peer closes.
inline bool ReceiveUntil(int fd, std::string& received, const std::string& text, int waitSeconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  char buffer[4096];
  while (received.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return received.find(text) != std::string::npos;
    received.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Sends bytes on a fresh connection and returns what comes back until the server closes it or
// wait passes.
inline std::string Raw(int port, const std::string& bytes, std::chrono::milliseconds pause = {},
                       const std::string& more = "", int waitSeconds = 10) {
  int fd = Connect(port);
  if (fd < 0) return "<no connection>";
  SendAll(fd, bytes);
  if (pause.count()) std::this_thread::sleep_for(pause);
  if (!more.empty()) SendAll(fd, more);
  std::string received = ReceiveAll(fd, waitSeconds);
  close(fd);
  return received;
}

inline std::string PostHead(const std::string& type, size_t length, const std::string& more = "",
                            const std::string& path = "/v1/group") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n" + more + "\r\n";
}

// The head of a chunked JSON-lines upload.
inline std::string ChunkedHead(const std::string& path = "/v1/group") {
  return "POST " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n";
}

// One chunk of a chunked body.
inline std::string Chunk(const std::string& data) {
  char size[24];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

// The replies quorvel group writes for a file, one a line.
inline std::vector<std::string> GroupReplies(const std::string& path, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"group", "--quiet"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(path);
  CommandResult result = RunQuorvel(args);
  EXPECT_EQ(0, result.status) << result.err;
  return Lines(result.out);
}

// The body of a chunked response, its chunks put together; complete tells whether its last chunk
// came.
inline std::string Unchunk(const std::string& body, bool* complete = nullptr) {
  std::string out;
  size_t at = 0;
  if (complete) *complete = false;
  while (at < body.size()) {
    size_t line = body.find("\r\n", at);
    if (line == std::string::npos) break;
    size_t size = std::stoul(body.substr(at, line - at), nullptr, 16);
    if (size == 0) {
      if (complete) *complete = body.compare(line, 4, "\r\n\r\n") == 0;
      break;
    }
    out += body.substr(line + 2, size);
    at = line + 2 + size + 2;
  }
  return out;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SERVICE_SERVE_CLIENT_H_
