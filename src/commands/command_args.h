// Pulling one command's named arguments out of the page's argument object.
// Each failure is the call's reply text:
//   "invalid args `<key>` for command `<name>`: <cause>"
// where the cause is "command <name> missing required key <key>" or the JSON
// reader's type-mismatch text ("invalid type: null, expected a string"), or
// for a text that becomes a path, a program argument or a line of a file,
// "the text contains a NUL character" (the system would cut it there).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "src/commands/reply.h"

namespace quelto::commands {

class CommandArgs {
 public:
  // An argument value that is not an object has no keys.
  CommandArgs(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  // A string; missing or any other JSON kind (null included) fails.
  BodyResult<std::string> text(std::string_view key) const;
  // As `text`, and a string holding a NUL byte fails too.
  BodyResult<std::string> text_without_nul(std::string_view key) const;
  // Absent or null gives nothing; a string gives it; anything else fails.
  BodyResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // Absent or null gives nothing; true or false gives it; anything else fails.
  BodyResult<std::optional<bool>> optional_bool(std::string_view key) const;
  // A non-negative integer that fits size_t; anything else fails.
  BodyResult<size_t> usize(std::string_view key) const;

 private:
  const json::Value* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string mismatch(std::string_view key, const std::string& cause) const;

  std::string_view command_;
  const json::Value& args_;
};

}  // namespace quelto::commands
