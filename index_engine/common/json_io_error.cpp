/*
 * Maps a JSON error's category to an I/O error kind and keeps its display text as the message.
 */
#include "index_engine/common/json_io_error.h"

namespace korvane {

IoError io_error_from_json(const quelto::json::JsonError& error) {
  const IoErrorKind kind =
      error.category == quelto::json::ErrorCategory::Eof ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData;
  return IoError(kind, error.display());
}

}  // namespace korvane
