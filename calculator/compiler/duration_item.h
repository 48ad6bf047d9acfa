// A signed span of time. Durations add to and subtract from each other,
// shift times and dates, count as their largest whole unit in money
// arithmetic, and print as a phrase in the session's language
// ("1 hour 30 minutes") built from the language's duration formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calculator/config/json_constant.h"
#include "calculator/item.h"

namespace tallivore {

class DurationItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kDuration;

  explicit DurationItem(SignedDuration duration) : duration_(duration) {}

  const SignedDuration& duration() const { return duration_; }

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  // The count of its largest whole unit: years of 365 days, months of 30
  // days, days, hours, minutes or seconds.
  double operand_value(const CalcItem& other) const override;
  // The whole seconds, signed.
  double raw_number() const override { return static_cast<double>(duration_.whole_seconds()); }
  std::string_view type_tag() const override { return "DURATION"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  SignedDuration duration_;
};

// a + b and a - b; none when the seconds overflow.
std::optional<SignedDuration> add_durations(const SignedDuration& a, const SignedDuration& b);
std::optional<SignedDuration> subtract_durations(const SignedDuration& a, const SignedDuration& b);

// The phrase of `seconds` (a magnitude) from a language's duration formats.
std::string duration_phrase(uint64_t seconds, const std::vector<DurationFormat>& formats);

}  // namespace tallivore
