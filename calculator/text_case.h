// Case mapping of the calculator's texts: full Unicode lower- and
// upper-casing, independent of the machine's locale ("İ" lower-cases to
// "i" and a combining dot, "ß" upper-cases to "SS").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallivore {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Both texts lower-cased, then compared byte for byte.
bool equals_ignore_case(std::string_view a, std::string_view b);

// A lower- or upper-cased copy of a text that can tell where its offsets lie
// in the text itself. Some letters change their encoded length with their
// case ("ẞ" lower-cases to the shorter "ß", "ΐ" upper-cases to three
// characters), so a match found in the copy must be mapped back before it
// names a stretch of the text.
class CaseCopy {
 public:
  static CaseCopy lower(std::string_view text);
  static CaseCopy upper(std::string_view text);

  // The copy, exactly what `to_lower` or `to_upper` gives.
  const std::string& text() const { return text_; }

  // The offset in the text of the character whose case-changed form holds
  // the copy's byte `at`; the copy's end maps to the text's end. No offset
  // lies past the text's end.
  size_t original_start(size_t at) const;
  // The offset in the text that an end at the copy's byte `at` stands for:
  // an end inside one character's case-changed form takes in that whole
  // character.
  size_t original_end(size_t at) const;

 private:
  CaseCopy(std::string_view text, std::string copy, std::string (*change)(std::string_view));

  std::string text_;
  size_t original_size_ = 0;
  // Per byte of the copy: where its character starts and ends in the text.
  // Empty when every character kept its length: the offsets then agree.
  std::vector<size_t> starts_;
  std::vector<size_t> ends_;
};

}  // namespace tallivore
