// Hands the prepared state in use to the calls that read it, and replaces it in one step: a call
// holds the state it began with until it ends, and a replaced state is deleted only once no call
// holds it. Any number of threads may hold at once; Publish calls must be serialised by the owner.
//
// How retirement is safe (hazard slots): every thread that holds has a slot of its own, into which
// it writes the state it is about to use; then it reads the published state again, and uses the
// state only when the two agree. Publish swaps the published state first, then waits until no
// slot names the old one before deleting it. One of the two always sees the other: either the
// holder's second read sees the new state (and it retries on that one, never touching the old),
// or its slot write is visible to Publish's scan (which then waits for the hold to end). The order
// between the slot write and the second read, which a plain store and load do not give, comes from
// Publish's side: membarrier (Linux's process-wide barrier) runs a full fence on every thread of
// the process between the swap and the scan. So a hold costs the one atomic load of the published
// state, a release store into the thread's own slot with a second load of the published state, and
// a release store at its end: plain moves on x86, with no fence, lock or read-modify-write, and no
// cache line that two threads write. Where membarrier is refused, the slot write is a sequentially
// consistent store (an exchange on x86) instead.
#ifndef QUORVEL_PLUGIN_STATE_PUBLISHER_H_
#define QUORVEL_PLUGIN_STATE_PUBLISHER_H_

#include <atomic>
#include <memory>
#include <vector>

#include "plugin/prepared_state.h"

namespace quorvel {

struct HazardSlot;

class StatePublisher {
 public:
  // How a holder orders its slot write before its second read.
  enum class Ordering {
    kBestAvailable,  // membarrier where the system grants it, else kExchange
    kExchange,       // a sequentially consistent store on every hold (for tests of that path)
  };

  // initial is the state published until the first Publish; it must not be null.
  explicit StatePublisher(std::unique_ptr<PreparedState> initial, Ordering ordering = Ordering::kBestAvailable);
  StatePublisher(const StatePublisher&) = delete;
  StatePublisher& operator=(const StatePublisher&) = delete;
  // Deletes the published state: no hold may outlive the publisher.
  ~StatePublisher();

  // A call's hold on the state published when it was made: that state is neither changed nor
  // deleted while the hold lives. A hold belongs to the thread that made it. Throws
  // std::bad_alloc only when a thread's first hold finds no memory for its slot.
  class Hold {
   public:
    explicit Hold(const StatePublisher& publisher);
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    const PreparedState& operator*() const { return *state_; }
    const PreparedState* operator->() const { return state_; }

   private:
    HazardSlot* slot_;
    bool ownSlot_;  // a slot taken for a hold made while the thread's own slot was in use
    const PreparedState* state_;
  };

  // Publishes next (not null) in one step, then deletes the state it replaced once no hold is on
  // it: it waits for the calls in flight on that state, which never wait for it.
  void Publish(std::unique_ptr<PreparedState> next);

 private:
  std::atomic<const PreparedState*> current_;
  const bool asymmetric_;                       // holds use the plain slot write: membarrier was granted
  std::vector<const PreparedState*> unfenced_;  // replaced while no barrier could be had
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_STATE_PUBLISHER_H_
