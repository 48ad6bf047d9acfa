#include "index_engine/tokenizer/facet_tokenizer.h"

namespace korvane {

FacetTokenStream::FacetTokenStream(std::string_view encoded_path)
    : path_(encoded_path), token_(Token::for_stream()) {}

bool FacetTokenStream::advance() {
  switch (state_) {
    case State::RootPending:
      // The root's token is the empty text, which the token already holds.
      state_ = path_.empty() ? State::Done : State::UpToByte;
      up_to_ = 0;
      return true;
    case State::UpToByte: {
      // The text is never cleared: each stretch extends the previous ancestor,
      // and stretches after the first begin with their 0x00 separator.
      const size_t next = path_.find('\0', up_to_ + 1);
      if (next == std::string_view::npos) {
        token_.text.append(path_.substr(up_to_));
        state_ = State::Done;
      } else {
        token_.text.append(path_.substr(up_to_, next - up_to_));
        up_to_ = next;
      }
      return true;
    }
    case State::Done:
      return false;
  }
  return false;
}

std::unique_ptr<Tokenizer> FacetTokenizer::box_clone() const { return std::make_unique<FacetTokenizer>(); }

BoxTokenStream FacetTokenizer::box_token_stream(std::string_view text) const {
  return std::make_unique<FacetTokenStream>(text);
}

}  // namespace korvane
