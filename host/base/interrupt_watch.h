// Turns SIGINT and SIGTERM into an orderly end of a run: while the watch runs, both signals are
// blocked in every thread and taken by one watching thread (through a signalfd, so nothing runs
// in signal context). It removes the temporary files registered with it, says on standard error
// that the run was interrupted and what became of its output, and ends the process with 130
// (SIGINT) or 143 (SIGTERM). Start it before any other thread, so every thread inherits the
// blocked signals; Register and Forget may be called from any thread.
#ifndef QUORVEL_HOST_BASE_INTERRUPT_WATCH_H_
#define QUORVEL_HOST_BASE_INTERRUPT_WATCH_H_

#include <signal.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::host {

class InterruptWatch {
 public:
  // command: how messages begin ("quorvel group").
  explicit InterruptWatch(std::string command);
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  // Stops the watch and restores the signal mask.
  ~InterruptWatch();

  // False with error set when the signals cannot be watched (the run may go on unwatched).
  bool Start(std::string& error);

  // How messages begin.
  const std::string& Command() const { return command_; }

  // On an interruption, temporaryPath is removed and note ("out.csv is left as it was") said.
  // An empty temporaryPath only adds the note. Returns a ticket for Forget.
  int Register(std::string temporaryPath, std::string note);
  // The registration is over: its file was removed, or is not to be removed any more.
  void Forget(int ticket);
  // Renames the registered temporary file to path and forgets it, in one step an interruption
  // cannot come between. False with errno set when the rename failed (the file stays registered).
  bool RenameAndForget(int ticket, const std::string& temporaryPath, const std::string& path);

 private:
  struct Entry {
    int ticket;
    std::string temporaryPath;
    std::string note;
  };
  void ForgetLocked(int ticket);
  void Watch();
  [[noreturn]] void Interrupted(int signal);

  const std::string command_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  int nextTicket_ = 0;
  int signalFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  sigset_t oldMask_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_INTERRUPT_WATCH_H_
