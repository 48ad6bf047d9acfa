#include "index_engine/postings/term_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace korvane {
namespace {

// Keys of the form the term map holds: 4-byte big-endian field id, then the
// type byte and the value.
// Sized at once: appending to a five-byte vector misleads GCC 12 at -O2 into
// an out-of-bounds warning.
std::vector<uint8_t> key_of(uint32_t field, std::string_view value) {
  std::vector<uint8_t> key(5 + value.size());
  key[0] = static_cast<uint8_t>(field >> 24);
  key[1] = static_cast<uint8_t>(field >> 16);
  key[2] = static_cast<uint8_t>(field >> 8);
  key[3] = static_cast<uint8_t>(field);
  key[4] = 's';
  std::copy(value.begin(), value.end(), key.begin() + 5);
  return key;
}

std::vector<std::vector<uint8_t>> sorted_keys(std::vector<std::vector<uint8_t>> keys) {
  std::vector<TermHashMap::Entry> terms;
  for (size_t i = 0; i < keys.size(); ++i) terms.push_back({keys[i], static_cast<Addr>(i), i});
  sort_terms_by_bytes(terms);
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < terms.size(); ++i) {
    EXPECT_EQ(terms[i].value_addr, terms[i].unordered_term_id);  // entries move whole
    out.emplace_back(terms[i].key.begin(), terms[i].key.end());
  }
  return out;
}

std::vector<std::vector<uint8_t>> reference(std::vector<std::vector<uint8_t>> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(TermSort, OrdersByWholeBytesAcrossFieldsAndPrefixTies) {
  // Keys equal in their first 8 value bytes, keys shorter than 8, a zero
  // byte against the end of a key, and fields out of order.
  const std::vector<std::vector<uint8_t>> keys = {
      key_of(2, "abcdefghZ"), key_of(0, "b"),          key_of(2, "abcdefgh"),  key_of(0, std::string("a\0", 2)),
      key_of(1, "zz"),        key_of(0, "a"),          key_of(2, "abcdefghA"), key_of(0, ""),
      key_of(256, "a"),       key_of(2, "abcdefgha"),  key_of(0, "ab"),        key_of(1, std::string("\xff", 1)),
  };
  EXPECT_EQ(sorted_keys(keys), reference(keys));
}

TEST(TermSort, RandomAndMostlyOrderedInputsMatchAPlainSort) {
  std::mt19937 random(7);
  const auto word = [&](size_t max_len) {
    std::string text(random() % (max_len + 1), 'a');
    for (char& c : text) c = static_cast<char>('a' + random() % 3);
    return text;
  };
  // Shuffled: many runs. Walk order with a few displaced paths: few runs.
  for (const bool mostly_ordered : {false, true}) {
    std::vector<std::vector<uint8_t>> keys;
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; ++i) paths.push_back("/home/user/" + word(12) + "/" + word(6));
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    if (!mostly_ordered) std::shuffle(paths.begin(), paths.end(), random);
    for (size_t i = 0; i + 1 < paths.size() && mostly_ordered; i += 97) std::swap(paths[i], paths[i + 1]);
    for (const std::string& path : paths) keys.push_back(key_of(1, path));
    for (int i = 0; i < 500; ++i) keys.push_back(key_of(0, word(4) + std::to_string(i)));
    EXPECT_EQ(sorted_keys(keys), reference(keys)) << mostly_ordered;
  }
}

}  // namespace
}  // namespace korvane
