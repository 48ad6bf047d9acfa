/*
 * Tests the term dictionary from build to lookup: keys and term infos go into a builder, the
 * resulting bytes are opened, and lookups, ordinals, ranges and streams are compared with what
 * went in. The helpers share one convention, that the term at ordinal n carries info_for(n), so a
 * wrong ordinal also shows up as a wrong value. Other tests damage chosen bytes of an image and
 * check which error comes back and when. The rest cover the union of several dictionaries,
 * dictionaries inside a composite file, and a large random set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index_engine/directory/composite_file.h"
#include "index_engine/fst/fst_union.h"
#include "index_engine/fst/vec_writer.h"
#include "index_engine/termdict/term_dictionary.h"
#include "index_engine/termdict/term_dictionary_builder.h"
#include "index_engine/termdict/term_streamer.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

// Term infos derived from the ordinal, contiguous like real postings.
TermInfo info_for(uint64_t ord) {
  // Ordinal 14, for example, gives doc_freq 2, postings 140 to 150 and positions 42 to 45. Each
  // range starts where the previous ordinal's ends.
  return {.doc_freq = static_cast<uint32_t>(ord % 13 + 1),
          .postings_range = {ord * 10, ord * 10 + 10},
          .positions_range = {ord * 3, ord * 3 + 3}};
}

// Returns the bytes of a dictionary over `keys`, which must be distinct and sorted by bytes,
// because the builder refuses anything else. A key's index in the vector is its ordinal. Each
// insert_key is followed by its insert_value, and finish() has to run before the bytes are taken.
std::vector<uint8_t> build_dictionary(const std::vector<std::string>& keys) {
  VecWriter out;
  auto builder = TermDictionaryBuilder::create(out).value();
  for (size_t ord = 0; ord < keys.size(); ++ord) {
    EXPECT_TRUE(builder.insert_key(testing::as_bytes(keys[ord])).has_value()) << keys[ord];
    EXPECT_TRUE(builder.insert_value(info_for(ord)).has_value());
  }
  EXPECT_TRUE(std::move(builder).finish().has_value());
  return std::move(out).take();
}

TermDictionary open_dictionary(std::vector<uint8_t> bytes) {
  auto dictionary = TermDictionary::open(FileSlice::from_vec(std::move(bytes)));
  EXPECT_TRUE(dictionary.has_value()) << dictionary.error().debug();
  return *dictionary;
}

// Drains a range and returns its keys in stream order. Each value is checked against info_for of
// the streamed ordinal, so this fits only dictionaries that follow that convention. It also
// catches a range that starts in the middle but counts its ordinals from 0.
std::vector<std::string> stream_keys(TermStreamerBuilder builder) {
  TermStreamer streamer = builder.into_stream().value();
  std::vector<std::string> keys;
  while (streamer.advance().value()) {
    keys.push_back(testing::text_of(streamer.key()));
    EXPECT_EQ(streamer.value(), info_for(streamer.term_ord()));
  }
  // A stream that has ended must stay ended when it is advanced again.
  EXPECT_FALSE(streamer.advance().value());
  return keys;
}

TEST(TermDictionaryTest, EmptyDictionary) {
  const std::vector<uint8_t> image = build_dictionary({});
  // 35 bytes of transducer, 16 of term info store and 8 of footer make 59.
  ASSERT_EQ(image.size(), 59u);
  // The empty store is 16 zero bytes; the footer after it holds the store's length, 16, as a
  // little-endian 64-bit number.
  const std::vector<uint8_t> store_and_footer = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 35, image.end()), store_and_footer);
  EXPECT_EQ(image[27], 18);  // root address, the last word of the 35-byte transducer

  // The ready-made empty dictionary and one read back from bytes must behave alike. A missing term
  // is a successful lookup with no value, not an error, hence value() before has_value().
  for (const TermDictionary& dictionary : {TermDictionary::empty(), open_dictionary(image)}) {
    EXPECT_EQ(dictionary.num_terms(), 0u);
    EXPECT_FALSE(dictionary.term_ord({}).value().has_value());
    EXPECT_FALSE(dictionary.get(testing::as_bytes("a")).value().has_value());
    EXPECT_TRUE(stream_keys(dictionary.range()).empty());
    EXPECT_TRUE(stream_keys(dictionary.range().ge(testing::as_bytes("a"))).empty());
  }
}

TEST(TermDictionaryTest, LookupsAndOrdinals) {
  // Keys compare as unsigned bytes: 0xFF sorts after the 'a' of "banana", although it would be
  // negative as a signed char. The empty key comes first, at ordinal 0.
  const std::vector<std::string> keys = {"", "apple", "apples", "banana", std::string("b\xFF", 2), "zebra"};
  const TermDictionary dictionary = open_dictionary(build_dictionary(keys));
  EXPECT_EQ(dictionary.num_terms(), keys.size());
  for (size_t ord = 0; ord < keys.size(); ++ord) {
    EXPECT_EQ(dictionary.term_ord(testing::as_bytes(keys[ord])).value(), ord) << keys[ord];
    EXPECT_EQ(dictionary.get(testing::as_bytes(keys[ord])).value(), info_for(ord)) << keys[ord];
    EXPECT_EQ(dictionary.term_info_from_ord(ord).value(), info_for(ord));
  }
  // The misses cover a proper prefix of a term, an extension of \"apples\", a key between two
  // terms and an extension of the last term.
  for (const char* absent : {"appl", "applesauce", "c", "zebras"}) {
    EXPECT_FALSE(dictionary.term_ord(testing::as_bytes(absent)).value().has_value()) << absent;
    EXPECT_FALSE(dictionary.get(testing::as_bytes(absent)).value().has_value()) << absent;
  }
  // The valid ordinals are 0 to 5. Asking for 6 is an error, unlike a lookup of an absent key,
  // which succeeds without a value.
  EXPECT_FALSE(dictionary.term_info_from_ord(keys.size()).has_value());
}

TEST(TermDictionaryTest, Ranges) {
  const TermDictionary dictionary = open_dictionary(build_dictionary({"", "ant", "bee", "beetle", "cat"}));
  struct Case {
    const char* name;
    std::function<void(TermStreamerBuilder&)> bounds;
    std::vector<std::string> expected;
  };
  // Bounds need not be terms: "b" is absent, and the range starts at "bee". An empty bound is a
  // real bound, not a missing one: "gt empty" drops just the empty key, and "ge empty le empty"
  // keeps just that key.
  const std::vector<Case> cases = {
      {"all", [](auto&) {}, {"", "ant", "bee", "beetle", "cat"}},
      {"ge between terms", [](auto& b) { b.ge(testing::as_bytes("b")); }, {"bee", "beetle", "cat"}},
      {"gt a term", [](auto& b) { b.gt(testing::as_bytes("bee")); }, {"beetle", "cat"}},
      {"le a term", [](auto& b) { b.le(testing::as_bytes("bee")); }, {"", "ant", "bee"}},
      {"lt a term", [](auto& b) { b.lt(testing::as_bytes("bee")); }, {"", "ant"}},
      {"gt empty", [](auto& b) { b.gt({}); }, {"ant", "bee", "beetle", "cat"}},
      {"ge empty le empty", [](auto& b) { b.ge({}).le({}); }, {""}},
      {"past the last", [](auto& b) { b.ge(testing::as_bytes("dog")); }, {}},
  };
  for (const Case& c : cases) {
    // Each case needs its own builder, since the bounds are set on it in place.
    TermStreamerBuilder builder = dictionary.range();
    c.bounds(builder);
    EXPECT_EQ(stream_keys(builder), c.expected) << c.name;
  }
  // The empty key is a term like any other: ordinal 0.
  EXPECT_EQ(dictionary.term_ord({}).value(), 0u);
}

// A refused key must leave the builder usable and unchanged, so the test goes on inserting after
// two failures and then reads the result back.
TEST(TermDictionaryTest, OutOfOrderKeysAreIoErrors) {
  VecWriter out;
  auto builder = TermDictionaryBuilder::create(out).value();
  ASSERT_TRUE(builder.insert_key(testing::as_bytes("b")).has_value());
  ASSERT_TRUE(builder.insert_value(info_for(0)).has_value());
  auto earlier = builder.insert_key(testing::as_bytes("a"));
  ASSERT_FALSE(earlier.has_value());
  EXPECT_EQ(earlier.error().message(),
            "Error inserting out-of-order key: a. (Previous key was b.) Keys must be\n"
            "inserted in lexicographic order.");
  // Being reported as a duplicate shows that "b" is still the previous key; the refused "a" did
  // not take its place.
  auto duplicate = builder.insert_key(testing::as_bytes("b"));
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message(), "Error inserting duplicate key: b.");
  // The ordinal was not used up by the failures.
  ASSERT_TRUE(builder.insert_key(testing::as_bytes("c")).has_value());
  ASSERT_TRUE(builder.insert_value(info_for(1)).has_value());
  ASSERT_TRUE(std::move(builder).finish().has_value());
  // "b" has ordinal 0 and "c" has 1. Had the two refused keys been counted, "c" would have come
  // out as 3.
  EXPECT_EQ(open_dictionary(std::move(out).take()).term_ord(testing::as_bytes("c")).value(), 1u);
}

// Each case spoils one part of the image and expects open() to fail. Input that is too short for a
// fixed-size part gives an IoError, while lengths or contents that contradict each other give
// DataCorruption.
TEST(TermDictionaryTest, DamagedDictionaries) {
  const std::vector<uint8_t> good = build_dictionary({"a", "b"});
  auto open = [](std::vector<uint8_t> bytes) { return TermDictionary::open(FileSlice::from_vec(std::move(bytes))); };

  // Seven bytes are one too few for the 8-byte footer.
  auto short_footer = open({1, 2, 3, 4, 5, 6, 7});
  ASSERT_FALSE(short_footer.has_value());
  ASSERT_EQ(short_footer.error().kind(), ErrorKind::IoError);
  EXPECT_EQ(short_footer.error().io_error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(short_footer.error().io_error().message(), "failed to fill whole buffer");

  std::vector<uint8_t> huge_store = good;
  // The last byte is the most significant one of the little-endian store length, so the claimed
  // store is far longer than the file.
  huge_store[huge_store.size() - 1] = 0x7F;
  auto store_too_long = open(huge_store);
  ASSERT_FALSE(store_too_long.has_value());
  EXPECT_EQ(store_too_long.error().kind(), ErrorKind::DataCorruption);

  std::vector<uint8_t> bad_fst = good;
  // The transducer comes first in the image and opens with its version number, whose lowest byte
  // is changed here from 2 to 3.
  bad_fst[0] = 3;
  auto fst_error = open(bad_fst);
  ASSERT_FALSE(fst_error.has_value());
  ASSERT_EQ(fst_error.error().kind(), ErrorKind::DataCorruption);
  EXPECT_TRUE(fst_error.error().data_corruption().comment.starts_with(
      "Fst data is corrupted: Fst(Error opening FST: expected API version 2, got API version 3."))
      << fst_error.error().data_corruption().comment;

  // The footer claims the whole body is the store: no transducer bytes.
  std::vector<uint8_t> no_fst = good;
  const uint64_t body = good.size() - 8;
  // Writes `body` over the footer, lowest byte first. The store then takes up everything before
  // the footer, and the transducer slice is empty.
  for (int i = 0; i < 8; ++i) no_fst[good.size() - 8 + i] = static_cast<uint8_t>(body >> (8 * i));
  auto no_fst_error = open(no_fst);
  ASSERT_FALSE(no_fst_error.has_value());
  EXPECT_EQ(no_fst_error.error().data_corruption().comment,
            "Fst data is corrupted: Fst(Error opening FST: An unknown error occurred. This usually means you're "
            "trying\nto read data that isn't actually an encoded FST.)");

  // A store of 3 bytes, shorter than its header.
  const size_t fst_len = open_dictionary(good).fst().as_bytes().len();
  std::vector<uint8_t> short_store(good.begin(), good.begin() + static_cast<long>(fst_len));
  // The first three bytes are the store, and the next eight are a footer that gives its length as
  // 3. The lengths agree, so the failure comes from the store's own 16-byte header.
  short_store.insert(short_store.end(), {1, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0});
  auto store_error = open(short_store);
  ASSERT_FALSE(store_error.has_value());
  ASSERT_EQ(store_error.error().kind(), ErrorKind::IoError);
  EXPECT_EQ(store_error.error().io_error().message(), "failed to fill whole buffer");
}

// Opening does not follow the transducer's nodes, so a bad root address passes open() and is
// reported by the first operation that has to read a node.
TEST(TermDictionaryTest, DamagedNodesAreDataCorruptionOnLookup) {
  std::vector<uint8_t> bytes = build_dictionary({"a", "b"});
  const TermDictionary reference = open_dictionary(bytes);
  const size_t fst_len = reference.fst().as_bytes().len();
  // Point the transducer's root below its first node.
  for (int i = 0; i < 8; ++i) bytes[fst_len - 8 + i] = i == 0 ? 5 : 0;
  const TermDictionary dictionary = open_dictionary(bytes);
  auto got = dictionary.get(testing::as_bytes("a"));
  ASSERT_FALSE(got.has_value());
  ASSERT_EQ(got.error().kind(), ErrorKind::DataCorruption);
  EXPECT_TRUE(got.error().data_corruption().comment.starts_with("Fst data is corrupted: Fst(")) << got.error().debug();
  // The stream fails when it is created, before any advance().
  EXPECT_FALSE(dictionary.stream().has_value());
}

TEST(TermDictionaryTest, UnionOfSegmentsInKeyOrder) {
  // The dictionaries are temporaries that are gone after each statement, so a streamer has to keep
  // the bytes it reads alive by itself.
  std::vector<TermStreamer> streamers;
  streamers.push_back(open_dictionary(build_dictionary({"ant", "cat"})).stream().value());
  streamers.push_back(open_dictionary(build_dictionary({"bee", "cat", "dog"})).stream().value());
  streamers.push_back(TermDictionary::empty().stream().value());
  auto u = fst::FstUnion<TermStreamer>::create(std::move(streamers)).value();
  std::vector<std::pair<std::string, std::vector<fst::IndexedValue>>> got;
  while (u.advance().value()) got.push_back({testing::text_of(u.key()), {u.values().begin(), u.values().end()}});
  // Each pair is the stream's index and the term's ordinal within that stream. "cat" is ordinal 1
  // in both streams 0 and 1, so it appears once with two pairs. The empty third stream adds
  // nothing.
  const std::vector<std::pair<std::string, std::vector<fst::IndexedValue>>> expected = {
      {"ant", {{0, 0}}}, {"bee", {{1, 0}}}, {"cat", {{0, 1}, {1, 1}}}, {"dog", {{1, 2}}}};
  EXPECT_EQ(got, expected);
}

// Dictionaries are slots of the segment's term file: addresses count from
// each dictionary's first byte, not from the file's.
TEST(TermDictionaryTest, SlotsOfACompositeFile) {
  // The log is shared with the writer, so the bytes remain readable after the file has been closed
  // and its writer consumed.
  auto log = std::make_shared<testing::WriterLog>();
  CompositeFileWriter file(BufferedFileWriter(std::make_unique<testing::MemoryWriter>(log)));
  const std::vector<std::vector<std::string>> fields = {{"alpha", "beta"}, {"gamma", "delta2", "epsilon"}};
  for (uint32_t field = 0; field < fields.size(); ++field) {
    std::vector<std::string> keys = fields[field];
    // The second field is listed unsorted, and the builder needs order. Sorted, it is delta2,
    // epsilon, gamma, which puts "epsilon" at ordinal 1, as checked below.
    std::sort(keys.begin(), keys.end());
    auto builder = TermDictionaryBuilder::create(file.begin_slot(field)).value();
    for (size_t ord = 0; ord < keys.size(); ++ord) {
      ASSERT_TRUE(builder.insert_key(testing::as_bytes(keys[ord])).has_value());
      ASSERT_TRUE(builder.insert_value(info_for(ord)).has_value());
    }
    ASSERT_TRUE(std::move(builder).finish().has_value());
  }
  ASSERT_TRUE(std::move(file).close().has_value());
  const CompositeFile composite = CompositeFile::open(FileSlice::from_vec(log->bytes)).value();
  // Slot 1 does not start at the file's first byte, so an address counted from the file's start
  // would miss here, while slot 0 might hide the mistake.
  const TermDictionary second = TermDictionary::open(*composite.slot_slice(1)).value();
  EXPECT_EQ(second.num_terms(), 3u);
  EXPECT_EQ(second.get(testing::as_bytes("epsilon")).value(), info_for(1));
  EXPECT_FALSE(second.get(testing::as_bytes("alpha")).value().has_value());
  EXPECT_EQ(TermDictionary::open(*composite.slot_slice(0)).value().term_ord(testing::as_bytes("beta")).value(), 1u);
}

// 100,000 random keys against a sorted map, through the whole dictionary.
TEST(TermDictionaryTest, RandomRoundTrip) {
  std::mt19937_64 rng(2024);
  std::map<std::string, uint64_t> expected;
  // Loops on the map's size rather than a count of draws, because emplace drops repeated keys.
  while (expected.size() < 100'000) {
    std::string key;
    const size_t len = 1 + rng() % 10;
    // Letters run from 'a' to 't' only; the misses below depend on this.
    for (size_t i = 0; i < len; ++i) key.push_back(static_cast<char>('a' + rng() % 20));
    expected.emplace(key, 0);
  }
  std::vector<std::string> keys;
  // The map iterates in byte order, the order the builder demands, so the running count is each
  // key's ordinal.
  for (auto& [key, ord] : expected) {
    ord = keys.size();
    keys.push_back(key);
  }
  const TermDictionary dictionary = open_dictionary(build_dictionary(keys));
  ASSERT_EQ(dictionary.num_terms(), keys.size());
  for (const auto& [key, ord] : expected) {
    ASSERT_EQ(dictionary.term_ord(testing::as_bytes(key)).value(), ord) << key;
    ASSERT_EQ(dictionary.get(testing::as_bytes(key)).value(), info_for(ord)) << key;
  }
  for (int i = 0; i < 10'000; ++i) {
    // No key contains 'z', so the extended key is certainly absent, yet the lookup must walk a
    // complete existing term before it fails.
    const std::string miss = keys[rng() % keys.size()] + "z";
    ASSERT_FALSE(dictionary.term_ord(testing::as_bytes(miss)).value().has_value()) << miss;
  }
  TermStreamer streamer = dictionary.stream().value();
  auto it = expected.begin();
  while (streamer.advance().value()) {
    // Stops the test before `it` is dereferenced past the end if the stream yields too many terms.
    ASSERT_NE(it, expected.end());
    ASSERT_EQ(testing::text_of(streamer.key()), it->first);
    ASSERT_EQ(streamer.term_ord(), it->second);
    ASSERT_EQ(streamer.value(), info_for(it->second));
    ++it;
  }
  // The stream must not end early either: every key has been matched.
  EXPECT_EQ(it, expected.end());
}

}  // namespace
}  // namespace korvane
