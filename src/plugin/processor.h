// The plug-in's one long-lived object. It holds the prepared state in use (the reference data and
// the modes bound to it) and replaces it whole: Prepare builds the next state aside, while calls go
// on with the current one, and publishes it in one step. Process, Explain, Describe and GetSchema may run on
// any number of threads at once, also while Prepare runs; each call finishes on the state it began
// with. Prepare and SetReferenceKey are serialised among themselves.
#ifndef QUORVEL_PLUGIN_PROCESSOR_H_
#define QUORVEL_PLUGIN_PROCESSOR_H_

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "base/default_key.h"
#include "plugin/state_publisher.h"
#include "quorvel/plugin.h"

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
  // What the tables in use say about item (see ReferenceDescriber); the capacity contract is
  // Process's.
  uint32_t Describe(const char* item, char* reply, uint64_t capacity);
  uint32_t GetSchema(char* buffer, uint64_t capacity) override;
  // Prepares a new state from folder and publishes it when it succeeds. One that fails leaves the
  // state in use as it was, unless its tables loaded and it prepared every mode that the state in
  // use has prepared: then it is published too (its modes that bound group, the others refuse),
  // so a first preparation behaves as it always has and none takes a grouping mode away. Waits
  // for a preparation in progress, and, once it has published, for the calls still on the state
  // it replaced.
  bool Prepare(const char* folder) override;

  // The key later preparations decipher with; nullptr or "" restores the default. Waits for a
  // preparation in progress.
  void SetReferenceKey(const char* key);
  // Why the last preparation failed, or "" after one that succeeded. Valid until the next Prepare
  // ends (its own message is written beside this one).
  const char* LastError() const;

 private:
  uint32_t Answer(const char* request, char* reply, uint64_t capacity, bool explain);
  uint32_t ProcessRequest(const PreparedState& state, const char* request, FixedBufferStream& stream, bool explain);
  // Runs write with a trace writer on stream; when it fails, what it wrote is taken back and a
  // trace that says it is incomplete stands in its place. Never throws.
  template <typename Write>
  static void WriteTraceSafely(const ReferenceDatabase& referenceData, FixedBufferStream& stream, bool first,
                               Write&& write);
  void SetLastError(std::string message);

  StatePublisher states;
  // What a trace written without a state's tables refers to.
  const ReferenceDatabase noTables;
  std::mutex prepareMutex;  // held by Prepare and SetReferenceKey
  // Guarded by prepareMutex.
  std::string referenceKey = kDefaultReferenceKey;
  // The last two preparations' messages: the one a caller reads is not rewritten by the
  // preparation that follows it, only by the one after that.
  std::array<std::string, 2> lastErrors;
  std::atomic<unsigned> lastErrorIndex{0};
};

// The singleton behind every export, constructed on first use (thread-safe).
Processor& ThePlugin();

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_PROCESSOR_H_
