/*
 * Gives query parser errors their two text forms: `display` writes a sentence for people, and
 * `debug` writes the kind's name followed by its quoted texts. Both choose by `kind`, which also
 * decides whether `detail` and `analyzer` are read at all. A new kind therefore needs its name and
 * its sentence added here, and a look at how `debug` should group it.
 */
#include "index_engine/query_parser/query_parser_error.h"

#include "common/debug_text.h"

namespace korvane {

std::string_view query_parser_error_kind_name(QueryParserErrorKind kind) {
  // With no default case, compilers that check switches over enums can point out a kind that has
  // no name yet.
  switch (kind) {
    case QueryParserErrorKind::InvalidSyntax:
      return "InvalidSyntax";
    case QueryParserErrorKind::Unsupported:
      return "Unsupported";
    case QueryParserErrorKind::NoSuchField:
      return "NoSuchField";
    case QueryParserErrorKind::InvalidInteger:
      return "InvalidInteger";
    case QueryParserErrorKind::InvalidBase64:
      return "InvalidBase64";
    case QueryParserErrorKind::InvalidFloat:
      return "InvalidFloat";
    case QueryParserErrorKind::OnlyExcluding:
      return "OnlyExcluding";
    case QueryParserErrorKind::NoDefaultField:
      return "NoDefaultField";
    case QueryParserErrorKind::UnindexedField:
      return "UnindexedField";
    case QueryParserErrorKind::PositionsNotIndexed:
      return "PositionsNotIndexed";
    case QueryParserErrorKind::NoSuchAnalyzer:
      return "NoSuchAnalyzer";
    case QueryParserErrorKind::InvalidDate:
      return "InvalidDate";
    case QueryParserErrorKind::InvalidFacet:
      return "InvalidFacet";
  }
  // Reached only when `kind` holds a number that is none of the listed enumerators.
  return "";
}

std::string QueryParserError::display() const {
  switch (kind) {
    case QueryParserErrorKind::InvalidSyntax:
      // Kinds with a fixed sentence ignore `detail`, even if someone has filled it in.
      return "Syntax Error";
    case QueryParserErrorKind::Unsupported:
      return "Unsupported query: " + detail;
    case QueryParserErrorKind::NoSuchField:
      return "Field does not exist";
    case QueryParserErrorKind::InvalidInteger:
      return "Expected a valid integer: " + detail;
    case QueryParserErrorKind::InvalidBase64:
      return "Expected base64: " + detail;
    case QueryParserErrorKind::InvalidFloat:
      return "Expected a float value: " + detail;
    case QueryParserErrorKind::OnlyExcluding:
      return "Cannot have a query that only excludes documents";
    case QueryParserErrorKind::NoDefaultField:
      return "No default field declared and no field specified in query";
    case QueryParserErrorKind::UnindexedField:
      return "The field '" + detail + "' is not declared as indexed";
    case QueryParserErrorKind::PositionsNotIndexed:
      return "The field '" + detail + "' does not have positions indexed";
    case QueryParserErrorKind::NoSuchAnalyzer:
      // Here `detail` is the field's name. The sentence puts the analyser first, while `debug`
      // puts the field first: field "title" with analyser "en" becomes NoSuchAnalyzer("title",
      // "en").
      return "The analyzer '" + analyzer + "' of the field '" + detail + "' is not registered";
    case QueryParserErrorKind::InvalidDate:
      return "The date field has an invalid format: " + detail;
    case QueryParserErrorKind::InvalidFacet:
      return "The facet field is malformed: " + detail;
  }
  return {};
}

std::string QueryParserError::debug() const {
  std::string out(query_parser_error_kind_name(kind));
  switch (kind) {
    // These four kinds carry no text, so their bare name is the whole result, without parentheses.
    case QueryParserErrorKind::InvalidSyntax:
    case QueryParserErrorKind::NoSuchField:
    case QueryParserErrorKind::OnlyExcluding:
    case QueryParserErrorKind::NoDefaultField:
      return out;
    case QueryParserErrorKind::NoSuchAnalyzer:
      return out + "(" + quelto::common::debug_quote(detail) + ", " + quelto::common::debug_quote(analyzer) + ")";
    // Covers the kinds whose one text is `detail`. A kind added later lands here unless it is
    // listed above, so one without a text would still get parentheses, and one that uses
    // `analyzer` would lose it.
    default:
      return out + "(" + quelto::common::debug_quote(detail) + ")";
  }
}

}  // namespace korvane
