/*
 * Wraps another token stream and rewrites each token in place as it passes, so offsets and
 * positions stay those of the source word. The language code picks a Snowball algorithm name, the
 * name opens a stemmer, and each stream owns its own stemmer because stemming changes the
 * stemmer's internal buffers.
 */
#include "index_engine/tokenizer/stem_filter.h"

#include <array>
#include <limits>
#include <string>

#include <libstemmer.h>

#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

// Indexed by the numeric value of StemLanguage, so the order must follow the enum: English is 3
// and finds "english". A missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, kStemLanguageCount> kAlgorithmNames = {
    "arabic",    "danish",     "dutch",    "english", "finnish", "french",
    "german",    "greek",      "hungarian", "italian", "norwegian", "portuguese",
    "romanian",  "russian",    "spanish",  "swedish", "tamil",   "turkish",
};

struct StemmerDeleter {
  void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};
using StemmerHandle = std::unique_ptr<sb_stemmer, StemmerDeleter>;

StemmerHandle make_stemmer(StemLanguage language) {
  const std::string name(snowball_algorithm_name(language));
  // Snowball returns null for an algorithm or encoding it was not built with. The name is copied
  // to a std::string first because the C call needs a terminated string.
  StemmerHandle stemmer(sb_stemmer_new(name.c_str(), "UTF_8"));
  if (!stemmer) fatal("no Snowball stemmer is available for the language " + name);
  return stemmer;
}

class StemFilterStream final : public TokenStream {
 public:
  StemFilterStream(BoxTokenStream tail, StemLanguage language)
      : tail_(std::move(tail)), stemmer_(make_stemmer(language)) {}

  bool advance() override {
    if (!tail_->advance()) return false;
    std::string& text = tail_->token_mut().text;
    // The stemmer takes an int length; no word is anywhere near that long.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return true;
    // The result points into the stemmer's own buffer, which the next call overwrites, and its
    // length can be asked only after this call. Hence the copy back into the token: "running" with
    // offsets 0 to 7 becomes "run", still with offsets 0 to 7.
    const sb_symbol* stem = sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(text.data()),
                                            static_cast<int>(text.size()));
    // A null stem means the stemmer ran out of memory; the word is kept.
    if (stem != nullptr) {
      const auto len = static_cast<size_t>(sb_stemmer_length(stemmer_.get()));
      text.assign(reinterpret_cast<const char*>(stem), len);
    }
    return true;
  }
  const Token& token() const override { return tail_->token(); }
  Token& token_mut() override { return tail_->token_mut(); }

 private:
  BoxTokenStream tail_;
  StemmerHandle stemmer_;
};

}  // namespace

std::string_view snowball_algorithm_name(StemLanguage language) {
  const auto code = static_cast<size_t>(language);
  // The enum's byte can hold values up to 255, so a cast from a stored number may carry a code of
  // 18 or more.
  if (code >= kAlgorithmNames.size()) fatal("invalid stem language code " + std::to_string(code));
  return kAlgorithmNames[code];
}

std::unique_ptr<TokenFilter> StemFilter::box_clone() const { return std::make_unique<StemFilter>(language_); }

BoxTokenStream StemFilter::transform(BoxTokenStream stream) const {
  return std::make_unique<StemFilterStream>(std::move(stream), language_);
}

}  // namespace korvane
