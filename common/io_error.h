// An I/O failure: what kind of failure, the operating system's code when
// there is one, and a message. Displayed as "<message> (os error N)" for
// system errors and as the message alone otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelto::common {

enum class IoErrorKind : uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  StorageFull,
  BrokenPipe,
  Other,
};

std::string_view io_error_kind_name(IoErrorKind kind);

class IoError {
 public:
  // From an errno value: kind derived from the code, message from strerror.
  static IoError from_errno(int code);
  static IoError last_os_error();
  // A failure that did not come from the operating system.
  IoError(IoErrorKind kind, std::string message);

  IoErrorKind kind() const { return kind_; }
  std::optional<int> os_code() const { return os_code_; }
  const std::string& message() const { return message_; }

  // "<message> (os error N)" or "<message>".
  std::string display() const;
  // Os { code: 2, kind: NotFound, message: "No such file or directory" }
  // Custom { kind: InvalidData, error: "..." }
  std::string debug() const;

  bool operator==(const IoError&) const = default;

 private:
  IoError(IoErrorKind kind, std::optional<int> code, std::string message)
      : kind_(kind), os_code_(code), message_(std::move(message)) {}

  IoErrorKind kind_;
  std::optional<int> os_code_;
  std::string message_;
};

IoErrorKind io_error_kind_from_errno(int code);

}  // namespace quelto::common
