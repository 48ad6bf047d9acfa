// The query parser and leaf resolution over a schema with one field of
// every kind: what each query text (or, where the grammar cannot write it,
// each leaf) becomes, and each failure.
#include "index_engine/query_parser/query_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "index_engine/tests/query_parser/parser_schema.h"
#include "index_engine/tests/query_parser/query_notation.h"

namespace korvane {
namespace {

using F = testing::ParserFields;

// A parser's configuration.
struct Config {
  // A literal without a field name is tried on each of these in this order, so {title, body} gives
  // the title clause first. An empty list makes such a literal fail with NoDefaultField, while
  // "title:a" still parses.
  std::vector<Field> defaults;
  // Applied in order through set_field_boost, where a later pair for the same field replaces the
  // earlier one: title 4 and then title 2 gives B(title:"a", 2). Rows that hold a leaf pass the
  // pairs to the FieldBoosts constructor instead, and none of them repeats a field.
  std::vector<std::pair<Field, float>> boosts;
  // Read only for query texts. A leaf has no clauses to join, so run() ignores this flag for leaf
  // rows.
  bool must_by_default = false;
};

const Config kTitle{{F::title}, {}, false};
// Changes only clauses without an operator of their own: "a b" gives two Must clauses, but "a OR
// b" still gives two Should clauses and "-b" still excludes.
const Config kTitleMust{{F::title}, {}, true};

// A row reads either a query text through the parser or a leaf, which the
// grammar could not produce (field paths with dots), through leaf
// resolution.
using Input = std::variant<std::string, UserInputLeaf>;

// A quoted text in a row selects the std::string alternative of the input, and literal() or
// range() the leaf alternative, so that choice alone decides which route run() takes.
struct Case {
  Config config;
  Input input;
  // The query's notation, or "!" and the error's debug form.
  std::string expected;
};

// The field goes in undivided, as in "attrs.a.b", and is split during resolution. The text is one
// literal whatever it contains, so "hello world" needs no quotes here to become a phrase.
UserInputLeaf literal(std::string field, std::string text) {
  return UserInputLiteral{std::move(field), std::move(text)};
}
// Needed for ranges on a dotted path, such as title.x and attrs.x, which are refused with
// different messages.
UserInputLeaf range(std::string field, UserInputBound lower, UserInputBound upper) {
  return UserInputRange{std::move(field), std::move(lower), std::move(upper)};
}

// Turns both outcomes into text, so that one table can mix queries and failures. The leading "!"
// keeps them apart, since no notation over this schema starts with it.
std::string render(const Schema& schema, const std::expected<std::unique_ptr<Query>, QueryParserError>& result) {
  if (!result) return "!" + result.error().debug();
  // The first star unwraps the expected value and the second the owning pointer, so this must come
  // after the error check.
  return testing::notation(schema, **result);
}

class QueryParserTest : public ::testing::Test {
 protected:
  // Builds a new parser for every row. The two setters change the parser they are called on, so a
  // shared one would carry boosts and the Must default over into later rows.
  QueryParser parser(const Config& config) const {
    QueryParser parser(schema_, config.defaults, tokenizers_);
    for (const auto& [field, boost] : config.boosts) parser.set_field_boost(field, boost);
    if (config.must_by_default) parser.set_conjunction_by_default();
    return parser;
  }

  // Gives the row's result as text. A query text goes through the whole parser, while a leaf skips
  // the grammar and gets a context assembled here from the same schema, defaults, tokenizers and
  // boosts.
  std::string run(const Case& c) const {
    if (const auto* text = std::get_if<std::string>(&c.input)) {
      // The temporary parser and its result live until the end of this statement, so render() can
      // read the query by reference.
      return render(schema_, parser(c.config).parse_query(*text));
    }
    FieldBoosts boosts(c.config.boosts.begin(), c.config.boosts.end());
    // Holds all the fields of the schema, stored-only ones included. "plain.a" must be recognised
    // as a path into plain to fail with UnindexedField; without that name it would be treated as
    // an unknown field.
    FieldNames names;
    for (const FieldEntry& entry : schema_.fields()) names.insert(entry.name());
    // boosts and names are locals declared before the context, so they outlive the resolution
    // whether the context copies them or refers to them.
    const LeafContext context{schema_, c.config.defaults, tokenizers_, boosts, names};
    // The string alternative has already returned, so std::get cannot throw here. The result is a
    // tree rather than a query, which is why render() is not used and to_query() follows.
    auto tree = resolve_leaf(context, std::get<UserInputLeaf>(c.input));
    if (!tree) return "!" + tree.error().debug();
    return testing::notation(schema_, *tree->to_query());
  }

  // Uses EXPECT_EQ, so a failing row does not hide the ones after it. Leaf rows all print "(leaf)"
  // as their input; the expected text in the failure message tells them apart.
  void check(const std::vector<Case>& cases) const {
    for (const Case& c : cases) {
      std::string input = std::holds_alternative<std::string>(c.input) ? std::get<std::string>(c.input) : "(leaf)";
      EXPECT_EQ(run(c), c.expected) << "input: " << input;
    }
  }

  // Each test gets its own fixture and schema. The notation looks up field names in the same
  // schema that the parser resolves against, so the two agree on field numbers.
  Schema schema_ = F::schema();
  // Used as constructed, with nothing registered: it knows "default" but not "nope", which is what
  // makes the field odd fail with NoSuchAnalyzer.
  TokenizerManager tokenizers_;
};

// A phrase arises from the number of tokens, not from the quotes: "hello-world" splits in two and
// becomes one. The same split on body or tag fails with PositionsNotIndexed, while the single
// token of "body:Word" is accepted and lowercased.
TEST_F(QueryParserTest, DefaultFieldsBoostsOccurrencesAndTextLeaves) {
  // Only title is boosted, so one query shows a field with a boost node beside one without. A
  // boost in the text wraps the result of all default fields: "a^2" puts 2 around both clauses and
  // keeps the 4 inside, without multiplying them to 8.
  const Config title_boosted{{F::title, F::body}, {{F::title, 4.0f}}, false};
  check({
      {kTitle, "*", "All"},
      {kTitle, "", "Empty"},
      {kTitle, " \t ", "Empty"},
      {kTitle, "Hello", R"(title:"hello")"},
      {kTitle, "a b", R"(C[Should title:"a", Should title:"b"])"},
      {kTitleMust, "a b", R"(C[Must title:"a", Must title:"b"])"},
      {kTitleMust, "+a -b c", R"(C[Must title:"a", MustNot title:"b", Must title:"c"])"},
      {kTitleMust, "a OR b", R"(C[Should title:"a", Should title:"b"])"},
      {kTitle, "a AND b", R"(C[Must title:"a", Must title:"b"])"},
      {kTitle, "\"hello big world\"", R"(P(title; 0 "hello" 1 "big" 2 "world"))"},
      {kTitle, "hello-world", R"(P(title; 0 "hello" 1 "world"))"},
      {kTitle, "body:\"a b\"", R"(!PositionsNotIndexed("body"))"},
      {kTitle, "tag:a-b", R"(!PositionsNotIndexed("tag"))"},
      {kTitle, "body:Word", R"(body:"word")"},
      {title_boosted, "a", R"(C[Should B(title:"a", 4), Should body:"a"])"},
      {title_boosted, "a^2", R"(B(C[Should B(title:"a", 4), Should body:"a"], 2))"},
      {{{F::title}, {{F::title, 4.0f}}, false}, "a^2", R"(B(B(title:"a", 4), 2))"},
      {{{F::title}, {{F::title, 4.0f}, {F::title, 2.0f}}, false}, "a", R"(B(title:"a", 2))"},
      {{{F::title}, {{F::title, 0.99999994f}}, false}, "a", R"(title:"a")"},
      {{{F::body}, {{F::title, 4.0f}}, false}, "a", R"(body:"a")"},
      {kTitle, "title:a body:b", R"(C[Should title:"a", Should body:"b"])"},
      {{{}, {}, false}, "a", "!NoDefaultField"},
      {{{}, {}, false}, "title:a", R"(title:"a")"},
      {kTitle, "nosuch:a", "!NoSuchField"},
      {kTitle, "a AND", "!InvalidSyntax"},
      {kTitle, "\"open", "!InvalidSyntax"},
      {kTitle, "(a", "!InvalidSyntax"},
  });
}

// A clause without tokens disappears from its parent, so "a ." keeps a one-clause boolean. Under a
// boost it stays as Empty when a sibling can match, as in "a (.)^3", but ".^2" on its own counts
// as only excluding.
TEST_F(QueryParserTest, EmptyClausesBoostsAndOnlyExcluding) {
  // The epsilon comparison is strict and done in float. 0.99999994 lies about 6e-8 below 1 and is
  // dropped, while 1.0000001 rounds to exactly one epsilon (about 1.19e-7) above 1 and keeps its
  // node. A 1 followed by 60 zeros exceeds the float range and becomes inf.
  check({
      // A literal without token alone is an empty query; inside a clause
      // its empty clause excludes.
      {kTitle, ".", "Empty"},
      {kTitle, "(.)", "Empty"},
      {kTitle, "-.", "!OnlyExcluding"},
      {kTitle, "-a", "!OnlyExcluding"},
      {kTitle, "-a -b", "!OnlyExcluding"},
      {kTitle, "-a .", "!OnlyExcluding"},
      {kTitle, ".^2", "!OnlyExcluding"},
      {kTitle, "NOT a^2", "!OnlyExcluding"},
      {kTitle, "a .", R"(C[Should title:"a"])"},
      {kTitle, "a (. .)", R"(C[Should title:"a"])"},
      {kTitle, "a -b", R"(C[Should title:"a", MustNot title:"b"])"},
      {kTitle, "a (.)^3", R"(C[Should title:"a", Should B(Empty, 3)])"},
      // Text boosts within a float epsilon of 1 add no node.
      {kTitle, "a^1", R"(title:"a")"},
      {kTitle, "a^0.99999994", R"(title:"a")"},
      {kTitle, "a^1.0000001", R"(B(title:"a", 1.0000001))"},
      {kTitle, "a^0", R"(B(title:"a", 0))"},
      {kTitle, "a^2.5", R"(B(title:"a", 2.5))"},
      {kTitle, "a^1" + std::string(60, '0'), R"(B(title:"a", inf))"},
  });
}

// The order of the checks shows in which error wins. "hidden:x" reports UnindexedField and not a
// bad integer, so indexing is checked before the value is read. "odd:." reports the missing
// analyser although the text has no token.
TEST_F(QueryParserTest, TypedValuesAndFieldChecks) {
  // Pairs a text field with a number field, so "42" suits both, but "hello" fails on count and
  // takes the valid title clause down with it.
  const Config title_count{{F::title, F::count}, {}, false};
  // After a field name the minus belongs to the value, so "count:-1" is a bad unsigned integer; in
  // front of a bare "-5" it excludes. Dates are moved to UTC and lose their fraction:
  // 01:00:00+01:00 and 00:00:00.9Z both give 00:00:00Z.
  check({
      {kTitle, "count:+5", "count:5"},
      {kTitle, "count:-1", R"(!InvalidInteger("invalid digit found in text"))"},
      {kTitle, "count:18446744073709551615", "count:18446744073709551615"},
      {kTitle, "count:18446744073709551616", R"(!InvalidInteger("number too large to fit in target type"))"},
      {kTitle, "delta:-7", "delta:-7"},
      {kTitle, "delta:-9223372036854775809", R"(!InvalidInteger("number too small to fit in target type"))"},
      {kTitle, "ratio:1.5", "ratio:1.5"},
      {kTitle, "ratio:-5.5", "ratio:-5.5"},
      {kTitle, "ratio:x1", R"(!InvalidFloat("invalid float literal"))"},
      {kTitle, R"(when:"2021-01-01T01:00:00+01:00")", "when:2021-01-01T00:00:00Z"},
      {kTitle, R"(when:"2021-01-01T00:00:00.9Z")", "when:2021-01-01T00:00:00Z"},
      {kTitle, "when:2021", R"(!InvalidDate("not an RFC 3339 date-time: 2021"))"},
      {kTitle, "cat:/a/b", R"(cat:"/a/b")"},
      {kTitle, "cat:a", R"(!InvalidFacet("Failed to parse the facet string: 'a'"))"},
      {kTitle, "blob:AQI=", "blob:[1, 2]"},
      {kTitle, "blob:AQI", R"(!InvalidBase64("not padded standard Base64: AQI"))"},
      {kTitle, "note:a", R"(!UnindexedField("note"))"},
      {kTitle, "hidden:5", R"(!UnindexedField("hidden"))"},
      {kTitle, "hidden:x", R"(!UnindexedField("hidden"))"},
      {kTitle, "odd:a", R"(!NoSuchAnalyzer("odd", "nope"))"},
      {kTitle, "odd:.", R"(!NoSuchAnalyzer("odd", "nope"))"},
      {kTitle, "plain:a", R"(!UnindexedField("plain"))"},
      {title_count, "42", R"(C[Should title:"42", Should count:42])"},
      // The first failing field fails the leaf; nothing of the others stays.
      {title_count, "hello", R"(!InvalidInteger("invalid digit found in text"))"},
      {title_count, "a count:x", R"(!InvalidInteger("invalid digit found in text"))"},
      {kTitle, "-5", "!OnlyExcluding"},
      {kTitle, "a -count:x", R"(!InvalidInteger("invalid digit found in text"))"},
  });
}

// A JSON value has no declared type, so a number or date gives a typed term and also the text
// reading. The tokenizer drops the sign of "-7" and splits "1.5" into "1" and "5". On keys, which
// has no positions, that phrase fails the whole leaf, although the F64 term alone would need none;
// "7" is one token and passes.
TEST_F(QueryParserTest, JsonFieldsAndFieldPaths) {
  // title comes first but is no JSON field, so an unknown path such as zz.y reaches attrs alone.
  // The boost of 2 on attrs shows that the fallback still applies field boosts.
  const Config json_default{{F::title, F::attrs}, {{F::attrs, 2.0f}}, false};
  check({
      {kTitle, "attrs:hello", R"(attrs(path=, vtype=Str, "hello"))"},
      {kTitle, "attrs:42", R"(C[Should attrs(path=, vtype=U64, 42), Should attrs(path=, vtype=Str, "42")])"},
      {kTitle, "attrs:-7", R"(C[Should attrs(path=, vtype=I64, -7), Should attrs(path=, vtype=Str, "7")])"},
      {kTitle, "attrs:1.5",
       R"(C[Should attrs(path=, vtype=F64, 1.5), Should P(attrs; 0 path=, vtype=Str, "1" 1 path=, vtype=Str, "5")])"},
      {kTitle, R"(attrs:"2021-01-01T00:00:00Z")",
       R"(C[Should attrs(path=, vtype=Date, 2021-01-01T00:00:00Z), Should P(attrs; 0 path=, vtype=Str, "2021" )"
       R"(1 path=, vtype=Str, "01" 2 path=, vtype=Str, "01t00" 3 path=, vtype=Str, "00" 4 path=, vtype=Str, "00z")])"},
      {kTitle, literal("attrs.a.b", "Hello"), R"(attrs(path=a.b, vtype=Str, "hello"))"},
      {kTitle, literal("attrs.a..b", "x"), R"(attrs(path=a..b, vtype=Str, "x"))"},
      {kTitle, literal("attrs.a", "hello world"),
       R"(P(attrs; 0 path=a, vtype=Str, "hello" 1 path=a, vtype=Str, "world"))"},
      {kTitle, literal("keys.a", "hello world"), R"(!PositionsNotIndexed("keys"))"},
      {kTitle, literal("keys.a", "1.5"), R"(!PositionsNotIndexed("keys"))"},
      {kTitle, literal("keys.a", "7"), R"(C[Should keys(path=a, vtype=U64, 7), Should keys(path=a, vtype=Str, "7")])"},
      {kTitle, literal("plain.a", "x"), R"(!UnindexedField("plain"))"},
      // Other types ignore the path.
      {kTitle, literal("title.more", "Hello"), R"(title:"hello")"},
      {kTitle, literal("count.x", "5"), "count:5"},
      // A path naming no field goes to the JSON default fields, whole.
      {json_default, literal("zz.y", "hello"), R"(B(attrs(path=zz.y, vtype=Str, "hello"), 2))"},
      {json_default, "zz:hello", R"(B(attrs(path=zz, vtype=Str, "hello"), 2))"},
      {kTitle, literal("zz.y", "hello"), "!NoSuchField"},
      {{{F::plain}, {}, false}, "zz:hello", "!NoSuchField"},
      {json_default, ".", "Empty"},
  });
}

// A star is unbounded whatever bracket or operator stands beside it. Since an unbounded side is
// never read as a value, "attrs:[* TO *]" passes although a range with a value on attrs is
// refused. A text bound must give exactly one token: "a-b" gives two and "." none, and both get
// the same message.
TEST_F(QueryParserTest, Ranges) {
  // Shows two ways in which ranges differ from literals: the boost of 3 on count adds no node to
  // "count:>=5", and an unknown field fails with NoSuchField instead of falling back to the JSON
  // default field.
  const Config json_default{{F::attrs}, {{F::count, 3.0f}}, false};
  check({
      {kTitle, "count:[1 TO 5}", "R(count; I(1), E(5))"},
      {json_default, "count:>=5", "R(count; I(5), U)"},
      {kTitle, "count:{* TO *]", "R(count; U, U)"},
      {kTitle, "count:>*", "R(count; U, U)"},
      {kTitle, "count:<=*", "R(count; U, U)"},
      {kTitle, "delta:[-5 TO 5]", "R(delta; I(-5), I(5))"},
      {kTitle, "ratio:>1.5", "R(ratio; E(1.5), U)"},
      {kTitle, "when:[2021-01-01T01:00:00+01:00 TO *]", "R(when; I(2021-01-01T00:00:00Z), U)"},
      {kTitle, "cat:[/a TO /b]", R"(R(cat; I("/a"), I("/b")))"},
      {kTitle, "blob:[AQI= TO *]", "R(blob; I([1, 2]), U)"},
      {kTitle, "title:[Apple TO b]", R"(R(title; I("apple"), I("b")))"},
      {kTitle, "count:[a TO 5]", R"(!InvalidInteger("invalid digit found in text"))"},
      {kTitle, "count:[1 TO a]", R"(!InvalidInteger("invalid digit found in text"))"},
      {kTitle, "ratio:[a TO 5]", R"(!InvalidFloat("invalid float literal"))"},
      {kTitle, "when:<2021", R"(!InvalidDate("not an RFC 3339 date-time: 2021"))"},
      {kTitle, "cat:<a", R"(!InvalidFacet("Failed to parse the facet string: 'a'"))"},
      {kTitle, "blob:<a", R"(!InvalidBase64("not padded standard Base64: a"))"},
      {kTitle, "[a TO b]", R"(!Unsupported("Range query need to target a specific field."))"},
      {kTitle, ">5", R"(!Unsupported("Range query need to target a specific field."))"},
      {json_default, "nosuch:[1 TO 2]", "!NoSuchField"},
      {kTitle, "attrs:[1 TO 2]", R"(!Unsupported("Range query are not supported on json field."))"},
      {kTitle, "attrs:[* TO *]", "R(attrs; U, U)"},
      {kTitle, range("title.x", UserInputBound::inclusive("a"), UserInputBound::unbounded()),
       R"(!Unsupported("Json path is not supported for field title"))"},
      {kTitle, range("attrs.x", UserInputBound::inclusive("a"), UserInputBound::unbounded()),
       R"(!Unsupported("Range query are not supported on json field."))"},
      {kTitle, "title:[a-b TO c]", R"(!Unsupported("Range query boundary cannot have multiple tokens: a-b."))"},
      {kTitle, "title:[. TO c]", R"(!Unsupported("Range query boundary cannot have multiple tokens: .."))"},
      {kTitle, "title:[a TO c-d]", R"(!Unsupported("Range query boundary cannot have multiple tokens: c-d."))"},
      {kTitle, "note:[a TO b]", R"(!UnindexedField("note"))"},
      {kTitle, "plain:[a TO b]", R"(!UnindexedField("plain"))"},
      {kTitle, "hidden:[1 TO 2]", R"(!UnindexedField("hidden"))"},
      {kTitle, "odd:[a TO b]", R"(!NoSuchAnalyzer("odd", "nope"))"},
      {kTitle, "a count:[1 TO x]", R"(!InvalidInteger("invalid digit found in text"))"},
  });
}

}  // namespace
}  // namespace korvane
