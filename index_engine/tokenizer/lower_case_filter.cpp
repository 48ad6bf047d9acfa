/*
 * Lower-cases token texts as they pass through a wrapped stream. Each advance pulls one token and
 * edits it inside the inner stream, so later filters see the changed text. ASCII texts are changed
 * where they are; others are rebuilt code point by code point in a buffer that then trades places
 * with the token's text.
 */
#include "index_engine/tokenizer/lower_case_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace korvane {
namespace {

constexpr size_t kBufferReserve = 100;

bool is_ascii(std::string_view text) {
  // One top bit for each of eight bytes. Bytes of a multi-byte UTF-8 character have that bit set,
  // so a single test covers eight bytes, whatever the machine's byte order.
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    // Copying avoids a misaligned read, since the text may start at any address.
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & kHighBits) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<uint8_t>(text[i]) >= 0x80) return false;
  return true;
}

void lower_ascii_in_place(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// One code point's full lower-case mapping, computed on the code point alone
// so that no context-dependent rule (final sigma) can apply; the root locale
// keeps language-specific rules out.
void append_lower_code_point(UChar32 c, std::string& out) {
  // Two UTF-16 units hold any code point, as a surrogate pair if it lies above U+FFFF.
  UChar source[2];
  int32_t source_len = 0;
  U16_APPEND_UNSAFE(source, source_len, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToLower(lowered, 8, source, source_len, "", &status);
  // If the mapping fails, the code point is written back unchanged rather than lost.
  if (U_FAILURE(status)) {
    char bytes[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<size_t>(n));
    return;
  }
  for (int32_t i = 0; i < len;) {
    UChar32 lc;
    U16_NEXT(lowered, i, len, lc);
    char bytes[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, lc);
    out.append(bytes, static_cast<size_t>(n));
  }
}

class LowerCaseFilterStream final : public TokenStream {
 public:
  explicit LowerCaseFilterStream(BoxTokenStream tail) : tail_(std::move(tail)) { buffer_.reserve(kBufferReserve); }

  bool advance() override {
    if (!tail_->advance()) return false;
    std::string& text = tail_->token_mut().text;
    if (is_ascii(text)) {
      lower_ascii_in_place(text);
      return true;
    }
    // A separate buffer is needed because the length can change: U+0130 takes 2 bytes, but "i"
    // plus U+0307 takes 3. Clearing keeps the capacity for reuse.
    buffer_.clear();
    append_lower_case(text, buffer_);
    // The old text becomes the buffer for the next token.
    std::swap(text, buffer_);
    return true;
  }
  const Token& token() const override { return tail_->token(); }
  Token& token_mut() override { return tail_->token_mut(); }

 private:
  BoxTokenStream tail_;
  std::string buffer_;
};

}  // namespace

void append_lower_case(std::string_view text, std::string& out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t pos = 0; pos < text.size();) {
    if (bytes[pos] < 0x80) {
      const char c = text[pos++];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    // A window of at most one sequence keeps ICU's 32-bit offsets small.
    const auto window = static_cast<int32_t>(std::min<size_t>(text.size() - pos, 4));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes + pos, i, window, c);
    if (c < 0) {
      // Here i covers the ill-formed bytes just read and is at least 1, so the loop moves on and
      // they reach the output as they were.
      out.append(text.substr(pos, static_cast<size_t>(i)));
    } else {
      append_lower_code_point(c, out);
    }
    pos += static_cast<size_t>(i);
  }
}

std::unique_ptr<TokenFilter> LowerCaseFilter::box_clone() const { return std::make_unique<LowerCaseFilter>(); }

BoxTokenStream LowerCaseFilter::transform(BoxTokenStream stream) const {
  return std::make_unique<LowerCaseFilterStream>(std::move(stream));
}

}  // namespace korvane
