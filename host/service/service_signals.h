// The signals a server acts on: SIGINT and SIGTERM stop it, SIGHUP reloads its reference data. All
// three are blocked in every thread and waited for by one thread of their own, which asks the
// server to stop at the first stop signal and quits the process at the second (the user
// insisting), and runs a reload at each SIGHUP until the server stops (an ordinary thread, so a
// reload may do anything a thread may). Construct it before any other thread starts, so that
// every thread inherits the blocked signals. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_SERVICE_SERVICE_SIGNALS_H_
#define QUORVEL_HOST_SERVICE_SERVICE_SIGNALS_H_

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace quorvel::host {

class ServiceSignals {
 public:
  ServiceSignals();
  ServiceSignals(const ServiceSignals&) = delete;
  ServiceSignals& operator=(const ServiceSignals&) = delete;
  // Stops waiting and restores the signal mask.
  ~ServiceSignals();

  // Starts waiting; onStop runs on the waiting thread with the signal's number, onReload at each
  // SIGHUP before it (a SIGHUP that comes during a reload runs one more after it).
  void Watch(std::function<void(int)> onStop, std::function<void()> onReload);
  // Stops waiting (and so calls onStop and onReload no more), once what they act on is going away.
  void Finish();

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::atomic<bool> done_{false};
  std::thread waiter_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_SIGNALS_H_
