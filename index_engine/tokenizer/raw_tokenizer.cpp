/*
 * Copies the input into its single token while the stream is being built, so nothing later reads
 * the source text. A flag then decides delivery: the first advance clears it and returns true,
 * later ones return false and leave the token as it was.
 */
#include "index_engine/tokenizer/raw_tokenizer.h"

namespace korvane {
namespace {

class RawTokenStream final : public TokenStream {
 public:
  explicit RawTokenStream(std::string_view text) : token_(Token::for_stream()) {
    token_.text.assign(text);
    token_.offset_from = 0;
    token_.offset_to = text.size();
    token_.position = 0;
    token_.position_length = 1;
  }

  bool advance() override {
    const bool result = pending_;
    pending_ = false;
    return result;
  }
  const Token& token() const override { return token_; }
  Token& token_mut() override { return token_; }

 private:
  Token token_;
  bool pending_ = true;
};

}  // namespace

std::unique_ptr<Tokenizer> RawTokenizer::box_clone() const { return std::make_unique<RawTokenizer>(); }

BoxTokenStream RawTokenizer::box_token_stream(std::string_view text) const {
  return std::make_unique<RawTokenStream>(text);
}

}  // namespace korvane
