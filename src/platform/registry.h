// The current user's registry hive (HKEY_CURRENT_USER) as the system commands
// see it: keys named by paths with backslashes between their parts, values
// with a Windows type number and raw data. Every failure is a Windows error
// code with its English text, so that replies read as they do on Windows
// ("The system cannot find the file specified. (os error 2)"). Key and value
// names compare without regard to letter case and keep the case they were
// created with.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/win_error.h"

namespace quelto::platform {

// The REG_* type numbers that the commands tell apart.
inline constexpr uint32_t kRegString = 1;        // REG_SZ
inline constexpr uint32_t kRegExpandString = 2;  // REG_EXPAND_SZ
inline constexpr uint32_t kRegDword = 4;         // REG_DWORD
inline constexpr uint32_t kRegMultiString = 7;   // REG_MULTI_SZ

struct RegistryValue {
  uint32_t type = kRegString;
  std::vector<uint8_t> data;

  bool operator==(const RegistryValue&) const = default;
};

template <class T>
using WinResult = std::expected<T, WinError>;

// A REG_SZ value holding `text` as UTF-16 (little-endian) with one
// terminating NUL: an empty text is two zero bytes.
RegistryValue string_value(std::string_view text);

// A REG_DWORD value, four bytes little-endian.
RegistryValue dword_value(uint32_t number);

// A REG_MULTI_SZ value: each text and its NUL, then one more NUL.
RegistryValue multi_string_value(const std::vector<std::string>& texts);

// The text of a string value: REG_SZ, REG_EXPAND_SZ (not expanded) and
// REG_MULTI_SZ are decoded from UTF-16 (an unpaired surrogate becomes
// U+FFFD), trailing NULs are dropped, and the remaining NULs of a
// REG_MULTI_SZ become line feeds. Any other type is ERROR_BAD_FILE_TYPE.
WinResult<std::string> value_text(const RegistryValue& value);

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `path` for writing, creating it and every missing key above it.
  virtual WinResult<void> create_key(std::string_view path) = 0;
  // Opens `path` for reading; a missing key is ERROR_FILE_NOT_FOUND.
  virtual WinResult<void> open_key(std::string_view path) const = 0;
  // Sets the value `name` of the existing key `path`.
  virtual WinResult<void> set_value(std::string_view path, std::string_view name, const RegistryValue& value) = 0;
  virtual WinResult<RegistryValue> query_value(std::string_view path, std::string_view name) const = 0;
  // A missing value is ERROR_FILE_NOT_FOUND.
  virtual WinResult<void> delete_value(std::string_view path, std::string_view name) = 0;
};

}  // namespace quelto::platform
