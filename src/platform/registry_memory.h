// A registry hive held in memory, with the Windows rules for key paths and
// names. It serves as the registry of tests, and as the in-memory form of the
// file-backed hive, which reads it from and writes it to its file.
//
// Paths: parts between backslashes; the empty path is the hive's root; one
// trailing backslash is allowed; an empty part elsewhere (a leading or a
// doubled backslash) is ERROR_BAD_PATHNAME.
//
// Limits, those of Windows: a key name (one part of a path) of at most 255
// characters, keys at most 512 levels deep, value names of at most 16383
// characters, and value data of at most 1 MB (the limit of the standard hive
// format); past them a call is ERROR_INVALID_PARAMETER and changes nothing.
//
// Keys form a tree, as in a Windows hive, so that a call costs the length of
// its path whatever else the hive holds, and a key at the depth limit costs
// its path once, not once for every key above it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/registry.h"

namespace quelto::platform {

// The key under which a value starts a program when the user signs in.
inline constexpr std::string_view kRunKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr size_t kMaxValueNameChars = 16383;
inline constexpr size_t kMaxValueDataBytes = size_t{1} << 20;

class MemoryRegistry final : public Registry {
 public:
  // A hive with its root key only.
  MemoryRegistry();

  // A hive as a new Windows profile has it, as far as the program looks:
  // the sign-in key `kRunKeyPath` exists, with no values.
  static MemoryRegistry new_profile();

  WinResult<void> create_key(std::string_view path) override;
  WinResult<void> open_key(std::string_view path) const override;
  WinResult<void> set_value(std::string_view path, std::string_view name, const RegistryValue& value) override;
  WinResult<RegistryValue> query_value(std::string_view path, std::string_view name) const override;
  WinResult<void> delete_value(std::string_view path, std::string_view name) override;

  // The stored form: a JSON object {"keys": [{"path", "values": [{"name",
  // "type", "data" (Base64)}]}]}, keys in a fixed order. A key that has
  // values or no subkeys is listed; the keys above it exist by its path.
  std::string to_text() const;
  // Nothing when the text is not that form. Every key on a listed path
  // exists.
  static std::optional<MemoryRegistry> from_text(std::string_view text);

 private:
  struct NamedValue {
    std::string name;
    RegistryValue value;
  };
  struct Key {
    std::string name;  // as first created
    std::vector<NamedValue> values;
    std::map<std::string, Key> subkeys;  // by case-folded name
  };

  Key* find_key(std::string_view path, WinError& error);
  const Key* find_key(std::string_view path, WinError& error) const;

  Key root_;
};

// The parts of a key path; ERROR_BAD_PATHNAME for an empty part,
// ERROR_INVALID_PARAMETER past the name and depth limits.
WinResult<std::vector<std::string>> split_key_path(std::string_view path);

// True when the two names are the same registry name (letter case ignored).
bool same_registry_name(std::string_view a, std::string_view b);

}  // namespace quelto::platform
