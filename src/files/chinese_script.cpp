/*
 * Wraps an OpenCC handle so that conversion never fails for the caller: without a handle, or when
 * a conversion fails, the input comes back as it was. Two shared converters are built on first use
 * and live until the program exits.
 */
#include "src/files/chinese_script.h"

#include <opencc/opencc.h>

#include "common/log.h"

namespace quelto::files {
namespace {

// `opencc_open` reports failure with this value, not with null; the constructor leaves `handle_`
// null instead, which is what the other methods test.
const opencc_t kNoConverter = reinterpret_cast<opencc_t>(-1);

}  // namespace

ScriptConverter::ScriptConverter(const std::string& config) {
  opencc_t handle = opencc_open(config.c_str());
  if (handle == kNoConverter) {
    log::warn("app::files", "Chinese script conversion {} unavailable: {}", config, opencc_error());
    return;
  }
  handle_ = handle;
}

ScriptConverter::~ScriptConverter() {
  if (handle_) opencc_close(static_cast<opencc_t>(handle_));
}

std::string ScriptConverter::convert(std::string_view text) const {
  if (!handle_ || text.empty()) return std::string(text);
  char* converted = opencc_convert_utf8(static_cast<opencc_t>(handle_), text.data(), text.size());
  if (!converted) return std::string(text);
  std::string out(converted);
  // The buffer was allocated by OpenCC and must go back through its own free function, after the
  // copy.
  opencc_convert_utf8_free(converted);
  return out;
}

const ScriptConverter& simplified_converter() {
  // The initialisation of a local static runs once even when several threads arrive together; a
  // failed load is therefore logged once and not retried.
  static const ScriptConverter converter("t2s.json");
  return converter;
}

const ScriptConverter& traditional_converter() {
  static const ScriptConverter converter("s2t.json");
  return converter;
}

}  // namespace quelto::files
