// `QueryParserError`: why a query text could not become a query. Every
// failure of a parse is one of these values; none stops the program. The
// kind says what went wrong; `detail` carries the kind's one text (the
// unsupported-query message, the reader's reason, or the field's name) and
// `analyzer` the missing analyser's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

enum class QueryParserErrorKind : uint8_t {
  InvalidSyntax,
  Unsupported,
  NoSuchField,
  InvalidInteger,
  InvalidBase64,
  InvalidFloat,
  OnlyExcluding,
  NoDefaultField,
  UnindexedField,
  PositionsNotIndexed,
  NoSuchAnalyzer,
  InvalidDate,
  InvalidFacet,
};

// "InvalidSyntax", "Unsupported", ...
std::string_view query_parser_error_kind_name(QueryParserErrorKind kind);

struct QueryParserError {
  QueryParserErrorKind kind = QueryParserErrorKind::InvalidSyntax;
  std::string detail;
  std::string analyzer;

  static QueryParserError invalid_syntax() { return {QueryParserErrorKind::InvalidSyntax, {}, {}}; }
  static QueryParserError unsupported(std::string message) {
    return {QueryParserErrorKind::Unsupported, std::move(message), {}};
  }
  static QueryParserError no_such_field() { return {QueryParserErrorKind::NoSuchField, {}, {}}; }
  static QueryParserError invalid_integer(std::string reason) {
    return {QueryParserErrorKind::InvalidInteger, std::move(reason), {}};
  }
  static QueryParserError invalid_base64(std::string reason) {
    return {QueryParserErrorKind::InvalidBase64, std::move(reason), {}};
  }
  static QueryParserError invalid_float(std::string reason) {
    return {QueryParserErrorKind::InvalidFloat, std::move(reason), {}};
  }
  static QueryParserError only_excluding() { return {QueryParserErrorKind::OnlyExcluding, {}, {}}; }
  static QueryParserError no_default_field() { return {QueryParserErrorKind::NoDefaultField, {}, {}}; }
  static QueryParserError unindexed_field(std::string field_name) {
    return {QueryParserErrorKind::UnindexedField, std::move(field_name), {}};
  }
  static QueryParserError positions_not_indexed(std::string field_name) {
    return {QueryParserErrorKind::PositionsNotIndexed, std::move(field_name), {}};
  }
  static QueryParserError no_such_analyzer(std::string field_name, std::string analyzer) {
    return {QueryParserErrorKind::NoSuchAnalyzer, std::move(field_name), std::move(analyzer)};
  }
  static QueryParserError invalid_date(std::string reason) {
    return {QueryParserErrorKind::InvalidDate, std::move(reason), {}};
  }
  static QueryParserError invalid_facet(std::string reason) {
    return {QueryParserErrorKind::InvalidFacet, std::move(reason), {}};
  }

  // A sentence for people, e.g. "Unsupported query: Range query need to
  // target a specific field."
  std::string display() const;
  // The kind and its texts: Unsupported("..."), NoSuchAnalyzer("f", "a").
  std::string debug() const;

  bool operator==(const QueryParserError&) const = default;
};

}  // namespace korvane
