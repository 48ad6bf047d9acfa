/*
 * Merges several transducer streams through FstUnion and checks that each key comes out once, in
 * byte order, with the output of every member that holds it. The streams go into a vector that is
 * moved into create(); each successful advance() then makes key() and values() describe the next
 * key. A stream's position in the vector is the index reported beside its output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/fst/fst_stream.h"
#include "index_engine/fst/fst_union.h"
#include "index_engine/tests/fst/build_fst.h"

namespace korvane::fst {
namespace {

using testing::build_fst;
using testing::open_fst;
using testing::text_of;

// Own copies of one step's key and values, so that the steps can be compared after the union has
// moved on.
struct Item {
  std::string key;
  std::vector<IndexedValue> values;
  bool operator==(const Item&) const = default;
};

std::vector<Item> drain(FstUnion<FstStream>& u) {
  std::vector<Item> items;
  while (u.advance().value()) items.push_back({text_of(u.key()), {u.values().begin(), u.values().end()}});
  EXPECT_FALSE(u.advance().value());
  return items;
}

TEST(FstUnionTest, EveryKeyOnceWithTheOutputOfEachMemberHoldingIt) {
  std::vector<FstStream> streams;
  // The Fst is a temporary that is gone after this statement, so the stream itself must keep the
  // bytes it reads alive.
  streams.push_back(open_fst(build_fst({{"a", 1}, {"c", 2}})).range().into_stream().value());
  streams.push_back(open_fst(build_fst({{"b", 3}, {"c", 4}})).range().into_stream().value());
  // A member without keys ends at once; it must neither end the union nor add values.
  streams.push_back(open_fst(build_fst({})).range().into_stream().value());
  auto u = FstUnion<FstStream>::create(std::move(streams)).value();
  const std::vector<Item> expected = {
      {"a", {{0, 1}}},
      {"b", {{1, 3}}},
      {"c", {{0, 2}, {1, 4}}},
  };
  EXPECT_EQ(drain(u), expected);
}

TEST(FstUnionTest, KeysInByteOrderAcrossMembers) {
  std::vector<FstStream> streams;
  streams.push_back(open_fst(build_fst({{"", 0}, {"ab", 1}, {"b", 2}})).range().into_stream().value());
  streams.push_back(open_fst(build_fst({{"a", 5}, {"abc", 6}, {"b", 7}})).range().into_stream().value());
  streams.push_back(open_fst(build_fst({{"", 9}, {"b", 8}})).range().into_stream().value());
  auto u = FstUnion<FstStream>::create(std::move(streams)).value();
  // Values stay in member order: "b" gives 2, 7 and 8 from members 0, 1 and 2, and the empty key
  // passes over member 1.
  const std::vector<Item> expected = {
      {"", {{0, 0}, {2, 9}}},  {"a", {{1, 5}}}, {"ab", {{0, 1}}}, {"abc", {{1, 6}}},
      {"b", {{0, 2}, {1, 7}, {2, 8}}},
  };
  EXPECT_EQ(drain(u), expected);
}

TEST(FstUnionTest, NoMembers) {
  auto u = FstUnion<FstStream>::create({}).value();
  EXPECT_FALSE(u.advance().value());
}

}  // namespace
}  // namespace korvane::fst
