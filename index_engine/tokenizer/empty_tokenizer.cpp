/*
 * Supplies a stream that ends at once: the text is ignored and not borrowed, and the token member
 * exists only to give token and token_mut something to refer to.
 */
#include "index_engine/tokenizer/empty_tokenizer.h"

namespace korvane {
namespace {

class EmptyTokenStream final : public TokenStream {
 public:
  bool advance() override { return false; }
  const Token& token() const override { return token_; }
  Token& token_mut() override { return token_; }

 private:
  Token token_;
};

}  // namespace

std::unique_ptr<Tokenizer> EmptyTokenizer::box_clone() const { return std::make_unique<EmptyTokenizer>(); }

BoxTokenStream EmptyTokenizer::box_token_stream(std::string_view) const {
  return std::make_unique<EmptyTokenStream>();
}

}  // namespace korvane
