// Windows system error codes as the registry stand-in reports them: the code
// and the English text that Windows gives for it, displayed as
// "<text> (os error <code>)". The page looks for these texts, so they are the
// system's own words, not ours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelto::platform {

enum class WinErrorCode : uint32_t {
  FileNotFound = 2,           // a key or value that does not exist
  AccessDenied = 5,           // the hive file cannot be opened
  InvalidParameter = 87,      // a name or value past the registry's limits
  BadPathname = 161,          // a key path with an empty part
  BadFileType = 222,          // a value read as text that holds no text
  BadDatabase = 1009,         // the hive file cannot be read back
  RegistryIoFailed = 1016,    // the hive file cannot be read or written
  NoSystemResources = 1450,   // the hive file would grow past its bound
};

class WinError {
 public:
  explicit WinError(WinErrorCode code) : code_(static_cast<uint32_t>(code)) {}
  explicit WinError(uint32_t code) : code_(code) {}

  uint32_t code() const { return code_; }
  // The system's English message, without a trailing line break;
  // "Unknown error (0x<hex>)" for codes this program never produces.
  std::string message() const;
  // "<message> (os error <code>)".
  std::string display() const;

  bool operator==(const WinError&) const = default;

 private:
  uint32_t code_;
};

}  // namespace quelto::platform
