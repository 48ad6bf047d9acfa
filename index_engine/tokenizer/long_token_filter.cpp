/*
 * Wraps another stream and pulls from it until a short enough token turns up or the stream ends.
 * The token stays the inner stream's own, passed on by reference.
 */
#include "index_engine/tokenizer/long_token_filter.h"

namespace korvane {
namespace {

class LongTokenFilterStream final : public TokenStream {
 public:
  LongTokenFilterStream(BoxTokenStream tail, size_t limit) : tail_(std::move(tail)), limit_(limit) {}

  bool advance() override {
    while (tail_->advance()) {
      // Bytes count, not characters: with a limit of 40, twenty two-byte letters are already too
      // long.
      if (tail_->token().text.size() < limit_) return true;
    }
    return false;
  }
  const Token& token() const override { return tail_->token(); }
  Token& token_mut() override { return tail_->token_mut(); }

 private:
  BoxTokenStream tail_;
  size_t limit_;
};

}  // namespace

std::unique_ptr<TokenFilter> LongTokenFilter::box_clone() const { return std::make_unique<LongTokenFilter>(limit_); }

BoxTokenStream LongTokenFilter::transform(BoxTokenStream stream) const {
  return std::make_unique<LongTokenFilterStream>(std::move(stream), limit_);
}

}  // namespace korvane
