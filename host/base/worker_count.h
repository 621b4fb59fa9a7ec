// How many worker threads a run uses by default: the cores this process may run on. Stateless.
#ifndef QUORVEL_HOST_BASE_WORKER_COUNT_H_
#define QUORVEL_HOST_BASE_WORKER_COUNT_H_

#include <cstddef>

namespace quorvel::host {

class WorkerCount {
 public:
  // The cores in the process's affinity mask, else the hardware's; at least 1.
  static size_t AllCores();
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_WORKER_COUNT_H_
