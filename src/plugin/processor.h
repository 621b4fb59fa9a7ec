// The plug-in's one long-lived object: the reference data, the registered modes and the seven mode
// objects. Prepare must run alone; once prepared, Process and GetSchema may run on several threads
// at once, since they only read the prepared state.
#ifndef QUORVEL_PLUGIN_PROCESSOR_H_
#define QUORVEL_PLUGIN_PROCESSOR_H_

#include <functional>
#include <map>
#include <string>

#include "base/default_key.h"
#include "modes/apc/apc_processor.h"
#include "modes/criticalcare/acc_processor.h"
#include "modes/criticalcare/ncc_processor.h"
#include "modes/criticalcare/pcc_processor.h"
#include "modes/em/em_processor.h"
#include "modes/nac/nac_processor.h"
#include "modes/renal/renal_processor.h"
#include "quorvel/plugin.h"
#include "refdata/reference_database.h"

namespace quorvel {

class FixedBufferStream;

class Processor final : public IProcessor {
 public:
  Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // None of these lets an exception out.
  uint32_t Process(int32_t unused, const char* request, char* reply, uint64_t capacity) override;
  // Process's reply with the member "Trace" added last: how each output was decided and, for the
  // HRGs of the request's "WhyNot", why not. Everything before it is Process's reply byte for
  // byte; the capacity contract is Process's.
  uint32_t Explain(int32_t unused, const char* request, char* reply, uint64_t capacity);
  uint32_t GetSchema(char* buffer, uint64_t capacity) override;
  bool Prepare(const char* folder) override;

  // The key later preparations decipher with; nullptr or "" restores the default.
  void SetReferenceKey(const char* key);
  // The load error of the last preparation, or "".
  const std::string& LastError() const { return lastError; }

  using ModeMap = std::map<std::string, IModeProcessor*, std::less<>>;
  const ModeMap& Modes() const { return modes; }

 private:
  bool PrepareModes();
  uint32_t Answer(const char* request, char* reply, uint64_t capacity, bool explain);
  uint32_t ProcessRequest(const char* request, FixedBufferStream& stream, bool explain);
  // Runs write with a trace writer on stream; when it fails, what it wrote is taken back and a
  // trace that says it is incomplete stands in its place. Never throws.
  template <typename Write>
  void WriteTraceSafely(FixedBufferStream& stream, bool first, Write&& write) const;

  ReferenceDatabase referenceData;
  ModeMap modes;
  RenalProcessor renalProcessor;
  NCCProcessor nccProcessor;
  NACProcessor nacProcessor;
  ACCProcessor accProcessor;
  APCProcessor apcProcessor;
  EMProcessor emProcessor;
  PCCProcessor pccProcessor;
  std::string referenceKey = kDefaultReferenceKey;
  std::string lastError;
};

// The singleton behind every export, constructed on first use (thread-safe).
Processor& ThePlugin();

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_PROCESSOR_H_
