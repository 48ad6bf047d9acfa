// The word list of the Chinese word segmenter: words with their corpus
// frequencies, read from a text file of lines "word frequency [tag]" (the
// format of the jieba dictionary). Kept sorted, so that one search answers
// both "is this a word" and "does any word start with this". Read-only once
// built, so threads may share it.
#pragma once

#include <cstdint>
#include <expected>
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
  size_t size() const { return size_; }

  // Adds a word or replaces its frequency.
  void add_word(std::string_view word, uint64_t frequency);

 private:
  // The words read are kept sorted and front-coded in blocks: each word as
  // the number of bytes it shares with the word before it in its block, the
  // length and bytes of the rest, and its frequency, all but the bytes as
  // variable-length numbers; each block starts with a whole word. The list
  // stays in memory for the program's life: this takes about 7 bytes a word
  // where separate entries took 25. A probe is a binary search over the
  // blocks' first words and a scan of one block.
  static constexpr size_t kBlockWords = 16;

  // Words added after reading (the custom words): few, so they stay apart,
  // sorted, rather than the coded list being rebuilt for each. A word here
  // overrides the same word's frequency in the coded list.
  struct Added {
    std::string word;
    uint64_t frequency;
  };

  Probe probe_coded(std::string_view text) const;
  std::string_view block_first_word(size_t block) const;
  std::vector<Added>::const_iterator added_lower_bound(std::string_view text) const;

  std::string coded_;             // the blocks, back to back
  std::vector<uint32_t> blocks_;  // where each block starts in coded_
  size_t coded_words_ = 0;
  std::vector<Added> added_;      // sorted by word bytes
  size_t size_ = 0;               // distinct words
  uint64_t total_ = 0;            // sum of the frequencies
};

}  // namespace quelto::files
