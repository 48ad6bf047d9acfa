/*
 * Checks how byte ranges over a source are narrowed, split and read. Most tests start from the ten
 * bytes 0 to 9, so a byte's value is also its offset, and read_text turns the bytes into digits
 * that compare at a glance. A range is counted from the start of the slice it is taken from, and
 * one that ends past the slice stops the process instead of returning an error.
 */
#include "index_engine/directory/file_slice.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

FileSlice ten_bytes() { return FileSlice::from_vec({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}); }

std::string read_text(const FileSlice& slice) {
  auto bytes = slice.read_bytes();
  EXPECT_TRUE(bytes);
  std::string out;
  for (uint8_t b : bytes->as_slice()) out += static_cast<char>('0' + b);
  return out;
}

TEST(FileSliceTest, EmptySlice) {
  const FileSlice empty = FileSlice::empty();
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_TRUE(empty.is_empty());
  auto bytes = empty.read_bytes();
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->is_empty());
}

TEST(FileSliceTest, SlicesOfSlicesReadTheirOwnRange) {
  // slice(2, 9) covers 2 to 8, and slice(1, 4) of that runs from 2 + 1 = 3 to 2 + 4 = 6, which is
  // the 3..6 in the debug text.
  const FileSlice inner = ten_bytes().slice(2, 9).slice(1, 4);
  EXPECT_EQ(inner.len(), 3u);
  EXPECT_EQ(read_text(inner), "345");
  EXPECT_EQ(read_text(inner.slice_to(2)), "34");
  auto part = inner.read_bytes_slice(1, 3);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->debug(), "OwnedBytes([4, 5], len=2)");
  EXPECT_EQ(inner.debug(), "FileSlice(OwnedBytes([0, 1, 2, 3, 4, 5, 6, 7, 8, 9], len=10), 3..6)");
}

TEST(FileSliceTest, ReadsShareTheSourceWithoutCopying) {
  const OwnedBytes bytes = OwnedBytes::from_string("shared");
  const FileSlice slice = FileSlice::from_owned_bytes(bytes).slice(1, 4);
  auto read = slice.read_bytes();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->shares_owner_with(bytes));
  // The slice starts at offset 1, so a read without a copy points one byte into the original
  // buffer.
  EXPECT_EQ(read->data(), bytes.data() + 1);
}

TEST(FileSliceTest, SplitAtTheEnd) {
  auto [head, tail] = ten_bytes().split(10);
  EXPECT_EQ(head.len(), 10u);
  EXPECT_TRUE(tail.is_empty());
  auto [first, rest] = ten_bytes().split(4);
  EXPECT_EQ(read_text(first), "0123");
  EXPECT_EQ(read_text(rest), "456789");
}

TEST(FileSliceTest, ReversedRangeIsNotRejectedAndIsEmpty) {
  // In unsigned arithmetic 3 - 5 would wrap to a huge length, so a reversed range has to report
  // zero.
  const FileSlice reversed = ten_bytes().slice(5, 3);
  EXPECT_EQ(reversed.len(), 0u);
  EXPECT_TRUE(reversed.is_empty());
  auto [head, tail] = reversed.split(0);
  EXPECT_EQ(head.len(), 0u);
  EXPECT_EQ(tail.len(), 0u);
}

TEST(FileSliceTest, SliceIsAByteSource) {
  auto source = std::make_shared<const FileSlice>(ten_bytes().slice(6, 10));
  const FileSlice over_slice(source);
  EXPECT_EQ(over_slice.len(), 4u);
  EXPECT_EQ(read_text(over_slice.slice(1, 3)), "78");
}

TEST(FileSliceDeathTest, RangesPastTheEndStop) {
  const FileSlice slice = ten_bytes();
  EXPECT_DEATH((void)slice.split(11), "assertion failed: byte_range.end <= self.len\\(\\)");
  EXPECT_DEATH((void)slice.slice(0, 11), "assertion failed: byte_range.end <= self.len\\(\\)");
  EXPECT_DEATH((void)slice.slice_to(11), "assertion failed: byte_range.end <= self.len\\(\\)");
  EXPECT_DEATH((void)slice.read_bytes_slice(0, 11),
               "end of requested range exceeds the fileslice length \\(11 > 10\\)");
}

}  // namespace
}  // namespace korvane
