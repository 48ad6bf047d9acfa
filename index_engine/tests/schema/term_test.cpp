/*
 * Pins the byte form of terms, which hold a four-byte field id, a one-byte type code and the
 * value. The number encodings make a comparison of bytes a comparison of values, and the order
 * tests check this with fixed edge values and pseudo-random ones. JSON terms put a path, an end
 * byte and another type code in front of the leaf value. The debug text is derived from these
 * bytes, so it also has to cope with values that do not decode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "index_engine/schema/term.h"

namespace korvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes value_of(const Term& term) { return Bytes(term.value_bytes().begin(), term.value_bytes().end()); }

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(TermTest, NumberEncodings) {
  struct Case {
    std::string label;
    Term term;
    Bytes value;
  };
  const Field f(0);
  // A signed integer has its top bit flipped, so -1 becomes 0x7FFF... and sorts just below 0,
  // which becomes 0x8000.... A double with a clear sign bit gets it set: 1.0 is 0x3FF0..., stored
  // as 0xBFF0.... One with the sign bit set has all its bits inverted: -1.0 is 0xBFF0..., stored
  // as 0x400F..., so larger negative magnitudes sort lower. A date is its seconds as a signed
  // integer, and the 999,999,999 ns are dropped.
  const std::vector<Case> cases = {
      {"i64 -1", Term::from_field_i64(f, -1), {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"i64 0", Term::from_field_i64(f, 0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"u64 258", Term::from_field_u64(f, 258), {0, 0, 0, 0, 0, 0, 0x01, 0x02}},
      {"f64 1", Term::from_field_f64(f, 1.0), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"f64 -1", Term::from_field_f64(f, -1.0), {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"f64 +0", Term::from_field_f64(f, 0.0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"f64 -0", Term::from_field_f64(f, -0.0), {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"date -1s", Term::from_field_date(f, DateTime::from_timestamp(-1, 999'999'999)),
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_of(c.term), c.value) << c.label;
    // Four bytes of field, one of type and eight of value.
    EXPECT_EQ(c.term.len(), 13u) << c.label;
  }
  // The smallest integer maps to 0, the bottom of the unsigned range, and has to come back
  // unchanged.
  EXPECT_EQ(u64_to_i64(i64_to_u64(std::numeric_limits<int64_t>::min())), std::numeric_limits<int64_t>::min());
  // The sign bit is checked because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(u64_to_f64(f64_to_u64(-0.0))));
}

TEST(TermTest, HeaderAndAccessors) {
  const Term term = Term::from_field_text(Field(3), "ab");
  // The field id is big-endian, so terms sort by field first; 0x73 is the type code s.
  EXPECT_EQ(Bytes(term.as_bytes().begin(), term.as_bytes().end()), (Bytes{0, 0, 0, 3, 0x73, 0x61, 0x62}));
  EXPECT_EQ(term.field(), Field(3));
  EXPECT_EQ(term.value_type(), Type::Str);
  EXPECT_EQ(term.debug(), "Term(type=Str, field=3, \"ab\")");

  const Term big = Term::from_field_bytes(Field(0x01020304), text_bytes("x"));
  EXPECT_EQ(Bytes(big.as_bytes().begin(), big.as_bytes().begin() + 5), (Bytes{1, 2, 3, 4, 'b'}));
  EXPECT_EQ(big.field(), Field(0x01020304));

  const auto facet = Facet::from_text("/a/b");
  ASSERT_TRUE(facet);
  EXPECT_EQ(value_of(Term::from_facet(Field(1), *facet)), (Bytes{'a', 0, 'b'}));
}

TEST(TermTest, SettersReuseTheHeader) {
  Term term = Term::from_field_text(Field(7), "a long text value");
  // The 17 bytes of text give way to 8 bytes of number.
  term.set_u64(1);
  EXPECT_EQ(term.len(), 13u);
  EXPECT_EQ(term.field(), Field(7));
  EXPECT_EQ(term.value_type(), Type::Str);  // the type byte is kept
  Term numbers = Term::from_field_i64(Field(2), 5);
  numbers.set_i64(-1);
  EXPECT_EQ(numbers, Term::from_field_i64(Field(2), -1));
  Term floats = Term::from_field_f64(Field(2), 5);
  floats.set_f64(-2.5);
  EXPECT_EQ(floats, Term::from_field_f64(Field(2), -2.5));
}

TEST(TermTest, DebugTexts) {
  struct Case {
    Term term;
    std::string debug;
  };
  const Field f(0);
  auto json = [](Bytes value) { return Term::from_type_and_bytes(Type::Json, Field(1), value); };
  // 0x01 separates the path segments a and b, 0x00 ends the path, u is the type of the leaf, and
  // the last eight bytes hold 5.
  Bytes json_u64 = {'a', 0x01, 'b', 0x00, 'u', 0, 0, 0, 0, 0, 0, 0, 5};
  // A value that does not decode leaves its place empty, while what was decoded before it stays:
  // k, 0x00, u and one byte still show the path and the type, because only the eight-byte number
  // is incomplete. Without a readable path or a known leaf type the whole JSON part is empty.
  // Facet text is escaped twice, once as a facet and once as a quoted string, so its single
  // backslash shows as two.
  const std::vector<Case> cases = {
      {Term::from_field_u64(f, 42), "Term(type=U64, field=0, 42)"},
      {Term::from_type_and_bytes(Type::U64, f, Bytes{1, 2, 3, 4}), "Term(type=U64, field=0, )"},
      {Term::from_field_i64(f, -7), "Term(type=I64, field=0, -7)"},
      {Term::from_field_f64(f, 1.0), "Term(type=F64, field=0, 1.0)"},
      {Term::from_field_f64(f, 1e16), "Term(type=F64, field=0, 1e16)"},
      {Term::from_field_f64(f, 1e-5), "Term(type=F64, field=0, 1e-5)"},
      {Term::from_field_f64(f, -0.25), "Term(type=F64, field=0, -0.25)"},
      {Term::from_field_date(f, DateTime::from_timestamp(0)), "Term(type=Date, field=0, 1970-01-01T00:00:00Z)"},
      {Term::from_field_date(f, DateTime::from_timestamp(-1)), "Term(type=Date, field=0, 1969-12-31T23:59:59Z)"},
      {Term::from_field_date(f, DateTime::from_timestamp(1614834367)),
       "Term(type=Date, field=0, 2021-03-04T05:06:07Z)"},
      {Term::from_type_and_bytes(Type::Date, f, Bytes{0}), "Term(type=Date, field=0, )"},
      {Term::from_facet(f, *Facet::from_text("/a\\/b/c")), "Term(type=Facet, field=0, \"/a\\\\/b/c\")"},
      {Term::from_field_bytes(f, Bytes{1, 2, 255}), "Term(type=Bytes, field=0, [1, 2, 255])"},
      {Term::from_field_bytes(f, Bytes{}), "Term(type=Bytes, field=0, [])"},
      {Term::from_field_text(f, "a\"\n"), "Term(type=Str, field=0, \"a\\\"\\n\")"},
      {Term::from_field_text(f, "\xff"), "Term(type=Str, field=0, )"},
      {json(json_u64), "Term(type=Json, field=1, path=a.b, vtype=U64, 5)"},
      {json(Bytes{'k', 0x00, 's', 'v'}), "Term(type=Json, field=1, path=k, vtype=Str, \"v\")"},
      {json(Bytes{'k', 0x01, 's', 'v'}), "Term(type=Json, field=1, )"},       // no 0x00
      {json(Bytes{'k', 0x00}), "Term(type=Json, field=1, )"},                  // no type byte
      {json(Bytes{'k', 0x00, 'x', 1}), "Term(type=Json, field=1, )"},          // bad type code
      {json(Bytes{0xff, 0x00, 's', 'v'}), "Term(type=Json, field=1, )"},       // path not UTF-8
      {json(Bytes{'k', 0x00, 'u', 1}), "Term(type=Json, field=1, path=k, vtype=U64, )"},
      // A leaf that is again a JSON value, sound and broken.
      {json(Bytes{'a', 0x00, 'j', 'b', 0x01, 'c', 0x00, 's', 'v'}),
       "Term(type=Json, field=1, path=a, vtype=Json, path=b.c, vtype=Str, \"v\")"},
      {json(Bytes{'a', 0x00, 'j'}), "Term(type=Json, field=1, path=a, vtype=Json, )"},
      {json(Bytes{'a', 0x00, 'j', 'b', 0x00, 'x'}), "Term(type=Json, field=1, path=a, vtype=Json, )"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.term.debug(), c.debug);
}

TEST(TermTest, DebugTextOfADeeplyNestedJsonTermIsWhole) {
  // 100,000 levels of JSON leaves in a 300 kB term, ending in the u64 7.
  constexpr size_t kLevels = 100'000;
  Bytes value;
  std::string expected = "Term(type=Json, field=1, ";
  for (size_t i = 0; i < kLevels; ++i) {
    // Each level adds three bytes. Descending by one recursive call per level could exhaust the
    // stack at this depth.
    value.insert(value.end(), {'k', 0x00, 'j'});
    expected += "path=k, vtype=Json, ";
  }
  // The innermost leaf is a number, so its presence at the end of the text shows that nothing was
  // cut off on the way.
  value.insert(value.end(), {'k', 0x00, 'u', 0, 0, 0, 0, 0, 0, 0, 7});
  expected += "path=k, vtype=U64, 7)";
  EXPECT_EQ(Term::from_type_and_bytes(Type::Json, Field(1), value).debug(), expected);
}

TEST(TermDeathTest, BrokenTermsStopTheDebugText) {
  Term short_term = Term::from_field_u64(Field(0), 1);
  // Four bytes hold the field id but no type code. Unlike a value that does not decode, a broken
  // header stops the process.
  short_term.truncate(4);
  EXPECT_DEATH(short_term.debug(), "the byte representation is too short");
  const Term bad_code = Term::from_type_and_bytes(static_cast<Type>('x'), Field(0), {});
  EXPECT_DEATH(bad_code.debug(), "The term has an invalid type code");
}

// Byte order of terms of one field and type equals value order.
template <class T>
void expect_order_kept(std::vector<T> values, Term (*make)(Field, T)) {
  // Once the values are sorted, comparing neighbours is enough, because less-than carries over
  // from one pair to the next.
  std::sort(values.begin(), values.end());
  for (size_t i = 1; i < values.size(); ++i) {
    const Term a = make(Field(9), values[i - 1]);
    const Term b = make(Field(9), values[i]);
    if (values[i - 1] < values[i]) {
      EXPECT_LT(a, b) << a.debug() << " vs " << b.debug();
    } else if (values[i] != T{0}) {  // -0.0 and +0.0 are equal values with two terms
      EXPECT_EQ(a, b);
    }
  }
}

TEST(TermTest, ByteOrderIsValueOrder) {
  // The fixed seed makes each run use the same values.
  std::mt19937_64 random(20240607);
  std::vector<uint64_t> u64s = {0, 1, 255, 256, std::numeric_limits<uint64_t>::max()};
  std::vector<int64_t> i64s = {std::numeric_limits<int64_t>::min(), -1, 0, 1, std::numeric_limits<int64_t>::max()};
  // 5e-324 is the smallest double above zero, so it and its negative test the step across zero.
  std::vector<double> f64s = {-std::numeric_limits<double>::infinity(), -1e308, -1.0, -5e-324, 0.0, 5e-324,
                              1.0, 1e308, std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t bits = random();
    // Shifting by 0 to 63 bits yields numbers of many sizes; unshifted random bits would nearly
    // all be huge.
    u64s.push_back(bits >> (i % 64));
    // A signed right shift keeps the sign, so negative numbers shrink towards -1.
    i64s.push_back(static_cast<int64_t>(bits) >> (i % 64));
    const double d = std::bit_cast<double>(bits);
    // NaN has no place in the order and would break the sort.
    if (!std::isnan(d)) f64s.push_back(d);
    // Powers from 10^-20 to 10^19 add values of moderate size with both signs.
    f64s.push_back(unit(random) * std::pow(10.0, i % 40 - 20));
  }
  expect_order_kept<uint64_t>(u64s, &Term::from_field_u64);
  expect_order_kept<int64_t>(i64s, &Term::from_field_i64);
  expect_order_kept<double>(f64s, &Term::from_field_f64);
  // -0.0 sorts just below +0.0.
  EXPECT_LT(Term::from_field_f64(Field(0), -0.0), Term::from_field_f64(Field(0), 0.0));
  // Together with the check above, this places -0.0 between the smallest negative double and +0.0.
  EXPECT_LT(Term::from_field_f64(Field(0), -5e-324), Term::from_field_f64(Field(0), -0.0));
  // Dates order by their seconds, before and after the epoch.
  EXPECT_LT(Term::from_field_date(Field(0), DateTime::from_timestamp(-86400)),
            Term::from_field_date(Field(0), DateTime::from_timestamp(-1)));
  EXPECT_LT(Term::from_field_date(Field(0), DateTime::from_timestamp(-1)),
            Term::from_field_date(Field(0), DateTime::from_timestamp(0)));
}

TEST(TermTest, JsonPathBuiltByTruncateAndAppend) {
  // How a JSON term writer closes a path: the separator after the last
  // segment becomes the end byte before the leaf type and value.
  Term term = Term::from_type_and_bytes(Type::Json, Field(1), {});
  term.append_bytes(Bytes{'a', kJsonPathSeparator, 'b', kJsonPathSeparator});
  // The length counts the five header bytes too, so it goes from 9 to 8 and only the last
  // separator is removed.
  term.truncate(term.len() - 1);
  term.append_bytes(Bytes{kJsonPathEnd, 's', 'x'});
  EXPECT_EQ(term.debug(), "Term(type=Json, field=1, path=a.b, vtype=Str, \"x\")");
}

}  // namespace
}  // namespace korvane
