// The index engine's errors. Every fallible engine operation returns
// `Result<T>`: its value or one `EngineError` of 15 kinds. The directory
// layer reports its own sub-errors (opening a folder, opening a file for
// reading or writing, deleting, taking a lock file), which convert into
// `EngineError`. Display and debug texts reach log lines and the texts the
// application shows, so their wording is fixed and must not change.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/io_error.h"

namespace korvane {

using IoError = quelto::common::IoError;
using IoErrorKind = quelto::common::IoErrorKind;
using Path = std::filesystem::path;

template <class T>
using IoResult = std::expected<T, IoError>;

// A path in debug form: its text quoted and escaped like a string literal.
std::string debug_path(const Path& path);

// The version of the library that wrote an index file.
struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint32_t index_format_version = 0;
  bool operator==(const Version&) const = default;
};

// The index format this build reads and writes.
inline constexpr uint32_t kIndexFormatVersion = 4;

// The running library's version (0.17.0, index format 4).
const Version& library_version();

// Why an index cannot be opened by this build. Its debug and display forms
// are both `text()`.
struct Incompatibility {
  struct IndexMismatch {
    Version library_version;
    Version index_version;
    bool operator==(const IndexMismatch&) const = default;
  };
  // Names of document-store compression formats.
  struct CompressionMismatch {
    std::string library_compression;
    std::string index_compression;
    bool operator==(const CompressionMismatch&) const = default;
  };

  Incompatibility(IndexMismatch v) : reason(std::move(v)) {}
  Incompatibility(CompressionMismatch v) : reason(std::move(v)) {}

  std::string text() const;
  bool operator==(const Incompatibility&) const = default;

  std::variant<IndexMismatch, CompressionMismatch> reason;
};

// Opening an index folder.
struct OpenDirectoryError {
  struct DoesNotExist {
    Path path;
    bool operator==(const DoesNotExist&) const = default;
  };
  struct NotADirectory {
    Path path;
    bool operator==(const NotADirectory&) const = default;
  };
  struct IoError {
    quelto::common::IoError io_error;
    Path directory_path;
    bool operator==(const IoError&) const = default;
  };

  OpenDirectoryError(DoesNotExist v) : value(std::move(v)) {}
  OpenDirectoryError(NotADirectory v) : value(std::move(v)) {}
  OpenDirectoryError(IoError v) : value(std::move(v)) {}

  std::string debug() const;
  bool operator==(const OpenDirectoryError&) const = default;

  std::variant<DoesNotExist, NotADirectory, IoError> value;
};

// Opening a file for reading.
struct OpenReadError {
  struct FileDoesNotExist {
    Path path;
    bool operator==(const FileDoesNotExist&) const = default;
  };
  struct IoError {
    quelto::common::IoError io_error;
    Path filepath;
    bool operator==(const IoError&) const = default;
  };
  struct IncompatibleIndex {
    Incompatibility incompatibility;
    bool operator==(const IncompatibleIndex&) const = default;
  };

  OpenReadError(FileDoesNotExist v) : value(std::move(v)) {}
  OpenReadError(IoError v) : value(std::move(v)) {}
  OpenReadError(IncompatibleIndex v) : value(std::move(v)) {}

  std::string debug() const;
  bool operator==(const OpenReadError&) const = default;

  std::variant<FileDoesNotExist, IoError, IncompatibleIndex> value;
};

// Creating a file.
struct OpenWriteError {
  struct FileAlreadyExists {
    Path path;
    bool operator==(const FileAlreadyExists&) const = default;
  };
  struct IoError {
    quelto::common::IoError io_error;
    Path filepath;
    bool operator==(const IoError&) const = default;
  };

  OpenWriteError(FileAlreadyExists v) : value(std::move(v)) {}
  OpenWriteError(IoError v) : value(std::move(v)) {}

  std::string debug() const;
  bool operator==(const OpenWriteError&) const = default;

  std::variant<FileAlreadyExists, IoError> value;
};

// Deleting a file. It has no text of its own: its one consumer, garbage
// collection, tells the two cases apart.
struct DeleteError {
  struct FileDoesNotExist {
    Path path;
    bool operator==(const FileDoesNotExist&) const = default;
  };
  struct IoError {
    quelto::common::IoError io_error;
    Path filepath;
    bool operator==(const IoError&) const = default;
  };

  DeleteError(FileDoesNotExist v) : value(std::move(v)) {}
  DeleteError(IoError v) : value(std::move(v)) {}

  bool operator==(const DeleteError&) const = default;

  std::variant<FileDoesNotExist, IoError> value;
};

// Taking a lock file.
struct LockAcquireError {
  struct LockBusy {
    bool operator==(const LockBusy&) const = default;
  };
  struct IoError {
    quelto::common::IoError io_error;
    bool operator==(const IoError&) const = default;
  };

  LockAcquireError(LockBusy v) : value(v) {}
  LockAcquireError(IoError v) : value(std::move(v)) {}

  bool is_busy() const { return std::holds_alternative<LockBusy>(value); }
  // "LockBusy" or "IoError(<io error debug>)".
  std::string debug() const;
  bool operator==(const LockAcquireError&) const = default;

  std::variant<LockBusy, IoError> value;
};

// A file whose content is unusable.
struct DataCorruption {
  std::optional<Path> filepath;
  std::string comment;

  static DataCorruption comment_only(std::string comment) { return {std::nullopt, std::move(comment)}; }

  // "Data corruption (in file `\"p\"`): <comment>." (the file part only with a path).
  std::string debug() const;
  bool operator==(const DataCorruption&) const = default;
};

// The kind numbers are fixed; they are the order of the kinds.
enum class ErrorKind : uint8_t {
  OpenDirectoryError = 0,
  OpenReadError = 1,
  OpenWriteError = 2,
  IndexAlreadyExists = 3,
  LockFailure = 4,
  IoError = 5,
  DataCorruption = 6,
  Poisoned = 7,
  FieldNotFound = 8,
  InvalidArgument = 9,
  ErrorInThread = 10,
  IndexBuilderMissingArgument = 11,
  SchemaError = 12,
  SystemError = 13,
  IncompatibleIndex = 14,
};

class EngineError {
 public:
  struct LockFailure {
    LockAcquireError error;
    std::optional<std::string> text;
    bool operator==(const LockFailure&) const = default;
  };

  // The conversions from the sub-errors. An `OpenReadError` that reports an
  // incompatible index becomes `IncompatibleIndex`, never `OpenReadError`.
  EngineError(OpenDirectoryError e);
  EngineError(OpenReadError e);
  EngineError(OpenWriteError e);
  EngineError(IoError e);
  EngineError(DataCorruption e);
  EngineError(Incompatibility e);

  static EngineError index_already_exists();
  static EngineError lock_failure(LockAcquireError e, std::optional<std::string> text = std::nullopt);
  static EngineError poisoned();
  static EngineError field_not_found(std::string field_name);
  static EngineError invalid_argument(std::string text);
  static EngineError error_in_thread(std::string text);
  static EngineError index_builder_missing_argument(std::string_view argument_name);
  static EngineError schema_error(std::string text);
  static EngineError system_error(std::string text);

  ErrorKind kind() const { return static_cast<ErrorKind>(payload_.index()); }

  // The payload of the kind; calling the accessor of another kind is a
  // programming fault (the variant throws).
  const OpenDirectoryError& open_directory_error() const;
  const OpenReadError& open_read_error() const;
  const OpenWriteError& open_write_error() const;
  const LockFailure& lock_failure() const;
  const IoError& io_error() const;
  const DataCorruption& data_corruption() const;
  const Incompatibility& incompatibility() const;
  // The text of kinds 8 to 13.
  const std::string& text() const;

  std::string display() const;
  std::string debug() const;

  bool operator==(const EngineError&) const = default;

 private:
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  using Payload = std::variant<OpenDirectoryError, OpenReadError, OpenWriteError, Empty, LockFailure,
                               IoError, DataCorruption, Empty, std::string, std::string, std::string,
                               std::string, std::string, std::string, Incompatibility>;

  explicit EngineError(Payload payload) : payload_(std::move(payload)) {}
  template <ErrorKind K, class... Args>
  static EngineError make(Args&&... args) {
    return EngineError(Payload(std::in_place_index<static_cast<size_t>(K)>, std::forward<Args>(args)...));
  }

  Payload payload_;
};

template <class T>
using Result = std::expected<T, EngineError>;

}  // namespace korvane
