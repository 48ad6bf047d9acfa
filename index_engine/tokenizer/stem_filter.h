// `StemFilter`: replaces each token's text by its stem under the Snowball
// algorithm of one of eighteen languages. The text is stemmed as it is;
// analysers lower-case before they stem.
#pragma once

#include <cstdint>
#include <string_view>

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

// The language codes are fixed.
enum class StemLanguage : uint8_t {
  Arabic = 0,
  Danish = 1,
  Dutch = 2,
  English = 3,
  Finnish = 4,
  French = 5,
  German = 6,
  Greek = 7,
  Hungarian = 8,
  Italian = 9,
  Norwegian = 10,
  Portuguese = 11,
  Romanian = 12,
  Russian = 13,
  Spanish = 14,
  Swedish = 15,
  Tamil = 16,
  Turkish = 17,
};

inline constexpr int kStemLanguageCount = 18;

// The Snowball algorithm's name ("english").
std::string_view snowball_algorithm_name(StemLanguage language);

class StemFilter final : public TokenFilter {
 public:
  explicit StemFilter(StemLanguage language) : language_(language) {}

  std::unique_ptr<TokenFilter> box_clone() const override;
  // The stemmer is set up here, once per stream.
  BoxTokenStream transform(BoxTokenStream stream) const override;

 private:
  StemLanguage language_;
};

}  // namespace korvane
