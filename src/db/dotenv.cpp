/*
 * Locates the nearest ".env" by climbing from a start folder, checks the opened file's type, owner
 * and mode, and only then reads and parses it. Parsing goes line by line: the key is checked
 * first, then the value is read by the rule its first character selects. A line that breaks a rule
 * is dropped without affecting the others. Whatever keeps the file from being read ends up as text
 * in `ignored`, with `entries` left empty.
 */
#include "src/db/dotenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace quelto::db {
namespace {

constexpr std::string_view kBlank = " \t";

// The result is a view into the argument and must not outlive it; a text of blanks alone gives an
// empty view.
std::string_view trim(std::string_view s) {
  const size_t begin = s.find_first_not_of(kBlank);
  if (begin == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(kBlank);
  return s.substr(begin, end - begin + 1);
}

bool valid_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.';
    if (!ok) return false;
  }
  return true;
}

// What may follow a closing quote: blanks and a comment.
bool only_comment_after(std::string_view rest) {
  rest = trim(rest);
  return rest.empty() || rest.front() == '#';
}

// Takes the text after the opening quote. For a\tb" # note it gives a, a tab and b; for a"b it
// gives nothing, because b is neither blank nor a comment.
std::optional<std::string> double_quoted(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A quote seen here is a closing one: an escaped quote was already consumed together with its
    // backslash below.
    if (c == '"') return only_comment_after(body.substr(i + 1)) ? std::optional(out) : std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end has no character to escape, so the value counts as unclosed.
    if (++i == body.size()) return std::nullopt;
    switch (body[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += body[i]; break;  // \" \\ \$ and the rest: the character itself
    }
  }
  return std::nullopt;  // no closing quote
}

// Nothing means a malformed value, whose line is dropped; an empty string is a valid value, as in
// "KEY=".
std::optional<std::string> read_value(std::string_view raw) {
  const std::string_view value = trim(raw);
  if (value.empty()) return std::string();
  if (value.front() == '\'') {
    const size_t close = value.find('\'', 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (!only_comment_after(value.substr(close + 1))) return std::nullopt;
    // For 'ab' the closing quote is at index 3, so the two characters from index 1 are taken.
    return std::string(value.substr(1, close - 1));
  }
  if (value.front() == '"') return double_quoted(value.substr(1));
  std::string_view bare = value;
  // The '#' needs a blank before it to start a comment: a#b stays whole, a #b becomes a.
  if (const size_t comment = bare.find(" #"); comment != std::string_view::npos) bare = bare.substr(0, comment);
  return std::string(trim(bare));
}

}  // namespace

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start, ec);
  if (ec) return std::nullopt;
  for (;;) {
    const std::filesystem::path candidate = dir / ".env";
    // A missing entry or a folder named ".env" does not stop the climb; the search goes on in the
    // parent.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    // The root is its own parent, so without the second test the loop would never end there.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // `getline` removes only the '\n'; the '\r' of a CRLF line is not among the blanks `trim`
    // removes and would stay in a bare value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    if (rest.starts_with("export ")) rest = trim(rest.substr(7));
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(rest.substr(0, eq));
    if (!valid_key(key)) continue;
    // A key that occurs twice is kept twice, in file order; choosing between them is left to the
    // caller.
    if (auto value = read_value(rest.substr(eq + 1))) out.emplace_back(std::string(key), std::move(*value));
  }
  return out;
}

DotenvRead read_dotenv(const std::filesystem::path& start) {
  DotenvRead read{.file = find_dotenv(start)};
  if (!read.file) return read;
  const int fd = ::open(read.file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    read.ignored = std::string("it cannot be opened: ") + std::strerror(errno);
    return read;
  }
  // The checks look at the opened file itself, so a swap after them changes nothing.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    read.ignored = "it is not a regular file";
  } else if (info.st_uid != ::geteuid()) {
    read.ignored = "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    read.ignored = "users other than its owner may write it";
  } else {
    std::string text;
    char buffer[8192];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
      // A signal may interrupt the read before data arrives; it is simply tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        read.ignored = std::string("it cannot be read: ") + std::strerror(errno);
        break;
      }
      text.append(buffer, static_cast<size_t>(got));
    }
    // After a read error the text may be cut anywhere, even inside a value, so none of it is
    // parsed.
    if (read.ignored.empty()) read.entries = parse_dotenv(text);
  }
  ::close(fd);
  return read;
}

}  // namespace quelto::db
