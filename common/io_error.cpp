/*
 * Sorts errno values into a small set of kinds and renders errors as text. from_errno joins the
 * kind, the code and the system's message; the public constructor leaves the code out. Whether a
 * code is present then decides which form display and debug write.
 */
#include "common/io_error.h"

#include <cerrno>
#include <cstring>

#include "common/debug_text.h"

namespace quelto::common {

std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::Other: return "Other";
  }
  // The switch has no default, so a compiler can warn about a kind without a name; this line
  // catches values outside the enumerators.
  return "Other";
}

// Several codes may share a kind, and unlisted ones become Other; from_errno keeps the number
// beside it, so the exact cause isn't lost. InvalidData, WriteZero and UnexpectedEof come from no
// errno value here.
IoErrorKind io_error_kind_from_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    // EWOULDBLOCK has the same value on Linux, where a label of its own would be a duplicate case.
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case ENOSPC: return IoErrorKind::StorageFull;
    case EPIPE: return IoErrorKind::BrokenPipe;
    default: return IoErrorKind::Other;
  }
}

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  // The message is copied into a std::string before buf goes out of scope.
  return IoError(io_error_kind_from_errno(code), code, msg);
}

// Call it right after the failure, since later library calls may overwrite errno.
IoError IoError::last_os_error() { return from_errno(errno); }

IoError::IoError(IoErrorKind kind, std::string message)
    : IoError(kind, std::nullopt, std::move(message)) {}

std::string IoError::display() const {
  if (os_code_) return message_ + " (os error " + std::to_string(*os_code_) + ")";
  return message_;
}

std::string IoError::debug() const {
  if (os_code_) {
    // The kind is written bare, like an enumerator, while the message is quoted and escaped.
    return DebugStruct("Os")
        .field("code", std::to_string(*os_code_))
        .field("kind", io_error_kind_name(kind_))
        .field("message", debug_quote(message_))
        .finish();
  }
  return DebugStruct("Custom")
      .field("kind", io_error_kind_name(kind_))
      .field("error", debug_quote(message_))
      .finish();
}

}  // namespace quelto::common
