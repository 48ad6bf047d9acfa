/*
 * Assembles an analysis chain by nesting streams: the tokenizer's stream is innermost and each
 * filter takes ownership of what was built before it. The last filter added is therefore the
 * outermost and sees the others' results.
 */
#include "index_engine/tokenizer/text_analyzer.h"

#include "index_engine/tokenizer/empty_tokenizer.h"

namespace korvane {

TextAnalyzer::TextAnalyzer() : tokenizer_(std::make_unique<EmptyTokenizer>()) {}

TextAnalyzer::TextAnalyzer(BoxTokenizer tokenizer) : tokenizer_(std::move(tokenizer)) {}

TextAnalyzer TextAnalyzer::filter(BoxTokenFilter filter) && {
  filters_.push_back(std::move(filter));
  return std::move(*this);
}

TextAnalyzer::TextAnalyzer(const TextAnalyzer& other) : tokenizer_(other.tokenizer_->box_clone()) {
  filters_.reserve(other.filters_.size());
  for (const auto& filter : other.filters_) filters_.push_back(filter->box_clone());
}

TextAnalyzer& TextAnalyzer::operator=(const TextAnalyzer& other) {
  // The copy is completed before anything here changes, so a clone that throws leaves this
  // analyser as it was.
  if (this != &other) *this = TextAnalyzer(other);
  return *this;
}

BoxTokenStream TextAnalyzer::token_stream(std::string_view text) const {
  BoxTokenStream stream = tokenizer_->box_token_stream(text);
  for (const auto& filter : filters_) stream = filter->transform(std::move(stream));
  return stream;
}

}  // namespace korvane
