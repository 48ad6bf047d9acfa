// `TextAnalyzer`: a tokenizer and the token filters applied to its stream, in
// list order. Copying an analyser copies the tokenizer and every filter, so
// each holder owns its own and needs no locking.
#pragma once

#include <concepts>
#include <memory>
#include <string_view>
#include <vector>

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

class TextAnalyzer {
 public:
  // The empty tokenizer with no filter: yields nothing.
  TextAnalyzer();
  explicit TextAnalyzer(BoxTokenizer tokenizer);

  template <std::derived_from<Tokenizer> T>
  static TextAnalyzer from_tokenizer(T tokenizer) {
    return TextAnalyzer(std::make_unique<T>(std::move(tokenizer)));
  }

  // Appends a filter; builder style.
  TextAnalyzer filter(BoxTokenFilter filter) &&;
  template <std::derived_from<TokenFilter> F>
  TextAnalyzer filter(F filter) && {
    return std::move(*this).filter(std::make_unique<F>(std::move(filter)));
  }

  TextAnalyzer(const TextAnalyzer& other);
  TextAnalyzer& operator=(const TextAnalyzer& other);
  TextAnalyzer(TextAnalyzer&&) noexcept = default;
  TextAnalyzer& operator=(TextAnalyzer&&) noexcept = default;

  // The tokenizer's stream over `text` passed through each filter. The stream
  // borrows `text`, which must outlive it.
  BoxTokenStream token_stream(std::string_view text) const;

 private:
  BoxTokenizer tokenizer_;
  std::vector<BoxTokenFilter> filters_;
};

}  // namespace korvane
