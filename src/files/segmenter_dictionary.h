// The word list of the Chinese word segmenter: words with their corpus
// frequencies, read from a text file of lines "word frequency [tag]" (the
// format of the jieba dictionary). Kept as one sorted array so that a probe
// answers both "is this a word" and "does any word start with this" with
// one binary search. Read-only once built, so threads may share it.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"

namespace quelto::files {

class SegmenterDictionary {
 public:
  // An empty dictionary: no word, every text is cut into single characters.
  SegmenterDictionary() = default;

  // Lines that are not "word frequency [tag]" are passed over; a word given
  // twice keeps its last frequency; words of frequency 0 are left out.
  static SegmenterDictionary from_text(std::string_view text);
  static std::expected<SegmenterDictionary, common::IoError> load(const std::string& path);

  struct Probe {
    bool is_prefix = false;  // some word starts with (or is) the text
    uint64_t frequency = 0;  // the text's frequency, 0 when it is not a word
  };
  Probe probe(std::string_view text) const;

  uint64_t frequency(std::string_view word) const { return probe(word).frequency; }
  uint64_t total() const { return total_; }
  size_t size() const { return entries_.size(); }

  // Adds a word or replaces its frequency.
  void add_word(std::string_view word, uint64_t frequency);

 private:
  // 16 bytes: the dictionary stays in memory for the program's life with
  // hundreds of thousands of entries, so its words' bytes are limited to
  // 4 GiB (a word past that is left out).
  struct Entry {
    uint32_t offset;
    uint32_t length;
    uint64_t frequency;
  };
  // Whether `length` more bytes of words still fit the offsets.
  bool fits(size_t length) const { return words_.size() + length <= std::numeric_limits<uint32_t>::max(); }
  std::string_view word(const Entry& entry) const {
    return std::string_view(words_).substr(entry.offset, entry.length);
  }
  std::vector<Entry>::const_iterator lower_bound(std::string_view text) const;

  std::string words_;           // every word's bytes, back to back
  std::vector<Entry> entries_;  // sorted by word bytes
  uint64_t total_ = 0;          // sum of the frequencies
};

}  // namespace quelto::files
