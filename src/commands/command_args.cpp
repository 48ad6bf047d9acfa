/*
 * Looks a key up in the call's argument object and turns it into a typed value or a failure text.
 * The getters share `find` for the lookup and `mismatch` for the wording, so each failure names
 * both command and key. The command name and the arguments are borrowed, not copied, and must
 * outlive this object.
 */
#include "src/commands/command_args.h"

#include <limits>

#include "common/json/record.h"

namespace quelto::commands {

const json::Value* CommandArgs::find(std::string_view key) const {
  return args_.is_object() ? args_.find(key) : nullptr;
}

std::string CommandArgs::mismatch(std::string_view key, const std::string& cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + cause;
}

std::string CommandArgs::missing(std::string_view key) const {
  // Wraps its cause like the other failures: for `kw` of `search` the reply is "invalid args `kw`
  // for command `search`: command search missing required key kw".
  return mismatch(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

BodyResult<std::string> CommandArgs::text(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_string()) return std::unexpected(mismatch(key, json::invalid_type(*v, "a string").message));
  return v->string;
}

BodyResult<std::string> CommandArgs::text_without_nul(std::string_view key) const {
  auto value = text(key);
  // A failure from `text` passes through unchanged; only a value that was obtained is searched.
  if (value && value->find('\0') != std::string::npos)
    return std::unexpected(mismatch(key, "the text contains a NUL character"));
  return value;
}

BodyResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(mismatch(key, json::invalid_type(*v, "a string").message));
  return v->string;
}

BodyResult<std::optional<bool>> CommandArgs::optional_bool(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->kind != json::Kind::Bool) return std::unexpected(mismatch(key, json::invalid_type(*v, "a boolean").message));
  return v->boolean;
}

BodyResult<size_t> CommandArgs::usize(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (v->kind == json::Kind::Unsigned && v->unsigned_value <= std::numeric_limits<size_t>::max())
    return static_cast<size_t>(v->unsigned_value);
  // An integer of the wrong range, such as -1, is reported as an invalid value; a string or null
  // falls through to the invalid type below.
  if (v->kind == json::Kind::Unsigned || v->kind == json::Kind::Signed)
    return std::unexpected(mismatch(key, json::invalid_value(*v, "usize").message));
  return std::unexpected(mismatch(key, json::invalid_type(*v, "usize").message));
}

}  // namespace quelto::commands
