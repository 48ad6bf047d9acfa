/*
 * Runs each registry call against a JSON file by way of an in-memory hive. Reads go through
 * `load`, which compares the file's text with the cached text and parses it when they differ.
 * Changes go through `modify`, which alters a copy of the loaded hive and stores it before the
 * cache takes it. The file lock orders writers across processes, while `cache_mutex_` guards just
 * the cached text and hive. Changes to values then reach `mirror_sign_in`, whose failure is logged
 * and leaves the call's result as it was.
 */
#include "src/platform/registry_linux.h"

#include <system_error>

#include "common/log.h"
#include "src/platform/file_replace.h"
#include "src/platform/private_files.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegistryLinuxLog = "app::platform::registry";

WinError io_failure(const common::IoError& error) {
  log::warn(kRegistryLinuxLog, "the registry file cannot be used: {}", error.display());
  if (error.kind() == common::IoErrorKind::PermissionDenied) return WinError(WinErrorCode::AccessDenied);
  return WinError(WinErrorCode::RegistryIoFailed);
}

}  // namespace

FileRegistry::FileRegistry(const KnownFolders& folders, const XdgAutostart* autostart, size_t max_hive_bytes)
    : folders_(folders), autostart_(autostart), max_hive_bytes_(max_hive_bytes) {}

std::optional<fs::path> FileRegistry::hive_path() const {
  auto data = folders_.program_data();
  if (!data) return std::nullopt;
  return *data / "registry" / "current_user.json";
}

// Takes no file lock, since a change replaces the file in one step and a reader finds either the
// old text or the new. The hive returned is const and shared, so a caller may go on using it after
// another thread has put a newer one in the cache.
WinResult<std::shared_ptr<const MemoryRegistry>> FileRegistry::load() const {
  auto path = hive_path();
  if (!path) return std::unexpected(WinError(WinErrorCode::RegistryIoFailed));
  auto text = read_whole_file(*path);
  if (!text) {
    if (text.error().kind() == common::IoErrorKind::NotFound)
      return std::make_shared<const MemoryRegistry>(MemoryRegistry::new_profile());
    return std::unexpected(io_failure(text.error()));
  }
  {
    std::lock_guard lock(cache_mutex_);
    if (cached_hive_ && *text == cached_text_) return cached_hive_;
  }
  auto hive = MemoryRegistry::from_text(*text);
  if (!hive) {
    log::warn(kRegistryLinuxLog, "the registry file {} cannot be read back", path->string());
    return std::unexpected(WinError(WinErrorCode::BadDatabase));
  }
  auto loaded = std::make_shared<const MemoryRegistry>(std::move(*hive));
  std::lock_guard lock(cache_mutex_);
  cached_text_ = std::move(*text);
  cached_hive_ = loaded;
  return loaded;
}

template <class Change>
WinResult<void> FileRegistry::modify(Change change) {
  auto path = hive_path();
  if (!path) return std::unexpected(WinError(WinErrorCode::RegistryIoFailed));
  if (std::error_code ec = create_private_folders(path->parent_path()))
    return std::unexpected(io_failure(common::IoError::from_errno(ec.value())));
  // The lock file lies in the folder made just above, and the lock is held until the return, so no
  // other writer's change can fall between the load and the replacement.
  auto lock = FileLock::acquire(path->string() + ".lock");
  if (!lock) return std::unexpected(io_failure(lock.error()));
  auto loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  // Readers may still hold the cached hive, so the change works on a copy; a change that fails or
  // grows too large leaves file and cache untouched.
  auto hive = std::make_shared<MemoryRegistry>(**loaded);
  if (auto changed = change(*hive); !changed) return changed;
  std::string text = hive->to_text();
  if (text.size() > max_hive_bytes_) return std::unexpected(WinError(WinErrorCode::NoSystemResources));
  if (auto stored = replace_file(*path, text); !stored) return std::unexpected(io_failure(stored.error()));
  // Locked this late because `load` above locks the same mutex, which is not recursive. The text
  // kept is the text written, so the next load finds them equal and skips parsing.
  std::lock_guard cache(cache_mutex_);
  cached_text_ = std::move(text);
  cached_hive_ = std::move(hive);
  return {};
}

WinResult<void> FileRegistry::create_key(std::string_view path) {
  // Opening a key that exists changes nothing, so the file is left alone.
  if (auto parts = split_key_path(path); !parts) return std::unexpected(parts.error());
  if (open_key(path)) return {};
  return modify([&](MemoryRegistry& hive) { return hive.create_key(path); });
}

WinResult<void> FileRegistry::open_key(std::string_view path) const {
  auto hive = load();
  if (!hive) return std::unexpected(hive.error());
  return (*hive)->open_key(path);
}

WinResult<void> FileRegistry::set_value(std::string_view path, std::string_view name, const RegistryValue& value) {
  auto set = modify([&](MemoryRegistry& hive) { return hive.set_value(path, name, value); });
  if (set) mirror_sign_in(path, name, value);
  return set;
}

WinResult<RegistryValue> FileRegistry::query_value(std::string_view path, std::string_view name) const {
  auto hive = load();
  if (!hive) return std::unexpected(hive.error());
  return (*hive)->query_value(path, name);
}

WinResult<void> FileRegistry::delete_value(std::string_view path, std::string_view name) {
  auto deleted = modify([&](MemoryRegistry& hive) { return hive.delete_value(path, name); });
  // Afterwards the value is gone either way, so the entry goes too.
  if (deleted || deleted.error().code() == static_cast<uint32_t>(WinErrorCode::FileNotFound))
    mirror_sign_in(path, name, std::nullopt);
  return deleted;
}

void FileRegistry::mirror_sign_in(std::string_view path, std::string_view name,
                                  const std::optional<RegistryValue>& value) const {
  if (!autostart_ || !same_registry_name(name, autostart_->entry_name())) return;
  // Comparing part by part lets "software\microsoft\windows\currentversion\run\" match too: the
  // trailing backslash is dropped and both paths have five parts.
  auto parts = split_key_path(path);
  auto run = split_key_path(kRunKeyPath);
  if (!parts || parts->size() != run->size()) return;
  for (size_t i = 0; i < parts->size(); ++i)
    if (!same_registry_name((*parts)[i], (*run)[i])) return;

  std::optional<std::string> program;
  if (value)
    if (auto text = value_text(*value)) program = std::move(*text);
  // A value that is not text, or whose text is empty, names no program and removes the entry as a
  // deletion does.
  auto done = program && !program->empty() ? autostart_->enable(*program) : autostart_->disable();
  if (!done) log::warn(kRegistryLinuxLog, "the autostart entry cannot be updated: {}", done.error().display());
}

}  // namespace quelto::platform
