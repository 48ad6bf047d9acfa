// `FacetTokenizer`: over a facet's encoded path (segments joined by byte
// 0x00, the root being empty) yields the facet's ancestors from the root
// down to the facet itself: for a/b/c the texts "", "a", "a\0b", "a\0b\0c".
// Only the token texts carry meaning: offsets stay 0 and the position stays
// at its initial largest value.
#pragma once

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

class FacetTokenStream final : public TokenStream {
 public:
  // Borrows `encoded_path`, which must outlive the stream.
  explicit FacetTokenStream(std::string_view encoded_path);

  bool advance() override;
  const Token& token() const override { return token_; }
  Token& token_mut() override { return token_; }

 private:
  enum class State : uint8_t { RootPending, UpToByte, Done };

  std::string_view path_;
  State state_ = State::RootPending;
  size_t up_to_ = 0;
  Token token_;
};

class FacetTokenizer final : public Tokenizer {
 public:
  std::unique_ptr<Tokenizer> box_clone() const override;
  // `text` is the encoded path of a facet.
  BoxTokenStream box_token_stream(std::string_view text) const override;
};

}  // namespace korvane
