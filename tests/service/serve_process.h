// Runs the built `quorvel serve` as users do, in a child process on a free port, for the service
// tests: waits until it says where it listens, keeps what it writes on standard error, and stops
// it with a signal (SIGKILL when a test forgets).
#ifndef QUORVEL_TESTS_SERVICE_SERVE_PROCESS_H_
#define QUORVEL_TESTS_SERVICE_SERVE_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvel::testing {

class ServeProcess {
 public:
  // Starts build/quorvel serve ARGS... (on --port 0 unless ARGS name one) with extra environment
  // variables.
  explicit ServeProcess(std::vector<std::string> args = {}, std::vector<std::pair<std::string, std::string>> env = {}) {
    std::string program = QUORVEL_BUILD_DIR "/quorvel";
    std::vector<std::string> argv = {program, "serve"};
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
      argv.push_back("--port");
      argv.push_back("0");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& arg : argv) argp.push_back(arg.data());
    argp.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
      if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
      close(pipeFds[0]);
      throw std::runtime_error("cannot start " + program);
    }
    reader_ = std::thread([this, fd = pipeFds[0]] { ReadErrors(fd); });

    // Sanitizer builds start slowly.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return port_ > 0 || closed_; });
  }

  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  ~ServeProcess() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (reader_.joinable()) reader_.join();
  }

  // 0 when the service did not start listening (it exited: see Wait and Errors).
  int Port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
  }

  // Everything it wrote on standard error so far.
  std::string Errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

  // Waits until standard error holds text, or the timeout passes; true when it does.
  bool WaitForError(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return errors_.find(text) != std::string::npos || closed_; }) &&
           errors_.find(text) != std::string::npos;
  }

  void Signal(int signal) { kill(pid_, signal); }
  pid_t Pid() const { return pid_; }

  // The service's resident memory now and at its peak, in KiB (from /proc), or -1.
  long ResidentKiB(bool peak = false) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    const std::string wanted = peak ? "VmHWM:" : "VmRSS:";
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(wanted, 0) == 0) return std::stol(line.substr(wanted.size()));
    }
    return -1;
  }

  // The exit status once it has exited (-1 when a signal ended it).
  int Wait() {
    if (!exited_) {
      int raw = 0;
      waitpid(pid_, &raw, 0);
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      exited_ = true;
      if (reader_.joinable()) reader_.join();
    }
    return status_;
  }

  int Stop(int signal = SIGTERM) {
    Signal(signal);
    return Wait();
  }

 private:
  void ReadErrors(int fd) {
    static const std::regex kListening(R"(listening on http://[^ ]*:([0-9]+)/)");
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.append(buffer, static_cast<size_t>(n));
      std::smatch match;
      if (port_ == 0 && std::regex_search(errors_, match, kListening)) port_ = std::stoi(match[1]);
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string errors_;
  int port_ = 0;
  bool closed_ = false;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SERVICE_SERVE_PROCESS_H_
