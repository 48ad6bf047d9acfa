// How the engine reports a JSON fault in stored data (a footer, a stored
// JSON object) as the I/O error its readers return: text that ends inside a
// value is an unexpected end of file, anything else invalid data; the text
// is the JSON reader's message with its position.
#pragma once

#include "common/json/error.h"
#include "index_engine/common/error.h"

namespace korvane {

IoError io_error_from_json(const quelto::json::JsonError& error);

}  // namespace korvane
