#include "plugin/state_publisher.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace quorvel {

// A thread's hazard slot: the state it holds, or null. Only its thread writes hazard.
struct HazardSlot {
  std::atomic<const void*> hazard{nullptr};
  std::atomic<bool> taken{true};
  HazardSlot* next = nullptr;
};

namespace {

// Every slot ever made, newest first. Slots are reused by later threads and never freed: a thread
// may end (and give its slot back) after every publisher is gone, so the list outlives them all.
std::atomic<HazardSlot*> gSlots{nullptr};

HazardSlot* TakeSlot() {
  for (HazardSlot* slot = gSlots.load(std::memory_order_seq_cst); slot; slot = slot->next) {
    bool free = false;
    if (!slot->taken.load(std::memory_order_relaxed) &&
        slot->taken.compare_exchange_strong(free, true, std::memory_order_acquire)) {
      return slot;
    }
  }
  HazardSlot* slot = new HazardSlot;
  HazardSlot* head = gSlots.load(std::memory_order_relaxed);
  do {
    slot->next = head;
    // Sequentially consistent, so that a Publish that scans after this thread's first hold
    // finds the slot (see StatePublisher).
  } while (!gSlots.compare_exchange_weak(head, slot, std::memory_order_seq_cst, std::memory_order_relaxed));
  return slot;
}

// The calling thread's slot, taken at its first hold. A plain pointer, so that a hold finds it
// with one thread-local look-up and no guard.
thread_local HazardSlot* tSlot = nullptr;

// Gives the thread's slot back when the thread ends.
class SlotRelease {
 public:
  SlotRelease() = default;
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;
  ~SlotRelease() {
    HazardSlot* slot = tSlot;
    if (!slot) return;
    tSlot = nullptr;
    slot->hazard.store(nullptr, std::memory_order_release);
    slot->taken.store(false, std::memory_order_release);
  }
};

HazardSlot* ThreadSlot() {
  if (HazardSlot* slot = tSlot) [[likely]]
    return slot;
  // Made the first time a thread comes here, which registers its destructor for the thread's end.
  thread_local SlotRelease release;
  tSlot = TakeSlot();
  return tSlot;
}

long Membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

// Registers the process for the expedited private barrier and tries it once; false when the
// system refuses it (an old kernel, or a sandbox that filters the call). Once granted, it stays so
// for the life of the process.
bool RegisterMembarrier() {
  static const bool registered = [] {
    const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
    return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
           Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
           Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
  }();
  return registered;
}

}  // namespace

StatePublisher::StatePublisher(std::unique_ptr<PreparedState> initial, Ordering ordering)
    : current_(initial.release()), asymmetric_(ordering == Ordering::kBestAvailable && RegisterMembarrier()) {}

StatePublisher::~StatePublisher() {
  delete current_.load(std::memory_order_acquire);
  for (const PreparedState* state : unfenced_) delete state;
}

StatePublisher::Hold::Hold(const StatePublisher& publisher) : slot_(ThreadSlot()), ownSlot_(false) {
  // Only this thread writes its slot, so a relaxed read tells whether an earlier hold of this
  // thread still uses it.
  if (slot_->hazard.load(std::memory_order_relaxed) != nullptr) {
    slot_ = TakeSlot();
    ownSlot_ = true;
  }
  const PreparedState* state = publisher.current_.load(std::memory_order_acquire);
  while (true) {
    // A release store, so that what this thread did with the state it held before happens before
    // a Publish that reads this slot and deletes that state.
    if (publisher.asymmetric_) {
      slot_->hazard.store(state, std::memory_order_release);
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      slot_->hazard.store(state, std::memory_order_seq_cst);
    }
    const PreparedState* again = publisher.current_.load(std::memory_order_seq_cst);
    if (again == state) break;
    state = again;
  }
  state_ = state;
}

StatePublisher::Hold::~Hold() {
  slot_->hazard.store(nullptr, std::memory_order_release);
  if (ownSlot_) slot_->taken.store(false, std::memory_order_release);
}

void StatePublisher::Publish(std::unique_ptr<PreparedState> next) {
  const PreparedState* old = current_.exchange(next.release(), std::memory_order_seq_cst);
  // Every thread of the process passes a full fence before this returns: a holder's slot write
  // made before that fence is visible to the scan below, and its second read made after it sees
  // the new state. The slower system-wide barrier gives the same, should the granted one fail;
  // without either, the old state is kept rather than deleted unsafely.
  if (asymmetric_ && Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 && Membarrier(MEMBARRIER_CMD_GLOBAL) != 0) {
    unfenced_.push_back(old);
    return;
  }
  // Calls take microseconds, so the wait is short; it yields first and then sleeps, so that a long
  // call does not keep a core busy.
  for (int round = 0;; ++round) {
    bool held = false;
    for (HazardSlot* slot = gSlots.load(std::memory_order_seq_cst); slot && !held; slot = slot->next) {
      held = slot->hazard.load(std::memory_order_seq_cst) == old;
    }
    if (!held) break;
    if (round < 100) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  delete old;
}

}  // namespace quorvel
