// Runs the built quorvel command as a user would, in a child process: arguments, standard input
// from a file, a FIFO or a pipe the test writes to, extra environment, limits on the size of files
// it writes and on its address space, and standard output, standard error and exit status captured.
#ifndef QUORVEL_TESTS_COMMAND_COMMAND_RUNNER_H_
#define QUORVEL_TESTS_COMMAND_COMMAND_RUNNER_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

struct CommandResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel_command_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string Path(const std::string& name = "") const {
    return name.empty() ? path_.string() : (path_ / name).string();
  }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How the child is started: what its standard input and output are, its extra environment, and
// how large a file it may write.
struct RunOptions {
  std::string stdinPath{};   // empty: /dev/null (a FIFO is opened as the command would see it)
  std::string stdoutPath{};  // empty: captured into CommandResult::out
  std::vector<std::pair<std::string, std::string>> env{};
  // RLIMIT_FSIZE: a write beyond this many bytes fails with EFBIG (SIGXFSZ is ignored); 0: none.
  uint64_t fileSizeLimit = 0;
  // RLIMIT_AS: the address space the command may map; 0: none.
  uint64_t addressSpaceLimit = 0;
  // RLIMIT_NOFILE: how many files the command may have open at once; 0: as inherited.
  uint64_t openFilesLimit = 0;
  // Standard input is a pipe the test writes to (RunningQuorvel::WriteInput), not stdinPath.
  bool stdinPipe = false;
  // A command still running after this long is killed and reported as not exited (-1).
  int timeoutSeconds = 120;
};

// The built command running in a child process.
class RunningQuorvel {
 public:
  RunningQuorvel(const std::vector<std::string>& args, const RunOptions& options) : options_(options) {
    outPath_ = options.stdoutPath.empty() ? capture_.Path("stdout") : options.stdoutPath;
    errPath_ = capture_.Path("stderr");
    std::string program = QUORVEL_BUILD_DIR "/quorvel";
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int input[2] = {-1, -1};
    if (options.stdinPipe && pipe(input) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      int in = options.stdinPipe ? input[0]
                                 : open(options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(), O_RDONLY);
      int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (options.stdinPipe) {
        close(input[0]);
        close(input[1]);
      }
      for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
      if (options.fileSizeLimit > 0) {
        // An ignored signal stays ignored across exec, so the command sees the failed write itself.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      if (options.addressSpaceLimit > 0) {
        const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
      }
      if (options.openFilesLimit > 0) {
        const rlimit limit{options.openFilesLimit, options.openFilesLimit};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
      }
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (options.stdinPipe) {
      close(input[0]);
      input_ = input[1];
    }
  }
  RunningQuorvel(const RunningQuorvel&) = delete;
  RunningQuorvel& operator=(const RunningQuorvel&) = delete;
  ~RunningQuorvel() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseInput();
  }

  pid_t Pid() const { return pid_; }
  // With stdinPipe: writes text to the command's standard input; false when it cannot.
  bool WriteInput(const std::string& text) {
    signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(input_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  std::string Err() const { return ReadFile(errPath_); }
  // The bytes on captured standard output so far.
  uint64_t OutSize() const {
    std::error_code ignored;
    return std::filesystem::file_size(outPath_, ignored);
  }

  // Waits for the command (killing it after the timeout); closes its standard input first unless
  // told not to, as when the command is to end by a signal rather than at the end of its input.
  CommandResult Wait(bool closeInput = true) {
    if (closeInput) CloseInput();
    int raw = 0;
    for (int waited = 0;; waited += 10) {
      pid_t done = waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) break;
      if (waited >= options_.timeoutSeconds * 1000) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &raw, 0);
        raw = -1;
        break;
      }
      usleep(10000);
    }
    pid_ = -1;
    CommandResult result;
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (options_.stdoutPath.empty()) result.out = ReadFile(outPath_);
    result.err = ReadFile(errPath_);
    return result;
  }

 private:
  RunOptions options_;
  ScratchFolder capture_;
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// Runs build/quorvel with args.
inline CommandResult RunQuorvel(const std::vector<std::string>& args, const RunOptions& options) {
  return RunningQuorvel(args, options).Wait();
}

// Runs build/quorvel with args. stdinPath empty: standard input is /dev/null.
inline CommandResult RunQuorvel(const std::vector<std::string>& args, const std::string& stdinPath = "",
                                const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return RunQuorvel(args, RunOptions{stdinPath, "", env});
}

// Writes text into the FIFO at path from a child process, as another program would.
inline pid_t FeedFifo(const std::string& path, const std::string& text) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) _exit(1);
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  return pid;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_COMMAND_COMMAND_RUNNER_H_
