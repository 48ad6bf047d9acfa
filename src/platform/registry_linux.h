// The current user's registry hive on Linux: one file under the program's
// data folder ("registry/current_user.json"), read afresh by every call and
// replaced in one step by every change, under a file lock so that two
// processes never lose each other's changes. The hive last read or written
// is kept with the text it came from: while the file holds that text, a call
// reads the file but does not build the hive again. A profile without the file
// reads as a new Windows profile (`MemoryRegistry::new_profile`). A change
// that would grow the file past `kMaxHiveFileBytes` is refused with
// ERROR_NO_SYSTEM_RESOURCES, as Windows refuses a full hive, so that every
// call keeps reading a small file.
//
// The program's own sign-in value (the value named after the program under
// `kRunKeyPath`) is mirrored into the XDG autostart entry: setting it writes
// the entry, deleting it removes the entry, so that launching at sign-in
// works on the Linux desktop too.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/platform/autostart_linux.h"
#include "src/platform/known_folders.h"
#include "src/platform/registry_memory.h"

namespace quelto::platform {

inline constexpr size_t kMaxHiveFileBytes = size_t{4} << 20;

class FileRegistry final : public Registry {
 public:
  // `autostart` may be null: then no entry is kept.
  FileRegistry(const KnownFolders& folders, const XdgAutostart* autostart, size_t max_hive_bytes = kMaxHiveFileBytes);

  WinResult<void> create_key(std::string_view path) override;
  WinResult<void> open_key(std::string_view path) const override;
  WinResult<void> set_value(std::string_view path, std::string_view name, const RegistryValue& value) override;
  WinResult<RegistryValue> query_value(std::string_view path, std::string_view name) const override;
  WinResult<void> delete_value(std::string_view path, std::string_view name) override;

  // The hive file, when the data folder is known.
  std::optional<std::filesystem::path> hive_path() const;

 private:
  // The hive the file holds now.
  WinResult<std::shared_ptr<const MemoryRegistry>> load() const;
  // Loads the hive under its lock, applies `change` and stores the result
  // when the change succeeded.
  template <class Change>
  WinResult<void> modify(Change change);
  void mirror_sign_in(std::string_view path, std::string_view name, const std::optional<RegistryValue>& value) const;

  const KnownFolders& folders_;
  const XdgAutostart* autostart_;
  size_t max_hive_bytes_;

  mutable std::mutex cache_mutex_;
  mutable std::string cached_text_;
  mutable std::shared_ptr<const MemoryRegistry> cached_hive_;
};

}  // namespace quelto::platform
