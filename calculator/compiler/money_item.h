// Money: an amount in one currency. Money meeting money in another currency
// converts the partner through the engine's rate map first; a currency
// without a rate converts to 0.
#pragma once

#include "calculator/item.h"

namespace tallivore {

class MoneyItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kMoney;

  MoneyItem(double amount, CurrencyRef currency) : amount_(amount), currency_(std::move(currency)) {}

  double amount() const { return amount_; }
  const CurrencyRef& currency() const { return currency_; }

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  // Its amount beside other money; else the partner's number times it.
  double operand_value(const CalcItem& other) const override;
  double raw_number() const override { return amount_; }
  std::string_view type_tag() const override { return "MONEY"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  double amount_;
  CurrencyRef currency_;
};

// `amount` of `from` expressed in `to` through the engine's rates; 0 when
// either currency has no rate.
double convert_money(const CalcEngine& engine, double amount, const CurrencyRef& from, const CurrencyRef& to);

}  // namespace tallivore
