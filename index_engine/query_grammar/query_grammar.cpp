#include "index_engine/query_grammar/query_grammar.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "index_engine/query_grammar/char_classes.h"

namespace korvane {
namespace {

using namespace query_chars;

// A rule's failure: clean when it consumed nothing, committed when it did.
// A failing rule always leaves the position where it started, so that a
// caller that rewinds, or tries another alternative, needs nothing more.
enum class Failure : uint8_t { Clean, Committed };

template <class T>
using Step = std::expected<T, Failure>;

constexpr double kBoostEpsilon = std::numeric_limits<double>::epsilon();

enum class Operator : uint8_t { And, Or };

struct Reader {
  std::string_view text;  // valid UTF-8, read in place
  size_t pos = 0;         // a byte offset at a character boundary
  size_t depth = 0;

  // ---- characters ----

  bool at_end() const { return pos == text.size(); }

  // The character at `at` (not the end), and the offset after it.
  std::pair<char32_t, size_t> char_at(size_t at) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    UChar32 c;
    U8_NEXT_UNSAFE(bytes, at, c);
    return {static_cast<char32_t>(c), at};
  }

  bool accept(char32_t c) { return accept_if([c](char32_t found) { return found == c; }); }

  template <class Test>
  bool accept_if(Test test) {
    if (at_end()) return false;
    const auto [c, next] = char_at(pos);
    if (!test(c)) return false;
    pos = next;
    return true;
  }

  void skip_whitespace() {
    while (accept_if(is_whitespace)) {
    }
  }

  size_t skip_digits() {
    const size_t start = pos;
    while (accept_if(is_digit)) {
    }
    return pos - start;
  }

  std::string slice(size_t from, size_t to) const { return std::string(text.substr(from, to - from)); }

  // The failure of a sequence that began at `start` and whose part failed
  // with `part`: committed once anything was consumed. Rewinds to `start`.
  std::unexpected<Failure> fail_since(size_t start, Failure part) {
    const bool consumed = part == Failure::Committed || pos != start;
    pos = start;
    return std::unexpected(consumed ? Failure::Committed : Failure::Clean);
  }

  // Compared character by character; matches as a prefix.
  Step<void> fixed(std::u32string_view literal) {
    const size_t start = pos;
    for (const char32_t c : literal) {
      if (!accept(c)) return fail_since(start, Failure::Clean);
    }
    return {};
  }

  // ---- the rules ----

  // ws* [expression] end of text
  Step<UserInputAst> query_text() {
    skip_whitespace();
    Step<UserInputAst> tree = expression();
    if (!tree && tree.error() == Failure::Committed) return tree;
    if (!at_end()) return std::unexpected(Failure::Committed);
    return tree ? std::move(tree) : Step<UserInputAst>(UserInputAst::empty());
  }

  // ws* (⟲boolean_chain / clause_list) ws*
  //
  // Both alternatives start with the same boosted leaf unless the text
  // starts with a sign, so the leaf is read once and handed to the clause
  // list when the chain fails: reading it again could take time
  // exponential in the nesting of groups.
  Step<UserInputAst> expression() {
    const size_t start = pos;
    skip_whitespace();
    const size_t first_start = pos;
    Step<UserInputAst> first = boosted_leaf();
    const size_t first_end = pos;
    if (first) {
      auto chain = chain_rest();
      if (chain) {
        skip_whitespace();
        return build_chain(std::move(*first), std::move(*chain));
      }
    }
    pos = first_start;
    const bool signed_first = first_start < text.size() && (text[first_start] == '-' || text[first_start] == '+');
    AlreadyRead already_read{&first, first_end};
    Step<UserInputAst> list = clause_list(signed_first ? nullptr : &already_read);
    if (!list) return fail_since(start, list.error());
    skip_whitespace();
    return list;
  }

  // What follows a chain's first operand: ws* (operator ws* boosted_leaf ws*)+
  Step<std::vector<std::pair<Operator, UserInputAst>>> chain_rest() {
    const size_t start = pos;
    skip_whitespace();
    std::vector<std::pair<Operator, UserInputAst>> operands;
    for (;;) {
      Step<Operator> op = operator_word();
      if (!op) {
        if (op.error() == Failure::Committed) return fail_since(start, Failure::Committed);
        break;
      }
      skip_whitespace();
      Step<UserInputAst> operand = boosted_leaf();
      if (!operand) return fail_since(start, Failure::Committed);
      skip_whitespace();
      operands.emplace_back(*op, std::move(*operand));
    }
    if (operands.empty()) return fail_since(start, Failure::Clean);
    return operands;
  }

  // AND binds tighter than OR: runs of AND form conjunctions, which OR joins.
  static UserInputAst build_chain(UserInputAst first, std::vector<std::pair<Operator, UserInputAst>> rest) {
    std::vector<std::vector<UserInputAst>> groups(1);
    groups.back().push_back(std::move(first));
    for (auto& [op, tree] : rest) {
      if (op == Operator::Or) groups.emplace_back();
      groups.back().push_back(std::move(tree));
    }
    if (groups.size() == 1) return UserInputAst::conjunction(std::move(groups.front()));
    std::vector<UserInputAst> disjuncts;
    disjuncts.reserve(groups.size());
    for (auto& group : groups) disjuncts.push_back(UserInputAst::conjunction(std::move(group)));
    return UserInputAst::disjunction(std::move(disjuncts));
  }

  // "AND" / "OR"
  Step<Operator> operator_word() {
    if (auto and_word = fixed(U"AND"); and_word) return Operator::And;
    else if (and_word.error() == Failure::Committed) return std::unexpected(Failure::Committed);
    if (auto or_word = fixed(U"OR"); or_word) return Operator::Or;
    else return std::unexpected(or_word.error());
  }

  // A boosted leaf read at the current position, and where it ended.
  struct AlreadyRead {
    Step<UserInputAst>* leaf;
    size_t end;
  };

  // (occur_leaf ws*)+. `first`, when given, is the first boosted leaf,
  // already read.
  Step<UserInputAst> clause_list(AlreadyRead* first) {
    const size_t start = pos;
    UserInputAst::Clause items;
    for (;;) {
      Step<UserInputAst::ClauseItem> item = occur_leaf(items.empty() ? first : nullptr);
      if (!item) {
        if (item.error() == Failure::Committed || items.empty()) return fail_since(start, item.error());
        break;
      }
      items.push_back(std::move(*item));
      skip_whitespace();
    }
    if (items.size() > 1) return UserInputAst::clause(std::move(items));
    if (items.front().occur == Occur::MustNot) return UserInputAst::clause(std::move(items));
    return std::move(items.front().tree);
  }

  // ["-" / "+"] boosted_leaf
  Step<UserInputAst::ClauseItem> occur_leaf(AlreadyRead* already_read) {
    const size_t start = pos;
    std::optional<Occur> occur;
    if (accept(U'-')) {
      occur = Occur::MustNot;
    } else if (accept(U'+')) {
      occur = Occur::Must;
    }
    Step<UserInputAst> tree = std::unexpected(Failure::Clean);
    if (!occur && already_read != nullptr) {
      tree = std::move(*already_read->leaf);
      if (tree) pos = already_read->end;
    } else {
      tree = boosted_leaf();
    }
    if (!tree) return fail_since(start, tree.error());
    return UserInputAst::ClauseItem{occur, std::move(*tree)};
  }

  // leaf ["^" positive_number]
  Step<UserInputAst> boosted_leaf() {
    const size_t start = pos;
    Step<UserInputAst> tree = leaf();
    if (!tree) return tree;
    if (!accept(U'^')) return tree;
    Step<double> factor = positive_number();
    if (!factor) return fail_since(start, Failure::Committed);
    if (std::abs(*factor - 1.0) > kBoostEpsilon) return UserInputAst::boost(std::move(*tree), *factor);
    return tree;
  }

  // digit+ ["." digit+], as the nearest double
  Step<double> positive_number() {
    const size_t start = pos;
    if (skip_digits() == 0) return std::unexpected(Failure::Clean);
    if (accept(U'.') && skip_digits() == 0) return fail_since(start, Failure::Committed);
    const std::string digits = slice(start, pos);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Too large rounds to infinity; too small (all zeros before the
      // point) to zero.
      const bool large = digits.find_first_not_of("0") < digits.find('.');
      value = large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
  }

  // group / all_docs / ⟲negation / ⟲range / literal
  Step<UserInputAst> leaf() {
    if (Step<UserInputAst> group_tree = group(); group_tree || group_tree.error() == Failure::Committed) {
      return group_tree;
    }
    if (accept(U'*')) return UserInputAst::leaf(UserInputAll{});
    if (Step<UserInputAst> negated = negation(); negated) return negated;
    if (Step<UserInputRange> range_leaf = range(); range_leaf) return UserInputAst::leaf(std::move(*range_leaf));
    Step<UserInputLiteral> literal_leaf = literal();
    if (!literal_leaf) return std::unexpected(literal_leaf.error());
    return UserInputAst::leaf(std::move(*literal_leaf));
  }

  // Counts one level of groups and negations while alive; false when the
  // limit is passed.
  struct Nesting {
    explicit Nesting(size_t& depth) : depth_(depth) { ++depth_; }
    ~Nesting() { --depth_; }
    bool within_limit() const { return depth_ <= kMaxQueryNesting; }
    size_t& depth_;
  };

  // "(" expression ")"
  Step<UserInputAst> group() {
    const size_t start = pos;
    if (!accept(U'(')) return std::unexpected(Failure::Clean);
    const Nesting level(depth);
    if (!level.within_limit()) return fail_since(start, Failure::Committed);
    Step<UserInputAst> inner = expression();
    if (!inner || !accept(U')')) return fail_since(start, Failure::Committed);
    return inner;
  }

  // "NOT" ws+ leaf
  Step<UserInputAst> negation() {
    const size_t start = pos;
    if (auto keyword = fixed(U"NOT"); !keyword) return std::unexpected(keyword.error());
    if (!accept_if(is_whitespace)) return fail_since(start, Failure::Committed);
    skip_whitespace();
    const Nesting level(depth);
    if (!level.within_limit()) return fail_since(start, Failure::Committed);
    Step<UserInputAst> negated = leaf();
    if (!negated) return fail_since(start, Failure::Committed);
    return UserInputAst::negate(std::move(*negated));
  }

  // [⟲(field_name ws*)] (⟲comparison / bracketed)
  Step<UserInputRange> range() {
    const size_t start = pos;
    UserInputRange range_leaf;
    if (Step<std::string> field = field_name(); field) {
      range_leaf.field = std::move(*field);
      skip_whitespace();
    }
    const size_t bounds_start = pos;
    if (Step<std::pair<UserInputBound, UserInputBound>> bounds = comparison(); bounds) {
      range_leaf.lower = std::move(bounds->first);
      range_leaf.upper = std::move(bounds->second);
      return range_leaf;
    }
    pos = bounds_start;
    Step<std::pair<UserInputBound, UserInputBound>> bounds = bracketed();
    if (!bounds) return fail_since(start, bounds.error());
    range_leaf.lower = std::move(bounds->first);
    range_leaf.upper = std::move(bounds->second);
    return range_leaf;
  }

  // (⟲">=" / ⟲"<=" / ⟲"<" / ⟲">") ws* range_term
  Step<std::pair<UserInputBound, UserInputBound>> comparison() {
    const size_t start = pos;
    enum class Sign { Ge, Le, Lt, Gt };
    std::optional<Sign> sign;
    if (fixed(U">=")) {
      sign = Sign::Ge;
    } else if (fixed(U"<=")) {
      sign = Sign::Le;
    } else if (fixed(U"<")) {
      sign = Sign::Lt;
    } else if (fixed(U">")) {
      sign = Sign::Gt;
    } else {
      return std::unexpected(Failure::Clean);
    }
    skip_whitespace();
    Step<std::string> term = range_term();
    if (!term) return fail_since(start, Failure::Committed);
    switch (*sign) {
      case Sign::Ge:
        return std::pair{UserInputBound::inclusive(std::move(*term)), UserInputBound::unbounded()};
      case Sign::Gt:
        return std::pair{UserInputBound::exclusive(std::move(*term)), UserInputBound::unbounded()};
      case Sign::Le:
        return std::pair{UserInputBound::unbounded(), UserInputBound::inclusive(std::move(*term))};
      case Sign::Lt:
        break;
    }
    return std::pair{UserInputBound::unbounded(), UserInputBound::exclusive(std::move(*term))};
  }

  // ("[" / "{") range_term ws* "TO" ws* range_term ("]" / "}")
  Step<std::pair<UserInputBound, UserInputBound>> bracketed() {
    const size_t start = pos;
    bool lower_inclusive = true;
    if (accept(U'{')) {
      lower_inclusive = false;
    } else if (!accept(U'[')) {
      return std::unexpected(Failure::Clean);
    }
    Step<std::string> lower = range_term();
    if (!lower) return fail_since(start, Failure::Committed);
    skip_whitespace();
    if (!fixed(U"TO")) return fail_since(start, Failure::Committed);
    skip_whitespace();
    Step<std::string> upper = range_term();
    if (!upper) return fail_since(start, Failure::Committed);
    bool upper_inclusive = true;
    if (accept(U'}')) {
      upper_inclusive = false;
    } else if (!accept(U']')) {
      return fail_since(start, Failure::Committed);
    }
    return std::pair{bracket_bound(std::move(*lower), lower_inclusive), bracket_bound(std::move(*upper), upper_inclusive)};
  }

  static UserInputBound bracket_bound(std::string term, bool inclusive) {
    if (term == "*") return UserInputBound::unbounded();
    return inclusive ? UserInputBound::inclusive(std::move(term)) : UserInputBound::exclusive(std::move(term));
  }

  // ⟲date_time / negative_number / word / "*"
  Step<std::string> range_term() {
    if (Step<std::string> date = date_time(); date) return date;
    if (Step<std::string> number = negative_number(); number || number.error() == Failure::Committed) return number;
    if (Step<std::string> text = word(); text || text.error() == Failure::Committed) return text;
    if (accept(U'*')) return std::string("*");
    return std::unexpected(Failure::Clean);
  }

  // digit+ "-" dd "-" dd "T" dd ":" dd ":" dd ["." digit+] ("Z" / ("-" / "+") dd ":" dd),
  // failing clean whatever goes wrong (it is only ever read rewinding).
  Step<std::string> date_time() {
    const size_t start = pos;
    const auto two_digits = [this] { return skip_digits_exactly(2); };
    const bool read = skip_digits() > 0 && accept(U'-') && two_digits() && accept(U'-') && two_digits() &&
                      accept(U'T') && two_digits() && accept(U':') && two_digits() && accept(U':') &&
                      two_digits() && fraction() && zone();
    if (!read) {
      pos = start;
      return std::unexpected(Failure::Clean);
    }
    return slice(start, pos);
  }

  bool skip_digits_exactly(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (!accept_if(is_digit)) return false;
    }
    return true;
  }

  // ["." digit+]: false only for a full stop without digits.
  bool fraction() { return !accept(U'.') || skip_digits() > 0; }

  bool zone() {
    if (accept(U'Z')) return true;
    if (!accept(U'-') && !accept(U'+')) return false;
    return skip_digits_exactly(2) && accept(U':') && skip_digits_exactly(2);
  }

  // ⟲(field_name (negative_number / phrase / word)) / phrase / word
  Step<UserInputLiteral> literal() {
    const size_t start = pos;
    if (Step<std::string> field = field_name(); field) {
      Step<std::string> text = negative_number();
      if (!text && text.error() == Failure::Clean) text = phrase();
      if (!text && text.error() == Failure::Clean) text = word();
      if (text) return UserInputLiteral{std::move(*field), std::move(*text)};
      pos = start;
    }
    Step<std::string> text = phrase();
    if (!text && text.error() == Failure::Clean) text = word();
    if (!text) return std::unexpected(text.error());
    return UserInputLiteral{std::nullopt, std::move(*text)};
  }

  // field start, field character*, ":" (the name without its colon)
  Step<std::string> field_name() {
    const size_t start = pos;
    if (!accept_if(is_field_start)) return std::unexpected(Failure::Clean);
    while (accept_if(is_field_char)) {
    }
    const size_t end = pos;
    if (!accept(U':')) return fail_since(start, Failure::Committed);
    return slice(start, end);
  }

  // U+0022, any characters but U+0022 (at least one), U+0022
  Step<std::string> phrase() {
    const size_t start = pos;
    if (!accept(U'"')) return std::unexpected(Failure::Clean);
    const size_t content = pos;
    while (!at_end() && text[pos] != '"') ++pos;
    if (pos == content || at_end()) return fail_since(start, Failure::Committed);
    std::string text = slice(content, pos);
    ++pos;
    return text;
  }

  // word start, word character*; never exactly AND, OR or NOT
  Step<std::string> word() {
    const size_t start = pos;
    if (!accept_if(is_word_start)) return std::unexpected(Failure::Clean);
    while (accept_if(is_word_char)) {
    }
    std::string text = slice(start, pos);
    if (text == "AND" || text == "OR" || text == "NOT") return fail_since(start, Failure::Committed);
    return text;
  }

  // "-" digit+ ["." digit+], the sign kept
  Step<std::string> negative_number() {
    const size_t start = pos;
    if (!accept(U'-')) return std::unexpected(Failure::Clean);
    if (skip_digits() == 0) return fail_since(start, Failure::Committed);
    if (accept(U'.') && skip_digits() == 0) return fail_since(start, Failure::Committed);
    return slice(start, pos);
  }
};

bool is_valid_utf8(std::string_view text) {
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::expected<UserInputAst, QueryGrammarError> parse_user_query(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(QueryGrammarError{});
  Reader reader{text};
  Step<UserInputAst> tree = reader.query_text();
  if (!tree) return std::unexpected(QueryGrammarError{});
  return std::move(*tree);
}

}  // namespace korvane
