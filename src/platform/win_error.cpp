/*
 * Looks an error code up in a fixed table of English texts and falls back to its hexadecimal form;
 * display() puts the decimal code after whichever text came out.
 */
#include "src/platform/win_error.h"

#include <fmt/format.h>

namespace quelto::platform {

std::string WinError::message() const {
  // A WinError built from a plain number may match no case here; the switch then ends without
  // returning and the last line answers.
  switch (static_cast<WinErrorCode>(code_)) {
    case WinErrorCode::FileNotFound: return "The system cannot find the file specified.";
    case WinErrorCode::AccessDenied: return "Access is denied.";
    case WinErrorCode::InvalidParameter: return "The parameter is incorrect.";
    case WinErrorCode::BadPathname: return "The specified path is invalid.";
    case WinErrorCode::BadFileType: return "The file type being saved or retrieved has been blocked.";
    case WinErrorCode::BadDatabase: return "The configuration registry database is corrupt.";
    case WinErrorCode::RegistryIoFailed:
      return "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, "
             "or write out, or flush, one of the files that contain the system's image of the registry.";
    case WinErrorCode::NoSystemResources:
      return "Insufficient system resources exist to complete the requested service.";
  }
  // Code 1460 gives "Unknown error (0x5b4)" here and "Unknown error (0x5b4) (os error 1460)" from
  // display().
  return fmt::format("Unknown error (0x{:x})", code_);
}

std::string WinError::display() const { return fmt::format("{} (os error {})", message(), code_); }

}  // namespace quelto::platform
