/*
 * Does arithmetic on amounts of money and prints them. To combine two items, apply_binary first
 * reduces the partner to a plain double: other money is converted into this item's currency, while
 * percentages and durations work out their own share of the amount. Both doubles then go to
 * apply_ordered, and the outcome is wrapped in a new item, so existing items are never changed.
 * Rates, separators and rounding settings come from the engine passed in, not from the item.
 */
#include "calculator/compiler/money_item.h"

#include <memory>

#include "calculator/compiler/arithmetic.h"
#include "calculator/compiler/number_items.h"
#include "calculator/formatter/format_number.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "common/debug_text.h"

namespace tallivore {
namespace {

std::string code_of(const CurrencyRef& currency) { return currency ? currency->code : std::string(); }

std::optional<double> rate_of(const CalcEngine& engine, const CurrencyRef& currency) {
  if (!currency) return std::nullopt;
  const auto found = engine.currency_rate.find(currency);
  if (found == engine.currency_rate.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// Rates are read as units per one common base: dividing by the source rate reaches the base and
// multiplying by the target rate leaves it. With rates 2 and 4, an amount of 10 becomes 10 / 2 * 4
// = 20.
double convert_money(const CalcEngine& engine, double amount, const CurrencyRef& from, const CurrencyRef& to) {
  const auto from_rate = rate_of(engine, from);
  const auto to_rate = rate_of(engine, to);
  if (!from_rate || !to_rate) return 0;
  return finite_or_zero(amount / *from_rate) * *to_rate;
}

std::string MoneyItem::fmt_debug() const {
  return quelto::common::DebugTuple("MoneyItem")
      .field(quelto::common::debug_f64(amount_))
      .field(quelto::common::debug_quote(code_of(currency_)))
      .finish();
}

ItemRef MoneyItem::apply_unary(bool negate) const {
  return std::make_shared<MoneyItem>(negate ? -amount_ : amount_, currency_);
}

// A missing currency compares as an empty code, so two amounts without a currency can be equal.
bool MoneyItem::equals_value(const RawValue& other) const {
  const auto* money = std::get_if<AmountInCurrency>(&other);
  return money && within_epsilon(amount_, money->amount) && code_of(currency_) == code_of(money->currency);
}

TokenValue MoneyItem::to_token_value() const { return TokenValue::Money{amount_, currency_}; }

double MoneyItem::operand_value(const CalcItem& other) const {
  if (item_cast<MoneyItem>(other)) return amount_;
  return other.raw_number() * amount_;
}

ItemRef MoneyItem::apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                                Operation operation) const {
  double partner = 0;
  const auto tag = other.type_tag();
  const auto* money = item_cast<MoneyItem>(other);
  if (money) {
    partner = convert_money(engine, money->amount_, money->currency_, currency_);
  } else if (tag == "NUMBER") {
    partner = other.raw_number();
  } else if (tag == "PERCENT" || tag == "DURATION") {
    // The partner takes this item as its base: 10 percent beside 200 gives 200 / 100 * 10 = 20, so
    // adding it yields 220.
    partner = other.operand_value(*this);
  } else {
    return nullptr;
  }
  const double result = apply_ordered(operation, on_left, amount_, partner);
  // Money over money is a ratio, not an amount.
  if (money && operation == Operation::Divide) return std::make_shared<NumberItem>(result, NumberKind::Decimal);
  // The result stays in this item's currency whichever side it stood on.
  return std::make_shared<MoneyItem>(result, currency_);
}

std::string MoneyItem::to_display_text(const CalcEngine& engine, const CalcSession&) const {
  // Without a currency the amount is printed with two digits and no symbol.
  const uint8_t digits = currency_ ? currency_->decimal_digits : 2;
  const std::string amount = format_number(amount_, engine.thousand_separator, engine.decimal_separator, digits,
                                           engine.money_format.remove_fract_if_zero,
                                           engine.money_format.use_fract_rounding);
  if (!currency_) return amount;
  const std::string gap = currency_->space_between_amount_and_symbol ? " " : "";
  return currency_->symbol_on_left ? currency_->symbol + gap + amount : amount + gap + currency_->symbol;
}

}  // namespace tallivore
