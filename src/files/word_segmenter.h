// The Chinese word segmenter: cuts text into dictionary words by the most
// probable route through the graph of every dictionary word found in it
// (word probability = frequency / sum of frequencies). Characters that are in
// no dictionary word come out one by one, and unknown words are never
// guessed. Runs of letters and digits of other scripts (Latin, Cyrillic,
// kana...) that are not dictionary words come out whole; each blank and each
// other character comes out alone.
//
// The dictionary is the jieba word list shipped by Debian's python3-jieba,
// read on the first cut (so a program that never meets a Chinese name never
// reads it). After that the segmenter is read-only and may be shared by
// threads. Without a readable dictionary Chinese text is cut into single
// characters.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "src/files/segmenter_dictionary.h"

namespace quelto::files {

struct SegmenterOptions {
  std::string dictionary_path;
  // Added to the dictionary with a frequency just high enough that each is
  // kept whole in text that holds it.
  std::vector<std::string> custom_words;
};

// The dictionary from $QUELTO_SEGMENTER_DICT when set, else python3-jieba's
// word list; the custom words from $QUELTO_SEGMENTER_WORDS (comma-separated)
// when set, else the one word of the shipped configuration.
SegmenterOptions default_segmenter_options();

// The custom words as configured (see above).
std::vector<std::string> configured_custom_words();

class WordSegmenter {
 public:
  explicit WordSegmenter(SegmenterOptions options);
  // A segmenter over a ready dictionary, for tests and tools.
  WordSegmenter(SegmenterDictionary dictionary, std::vector<std::string> custom_words);

  WordSegmenter(const WordSegmenter&) = delete;
  WordSegmenter& operator=(const WordSegmenter&) = delete;

  // The words of `text` in order; they are views into `text` and cover it
  // exactly.
  std::vector<std::string_view> cut(std::string_view text) const;

 private:
  const SegmenterDictionary& dictionary() const;

  SegmenterOptions options_;
  mutable std::once_flag loaded_;
  mutable SegmenterDictionary dictionary_;
};

// The frequency that makes `word` more probable than its best cut into
// smaller words of `dictionary`, and never lower than its own frequency.
uint64_t suggested_frequency(const SegmenterDictionary& dictionary, std::string_view word);

}  // namespace quelto::files
