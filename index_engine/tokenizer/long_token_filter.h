// `LongTokenFilter`: drops every token whose text is `limit` bytes or longer.
// The tokens that follow keep their positions, so a dropped token leaves a
// gap in the positions.
#pragma once

#include <cstddef>

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

class LongTokenFilter final : public TokenFilter {
 public:
  explicit LongTokenFilter(size_t limit) : limit_(limit) {}

  std::unique_ptr<TokenFilter> box_clone() const override;
  BoxTokenStream transform(BoxTokenStream stream) const override;

 private:
  size_t limit_;
};

}  // namespace korvane
