/*
 * Turns commands into text for display and picks the reason out of a finished program's error
 * output. Both work on bytes, not on decoded characters.
 */
#include "src/platform/process_launcher.h"

namespace quelto::platform {
namespace {

// The UTF-8 forms of U+2018, U+2019, U+201A and U+201B share their first two
// bytes and differ in the third, 0x98 to 0x9B.
bool is_typographic_quote_at(std::string_view text, size_t i) {
  // The bytes are compared as unsigned, because where `char` is signed 0xE2 would be negative and
  // never match.
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
         static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
         static_cast<unsigned char>(text[i + 2]) <= 0x9B;
}

}  // namespace

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    // For example, it's becomes 'it''s'.
    if (text[i] == '\'') {
      out += "''";
    } else if (is_typographic_quote_at(text, i)) {
      const std::string_view quote = text.substr(i, 3);
      out += quote;
      out += quote;
      i += 2;
    } else {
      out += text[i];
    }
  }
  out += '\'';
  return out;
}

std::string last_error_line(const ProgramEnd& end, std::string_view program) {
  // With output cut off, the last line kept may not be the last one written, so no reason is
  // given.
  if (!end.err_whole) return {};
  std::string_view err = end.err;
  while (!err.empty() && (err.back() == '\n' || err.back() == '\r' || err.back() == ' ')) err.remove_suffix(1);
  // Trailing line ends are already trimmed, so this break stands before the last line:
  // "a\nxdg-open: b\n" gives "xdg-open: b", and then "b" for the program "xdg-open".
  const size_t break_at = err.find_last_of('\n');
  std::string_view last = break_at == std::string_view::npos ? err : err.substr(break_at + 1);
  if (last.starts_with(program) && last.substr(program.size()).starts_with(": ")) last.remove_prefix(program.size() + 2);
  return std::string(last);
}

std::string command_text(const ProcessCommand& command) {
  std::string text = command.program;
  for (const std::string& arg : command.args) {
    text += ' ';
    text += single_quoted(arg);
  }
  return text;
}

}  // namespace quelto::platform
