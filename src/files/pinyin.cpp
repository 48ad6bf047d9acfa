#include "src/files/pinyin.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>

#include "common/log.h"

namespace quelto::files {
namespace {

bool is_han(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

// A transliteration that is not plain letters (the character came back
// unchanged, or a mark) is no reading.
std::string plain_reading(const icu::UnicodeString& transliterated) {
  std::string text;
  transliterated.toUTF8String(text);
  bool letters = !text.empty() && std::all_of(text.begin(), text.end(),
                                              [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  if (!letters) return {};
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

}  // namespace

PinyinReader::PinyinReader() = default;

PinyinReader::~PinyinReader() = default;

const icu::Transliterator* PinyinReader::transliterator() const {
  if (!built_) {
    built_ = true;
    UErrorCode status = U_ZERO_ERROR;
    transliterator_.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
      transliterator_.reset();
      log::warn("app::files", "pinyin readings unavailable: {}", u_errorName(status));
    }
  }
  return transliterator_.get();
}

std::string_view PinyinReader::reading(char32_t c) const {
  if (!is_han(c)) return {};
  {
    std::shared_lock lock(mutex_);
    if (auto it = cache_.find(c); it != cache_.end()) return it->second;
  }
  std::unique_lock lock(mutex_);
  if (auto it = cache_.find(c); it != cache_.end()) return it->second;
  const icu::Transliterator* rules = transliterator();
  if (!rules) return {};
  icu::UnicodeString text(static_cast<UChar32>(c));
  rules->transliterate(text);
  // Map nodes do not move, so the view outlives later insertions.
  return cache_.emplace(c, plain_reading(text)).first->second;
}

const PinyinReader& pinyin_reader() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static const PinyinReader* reader = new PinyinReader;
  return *reader;
}

}  // namespace quelto::files
