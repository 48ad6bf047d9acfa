// Tags, display texts, debug texts and variable keys of the shared records.
#include "calculator/types.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "calculator/item.h"
#include "calculator/text_case.h"
#include "common/debug_text.h"
#include "common/json/writer.h"

namespace tallivore {
namespace {

using quelto::common::DebugStruct;
using quelto::common::DebugTuple;
using quelto::common::debug_f64;
using quelto::common::debug_quote;
using quelto::common::display_f64;

// Inherits each lambda's call operator, so std::visit picks the handler by ordinary overload
// resolution. A visitor without a generic lambda stops compiling when a variant gains an
// alternative it has no handler for, so a new kind cannot be forgotten there.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A float as JSON writes it: the shortest text that reads back to the same
// value, integral values with ".0", exponent form below 1e-5 and from 1e16;
// not-a-number and the infinities, which JSON cannot hold, as null.
std::string json_float(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Scientific form without a precision gives the shortest digits that read back to the same
  // double, and the exponent can be read off the text: 1.5e+20, 1e-07.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = sci.find('e');
  int exponent = 0;
  // std::from_chars accepts a minus but no plus, so a '+' is stepped over with the 'e'. In
  // "1.5e+20" parsing starts at "20", in "1e-07" at "-07".
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // Writing the exponent back from the integer drops the plus and the leading zeros: "1.5e+20"
  // becomes "1.5e20" and "1e-07" becomes "1e-7".
  if (exponent < -5 || exponent >= 16) return fmt::format("{}e{}", sci.substr(0, e), exponent);
  std::string plain = display_f64(value);
  if (plain.find('.') == std::string::npos) plain += ".0";
  return plain;
}

// Encodes one code point, which must be a valid one, as the range is not checked here. U+20AC
// takes the three-byte branch: 0x20AC >> 12 is 2, giving E2, and the two lower groups of six bits
// give 82 and AC. A zero character yields a string of one NUL byte, not an empty one.
std::string utf8(char32_t c) {
  std::string out;
  const auto cp = static_cast<uint32_t>(c);
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Searching resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty text is found at every position and the loop
// would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The doubled braces are the format library's escape for literal ones. The number goes through
// json_float, so an infinite amount is written as null. This is also the display text of a money
// token, so its layout becomes part of a variable key.
std::string money_json(double amount, const CurrencyInfo& currency) {
  using quelto::json::quote;
  return fmt::format(R"({{"code":{},"value":{},"symbol":{},"is_symbol_on_left":{}}})", quote(currency.code),
                     json_float(amount), quote(currency.symbol), currency.symbol_on_left ? "true" : "false");
}

std::string debug_char(char32_t c) { return "'" + utf8(c) + "'"; }

std::string debug_date_time(const CalendarDateTime& at) {
  std::string out = format_iso_date(at.date) + "T" + format_time_of_day(at);
  // The remainder keeps only the part below a whole second. It is padded to nine digits, so
  // 5,000,000 ns prints as ".005000000"; without the padding it would read as half a second.
  if (at.nanoseconds % 1'000'000'000 != 0) out += fmt::format(".{:09}", at.nanoseconds % 1'000'000'000);
  return out;
}

std::string debug_offset(const TimeOffset& zone) {
  return DebugStruct("TimeOffset").field("name", debug_quote(zone.name)).field("offset", std::to_string(zone.offset)).finish();
}

std::string debug_duration(const SignedDuration& d) {
  return DebugStruct("SignedDuration")
      .field("seconds", std::to_string(d.seconds))
      .field("nanoseconds", std::to_string(d.nanoseconds))
      .finish();
}

// std::to_string promotes the one-byte `decimal_digits` to an integer, so it prints as a number
// and not as a character.
std::string debug_currency(const CurrencyInfo& c) {
  return DebugStruct("CurrencyInfo")
      .field("code", debug_quote(c.code))
      .field("symbol", debug_quote(c.symbol))
      .field("thousands_separator", debug_quote(c.thousands_separator))
      .field("decimal_separator", debug_quote(c.decimal_separator))
      .field("symbol_on_left", c.symbol_on_left ? "true" : "false")
      .field("space_between_amount_and_symbol", c.space_between_amount_and_symbol ? "true" : "false")
      .field("decimal_digits", std::to_string(c.decimal_digits))
      .finish();
}

// Units are named, not spelled out: their patterns would swamp a log line.
std::string debug_unit(const DynamicType& unit) {
  return DebugStruct("DynamicType")
      .field("group_name", debug_quote(unit.group_name))
      .field("index", std::to_string(unit.index))
      .field("format", debug_quote(unit.format))
      .finish();
}

std::string debug_strings(const std::vector<std::string>& texts) {
  std::vector<std::string> quoted;
  for (const auto& t : texts) quoted.push_back(debug_quote(t));
  return quelto::common::debug_list(quoted);
}

// The text is quoted only when present, which keeps an empty text apart from an absent one.
std::string debug_optional_text(const std::optional<std::string>& text) {
  return quelto::common::debug_option(text ? std::optional(debug_quote(*text)) : std::nullopt);
}

// A null handle prints the same "None" as a node of the None kind. With AstNode::debug this forms
// the recursion that walks the tree.
std::string debug_node(const AstNodeRef& node) { return node ? node->debug() : "None"; }

}  // namespace

// The table is indexed by the enumerator's value, so its order must follow NumberKind. A new kind
// needs an entry here, or the lookup reads past the end.
std::string_view number_kind_name(NumberKind kind) {
  static constexpr std::array<std::string_view, 5> kNames = {"Decimal", "Octal", "Hexadecimal", "Binary", "Raw"};
  return kNames[static_cast<size_t>(kind)];
}

// Indexed by the variant's position, so the table must keep the order of PatternField::Variant:
// Money is alternative 4 and kTags[4] is "MONEY". Reordering the variant without the table would
// silently give slots the wrong tag.
std::string_view PatternField::type_tag() const {
  static constexpr std::array<std::string_view, 13> kTags = {
      "TEXT", "DATE_TIME", "DATE", "TIME", "MONEY", "PERCENT", "NUMBER",
      "GROUP", "TYPE_GROUP", "MONTH", "DURATION", "TIMEZONE", "DYNAMIC_TYPE"};
  return kTags[data.index()];
}

// The lambda spells out its reference return type; a deduced one would copy the string and leave
// the caller with a dangling reference. The result stays valid while this slot lives and its data
// is not replaced.
const std::string& PatternField::name() const {
  return std::visit([](const auto& slot) -> const std::string& { return slot.name; }, data);
}

std::string PatternField::debug() const {
  static constexpr std::array<std::string_view, 13> kNames = {
      "Text", "DateTime", "Date", "Time", "Money", "Percent", "Number",
      "Group", "TypeGroup", "Month", "Duration", "Timezone", "DynamicType"};
  DebugTuple out(kNames[data.index()]);
  // The generic lambda serves the kinds that hold nothing but a name; for the four others the
  // exact, non-template overload is preferred. A type group prints its tags before its name, as
  // its members are declared.
  std::visit(Overloaded{
                 [&](const Text& s) { out.field(debug_quote(s.name)).field(debug_optional_text(s.word)); },
                 [&](const Group& s) { out.field(debug_quote(s.name)).field(debug_strings(s.words)); },
                 [&](const TypeGroup& s) { out.field(debug_strings(s.tags)).field(debug_quote(s.name)); },
                 [&](const DynamicType& s) { out.field(debug_quote(s.name)).field(debug_optional_text(s.group)); },
                 [&](const auto& s) { out.field(debug_quote(s.name)); },
             },
             data);
  return out.finish();
}

// Follows the order of TokenValue::Variant, which differs from that of the pattern slots: a number
// is alternative 0 here but 6 there. The two tables cannot be shared, and values and slots
// correspond by tag text, not by index.
std::string_view TokenValue::type_tag() const {
  static constexpr std::array<std::string_view, 14> kTags = {
      "NUMBER", "TEXT", "TIME", "DATE", "DATE_TIME", "OPERATOR", "FIELD",
      "PERCENT", "DYNAMIC_TYPE", "MONEY", "VARIABLE", "MONTH", "DURATION", "TIMEZONE"};
  return kTags[data.index()];
}

// variable_key builds on these texts, so changing a format here also changes which variable names
// count as equal. Null handles have fallbacks: a unit leaves the bare number, a currency becomes a
// blank record, a variable becomes an empty text.
std::string TokenValue::to_text() const {
  return std::visit(
      Overloaded{
          [](const Number& v) { return display_f64(v.value); },
          [](const Text& v) { return v.text; },
          [](const Time& v) {
            // The offset is in minutes and the shift in seconds. It is widened to 64 bits before
            // multiplying so the product cannot overflow. An offset of -300 gives -18000, and
            // 14:30 UTC shows as 09:30.
            return format_time_of_day(shifted(v.instant, int64_t{v.zone.offset} * 60)) + " " + v.zone.name;
          },
          [](const Date& v) { return format_day_month_year(v.date) + " " + v.zone.name; },
          [](const DateTime& v) {
            // The shift comes before the date is taken, since it can change the day: 23:30 UTC
            // with an offset of 120 shows as 01:30 on the next day.
            const CalendarDateTime local = shifted(v.instant, int64_t{v.zone.offset} * 60);
            return format_day_month_year(local.date) + " " + format_time_of_day(local) + " " + v.zone.name;
          },
          [](const Operator& v) { return utf8(v.character); },
          [](const Field&) { return std::string("field"); },
          [](const Percent& v) { return display_f64(v.value) + "%"; },
          [](const DynamicType& v) {
            return v.unit ? replace_all(v.unit->format, "{value}", display_f64(v.value)) : display_f64(v.value);
          },
          [](const Money& v) { return money_json(v.amount, v.currency ? *v.currency : CurrencyInfo{}); },
          [](const Variable& v) { return v.variable ? variable_key(v.variable->tokens) : std::string(); },
          [](const Month& v) { return std::to_string(v.month); },
          [](const Duration& v) { return v.duration.iso_text(); },
          [](const Timezone& v) { return v.name + " " + std::to_string(v.offset); },
      },
      data);
}

// Unlike to_text, this prints instants as stored, in UTC, with the zone beside them, and a null
// handle appears as "None" instead of being papered over by a fallback.
std::string TokenValue::debug() const {
  return std::visit(
      Overloaded{
          [](const Number& v) {
            return DebugTuple("Number").field(debug_f64(v.value)).field(number_kind_name(v.kind)).finish();
          },
          [](const Text& v) { return DebugTuple("Text").field(debug_quote(v.text)).finish(); },
          [](const Time& v) {
            return DebugTuple("Time").field(debug_date_time(v.instant)).field(debug_offset(v.zone)).finish();
          },
          [](const Date& v) {
            return DebugTuple("Date").field(format_iso_date(v.date)).field(debug_offset(v.zone)).finish();
          },
          [](const DateTime& v) {
            return DebugTuple("DateTime").field(debug_date_time(v.instant)).field(debug_offset(v.zone)).finish();
          },
          [](const Operator& v) { return DebugTuple("Operator").field(debug_char(v.character)).finish(); },
          [](const Field& v) { return DebugTuple("Field").field(v.field ? v.field->debug() : "None").finish(); },
          [](const Percent& v) { return DebugTuple("Percent").field(debug_f64(v.value)).finish(); },
          [](const DynamicType& v) {
            return DebugTuple("DynamicType").field(debug_f64(v.value)).field(v.unit ? debug_unit(*v.unit) : "None").finish();
          },
          [](const Money& v) {
            return DebugTuple("Money").field(debug_f64(v.amount)).field(v.currency ? debug_currency(*v.currency) : "None").finish();
          },
          [](const Variable& v) {
            return DebugTuple("Variable").field(v.variable ? v.variable->debug() : "None").finish();
          },
          [](const Month& v) { return DebugTuple("Month").field(std::to_string(v.month)).finish(); },
          [](const Duration& v) { return DebugTuple("Duration").field(debug_duration(v.duration)).finish(); },
          [](const Timezone& v) {
            return DebugTuple("Timezone").field(debug_quote(v.name)).field(std::to_string(v.offset)).finish();
          },
      },
      data);
}

std::string TokenInfo::debug() const {
  return DebugStruct("TokenInfo")
      .field("start", std::to_string(start))
      .field("end", std::to_string(end))
      .field("token_type", quelto::common::debug_option(token_type ? std::optional(token_type->debug()) : std::nullopt))
      .field("original_text", debug_quote(original_text))
      .field("status", status == TokenStatus::Active ? "Active" : "Removed")
      .finish();
}

// Each lambda states its return type because std::visit needs the same one from all of them, and a
// bare literal would deduce a character pointer. Prefix operations and variables delegate, so a
// negated percent item still reports the item's tag.
std::string_view AstNode::type_tag() const {
  return std::visit(Overloaded{
                        [](const None&) -> std::string_view { return "NONE"; },
                        [](const Field& n) -> std::string_view { return n.field ? n.field->type_tag() : "NONE"; },
                        [](const Item& n) -> std::string_view { return n.item ? n.item->type_tag() : "NONE"; },
                        [](const Month&) -> std::string_view { return "MONTH"; },
                        [](const Binary&) -> std::string_view { return "BINARY"; },
                        [](const PrefixUnary& n) -> std::string_view {
                          return n.operand ? n.operand->type_tag() : "NONE";
                        },
                        [](const Assignment&) -> std::string_view { return "ASSIGNMENT"; },
                        [](const Symbol&) -> std::string_view { return "SYMBOL"; },
                        [](const Variable& n) -> std::string_view {
                          // Both handles are tested in turn, as a variable may exist before an
                          // expression is assigned to it.
                          return n.variable && n.variable->data ? n.variable->data->type_tag() : "NONE";
                        },
                    },
                    data);
}

// Variables print through VariableInfo::debug, which omits their expression, so an expression that
// mentions its own variable does not send this into endless recursion.
std::string AstNode::debug() const {
  return std::visit(
      Overloaded{
          [](const None&) { return std::string("None"); },
          [](const Field& n) { return DebugTuple("Field").field(n.field ? n.field->debug() : "None").finish(); },
          [](const Item& n) { return DebugTuple("Item").field(n.item ? n.item->fmt_debug() : "None").finish(); },
          [](const Month& n) { return DebugTuple("Month").field(std::to_string(n.month)).finish(); },
          [](const Binary& n) {
            return DebugStruct("Binary")
                .field("left", debug_node(n.left))
                .field("operator", debug_char(n.op))
                .field("right", debug_node(n.right))
                .finish();
          },
          [](const PrefixUnary& n) {
            return DebugTuple("PrefixUnary").field(debug_char(n.op)).field(debug_node(n.operand)).finish();
          },
          [](const Assignment& n) {
            return DebugStruct("Assignment")
                .field("variable", n.variable ? n.variable->debug() : "None")
                .field("expression", debug_node(n.expression))
                .finish();
          },
          [](const Symbol& n) { return DebugTuple("Symbol").field(debug_quote(n.text)).finish(); },
          [](const Variable& n) { return DebugTuple("Variable").field(n.variable ? n.variable->debug() : "None").finish(); },
      },
      data);
}

namespace {

// Moves the node's subtrees out into `pending`.
void take_children(AstNode& node, std::vector<AstNodeRef>& pending) {
  // Only these three kinds own subtrees directly. Moving the handles leaves null ones behind, so
  // the node's own destruction has nothing left to descend into. A new kind with child nodes must
  // be added here, or its chains are released recursively again. Null children are pushed too and
  // skipped by the destructor.
  if (auto* b = std::get_if<AstNode::Binary>(&node.data)) {
    pending.push_back(std::move(b->left));
    pending.push_back(std::move(b->right));
  } else if (auto* p = std::get_if<AstNode::PrefixUnary>(&node.data)) {
    pending.push_back(std::move(p->operand));
  } else if (auto* a = std::get_if<AstNode::Assignment>(&node.data)) {
    pending.push_back(std::move(a->expression));
  }
}

}  // namespace

// For ((1+2)+3) the root hands over (1+2) and 3. The 3 is popped and released, then (1+2) is
// popped, gives up its own children and is released empty. Each nested destructor call thus finds
// no children, and stack depth stays constant however long the chain.
AstNode::~AstNode() {
  std::vector<AstNodeRef> pending;
  take_children(*this, pending);
  while (!pending.empty()) {
    // The handle is moved, not copied: a copy would raise the use count to 2 and the subtree would
    // be taken for a shared one. It also has to leave the vector first, because take_children may
    // grow the vector and move its elements.
    AstNodeRef node = std::move(pending.back());
    pending.pop_back();
    // A subtree shared elsewhere stays whole with its other holder.
    if (node && node.use_count() == 1) take_children(*node, pending);
  }
}

// The expression is left out: it may refer back to the variable itself.
std::string VariableInfo::debug() const {
  std::vector<std::string> names;
  // A null token keeps its place as "None" here, whereas variable_key skips it.
  for (const auto& t : tokens) names.push_back(t ? t->debug() : "None");
  return DebugStruct("VariableInfo").field("tokens", quelto::common::debug_list(names)).finish();
}

// Tokens showing "Tax" and "Rate" give "taxrate", the same key as a single token "TaxRate", so
// neither case nor the split into tokens tells names apart. An empty list gives an empty key.
std::string variable_key(const std::vector<TokenValueRef>& tokens) {
  std::string key;
  for (const auto& token : tokens)
    if (token) key += to_lower(token->to_text());
  return key;
}

// Both keys are built anew on each call, and the assigned expressions play no part: two variables
// of one name are equal whatever they hold.
bool VariableInfo::equals(const VariableInfo& other) const {
  return variable_key(tokens) == variable_key(other.tokens);
}

}  // namespace tallivore
