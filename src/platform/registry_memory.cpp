/*
 * Holds a hive as a tree of keys and turns it into JSON text and back. Paths are cut and checked
 * by `split_key_path`; `find_key` and `create_key` then walk the tree one part at a time, looking
 * subkeys up by folded name while each key keeps its own spelling. Values sit in a plain list per
 * key, in the order they were added. `from_text` rebuilds the tree through `create_key` and
 * `set_value`, so stored text has to meet the same limits as a caller's input.
 */
#include "src/platform/registry_memory.h"

#include <algorithm>

#include "common/base64.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "src/platform/utf16.h"

namespace quelto::platform {
namespace {

// Names are mostly ASCII, whose folding needs no Unicode tables.
std::string folded_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // The first byte outside ASCII drops the partial result and folds the whole name anew, so a
    // name is folded by one method or the other, not by a mix.
    if (static_cast<unsigned char>(c) >= 0x80) return fold_case(name);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives null alike for a non-object, a missing member and one of another kind, so that `from_text`
// needs a single check for each.
const json::Value* member(const json::Value& object, std::string_view key, json::Kind kind) {
  if (!object.is_object()) return nullptr;
  const json::Value* found = object.find(key);
  return found && found->kind == kind ? found : nullptr;
}

}  // namespace

WinResult<std::vector<std::string>> split_key_path(std::string_view path) {
  // Just one backslash is dropped: "A\B\" gives A and B, and "\" alone gives the root, while two
  // at the end leave an empty part, which is refused below.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (part.empty()) return std::unexpected(WinError(WinErrorCode::BadPathname));
    // The limit counts UTF-16 units, which never outnumber the UTF-8 bytes, so the conversion runs
    // just for long parts. For example, 200 two-byte letters take 400 bytes but 200 units, and
    // pass.
    if (part.size() > kMaxKeyNameChars && utf8_to_utf16(part).size() > kMaxKeyNameChars)
      return std::unexpected(WinError(WinErrorCode::InvalidParameter));
    // Checked before the part is added, so 512 parts pass and the 513th is refused. This also
    // bounds the recursion in `to_text`.
    if (parts.size() == kMaxKeyDepth) return std::unexpected(WinError(WinErrorCode::InvalidParameter));
    parts.emplace_back(part);
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool same_registry_name(std::string_view a, std::string_view b) { return folded_name(a) == folded_name(b); }

MemoryRegistry::MemoryRegistry() = default;

MemoryRegistry MemoryRegistry::new_profile() {
  MemoryRegistry registry;
  (void)registry.create_key(kRunKeyPath);
  return registry;
}

MemoryRegistry::Key* MemoryRegistry::find_key(std::string_view path, WinError& error) {
  // Casting const away is sound because this overload is called on a non-const hive, whose keys
  // are not const objects.
  return const_cast<Key*>(std::as_const(*this).find_key(path, error));
}

// Sets `error` only when it returns null, so callers read it just in that case.
const MemoryRegistry::Key* MemoryRegistry::find_key(std::string_view path, WinError& error) const {
  auto parts = split_key_path(path);
  if (!parts) {
    error = parts.error();
    return nullptr;
  }
  const Key* key = &root_;
  for (const std::string& part : *parts) {
    auto found = key->subkeys.find(folded_name(part));
    if (found == key->subkeys.end()) {
      error = WinError(WinErrorCode::FileNotFound);
      return nullptr;
    }
    key = &found->second;
  }
  return key;
}

WinResult<void> MemoryRegistry::create_key(std::string_view path) {
  // The whole path is checked before the tree is touched, so a bad part near the end leaves no
  // keys created above it.
  auto parts = split_key_path(path);
  if (!parts) return std::unexpected(parts.error());
  Key* key = &root_;
  for (std::string& part : *parts) {
    // An existing key is left as it is, spelling included: creating "software" after "SOFTWARE"
    // finds the same key and keeps the capitals.
    auto [found, created] = key->subkeys.try_emplace(folded_name(part));
    if (created) found->second.name = std::move(part);
    key = &found->second;
  }
  return {};
}

WinResult<void> MemoryRegistry::open_key(std::string_view path) const {
  WinError error(0u);
  if (!find_key(path, error)) return std::unexpected(error);
  return {};
}

WinResult<void> MemoryRegistry::set_value(std::string_view path, std::string_view name, const RegistryValue& value) {
  // The limits come before the key lookup, so an oversized value is an invalid parameter even when
  // the key is missing.
  if ((name.size() > kMaxValueNameChars && utf8_to_utf16(name).size() > kMaxValueNameChars) ||
      value.data.size() > kMaxValueDataBytes)
    return std::unexpected(WinError(WinErrorCode::InvalidParameter));
  WinError error(0u);
  Key* key = find_key(path, error);
  if (!key) return std::unexpected(error);
  // A match takes the new type and data but keeps its place in the list and its first spelling; no
  // name appears twice in a key.
  for (NamedValue& existing : key->values) {
    if (same_registry_name(existing.name, name)) {
      existing.value = value;
      return {};
    }
  }
  key->values.push_back({std::string(name), value});
  return {};
}

WinResult<RegistryValue> MemoryRegistry::query_value(std::string_view path, std::string_view name) const {
  WinError error(0u);
  const Key* key = find_key(path, error);
  if (!key) return std::unexpected(error);
  for (const NamedValue& existing : key->values)
    if (same_registry_name(existing.name, name)) return existing.value;
  return std::unexpected(WinError(WinErrorCode::FileNotFound));
}

WinResult<void> MemoryRegistry::delete_value(std::string_view path, std::string_view name) {
  WinError error(0u);
  Key* key = find_key(path, error);
  if (!key) return std::unexpected(error);
  auto found = std::find_if(key->values.begin(), key->values.end(),
                            [&](const NamedValue& v) { return same_registry_name(v.name, name); });
  if (found == key->values.end()) return std::unexpected(WinError(WinErrorCode::FileNotFound));
  key->values.erase(found);
  return {};
}

std::string MemoryRegistry::to_text() const {
  nlohmann::ordered_json keys = nlohmann::ordered_json::array();
  // Depth first, subkeys in the order of their folded names; `path` is the
  // key's own, built up and cut back on the way instead of joined anew.
  std::string path;
  const auto list = [&](const auto& self, const Key& key) -> void {
    // An empty key without subkeys must be listed, as no other path would bring it back. For the
    // same reason an empty hive still lists its root, with an empty path.
    if (!key.values.empty() || key.subkeys.empty()) {
      nlohmann::ordered_json values = nlohmann::ordered_json::array();
      for (const NamedValue& v : key.values)
        values.push_back({{"name", v.name}, {"type", v.value.type}, {"data", common::base64_encode(v.value.data)}});
      keys.push_back({{"path", path}, {"values", std::move(values)}});
    }
    for (const auto& [folded, subkey] : key.subkeys) {
      // With `path` at "SOFTWARE" the length is 8; adding "\Microsoft" makes it 18, and the resize
      // after the recursive call brings it back to 8 for the next subkey.
      const size_t length = path.size();
      if (length != 0) path += '\\';
      path += subkey.name;
      self(self, subkey);
      path.resize(length);
    }
  };
  list(list, root_);
  return json::write_pretty({{"keys", std::move(keys)}});
}

std::optional<MemoryRegistry> MemoryRegistry::from_text(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::nullopt;
  const json::Value* keys = member(*document, "keys", json::Kind::Array);
  if (!keys) return std::nullopt;
  MemoryRegistry registry;
  // One bad entry refuses the whole text, so a caller never gets a hive with part of its keys
  // missing.
  for (const json::Value& key : keys->items) {
    const json::Value* path = member(key, "path", json::Kind::String);
    const json::Value* values = member(key, "values", json::Kind::Array);
    if (!path || !values || !registry.create_key(path->string)) return std::nullopt;
    for (const json::Value& value : values->items) {
      const json::Value* name = member(value, "name", json::Kind::String);
      const json::Value* type = member(value, "type", json::Kind::Unsigned);
      const json::Value* data = member(value, "data", json::Kind::String);
      // The range is checked before the cast below, which would otherwise turn 4294967296 into
      // type 0.
      if (!name || !type || !data || type->unsigned_value > UINT32_MAX) return std::nullopt;
      auto bytes = common::base64_decode(data->string);
      if (!bytes) return std::nullopt;
      RegistryValue stored{.type = static_cast<uint32_t>(type->unsigned_value), .data = std::move(*bytes)};
      if (!registry.set_value(path->string, name->string, stored)) return std::nullopt;
    }
  }
  return registry;
}

}  // namespace quelto::platform
