// Pinyin readings of Chinese characters: for one character its primary
// Mandarin reading in plain form (lower-case ASCII letters, no tone marks or
// numbers), from ICU's "Han-Latin; Latin-ASCII" transliteration. Only
// characters of the Han script have a reading. Readings are kept once found;
// the reader is shared by threads. The transliteration's rules take a few
// MiB once compiled, so they are built on the first Han character, not
// before: every name outside ASCII meets the reader, few hold Han.
#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

namespace quelto::files {

class PinyinReader {
 public:
  PinyinReader();
  ~PinyinReader();
  PinyinReader(const PinyinReader&) = delete;
  PinyinReader& operator=(const PinyinReader&) = delete;

  // The plain reading of `c`, or the empty text when it has none (not Han,
  // or a Han character outside the tables). The view stays valid as long as
  // the reader.
  std::string_view reading(char32_t c) const;

 private:
  // Built on first use, under the unique lock.
  const icu::Transliterator* transliterator() const;

  mutable std::shared_mutex mutex_;  // guards the cache and the transliterator
  mutable bool built_ = false;
  mutable std::unique_ptr<icu::Transliterator> transliterator_;
  mutable std::unordered_map<char32_t, std::string> cache_;
};

// The process-wide reader, built on first use.
const PinyinReader& pinyin_reader();

}  // namespace quelto::files
