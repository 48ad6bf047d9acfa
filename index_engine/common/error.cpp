/*
 * Builds the engine's errors and turns them into text. Specific errors are wrapped by an
 * EngineError constructor or factory through make, which is given the kind and the payload; the
 * accessors read the payload back by that kind's number. display() gives a message for people and
 * debug() a structured form, and both choose by kind() and build on the payload's own text. The
 * numbers of the ErrorKind values must therefore match the positions in the payload variant.
 */
#include "index_engine/common/error.h"

#include <fmt/format.h>

#include "common/debug_text.h"

namespace korvane {

using quelto::common::debug_option;
using quelto::common::debug_quote;
using quelto::common::DebugStruct;
using quelto::common::DebugTuple;

namespace {

// Gathers several lambdas into one callable, so that std::visit picks the lambda by the
// alternative held. An alternative that no lambda accepts fails to compile, which points out the
// places to extend.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Hands the payload over as given, so a caller that wants quotes must add them first, as
// debug_path does; the incompatibility text goes in without them.
std::string tuple(std::string_view name, std::string_view payload_debug) {
  return DebugTuple(name).field(payload_debug).finish();
}

std::string io_with_path(std::string_view path_field, const IoError& io, const Path& path) {
  return DebugStruct("IoError").field("io_error", io.debug()).field(path_field, debug_path(path)).finish();
}

// The advice is drawn from the index's version, not the library's: an index of version 0.16 with
// format 4 yields "format 4 (e.g. 0.16.x)", as only major and minor are used.
std::string index_mismatch_text(const Incompatibility::IndexMismatch& m) {
  const Version& index = m.index_version;
  return fmt::format(
      "Library version: {}, index version: {}. Change korvane to a version compatible with index "
      "format {} (e.g. {}.{}.x) and rebuild your project.",
      m.library_version.index_format_version, index.index_format_version,
      index.index_format_version, index.major, index.minor);
}

std::string compression_mismatch_text(const Incompatibility::CompressionMismatch& m) {
  const std::string index = debug_quote(m.index_compression);
  return fmt::format(
      "Library was compiled with {} compression, index was compressed with {}. Change the feature "
      "flag to {} and rebuild the library",
      debug_quote(m.library_compression), index, index);
}

}  // namespace

std::string debug_path(const Path& path) { return debug_quote(path.native()); }

const Version& library_version() {
  // A local static is initialised once, even with concurrent first calls, so callers share a
  // reference to one object.
  static const Version version{0, 17, 0, kIndexFormatVersion};
  return version;
}

std::string Incompatibility::text() const {
  return std::visit(Overloaded{[](const IndexMismatch& m) { return index_mismatch_text(m); },
                               [](const CompressionMismatch& m) { return compression_mismatch_text(m); }},
                    reason);
}

std::string OpenDirectoryError::debug() const {
  return std::visit(
      Overloaded{[](const DoesNotExist& e) { return tuple("DoesNotExist", debug_path(e.path)); },
                 [](const NotADirectory& e) { return tuple("NotADirectory", debug_path(e.path)); },
                 [](const IoError& e) { return io_with_path("directory_path", e.io_error, e.directory_path); }},
      value);
}

std::string OpenReadError::debug() const {
  return std::visit(
      Overloaded{[](const FileDoesNotExist& e) { return tuple("FileDoesNotExist", debug_path(e.path)); },
                 [](const IoError& e) { return io_with_path("filepath", e.io_error, e.filepath); },
                 [](const IncompatibleIndex& e) { return tuple("IncompatibleIndex", e.incompatibility.text()); }},
      value);
}

std::string OpenWriteError::debug() const {
  return std::visit(
      Overloaded{[](const FileAlreadyExists& e) { return tuple("FileAlreadyExists", debug_path(e.path)); },
                 [](const IoError& e) { return io_with_path("filepath", e.io_error, e.filepath); }},
      value);
}

std::string LockAcquireError::debug() const {
  return std::visit(Overloaded{[](const LockBusy&) { return std::string("LockBusy"); },
                               [](const IoError& e) { return tuple("IoError", e.io_error.debug()); }},
                    value);
}

// The separators and the full stop are added here, so a comment should not end in one: "bad
// header" without a path gives "Data corruption: bad header."
std::string DataCorruption::debug() const {
  std::string out = "Data corruption";
  if (filepath) out += " (in file `" + debug_path(*filepath) + "`)";
  return out + ": " + comment + ".";
}

EngineError::EngineError(OpenDirectoryError e) : EngineError(make<ErrorKind::OpenDirectoryError>(std::move(e))) {}

// A version or compression mismatch met while opening a file is lifted out of the read error and
// gets the IncompatibleIndex kind, the same one the Incompatibility constructor uses, so callers
// find it under one kind. Only the chosen branch runs: the mismatch is copied out of e, and any
// other error is moved whole.
EngineError::EngineError(OpenReadError e)
    : EngineError(std::holds_alternative<OpenReadError::IncompatibleIndex>(e.value)
                      ? make<ErrorKind::IncompatibleIndex>(
                            std::get<OpenReadError::IncompatibleIndex>(e.value).incompatibility)
                      : make<ErrorKind::OpenReadError>(std::move(e))) {}

EngineError::EngineError(OpenWriteError e) : EngineError(make<ErrorKind::OpenWriteError>(std::move(e))) {}
EngineError::EngineError(IoError e) : EngineError(make<ErrorKind::IoError>(std::move(e))) {}
EngineError::EngineError(DataCorruption e) : EngineError(make<ErrorKind::DataCorruption>(std::move(e))) {}
EngineError::EngineError(Incompatibility e) : EngineError(make<ErrorKind::IncompatibleIndex>(std::move(e))) {}

EngineError EngineError::index_already_exists() { return make<ErrorKind::IndexAlreadyExists>(); }
EngineError EngineError::lock_failure(LockAcquireError e, std::optional<std::string> text) {
  return make<ErrorKind::LockFailure>(LockFailure{std::move(e), std::move(text)});
}
EngineError EngineError::poisoned() { return make<ErrorKind::Poisoned>(); }
EngineError EngineError::field_not_found(std::string name) { return make<ErrorKind::FieldNotFound>(std::move(name)); }
EngineError EngineError::invalid_argument(std::string text) { return make<ErrorKind::InvalidArgument>(std::move(text)); }
EngineError EngineError::error_in_thread(std::string text) { return make<ErrorKind::ErrorInThread>(std::move(text)); }
EngineError EngineError::index_builder_missing_argument(std::string_view name) {
  return make<ErrorKind::IndexBuilderMissingArgument>(std::string(name));
}
EngineError EngineError::schema_error(std::string text) { return make<ErrorKind::SchemaError>(std::move(text)); }
EngineError EngineError::system_error(std::string text) { return make<ErrorKind::SystemError>(std::move(text)); }

// The enumerator's number is the index into the payload variant, so asking for an error of another
// kind throws std::bad_variant_access; check kind() first. The other accessors that use std::get
// this way behave the same.
const OpenDirectoryError& EngineError::open_directory_error() const {
  return std::get<static_cast<size_t>(ErrorKind::OpenDirectoryError)>(payload_);
}
const OpenReadError& EngineError::open_read_error() const {
  return std::get<static_cast<size_t>(ErrorKind::OpenReadError)>(payload_);
}
const OpenWriteError& EngineError::open_write_error() const {
  return std::get<static_cast<size_t>(ErrorKind::OpenWriteError)>(payload_);
}
const EngineError::LockFailure& EngineError::lock_failure() const {
  return std::get<static_cast<size_t>(ErrorKind::LockFailure)>(payload_);
}
const IoError& EngineError::io_error() const { return std::get<static_cast<size_t>(ErrorKind::IoError)>(payload_); }
const DataCorruption& EngineError::data_corruption() const {
  return std::get<static_cast<size_t>(ErrorKind::DataCorruption)>(payload_);
}
const Incompatibility& EngineError::incompatibility() const {
  return std::get<static_cast<size_t>(ErrorKind::IncompatibleIndex)>(payload_);
}

// Six kinds carry plain strings, so they are read by position: a get by type does not compile when
// the type occurs more than once. Positions 8 to 13 are written out and must be changed too if a
// kind is added or moved ahead of them.
const std::string& EngineError::text() const {
  switch (kind()) {
    case ErrorKind::FieldNotFound: return std::get<8>(payload_);
    case ErrorKind::InvalidArgument: return std::get<9>(payload_);
    case ErrorKind::ErrorInThread: return std::get<10>(payload_);
    case ErrorKind::IndexBuilderMissingArgument: return std::get<11>(payload_);
    case ErrorKind::SchemaError: return std::get<12>(payload_);
    case ErrorKind::SystemError: return std::get<13>(payload_);
    // Matches what std::get does in the other accessors when the kind is wrong.
    default: throw std::bad_variant_access();
  }
}

namespace {

// The text is quoted before it goes to debug_option, and an absent text stays std::nullopt instead
// of turning into a quoted empty string.
std::string lock_failure_display(const EngineError::LockFailure& f) {
  const std::optional<std::string> text =
      f.text ? std::optional<std::string>(debug_quote(*f.text)) : std::nullopt;
  return "Failed to acquire Lockfile: " + f.error.debug() + ". " + debug_option(text);
}

std::string lock_failure_debug(const EngineError::LockFailure& f) {
  const std::optional<std::string> text =
      f.text ? std::optional<std::string>(debug_quote(*f.text)) : std::nullopt;
  return DebugTuple("LockFailure").field(f.error.debug()).field(debug_option(text)).finish();
}

}  // namespace

// Each accessor is called only in the case of its own kind, so none of them throws for a wrong
// kind here. Text payloads stand unescaped between single quotes: a missing field named title
// gives "The field does not exist: 'title'". Opening errors and corruption nest their debug form,
// while an I/O error uses its display form.
std::string EngineError::display() const {
  switch (kind()) {
    case ErrorKind::OpenDirectoryError:
      return "Failed to open the directory: '" + open_directory_error().debug() + "'";
    case ErrorKind::OpenReadError: return "Failed to open file for read: '" + open_read_error().debug() + "'";
    case ErrorKind::OpenWriteError: return "Failed to open file for write: '" + open_write_error().debug() + "'";
    case ErrorKind::IndexAlreadyExists: return "Index already exists";
    case ErrorKind::LockFailure: return lock_failure_display(lock_failure());
    case ErrorKind::IoError: return "An IO error occurred: '" + io_error().display() + "'";
    case ErrorKind::DataCorruption: return "Data corrupted: '" + data_corruption().debug() + "'";
    case ErrorKind::Poisoned: return "A thread holding the locked panicked and poisoned the lock";
    case ErrorKind::FieldNotFound: return "The field does not exist: '" + text() + "'";
    case ErrorKind::InvalidArgument: return "An invalid argument was passed: '" + text() + "'";
    case ErrorKind::ErrorInThread: return "An error occurred in a thread: '" + text() + "'";
    case ErrorKind::IndexBuilderMissingArgument:
      return "Missing required index builder argument when open/create index: '" + text() + "'";
    case ErrorKind::SchemaError: return "Schema error: '" + text() + "'";
    case ErrorKind::SystemError: return "System error.'" + text() + "'";
    // The incompatibility text is already a full message with advice, so it gets no prefix.
    case ErrorKind::IncompatibleIndex: return incompatibility().text();
  }
  // The switch has no default, so a compiler can warn when a new kind lacks a case; this return
  // only serves a kind value outside the enumerators.
  return {};
}

// Names the kind and nests the payload in debug form; kinds without a payload give the bare name.
// Unlike in display(), plain strings go through debug_quote first.
std::string EngineError::debug() const {
  switch (kind()) {
    case ErrorKind::OpenDirectoryError: return tuple("OpenDirectoryError", open_directory_error().debug());
    case ErrorKind::OpenReadError: return tuple("OpenReadError", open_read_error().debug());
    case ErrorKind::OpenWriteError: return tuple("OpenWriteError", open_write_error().debug());
    case ErrorKind::IndexAlreadyExists: return "IndexAlreadyExists";
    case ErrorKind::LockFailure: return lock_failure_debug(lock_failure());
    case ErrorKind::IoError: return tuple("IoError", io_error().debug());
    case ErrorKind::DataCorruption: return tuple("DataCorruption", data_corruption().debug());
    case ErrorKind::Poisoned: return "Poisoned";
    case ErrorKind::FieldNotFound: return tuple("FieldNotFound", debug_quote(text()));
    case ErrorKind::InvalidArgument: return tuple("InvalidArgument", debug_quote(text()));
    case ErrorKind::ErrorInThread: return tuple("ErrorInThread", debug_quote(text()));
    case ErrorKind::IndexBuilderMissingArgument:
      return tuple("IndexBuilderMissingArgument", debug_quote(text()));
    case ErrorKind::SchemaError: return tuple("SchemaError", debug_quote(text()));
    case ErrorKind::SystemError: return tuple("SystemError", debug_quote(text()));
    case ErrorKind::IncompatibleIndex: return tuple("IncompatibleIndex", incompatibility().text());
  }
  return {};
}

}  // namespace korvane
