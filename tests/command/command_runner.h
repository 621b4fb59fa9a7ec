// Runs the built quorvel command as a user would, in a child process: arguments, standard input
// from a file, extra environment, a limit on the size of files it writes, and standard output,
// standard error and exit status captured.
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
  std::string stdinPath{};   // empty: /dev/null
  std::string stdoutPath{};  // empty: captured into CommandResult::out
  std::vector<std::pair<std::string, std::string>> env{};
  // RLIMIT_FSIZE: a write beyond this many bytes fails with EFBIG (SIGXFSZ is ignored); 0: none.
  uint64_t fileSizeLimit = 0;
};

// Runs build/quorvel with args.
inline CommandResult RunQuorvel(const std::vector<std::string>& args, const RunOptions& options) {
  ScratchFolder capture;
  std::string outPath = options.stdoutPath.empty() ? capture.Path("stdout") : options.stdoutPath;
  std::string errPath = capture.Path("stderr");
  std::string program = QUORVEL_BUILD_DIR "/quorvel";
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (options.fileSizeLimit > 0) {
      // An ignored signal stays ignored across exec, so the command sees the failed write itself.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  CommandResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (options.stdoutPath.empty()) result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// Runs build/quorvel with args. stdinPath empty: standard input is /dev/null.
inline CommandResult RunQuorvel(const std::vector<std::string>& args, const std::string& stdinPath = "",
                                const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return RunQuorvel(args, RunOptions{stdinPath, "", env});
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_COMMAND_COMMAND_RUNNER_H_
