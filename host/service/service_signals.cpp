#include "host/service/service_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvel::host {
namespace {
// How often the waiting thread looks whether it should stop waiting.
constexpr long kPollNanoseconds = 100 * 1000 * 1000;
}  // namespace

ServiceSignals::ServiceSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

ServiceSignals::~ServiceSignals() {
  Finish();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ServiceSignals::Finish() {
  done_ = true;
  if (waiter_.joinable()) waiter_.join();
}

void ServiceSignals::Watch(std::function<void(int)> onStop, std::function<void()> onReload) {
  waiter_ = std::thread([this, onStop = std::move(onStop), onReload = std::move(onReload)] {
    bool stopping = false;
    while (!done_) {
      timespec wait{0, kPollNanoseconds};
      int signal = sigtimedwait(&signals_, nullptr, &wait);
      if (signal < 0) continue;  // timed out, or interrupted
      if (signal == SIGHUP) {
        // Pending SIGHUPs merge into one, which is what a reload wants: the folder as it is now.
        if (!stopping) onReload();
        continue;
      }
      if (!stopping) {
        stopping = true;
        onStop(signal);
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
