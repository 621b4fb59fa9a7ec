#include "host/base/worker_count.h"

#include <sched.h>

#include <thread>

namespace quorvel::host {

size_t WorkerCount::AllCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace quorvel::host
