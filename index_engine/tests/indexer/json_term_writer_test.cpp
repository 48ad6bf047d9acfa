#include "index_engine/indexer/json_term_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/indexer/rfc3339.h"
#include "index_engine/tokenizer/tokenizer_manager.h"

namespace korvane {
namespace {

std::string bytes_of(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Most significant byte first: the shift runs from 56 down to 0 and the cast keeps the low eight
// bits of each step, so be8(1) is seven zero bytes followed by 0x01.
std::string be8(uint64_t value) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  return out;
}

// What the walk hands to the postings writer: each subscribed term (after
// the field header) with its position, and each text run with its prefix
// and the position it continued from. A text run advances its path's
// position by 10 per token, so continuation shows without restating the
// real writer's arithmetic.
class RecordingPostingsWriter final : public PostingsWriter {
 public:
  struct Subscribed {
    std::string term;
    uint32_t position;
    bool operator==(const Subscribed&) const = default;
  };
  struct TextRun {
    std::string prefix;
    std::vector<std::string> tokens;
    uint32_t start;
    bool operator==(const TextRun&) const = default;
  };

  // The returned id is the index of the entry just recorded, so the first call yields 0.
  UnorderedTermId subscribe(uint32_t, uint32_t position, const Term& term, PostingsWriterArena&) override {
    subscribed.push_back({bytes_of(term.value_bytes()), position});
    return subscribed.size() - 1;
  }
  IoResult<void> serialize(std::span<const TermHashMap::Entry>, const OldToNewDocIds*, const PostingsWriterArena&,
                           FieldSerializer&) const override {
    return {};
  }
  // The start is copied from position before the tokens are counted. Two tokens starting at 0
  // record start 0 and leave end_position at 20, which the next run under the same path then
  // records as its start.
  void index_text(uint32_t, TokenStream& stream, Term& term_buffer, PostingsWriterArena&,
                  IndexingPosition& position) override {
    TextRun run{bytes_of(term_buffer.value_bytes()), {}, position.end_position};
    stream.process([&](const Token& token) { run.tokens.push_back(token.text); });
    position.end_position += 10 * static_cast<uint32_t>(run.tokens.size());
    text_runs.push_back(std::move(run));
  }
  uint64_t total_num_tokens() const override { return 0; }

  std::vector<Subscribed> subscribed;
  std::vector<TextRun> text_runs;
};

// Keeps the term buffer beside the result, so that a test can inspect what the walk left in it,
// after a failure too.
struct Walked {
  Result<void> result;
  RecordingPostingsWriter writer;
  Term term;
};

Walked walk(const std::vector<Value>& values) {
  std::vector<FieldValue> field_values;
  // This loop has to finish before any address is taken: a later push_back could reallocate
  // field_values and leave the collected pointers dangling.
  for (const Value& value : values) field_values.push_back({Field(2), value});
  std::vector<const FieldValue*> pointers;
  for (const FieldValue& field_value : field_values) pointers.push_back(&field_value);
  // The term starts with no value bytes, just the header that the walk appends paths to and cuts
  // back to.
  Walked out{{}, {}, Term::from_type_and_bytes(Type::Json, Field(2), {})};
  PostingsWriterArena context(1024);
  const TextAnalyzer analyzer = *TokenizerManager().get("default");
  out.result = index_json_values(7, pointers, "attrs", analyzer, out.term, out.writer, context);
  return out;
}

Value json(const char* text) { return Value::json_object(JsonObject::parse(text)); }

// The count-and-character constructor is needed here, since a string built from the literal "\0"
// would stop at the zero byte and be empty. In the expected terms this byte closes the path and
// the type letter follows it; kSep stands between two path segments.
const std::string kEnd(1, '\0');
const std::string kSep(1, '\1');

TEST(JsonTermWriterTest, LeavesBecomeTermsCarryingTheirPath) {
  struct Case {
    const char* object;
    std::vector<RecordingPostingsWriter::Subscribed> terms;
  };
  // Integers that are not negative are expected under "u", negative ones under "i", and booleans
  // as "u" with 1 or 0. Nulls and empty objects yield no term. The time stamp case also drops its
  // fraction: 05:06:07 at +02:00 is 1614834367 - 7200 = 1614827167, and the .9 leaves no trace in
  // the term.
  const std::vector<Case> cases = {
      {R"({"a": 1})", {{"a" + kEnd + "u" + be8(1), 0}}},
      {R"({"a": -2})", {{"a" + kEnd + "i" + be8(i64_to_u64(-2)), 0}}},
      {R"({"a": 1.5})", {{"a" + kEnd + "f" + be8(f64_to_u64(1.5)), 0}}},
      {R"({"a": true, "b": false})", {{"a" + kEnd + "u" + be8(1), 0}, {"b" + kEnd + "u" + be8(0), 0}}},
      // The separator after a turned into the end of path by the scalar is
      // restored before b is added.
      {R"({"a": [1, {"b": 2}]})",
       {{"a" + kEnd + "u" + be8(1), 0}, {"a" + kSep + "b" + kEnd + "u" + be8(2), 0}}},
      {R"({"a": [[3], [4]]})", {{"a" + kEnd + "u" + be8(3), 0}, {"a" + kEnd + "u" + be8(4), 0}}},
      // An offset time stamp is a date of the same instant in UTC.
      {R"({"t": "2021-03-04T05:06:07.9+02:00"})", {{"t" + kEnd + "d" + be8(i64_to_u64(1614827167)), 0}}},
      {R"({"a": null, "e": {}})", {}},
      {R"({})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    Walked walked = walk({json(c.object)});
    ASSERT_TRUE(walked.result.has_value());
    EXPECT_EQ(walked.writer.subscribed, c.terms);
    // However deep the last path went, the buffer must end as the bare header it started with.
    EXPECT_EQ(bytes_of(walked.term.as_bytes()), bytes_of(Term::from_type_and_bytes(Type::Json, Field(2), {}).as_bytes()));
  }
}

// The byte 1 inside the key reaches the term unchanged, so the expected bytes equal those of a
// nested path x, y.
TEST(JsonTermWriterTest, KeysWithSeparatorBytesAreNotEscaped) {
  Walked walked = walk({Value::json_object(JsonObject{{std::string("x\1y"), 5}})});
  ASSERT_TRUE(walked.result.has_value());
  ASSERT_EQ(walked.writer.subscribed.size(), 1u);
  EXPECT_EQ(walked.writer.subscribed[0].term, "x" + kSep + "y" + kEnd + "u" + be8(5));
}

// The position belongs to the path and outlives a single value: "Hello World" moves a.b from 0 to
// 20, c starts its own count at 0, and "again" in the second value resumes a.b at 20.
TEST(JsonTermWriterTest, TextUnderOnePathContinuesOneSequence) {
  Walked walked = walk({json(R"({"a": {"b": "Hello World"}, "c": "one"})"), json(R"({"a": {"b": "again"}})")});
  ASSERT_TRUE(walked.result.has_value());
  const std::string ab = "a" + kSep + "b" + kEnd + "s";
  const std::vector<RecordingPostingsWriter::TextRun> expected = {
      {ab, {"hello", "world"}, 0},
      {"c" + kEnd + "s", {"one"}, 0},
      {ab, {"again"}, 20},
  };
  EXPECT_EQ(walked.writer.text_runs, expected);
}

TEST(JsonTermWriterTest, AValueThatIsNotAnObjectStopsTheWalk) {
  Walked walked = walk({json(R"({"a": 1})"), Value::str("plain"), json(R"({"b": 2})")});
  ASSERT_FALSE(walked.result.has_value());
  EXPECT_EQ(walked.result.error().kind(), ErrorKind::SchemaError);
  EXPECT_EQ(walked.result.error().text(), "Expected a Json for field attrs");
  // The one term comes from the first value: what was indexed before the error stays recorded, and
  // the object after the bad value is not visited.
  EXPECT_EQ(walked.writer.subscribed.size(), 1u);
  EXPECT_EQ(walked.term.len(), kTermHeaderLen);
}

TEST(JsonTermWriterTest, PathOperationsGrowAndCutTheBufferInPlace) {
  Term term = Term::from_type_and_bytes(Type::Str, Field(1), std::vector<uint8_t>{'x', 'y'});
  JsonTermWriter writer = JsonTermWriter::wrap(term);
  // Wrapping drops the old value bytes x and y and changes the type byte to j, while the four
  // field bytes stay. The explicit length 5 is needed because the literal begins with zero bytes.
  EXPECT_EQ(bytes_of(term.as_bytes()), std::string("\0\0\0\1j", 5));
  writer.push_path_segment("a");
  writer.push_path_segment("bc");
  writer.set_fast_value_u64(9);
  EXPECT_EQ(bytes_of(term.value_bytes()), "a" + kSep + "bc" + kEnd + "u" + be8(9));
  // Popping removes bc together with the end-of-path byte, type and number behind it, so closing
  // the path next gives just a, the end byte and the new type.
  writer.pop_path_segment();
  writer.close_path_and_set_type(Type::Str);
  EXPECT_EQ(bytes_of(term.value_bytes()), "a" + kEnd + "s");
  writer.pop_path_segment();
  EXPECT_EQ(term.len(), kTermHeaderLen);
  // With both segments popped, a further pop must abort the process with a message that contains
  // path_stack.
  EXPECT_DEATH(writer.pop_path_segment(), "path_stack");
}

// Seconds round down and nanos count forward from them, so half a second before the epoch is -1
// with 500000000 nanos. Digits past the ninth are cut off, not rounded. An offset is subtracted:
// -01:30 adds 5400 seconds to 1614834367, giving 1614839767.
TEST(Rfc3339Test, ReadsTheInstantInUtc) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
    uint32_t nanos = 0;
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2021-03-04T05:06:07Z", 1614834367},
      {"2021-03-04t05:06:07z", 1614834367},
      {"2021-03-04T05:06:07+02:00", 1614827167},
      {"2021-03-04T05:06:07-01:30", 1614839767},
      {"1969-12-31T23:59:59.5Z", -1, 500000000},
      {"2020-02-29T12:00:00.123456789123Z", 1582977600, 123456789},
      {"2021-02-29T00:00:00Z", std::nullopt},
      {"2021-03-04T24:00:00Z", std::nullopt},
      {"2021-03-04T05:06:07", std::nullopt},
      {"2021-03-04 05:06:07Z", std::nullopt},
      {"2021-03-04T05:06:07.Z", std::nullopt},
      {"2021-03-04T05:06:07+0200", std::nullopt},
      {"2021-03-04T05:06:07Zx", std::nullopt},
      {"21-03-04T05:06:07Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<DateTime> parsed = parse_rfc3339(c.text);
    ASSERT_EQ(parsed.has_value(), c.seconds.has_value());
    // A rejected text has nothing to compare, and dereferencing the empty optional below would be
    // undefined.
    if (!parsed) continue;
    EXPECT_EQ(parsed->timestamp(), *c.seconds);
    EXPECT_EQ(parsed->nanos(), c.nanos);
  }
}

}  // namespace
}  // namespace korvane
