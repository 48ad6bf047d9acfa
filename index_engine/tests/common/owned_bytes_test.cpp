/*
 * Exercises a byte view that keeps its backing storage alive through a shared owner. Slicing and
 * splitting give further views on that owner, reading and advancing move a view's start, and a
 * range outside the view ends the process.
 */
#include "index_engine/common/owned_bytes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace korvane {
namespace {

// Yields bytes 1 to n, so a byte's value tells its original position; values wrap to 0 after 255.
OwnedBytes iota_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{1});
  return OwnedBytes::from_vec(std::move(v));
}

TEST(OwnedBytesTest, EmptyView) {
  const OwnedBytes empty = OwnedBytes::empty();
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_TRUE(empty.is_empty());
  EXPECT_EQ(empty.debug(), "OwnedBytes([], len=0)");
  EXPECT_TRUE(empty.shares_owner_with(OwnedBytes()));
}

TEST(OwnedBytesTest, DebugListsAtMostTenBytes) {
  EXPECT_EQ(iota_bytes(3).debug(), "OwnedBytes([1, 2, 3], len=3)");
  EXPECT_EQ(iota_bytes(9).debug(), "OwnedBytes([1, 2, 3, 4, 5, 6, 7, 8, 9], len=9)");
  EXPECT_EQ(iota_bytes(100).debug(), "OwnedBytes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], len=100)");
}

TEST(OwnedBytesTest, SplitAtBothEnds) {
  const OwnedBytes bytes = iota_bytes(5);
  auto [none, all] = bytes.split(0);
  EXPECT_TRUE(none.is_empty());
  EXPECT_EQ(all.as_string_view(), bytes.as_string_view());
  auto [whole, rest] = bytes.split(5);
  EXPECT_EQ(whole.len(), 5u);
  EXPECT_TRUE(rest.is_empty());
  EXPECT_TRUE(rest.shares_owner_with(bytes));
}

TEST(OwnedBytesTest, SlicesShareTheOwnerAndOutliveTheirParents) {
  // The weak pointer watches the owner without keeping it alive.
  std::weak_ptr<int> probe;
  OwnedBytes inner;
  {
    auto keeper = std::make_shared<int>(7);
    probe = keeper;
    static const uint8_t kData[] = {10, 20, 30, 40};
    const OwnedBytes outer = OwnedBytes::with_owner(keeper, kData);
    // From here the views alone hold the owner.
    keeper.reset();
    const OwnedBytes middle = outer.slice(1, 4);
    // Ranges count from the parent's start: 10, 20, 30, 40 becomes 20, 30, 40, then just 30.
    inner = middle.slice(1, 2);
  }
  EXPECT_FALSE(probe.expired());
  EXPECT_EQ(inner.len(), 1u);
  EXPECT_EQ(inner[0], 30);
  inner = OwnedBytes();
  EXPECT_TRUE(probe.expired());
}

TEST(OwnedBytesTest, AdvanceAndReadU8MoveTheStart) {
  OwnedBytes bytes = iota_bytes(4);
  EXPECT_EQ(bytes.read_u8(), 1);
  bytes.advance(2);
  EXPECT_EQ(bytes.len(), 1u);
  EXPECT_EQ(bytes.read_u8(), 4);
  EXPECT_TRUE(bytes.is_empty());
}

TEST(OwnedBytesDeathTest, BrokenRangesStopTheProcess) {
  const OwnedBytes bytes = iota_bytes(4);
  // EXPECT_DEATH runs the call in a child process, so the same view serves again. The empty
  // pattern accepts whatever message is printed.
  EXPECT_DEATH((void)bytes.slice(0, 5), "");
  EXPECT_DEATH((void)bytes.slice(3, 2), "");
  EXPECT_DEATH((void)bytes.split(5), "");
  OwnedBytes empty;
  EXPECT_DEATH((void)empty.read_u8(), "assertion failed: !self.is_empty\\(\\)");
}

}  // namespace
}  // namespace korvane
