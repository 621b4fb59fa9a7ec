#include "host/run/explain_work.h"

#include <cstdio>

#include "host/base/exit_status.h"

namespace quorvel::host {

int ExplainWork::Prepare(bool quiet) {
  if (const int status = setup_.Prepare(quiet); status != kExitOk) return status;
  if (!setup_.Plugin().explain()) {
    std::fprintf(stderr,
                 "quorvel explain: the plug-in %s has no CS_Explain, so it cannot explain (a newer "
                 "libquorvel.so can)\n",
                 setup_.Plugin().Path().c_str());
    return kExitReferenceData;
  }
  if (const std::string error = names_.Load(setup_); !error.empty()) {
    std::fprintf(stderr, "quorvel explain: %s\n", error.c_str());
    return kExitInput;
  }
  return kExitOk;
}

void ExplainWork::StartWorkers(size_t threads, const InputSet& inputs, bool csv) {
  if (csv) requests_ = std::make_unique<CsvSpellRequest>();
  for (size_t i = 0; i < threads; ++i) {
    workers_.push_back(std::make_unique<ExplainWorker>(setup_.Plugin().explain(), inputs, options_, requests_.get()));
  }
}

}  // namespace quorvel::host
