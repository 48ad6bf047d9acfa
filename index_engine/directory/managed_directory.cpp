/*
 * A wrapper around another directory that keeps a list of the files the engine created, so that
 * garbage collection touches no others. New files are registered in the list, in memory and on
 * disk, before they are created, and get a footer when written through `open_write`; reading takes
 * the footer off again. Collection deletes listed files that are no longer living and then
 * shortens the list. Copies share the list and its lock, and each change is made and saved under
 * that lock held exclusively.
 */
#include "index_engine/directory/managed_directory.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <mutex>

#include "common/debug_text.h"
#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "index_engine/common/fatal.h"
#include "index_engine/directory/footer.h"

namespace korvane {
namespace {

namespace json = quelto::json;

constexpr std::string_view kManagedDirectoryLog = "korvane::directory::managed_directory";

// The bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  const int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 cp;
    // The macro moves `i` past the sequence even when it is malformed, setting a negative code
    // point, so the loop always advances.
    U8_NEXT(bytes.data(), i, length, cp);
    if (cp < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(bytes.data()) + start, static_cast<size_t>(i - start));
    }
  }
  return out;
}

// One item that is not a string fails the whole list; a path listed twice ends up in the set once.
json::Result<PathSet> parse_managed_paths(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  PathSet paths;
  auto read = json::read_sequence(*value, [&paths](const json::Value& item) -> json::Status {
    auto path = json::read_string(item);
    if (!path) return std::unexpected(path.error());
    paths.insert(Path(std::move(*path)));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return paths;
}

// Lock files, ".managed.json" and temporary files start with a full stop and
// are never managed; a path that is not valid text always is.
bool is_managed_name(const Path& path) {
  const std::string& text = path.native();
  // "meta.json" is managed and ".managed.json" is not; an empty path counts as managed.
  return !(json::is_valid_utf8(text) && !text.empty() && text.front() == '.');
}

std::vector<std::string> sorted_texts(const PathSet& paths) {
  std::vector<std::string> texts;
  for (const Path& p : paths) texts.push_back(p.native());
  // Sorting makes the debug text independent of the order in which the set is walked.
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace

ManagedDirectory::ManagedDirectory(std::unique_ptr<Directory> directory, PathSet managed_paths)
    : directory_(std::move(directory)), meta_informations_(std::make_shared<MetaInformation>()) {
  meta_informations_->managed_paths = std::move(managed_paths);
}

// The inner directory is cloned but the list is shared, so a file registered through one copy is
// known to all.
ManagedDirectory::ManagedDirectory(const ManagedDirectory& other)
    : directory_(other.directory_->clone_boxed()), meta_informations_(other.meta_informations_) {}

Result<ManagedDirectory> ManagedDirectory::wrap(std::unique_ptr<Directory> directory) {
  auto bytes = directory->atomic_read(kManagedFileName);
  if (!bytes) {
    // Only a missing list means an empty one. Any other failure is passed on, because starting
    // empty would let the next save overwrite the paths already listed.
    if (std::holds_alternative<OpenReadError::FileDoesNotExist>(bytes.error().value)) {
      return ManagedDirectory(std::move(directory), {});
    }
    return std::unexpected(EngineError(bytes.error()));
  }
  auto paths = parse_managed_paths(utf8_lossy(*bytes));
  if (!paths) {
    return std::unexpected(EngineError(DataCorruption{
        Path(kManagedFileName), "Managed file cannot be deserialized: " + paths.error().debug() + ". "}));
  }
  return ManagedDirectory(std::move(directory), std::move(*paths));
}

PathSet ManagedDirectory::managed_paths() const {
  std::shared_lock lock(meta_informations_->lock);
  return meta_informations_->managed_paths;
}

// Takes no lock itself: callers hold the list's lock exclusively. An empty set is saved as "[]"
// and a newline.
IoResult<void> ManagedDirectory::save_managed_paths() const {
  std::string text = "[";
  for (const Path& path : meta_informations_->managed_paths) {
    if (!json::is_valid_utf8(path.native())) {
      // Returning before the write leaves the previous list on disk as it was.
      return std::unexpected(IoError(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters"));
    }
    // The size exceeds 1 once an entry follows the opening bracket, so the first path gets no
    // comma before it.
    if (text.size() > 1) text += ',';
    text += json::quote(path.native());
  }
  text += "]\n";
  return directory_->atomic_write(kManagedFileName,
                                  std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// True only when this call added the path; false for an unmanaged name or one already listed.
// `open_write` relies on the difference when it has to undo a registration.
IoResult<ManagedDirectory::Registered> ManagedDirectory::register_file(const Path& path) const {
  if (!is_managed_name(path)) return false;
  // Held until the list is saved, so no other thread sees a path that is in memory but not yet on
  // disk.
  std::unique_lock lock(meta_informations_->lock);
  PathSet& paths = meta_informations_->managed_paths;
  if (!paths.insert(path).second) return false;
  // A path is managed only once ".managed.json" lists it.
  if (auto saved = save_managed_paths(); !saved) {
    paths.erase(path);
    return std::unexpected(saved.error());
  }
  // A size of 1 after the insertion means this is the first path, so the list file itself may be
  // new and its folder entry has to be made durable.
  if (paths.size() <= 1) {
    if (auto synced = directory_->sync_folder(); !synced) {
      // No file follows a failed registration, so it is taken back; when
      // even that cannot be saved, the set keeps matching the file.
      (void)remove_and_save(path);
      return std::unexpected(synced.error());
    }
  }
  return true;
}

IoResult<void> ManagedDirectory::unregister_file(const Path& path) const {
  std::unique_lock lock(meta_informations_->lock);
  if (!meta_informations_->managed_paths.contains(path)) return {};
  return remove_and_save(path);
}

// Called with the list's lock held exclusively. When the save fails the path is put back, since
// the file on disk still lists it.
IoResult<void> ManagedDirectory::remove_and_save(const Path& path) const {
  PathSet& paths = meta_informations_->managed_paths;
  paths.erase(path);
  if (auto saved = save_managed_paths(); !saved) {
    paths.insert(path);
    return saved;
  }
  return {};
}

Result<GarbageCollectionResult> ManagedDirectory::garbage_collect(
    const std::function<PathSet()>& living_files) const {
  quelto::log::info(kManagedDirectoryLog, "Garbage collect");
  std::vector<Path> candidates;
  {
    // Keeps registrations out while the sets are compared: a file created after `living_files` ran
    // would otherwise look dead. The callback must not register a file here, as that would wait
    // for this very lock.
    std::shared_lock read_lock(meta_informations_->lock);
    // The guard lives until the end of this block, so the deletions below run without either lock.
    auto meta_lock = directory_->acquire_lock(LockFileSpec::meta_lock());
    if (!meta_lock) {
      quelto::log::error(kManagedDirectoryLog, "Failed to acquire lock for GC");
      return std::unexpected(EngineError::lock_failure(meta_lock.error()));
    }
    const PathSet living = living_files();
    for (const Path& path : meta_informations_->managed_paths) {
      // With a, b and c managed and a and c living, only b becomes a candidate.
      if (!living.contains(path)) candidates.push_back(path);
    }
  }
  GarbageCollectionResult result;
  for (Path& path : candidates) {
    auto deleted = directory_->delete_file(path);
    if (deleted) {
      quelto::log::info(kManagedDirectoryLog, "Deleted {}", debug_path(path));
      result.deleted.push_back(std::move(path));
    } else if (std::holds_alternative<DeleteError::FileDoesNotExist>(deleted.error().value)) {
      // A file that is already gone counts as deleted, or its path would stay in the list for
      // good.
      result.deleted.push_back(std::move(path));
    } else {
      // A failed path stays managed, so the next collection tries it again.
      result.failed.push_back(std::move(path));
    }
  }
  if (!result.deleted.empty()) {
    std::unique_lock write_lock(meta_informations_->lock);
    for (const Path& path : result.deleted) meta_informations_->managed_paths.erase(path);
    // The deletions are made durable before the saved list forgets them. In the other order a
    // crash could bring back a file that is no longer listed and so never collected.
    if (auto synced = directory_->sync_folder(); !synced) return std::unexpected(EngineError(synced.error()));
    if (auto saved = save_managed_paths(); !saved) return std::unexpected(EngineError(saved.error()));
  }
  return result;
}

std::expected<bool, OpenReadError> ManagedDirectory::validate_checksum(const Path& path) const {
  // Opened through the inner directory, because the comparison needs the footer that this class's
  // own `open_read` takes off.
  auto file = directory_->open_read(path);
  if (!file) return std::unexpected(file.error());
  auto matches = crc_matches(*file);
  if (!matches) return std::unexpected(OpenReadError::IoError{matches.error(), path});
  return *matches;
}

std::unique_ptr<Directory> ManagedDirectory::clone_boxed() const { return std::make_unique<ManagedDirectory>(*this); }

std::string ManagedDirectory::debug() const {
  std::vector<std::string> quoted;
  for (const std::string& text : sorted_texts(managed_paths())) quoted.push_back(quelto::common::debug_quote(text));
  std::string set = "{";
  for (size_t i = 0; i < quoted.size(); ++i) set += (i ? ", " : "") + quoted[i];
  set += "}";
  const std::string meta = quelto::common::DebugStruct("MetaInformation").field("managed_paths", set).finish();
  return quelto::common::DebugStruct("ManagedDirectory")
      .field("directory", directory_->debug())
      .field("meta_informations", meta)
      .finish();
}

std::expected<std::pair<Footer, FileSlice>, OpenReadError> ManagedDirectory::open_with_footer(
    const Path& path) const {
  auto file = directory_->open_read(path);
  if (!file) return std::unexpected(file.error());
  auto extracted = Footer::extract(*file);
  if (!extracted) return std::unexpected(OpenReadError::IoError{extracted.error(), path});
  // Only the index format number has to agree; a file written by another library version with the
  // same format opens normally.
  if (extracted->first.version.index_format_version != kIndexFormatVersion) {
    return std::unexpected(OpenReadError::IncompatibleIndex{
        Incompatibility::IndexMismatch{library_version(), extracted->first.version}});
  }
  return std::move(*extracted);
}

std::expected<FileSlice, OpenReadError> ManagedDirectory::open_read(const Path& path) const {
  auto opened = open_with_footer(path);
  if (!opened) return std::unexpected(opened.error());
  return std::move(opened->second);
}

Result<FileSlice> ManagedDirectory::open_read_verified(const Path& path) const {
  auto opened = open_with_footer(path);
  if (!opened) return std::unexpected(EngineError(opened.error()));
  // These names refer into `opened`, so moving `body` out at the end copies no slice.
  auto& [footer, body] = *opened;
  auto bytes = body.read_bytes();
  if (!bytes) return std::unexpected(EngineError(OpenReadError(OpenReadError::IoError{bytes.error(), path})));
  if (quelto::common::crc32(bytes->as_slice()) != footer.crc) {
    return std::unexpected(EngineError(DataCorruption{path, "the file's content does not match the checksum in its footer"}));
  }
  return std::move(body);
}

std::expected<std::shared_ptr<const ByteSource>, OpenReadError> ManagedDirectory::open_byte_source(
    const Path& path) const {
  auto body = open_read(path);
  if (!body) return std::unexpected(body.error());
  // A slice is itself a byte source, so the caller gets one that ends where the body ends and
  // cannot reach the footer.
  return std::make_shared<const FileSlice>(std::move(*body));
}

std::expected<BufferedFileWriter, OpenWriteError> ManagedDirectory::open_write(const Path& path) const {
  // Registered before the file is created. A crash in between leaves a listed path without a file,
  // which collection later drops, whereas the other order could leave a file that is never
  // collected.
  auto registered = register_file(path);
  if (!registered) return std::unexpected(OpenWriteError::IoError{registered.error(), path});
  auto writer = directory_->open_write(path);
  if (!writer) {
    // A file the engine did not create must never be collected.
    if (*registered) {
      if (auto unregistered = unregister_file(path); !unregistered) {
        // When taking the registration back fails too, that error is returned in place of the one
        // from opening.
        return std::unexpected(OpenWriteError::IoError{unregistered.error(), path});
      }
    }
    return std::unexpected(writer.error());
  }
  // The inner buffer is taken off so that the footer writer sits below a single new buffer and
  // sums bytes in larger pieces. Nothing has been written yet, so unwrapping has nothing to flush.
  auto inner = std::move(*writer).into_inner();
  if (!inner) fatal("buffer should be empty");
  return BufferedFileWriter(std::make_unique<FooterWriter>(std::move(*inner)));
}

IoResult<void> ManagedDirectory::atomic_write(const Path& path, std::span<const uint8_t> bytes) const {
  if (auto registered = register_file(path); !registered) return std::unexpected(registered.error());
  // The bytes are stored without a footer; such files are read back with `atomic_read`, which
  // takes nothing off.
  return directory_->atomic_write(path, bytes);
}

std::expected<void, DeleteError> ManagedDirectory::delete_file(const Path& path) const {
  // The path stays in the managed list. A later collection that finds it not living also finds the
  // file missing and removes the entry.
  return directory_->delete_file(path);
}
std::expected<bool, OpenReadError> ManagedDirectory::exists(const Path& path) const {
  return directory_->exists(path);
}
std::expected<std::vector<uint8_t>, OpenReadError> ManagedDirectory::atomic_read(const Path& path) const {
  return directory_->atomic_read(path);
}
IoResult<void> ManagedDirectory::sync_folder() const { return directory_->sync_folder(); }
std::expected<LockGuard, LockAcquireError> ManagedDirectory::acquire_lock(const LockFileSpec& lock) const {
  return directory_->acquire_lock(lock);
}
Result<WatchSubscription> ManagedDirectory::watch(WatchCallback callback) const {
  return directory_->watch(std::move(callback));
}

}  // namespace korvane
