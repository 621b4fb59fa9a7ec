// SIGINT and SIGTERM for a server: blocked in every thread, and waited for by one thread of their
// own, which asks the server to stop at the first and quits the process at the second (the user
// insisting). Construct it before any other thread starts, so that every thread inherits the
// blocked signals. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_SERVICE_SHUTDOWN_SIGNALS_H_
#define QUORVEL_HOST_SERVICE_SHUTDOWN_SIGNALS_H_

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace quorvel::host {

class ShutdownSignals {
 public:
  ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;
  // Stops waiting and restores the signal mask.
  ~ShutdownSignals();

  // Starts waiting; onFirst runs on the waiting thread with the signal's number.
  void Watch(std::function<void(int)> onFirst);
  // Stops waiting (and so calls onFirst no more), once what onFirst acts on is going away.
  void Finish();

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::atomic<bool> done_{false};
  std::thread waiter_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SHUTDOWN_SIGNALS_H_
