#include "host/service/shutdown_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvel::host {
namespace {
// How often the waiting thread looks whether it should stop waiting.
constexpr long kPollNanoseconds = 100 * 1000 * 1000;
}  // namespace

ShutdownSignals::ShutdownSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

ShutdownSignals::~ShutdownSignals() {
  Finish();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ShutdownSignals::Finish() {
  done_ = true;
  if (waiter_.joinable()) waiter_.join();
}

void ShutdownSignals::Watch(std::function<void(int)> onFirst) {
  waiter_ = std::thread([this, onFirst = std::move(onFirst)] {
    bool stopping = false;
    while (!done_) {
      timespec wait{0, kPollNanoseconds};
      int signal = sigtimedwait(&signals_, nullptr, &wait);
      if (signal < 0) continue;  // timed out, or interrupted
      if (!stopping) {
        stopping = true;
        onFirst(signal);
        continue;
      }
      static const char kQuit[] = "quorvel serve: second signal, quitting now\n";
      ssize_t ignored = ::write(STDERR_FILENO, kQuit, sizeof kQuit - 1);
      (void)ignored;
      _exit(128 + signal);
    }
  });
}

}  // namespace quorvel::host
