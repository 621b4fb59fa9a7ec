// The publisher's promises, on both of its orderings: a hold keeps the state it began with until it
// ends, and Publish deletes a replaced state only after its last hold. Run under ThreadSanitizer (and
// AddressSanitizer), which report a state read after it was deleted.
#include "plugin/state_publisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using Ordering = StatePublisher::Ordering;

// A folder whose only table is the list named name, and a state prepared from it: states from two
// such folders tell each other apart by the list they hold.
struct NamedFolder {
  explicit NamedFolder(const std::string& name) : name(name), fixture({{"Lists.csv", name + ",X,1\n"}}) {}
  std::unique_ptr<PreparedState> State() const {
    auto state = std::make_unique<PreparedState>();
    std::string why;
    state->Prepare(fixture.Path().c_str(), kDefaultReferenceKey, why);
    return state;
  }
  std::string name;
  testing::RefdataFixture fixture;
};

// Which of the folders a state was prepared from, read from its tables; "" for none or both.
std::string FolderOf(const PreparedState& state, const NamedFolder& a, const NamedFolder& b) {
  const bool inA = state.ReferenceData().FindList(a.name) != nullptr;
  const bool inB = state.ReferenceData().FindList(b.name) != nullptr;
  return inA == inB ? "" : (inA ? a.name : b.name);
}

class StatePublisherTest : public ::testing::TestWithParam<Ordering> {};

TEST_P(StatePublisherTest, HoldsSeeOneWholeStateWhilePublishesReplaceIt) {
  const NamedFolder a("A"), b("B");
  StatePublisher publisher(a.State(), GetParam());
  std::atomic<bool> publishing{true};
  std::atomic<int> wrong{0};
  std::vector<std::thread> holders;
  for (int t = 0; t < 6; ++t) {
    holders.emplace_back([&] {
      while (publishing) {
        const StatePublisher::Hold hold(publisher);
        const std::string first = FolderOf(*hold, a, b);
        // The state does not change under a hold, however long it is kept.
        std::this_thread::yield();
        if (first.empty() || FolderOf(*hold, a, b) != first) ++wrong;
      }
    });
  }
  for (int round = 0; round < 60; ++round) publisher.Publish((round % 2 ? a : b).State());
  publishing = false;
  for (std::thread& holder : holders) holder.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ("A", FolderOf(*StatePublisher::Hold(publisher), a, b));
}

TEST_P(StatePublisherTest, PublishWaitsForTheLastHoldOnTheStateItReplaces) {
  const NamedFolder a("A"), b("B");
  StatePublisher publisher(a.State(), GetParam());
  auto hold = std::make_unique<StatePublisher::Hold>(publisher);
  std::atomic<bool> published{false};
  std::thread publishing([&] {
    publisher.Publish(b.State());
    published = true;
  });
  // New holds see the new state at once, on this thread too (a hold made beside another).
  while (FolderOf(*StatePublisher::Hold(publisher), a, b) != "B") std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(published) << "the replaced state was let go while a hold was on it";
  EXPECT_EQ("A", FolderOf(**hold, a, b));
  hold.reset();
  publishing.join();
  EXPECT_TRUE(published);
}

INSTANTIATE_TEST_SUITE_P(Orderings, StatePublisherTest,
                         ::testing::Values(Ordering::kBestAvailable, Ordering::kExchange),
                         [](const ::testing::TestParamInfo<Ordering>& info) {
                           return info.param == Ordering::kBestAvailable ? std::string("BestAvailable")
                                                                         : std::string("Exchange");
                         });

}  // namespace
}  // namespace quorvel
