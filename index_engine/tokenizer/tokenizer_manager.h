// `TokenizerManager`: the registry of named analysers of one index. The
// object is a handle: copies share one registry, so a registration made
// through any copy is seen by all. `get` hands out a private copy of the
// analyser, which later registrations do not touch. Safe to use from any
// number of threads.
//
// The default registry holds:
//   "raw"        the whole text as one token
//   "default"    simple tokenizer, tokens of 40 bytes or more dropped, lower-cased
//   "en_stem"    as "default", then English stemming
//   "whitespace" runs of non-white-space characters, case kept
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "index_engine/tokenizer/text_analyzer.h"

namespace korvane {

class TokenizerManager {
 public:
  // A new registry holding the four default analysers.
  TokenizerManager();

  // Stores `analyzer` under `name`, replacing any analyser of that name.
  void register_tokenizer(std::string_view name, TextAnalyzer analyzer) const;

  // A copy of the analyser registered under exactly `name`, or none.
  std::optional<TextAnalyzer> get(std::string_view name) const;

 private:
  struct Registry;
  std::shared_ptr<Registry> registry_;
};

}  // namespace korvane
