/*
 * Turns one leaf of the user's query tree into a logical query by checking it against the schema.
 * A literal is first mapped to target fields, then its text becomes terms or a phrase for each
 * target, and the results are boosted by field and joined as alternatives. A range resolves its
 * single field and then each bound to at most one term. Text and JSON fields go through the
 * field's analyser, while other kinds read the text as one typed value. Errors travel back as
 * values, and the first one ends the resolution of the leaf.
 */
#include "index_engine/query_parser/leaf_resolution.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "index_engine/common/fatal.h"
#include "index_engine/indexer/json_term_writer.h"
#include "index_engine/query_parser/value_readers.h"

namespace korvane {
namespace {

using Leaves = std::vector<LogicalLeaf>;
template <class T>
using Resolved = std::expected<T, QueryParserError>;

// One field a literal is searched in. `path` is a view into the literal's field name, so a target
// must not outlive that literal; it is empty for a literal written without a field.
struct Target {
  Field field;
  std::string_view path;
};

// A token of an analysed text: its position and its text.
struct AnalyzedToken {
  uint64_t position;
  std::string text;
};

Resolved<TextAnalyzer> field_analyzer(const LeafContext& context, const FieldEntry& entry,
                                      const TextFieldIndexing& indexing) {
  if (auto analyzer = context.tokenizer_manager.get(indexing.tokenizer)) return std::move(*analyzer);
  return std::unexpected(QueryParserError::no_such_analyzer(entry.name(), indexing.tokenizer));
}

// Gathers all tokens before any term is made, because `token_leaves` needs their number to choose
// between a single term and a phrase.
std::vector<AnalyzedToken> analyze(const TextAnalyzer& analyzer, std::string_view text) {
  std::vector<AnalyzedToken> tokens;
  analyzer.token_stream(text)->process([&](const Token& token) { tokens.push_back({token.position, token.text}); });
  return tokens;
}

// The indexing of a text or JSON-object field, or `UnindexedField`.
Resolved<const TextFieldIndexing*> text_indexing(const FieldEntry& entry) {
  const FieldType& type = entry.field_type();
  // Any kind other than `Str` is read as a JSON object here, so callers must check the tag before
  // calling.
  const auto& indexing =
      type.tag() == FieldTypeTag::Str ? type.text_options()->indexing : type.json_object_options()->indexing;
  if (!indexing) return std::unexpected(QueryParserError::unindexed_field(entry.name()));
  // The pointer borrows from the field entry's options and is valid only as long as they are.
  return &*indexing;
}

// The indexing and the analyser of a text or JSON-object field: failing
// with `UnindexedField`, then with `NoSuchAnalyzer`.
struct FieldAnalysis {
  const TextFieldIndexing* indexing;
  TextAnalyzer analyzer;
};

Resolved<FieldAnalysis> field_analysis(const LeafContext& context, const FieldEntry& entry) {
  // The indexing comes first because it holds the name of the tokenizer to look up.
  auto indexing = text_indexing(entry);
  if (!indexing) return std::unexpected(std::move(indexing.error()));
  auto analyzer = field_analyzer(context, entry, **indexing);
  if (!analyzer) return std::unexpected(std::move(analyzer.error()));
  return FieldAnalysis{*indexing, std::move(*analyzer)};
}

// One term per token, or a phrase of them all when the field keeps
// positions. `make_term` builds a token's term.
template <class MakeTerm>
Resolved<Leaves> token_leaves(const FieldEntry& entry, const TextFieldIndexing& indexing,
                              const std::vector<AnalyzedToken>& tokens, MakeTerm&& make_term) {
  Leaves leaves;
  // No tokens gives no leaves and no error, and a single token needs no positions. Only two or
  // more tokens require a field that records them.
  if (tokens.size() <= 1) {
    for (const AnalyzedToken& token : tokens) leaves.emplace_back(make_term(token.text));
    return leaves;
  }
  if (!has_positions(indexing.record)) return std::unexpected(QueryParserError::positions_not_indexed(entry.name()));
  LogicalPhrase phrase;
  // The analyser's own positions are kept instead of counting from zero, so any gap it left
  // between tokens remains in the phrase.
  for (const AnalyzedToken& token : tokens) phrase.terms.emplace_back(token.position, make_term(token.text));
  leaves.emplace_back(std::move(phrase));
  return leaves;
}

// The term of a read value, or the reader's reason as the field kind's
// error.
template <class Value, class MakeTerm>
Resolved<Term> read_term(std::expected<Value, std::string> value, QueryParserError (*error)(std::string),
                         MakeTerm&& make_term) {
  if (!value) return std::unexpected(error(std::move(value.error())));
  return make_term(std::move(*value));
}

// The term of a value written for a u64, i64, f64, date, facet or bytes
// field (never a text or JSON field); the field's indexing is not looked at.
Resolved<Term> value_term(Field field, FieldTypeTag tag, std::string_view text) {
  switch (tag) {
    case FieldTypeTag::U64:
      return read_term(read_u64(text), QueryParserError::invalid_integer,
                       [&](uint64_t value) { return Term::from_field_u64(field, value); });
    case FieldTypeTag::I64:
      return read_term(read_i64(text), QueryParserError::invalid_integer,
                       [&](int64_t value) { return Term::from_field_i64(field, value); });
    case FieldTypeTag::F64:
      return read_term(read_f64(text), QueryParserError::invalid_float,
                       [&](double value) { return Term::from_field_f64(field, value); });
    case FieldTypeTag::Date:
      return read_term(read_date(text), QueryParserError::invalid_date,
                       [&](DateTime value) { return Term::from_field_date(field, value); });
    case FieldTypeTag::Facet:
      return read_term(read_facet(text), QueryParserError::invalid_facet,
                       [&](const Facet& value) { return Term::from_facet(field, value); });
    case FieldTypeTag::Bytes:
      return read_term(read_bytes(text), QueryParserError::invalid_base64,
                       [&](const std::vector<uint8_t>& value) { return Term::from_field_bytes(field, value); });
    case FieldTypeTag::Str:
    case FieldTypeTag::JsonObject:
      break;
  }
  // Reached only if a caller breaks the precondition: `target_leaves` and `resolve_bound` both
  // send text and JSON fields elsewhere.
  fatal("text and JSON values are analysed, never read as one value");
}

// The typed leaf of a JSON text, when it reads as a date-time or a number
// (tried in that order), written after the path `writer` holds.
std::optional<Term> json_typed_term(JsonTermWriter& writer, std::string_view text) {
  // The order fixes the type: a text that `read_u64` accepts is written as u64 and never tried as
  // i64 or f64. When no reader accepts the text, the writer is left untouched.
  if (const auto date = read_date(text)) {
    writer.set_fast_value_date(*date);
  } else if (const auto u64 = read_u64(text)) {
    writer.set_fast_value_u64(*u64);
  } else if (const auto i64 = read_i64(text)) {
    writer.set_fast_value_i64(*i64);
  } else if (const auto f64 = read_f64(text)) {
    writer.set_fast_value_f64(*f64);
  } else {
    return std::nullopt;
  }
  return writer.term();
}

Resolved<Leaves> json_leaves(const LeafContext& context, const FieldEntry& entry, Field field, std::string_view path,
                             std::string_view text) {
  auto analysis = field_analysis(context, entry);
  if (!analysis) return std::unexpected(std::move(analysis.error()));

  // `writer` works on `term` itself, so what it writes shows up in `term` below. The typed value
  // and the text tokens share this one buffer in turn.
  Term term = Term::from_type_and_bytes(Type::Json, field, {});
  JsonTermWriter writer = JsonTermWriter::wrap(term);
  // Pushes one segment per dot-separated part: `a.b` pushes `a`, then `b`. The body runs at least
  // once, so an empty path still pushes one empty segment.
  for (size_t start = 0;;) {
    const size_t dot = path.find('.', start);
    writer.push_path_segment(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The typed term is taken out before the next step sets the shared buffer up for text.
  std::optional<Term> typed = json_typed_term(writer, text);

  writer.close_path_and_set_type(Type::Str);
  // Everything up to here, the path and the text type, is common to all the tokens' terms.
  const size_t prefix_len = term.len();
  auto leaves =
      token_leaves(entry, *analysis->indexing, analyze(analysis->analyzer, text), [&](const std::string& token) {
        // Cuts off the previous token before adding the next. Without this, the tokens `red` and
        // `car` would give terms ending in `red` and `redcar`.
        term.truncate(prefix_len);
        term.append_bytes({reinterpret_cast<const uint8_t*>(token.data()), token.size()});
        return term;
      });
  if (!leaves) return leaves;
  // The typed term joins the text leaves as a further alternative, so `5` can match a number as
  // well as the token `5`. When the text leaves fail, the typed term is dropped with them.
  if (typed) leaves->insert(leaves->begin(), std::move(*typed));
  return leaves;
}

Resolved<Leaves> target_leaves(const LeafContext& context, const Target& target, std::string_view text) {
  const FieldEntry& entry = context.schema.get_field_entry(target.field);
  const FieldTypeTag tag = entry.field_type().tag();
  switch (tag) {
    case FieldTypeTag::Str: {
      auto analysis = field_analysis(context, entry);
      if (!analysis) return std::unexpected(std::move(analysis.error()));
      return token_leaves(entry, *analysis->indexing, analyze(analysis->analyzer, text),
                          [&](const std::string& token) { return Term::from_field_text(target.field, token); });
    }
    case FieldTypeTag::JsonObject:
      return json_leaves(context, entry, target.field, target.path, text);
    // Facet fields skip the indexed check that the other single-value kinds get below;
    // `resolve_bound` makes the same exception.
    case FieldTypeTag::Facet:
      break;
    default:
      if (!entry.is_indexed()) return std::unexpected(QueryParserError::unindexed_field(entry.name()));
      break;
  }
  auto term = value_term(target.field, tag, text);
  if (!term) return std::unexpected(std::move(term.error()));
  // A typed value gives exactly one leaf, whereas analysed text may give none.
  return Leaves{std::move(*term)};
}

std::optional<Field> named_field(const LeafContext& context, std::string_view name) {
  // An empty name means that no prefix of the written path was a field, so the schema is not
  // asked.
  if (name.empty()) return std::nullopt;
  return context.schema.get_field(name);
}

// Picks the fields to search: all default fields when none is written, the named field when the
// schema knows it, and otherwise the indexed JSON default fields.
Resolved<std::vector<Target>> literal_targets(const LeafContext& context, const UserInputLiteral& literal) {
  std::vector<Target> targets;
  if (!literal.field_name) {
    if (context.default_fields.empty()) return std::unexpected(QueryParserError::no_default_field());
    for (const Field field : context.default_fields) targets.push_back({field, {}});
    return targets;
  }
  const std::string_view written = *literal.field_name;
  const FieldPath split = split_field_path(context.field_names, written);
  if (const auto field = named_field(context, split.name)) {
    targets.push_back({*field, split.path});
    return targets;
  }
  // The written name may be a path inside a default JSON field: with a default field `attrs`,
  // `color.hue:red` looks for `red` at `color.hue` in `attrs`. The whole written text serves as
  // the path, and default fields that are not indexed JSON are passed over without an error.
  for (const Field field : context.default_fields) {
    const FieldType& type = context.schema.get_field_entry(field).field_type();
    if (type.tag() == FieldTypeTag::JsonObject && type.json_object_options()->indexing) {
      targets.push_back({field, written});
    }
  }
  if (targets.empty()) return std::unexpected(QueryParserError::no_such_field());
  return targets;
}

Resolved<LogicalAst> resolve_literal(const LeafContext& context, const UserInputLiteral& literal) {
  auto targets = literal_targets(context, literal);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::vector<LogicalAst> nodes;
  for (const Target& target : *targets) {
    auto leaves = target_leaves(context, target, literal.text);
    // One failing target fails the whole literal: `abc` over a text and a u64 default field gives
    // an integer error, even though the text field could be searched.
    if (!leaves) return std::unexpected(std::move(leaves.error()));
    // Boosts are looked up by field and wrap each leaf separately, so a JSON field's typed term
    // and its text leaf both carry the factor.
    const auto boost = context.field_boosts.find(target.field);
    const float factor = boost == context.field_boosts.end() ? 1.0f : boost->second;
    for (LogicalLeaf& leaf : *leaves) {
      LogicalAst node = LogicalAst::leaf(std::move(leaf));
      nodes.push_back(is_neutral_boost(factor) ? std::move(node) : LogicalAst::boost(std::move(node), factor));
    }
  }
  // A single node is returned bare. With no nodes, as when analysis leaves no tokens, the result
  // is an empty clause.
  if (nodes.size() == 1) return std::move(nodes.front());
  LogicalAst::Clause clause;
  for (LogicalAst& node : nodes) clause.push_back({Occur::Should, std::move(node)});
  return LogicalAst::clause(std::move(clause));
}

// The one term of a range bound's text in a text field.
Resolved<Term> text_bound_term(const LeafContext& context, const FieldEntry& entry, Field field,
                               const TextFieldIndexing& indexing, const std::string& text) {
  auto analyzer = field_analyzer(context, entry, indexing);
  if (!analyzer) return std::unexpected(std::move(analyzer.error()));
  const std::vector<AnalyzedToken> tokens = analyze(*analyzer, text);
  // A bound must be one point in the term order, so a text that analyses to no tokens is refused
  // as well as one that gives several.
  if (tokens.size() != 1) {
    return std::unexpected(
        QueryParserError::unsupported("Range query boundary cannot have multiple tokens: " + text + "."));
  }
  return Term::from_field_text(field, tokens.front().text);
}

// One bound of a range over `field`, with the path part of its field path.
Resolved<TermBound> resolve_bound(const LeafContext& context, Field field, std::string_view path,
                                  const UserInputBound& bound) {
  // The comparison rule keeps `*` as ordinary text, so `price:>=*` arrives as an inclusive bound
  // and is opened here. Returning this early also means that an open bound raises none of the
  // errors below.
  if (bound.kind == UserInputBound::Kind::Unbounded || bound.text == "*") return TermBound::unbounded();
  const FieldEntry& entry = context.schema.get_field_entry(field);
  const FieldTypeTag tag = entry.field_type().tag();
  const TextFieldIndexing* indexing = nullptr;
  if (tag == FieldTypeTag::Str || tag == FieldTypeTag::JsonObject) {
    // Looked up before JSON is refused, so an unindexed JSON field reports the missing indexing
    // first.
    auto found = text_indexing(entry);
    if (!found) return std::unexpected(std::move(found.error()));
    if (tag == FieldTypeTag::JsonObject) {
      return std::unexpected(QueryParserError::unsupported("Range query are not supported on json field."));
    }
    // From here on, a non-null `indexing` marks a text field and selects the analyser over the
    // typed readers.
    indexing = *found;
  } else if (tag != FieldTypeTag::Facet && !entry.is_indexed()) {
    return std::unexpected(QueryParserError::unindexed_field(entry.name()));
  }
  // Only JSON fields have inner paths and those were refused above, so any leftover path is an
  // error, as in `title.x:[a TO b]` where only `title` is a field.
  if (!path.empty()) {
    return std::unexpected(QueryParserError::unsupported("Json path is not supported for field " + entry.name()));
  }
  auto term =
      indexing ? text_bound_term(context, entry, field, *indexing, bound.text) : value_term(field, tag, bound.text);
  if (!term) return std::unexpected(std::move(term.error()));
  return bound.kind == UserInputBound::Kind::Inclusive ? TermBound::included(std::move(*term))
                                                       : TermBound::excluded(std::move(*term));
}

Resolved<LogicalAst> resolve_range(const LeafContext& context, const UserInputRange& range) {
  if (!range.field) {
    return std::unexpected(QueryParserError::unsupported("Range query need to target a specific field."));
  }
  const FieldPath split = split_field_path(context.field_names, *range.field);
  const auto field = named_field(context, split.name);
  if (!field) return std::unexpected(QueryParserError::no_such_field());
  // The lower bound is resolved first, so its error is the one reported when both are bad.
  auto lower = resolve_bound(context, *field, split.path, range.lower);
  if (!lower) return std::unexpected(std::move(lower.error()));
  auto upper = resolve_bound(context, *field, split.path, range.upper);
  if (!upper) return std::unexpected(std::move(upper.error()));
  // Taken from the schema because a range open at both ends has no term to show its type.
  const Type value_type = context.schema.get_field_entry(*field).value_type();
  return LogicalAst::leaf(LogicalRange{*field, value_type, std::move(*lower), std::move(*upper)});
}

}  // namespace

// The comparison is strict: 1 plus one epsilon is a real boost, while the nearest float below 1,
// half an epsilon away, counts as neutral. NaN is not neutral.
bool is_neutral_boost(float factor) { return std::fabs(factor - 1.0f) < std::numeric_limits<float>::epsilon(); }

std::expected<LogicalAst, QueryParserError> resolve_leaf(const LeafContext& context, const UserInputLeaf& leaf) {
  if (const auto* literal = std::get_if<UserInputLiteral>(&leaf)) return resolve_literal(context, *literal);
  if (const auto* range = std::get_if<UserInputRange>(&leaf)) return resolve_range(context, *range);
  // With literals and ranges handled, the only alternative left in the variant is `UserInputAll`.
  return LogicalAst::leaf(LogicalAll{});
}

}  // namespace korvane
