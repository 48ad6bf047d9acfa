/*
 * Passes CharRunStream a test that rejects five ASCII characters and accepts every other code
 * point; the test is a plain function, so it outlives any stream holding its address.
 */
#include "index_engine/tokenizer/whitespace_tokenizer.h"

#include "index_engine/tokenizer/char_run_stream.h"

namespace korvane {
namespace {

bool is_not_ascii_whitespace(int32_t c) {
  return !(c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r');
}

}  // namespace

std::unique_ptr<Tokenizer> WhitespaceTokenizer::box_clone() const {
  return std::make_unique<WhitespaceTokenizer>();
}

BoxTokenStream WhitespaceTokenizer::box_token_stream(std::string_view text) const {
  return std::make_unique<CharRunStream>(text, &is_not_ascii_whitespace);
}

}  // namespace korvane
