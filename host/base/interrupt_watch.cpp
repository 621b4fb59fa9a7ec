#include "host/base/interrupt_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvel::host {
namespace {

void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

InterruptWatch::InterruptWatch(std::string command) : command_(std::move(command)) {}

InterruptWatch::~InterruptWatch() {
  if (!started_) return;
  char stop = 1;
  while (write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(signalFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

bool InterruptWatch::Start(std::string& error) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &mask, &oldMask_) != 0) {
    error = "cannot block SIGINT and SIGTERM";
    return false;
  }
  signalFd_ = signalfd(-1, &mask, SFD_CLOEXEC);
  if (signalFd_ < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
    error = std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno);
    if (signalFd_ >= 0) close(signalFd_);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    return false;
  }
  thread_ = std::thread([this] { Watch(); });
  started_ = true;
  return true;
}

int InterruptWatch::Register(std::string temporaryPath, std::string note) {
  std::lock_guard lock(mutex_);
  entries_.push_back({nextTicket_, std::move(temporaryPath), std::move(note)});
  return nextTicket_++;
}

void InterruptWatch::Forget(int ticket) {
  std::lock_guard lock(mutex_);
  ForgetLocked(ticket);
}

void InterruptWatch::ForgetLocked(int ticket) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->ticket == ticket) {
      entries_.erase(it);
      return;
    }
  }
}

bool InterruptWatch::RenameAndForget(int ticket, const std::string& temporaryPath, const std::string& path) {
  std::lock_guard lock(mutex_);
  if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) return false;
  ForgetLocked(ticket);
  return true;
}

void InterruptWatch::Watch() {
  pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        Interrupted(static_cast<int>(info.ssi_signo));
      }
    }
  }
}

void InterruptWatch::Interrupted(int signal) {
  // Held to the end: a file that is being put in place of the output is either in place, and
  // no longer registered, or still temporary, and removed here.
  std::lock_guard lock(mutex_);
  std::string message = isatty(STDERR_FILENO) ? "\r\033[K" : "";
  message += command_ + ": interrupted by " + (signal == SIGINT ? "SIGINT" : "SIGTERM");
  for (const Entry& entry : entries_) {
    if (!entry.temporaryPath.empty()) unlink(entry.temporaryPath.c_str());
    message += "; " + entry.note;
  }
  if (entries_.empty()) message += nextTicket_ == 0 ? "; no output was started" : "; the output is complete";
  message += "\n";
  WriteAll(STDERR_FILENO, message);
  _exit(128 + signal);
}

}  // namespace quorvel::host
