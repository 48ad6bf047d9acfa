// Conversion between Traditional and Simplified Chinese script with OpenCC:
// phrase-aware, leaving characters it does not know unchanged. Each
// converter is built once, on first use, and shared by threads. When OpenCC
// or its data cannot be loaded the converter returns its input unchanged.
#pragma once

#include <string>
#include <string_view>

namespace quelto::files {

class ScriptConverter {
 public:
  // `config` is an OpenCC configuration name such as "t2s.json".
  explicit ScriptConverter(const std::string& config);
  ~ScriptConverter();
  ScriptConverter(const ScriptConverter&) = delete;
  ScriptConverter& operator=(const ScriptConverter&) = delete;

  std::string convert(std::string_view text) const;

 private:
  void* handle_ = nullptr;  // opencc_t
};

// Traditional (and variant) script to Simplified.
const ScriptConverter& simplified_converter();
// Simplified script to Traditional.
const ScriptConverter& traditional_converter();

}  // namespace quelto::files
