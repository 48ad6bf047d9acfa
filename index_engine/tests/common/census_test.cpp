/*
 * Checks a registry that lists live objects without keeping them alive. Dropping the last handle
 * lowers the live count at once, but the entry stays until a lock finds at least twice as many
 * entries as live objects. Listing takes that lock too, so it can prune as a side effect. The last
 * two tests repeat this with handles held and dropped on other threads.
 */
#include "index_engine/common/census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

struct Meta {
  int id;
  std::string debug() const { return "Meta { id: " + std::to_string(id) + " }"; }
};

// Sorted so that the tests do not depend on the order of the listing.
std::vector<int> listed_ids(const CensusRegistry<Meta>& registry) {
  std::vector<int> ids;
  for (const Tracked<Meta>& t : registry.list()) ids.push_back(t->id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(CensusTest, DroppedObjectLeavesTheCountAndIsPrunedAtTheNextLock) {
  CensusRegistry<Meta> registry;
  { const Tracked<Meta> one = registry.track({1}); }
  EXPECT_EQ(registry.live_count(), 0u);
  EXPECT_EQ(registry.entry_count(), 1u);
  // One entry and no live object: 1 >= 2 * 0 holds, so the entry goes.
  registry.lock_and_prune();
  EXPECT_EQ(registry.entry_count(), 0u);
}

TEST(CensusTest, PruningWaitsUntilDeadEntriesMayBeHalf) {
  CensusRegistry<Meta> registry;
  // The handle needs a name to stay alive; a discarded one would be dropped at the end of the
  // statement.
  const Tracked<Meta> kept = registry.track({1});
  { const Tracked<Meta> a = registry.track({2}); }
  // Two entries, one live: 2 >= 2 * 1, so the next lock prunes.
  EXPECT_EQ(registry.entry_count(), 2u);
  { auto lock = registry.lock_and_prune(); }
  EXPECT_EQ(registry.entry_count(), 1u);

  const Tracked<Meta> b = registry.track({3});
  const Tracked<Meta> c = registry.track({4});
  { const Tracked<Meta> d = registry.track({5}); }
  // Four entries, three live: no pruning yet.
  { auto lock = registry.lock_and_prune(); }
  // 4 >= 2 * 3 is false, so the dead entry for 5 remains.
  EXPECT_EQ(registry.entry_count(), 4u);
  EXPECT_EQ(registry.live_count(), 3u);
}

TEST(CensusTest, ThreeTrackedTwoDropped) {
  CensusRegistry<Meta> registry;
  std::vector<Tracked<Meta>> held;
  held.push_back(registry.track({1}));
  held.push_back(registry.track({2}));
  held.push_back(registry.track({3}));
  held.erase(held.begin(), held.begin() + 2);
  EXPECT_EQ(registry.live_count(), 1u);
  EXPECT_EQ(registry.entry_count(), 3u);
  EXPECT_EQ(listed_ids(registry), std::vector<int>{3});  // listing locks, which prunes
  EXPECT_EQ(registry.entry_count(), 1u);
}

TEST(CensusTest, ListNeverReturnsDeadObjects) {
  CensusRegistry<Meta> registry;
  std::vector<Tracked<Meta>> held;
  for (int i = 0; i < 5; ++i) held.push_back(registry.track({i}));
  held.erase(held.begin() + 1);  // 5 entries, 4 live: not pruned
  // Pruning did not run here, so the listing itself has to pass over the dead entry for 1.
  EXPECT_EQ(listed_ids(registry), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(registry.entry_count(), 5u);
}

TEST(CensusTest, CopiesShareTheObjectAndTheRegistry) {
  CensusRegistry<Meta> registry;
  // Copying a registry gives a second handle to the same entries, so objects tracked through one
  // appear in the other.
  const CensusRegistry<Meta> same = registry;
  const Tracked<Meta> a = registry.track({7});
  const Tracked<Meta> copy = a;  // NOLINT(performance-unnecessary-copy-initialization)
  // Compares identity, not contents: two handles to one object.
  EXPECT_TRUE(copy.same_object(a));
  EXPECT_EQ(same.list().size(), 1u);
  EXPECT_TRUE(same.list()[0].same_object(a));
  EXPECT_EQ(a.debug(), "Tracked(Meta { id: 7 })");
}

TEST(CensusTest, ObjectHeldByAnotherThreadStaysListed) {
  CensusRegistry<Meta> registry;
  std::latch handed_over(1);
  std::latch main_dropped(1);
  std::latch checked(1);
  std::optional<Tracked<Meta>> mine = registry.track({42});
  // The copy is made on this thread while the closure is built, so it exists before the thread
  // runs. `mutable` lets the body move it out and drop it.
  std::thread holder([&, copy = *mine]() mutable {
    handed_over.count_down();
    main_dropped.wait();
    checked.wait();
    { Tracked<Meta> last = std::move(copy); }
  });
  handed_over.wait();
  // Must come before the listing, so that the other thread's handle is the only one left. The
  // holder waits on `checked` and cannot drop it early.
  mine.reset();
  main_dropped.count_down();
  EXPECT_EQ(listed_ids(registry), std::vector<int>{42});
  checked.count_down();
  // Joining makes sure that the last handle is gone before the final checks.
  holder.join();
  EXPECT_TRUE(registry.list().empty());
  EXPECT_EQ(registry.live_count(), 0u);
}

TEST(CensusTest, ConcurrentTrackingKeepsTheCountExact) {
  CensusRegistry<Meta> registry;
  std::vector<std::vector<Tracked<Meta>>> kept(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        Tracked<Meta> tracked = registry.track({t * 1000 + i});
        // Each thread writes to its own inner vector, so `kept` needs no lock. Handles not moved
        // here die at the end of the round.
        if (i % 5 == 0) kept[t].push_back(std::move(tracked));
        if (i % 50 == 0) (void)registry.list();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Every fifth of 500 is 100 per thread, 400 over four threads.
  EXPECT_EQ(registry.live_count(), 400u);
  EXPECT_EQ(registry.list().size(), 400u);
  // The listing above took the lock with 400 live objects. Had there been 800 entries or more, it
  // would have pruned them to 400, so the bound of 801 holds either way.
  EXPECT_LE(registry.entry_count(), 2 * 400u + 1);
}

}  // namespace
}  // namespace korvane
