#include "src/files/segmenter_dictionary.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>

namespace quelto::files {
namespace {

struct Line {
  std::string_view word;
  uint64_t frequency = 0;
};

bool parse_line(std::string_view line, Line& out) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  std::string_view rest = line.substr(blank + 1);
  std::string_view number = rest.substr(0, rest.find(' '));
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out.frequency);
  if (ec != std::errc() || end != number.data() + number.size() || number.empty()) return false;
  out.word = line.substr(0, blank);
  return true;
}

void put_number(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads one word after another from a block; the coded list is this
// program's own, built in memory, so it is not checked while read.
class BlockReader {
 public:
  explicit BlockReader(const char* at) : at_(reinterpret_cast<const uint8_t*>(at)) {}

  size_t number() {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t byte = *at_++;
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (byte < 0x80) return value;
    }
  }
  std::string_view bytes(size_t length) {
    std::string_view out(reinterpret_cast<const char*>(at_), length);
    at_ += length;
    return out;
  }

 private:
  const uint8_t* at_;
};

size_t shared_length(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  size_t n = 0;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

SegmenterDictionary SegmenterDictionary::from_text(std::string_view text) {
  struct Entry {
    std::string_view word;
    uint64_t frequency;
  };
  std::vector<Entry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    Line line;
    if (parse_line(text.substr(start, end - start), line) && line.frequency > 0)
      entries.push_back({line.word, line.frequency});
    start = end + 1;
  }
  // Stable, so that of a word given twice the later line comes last and stays.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.word < b.word; });
  std::vector<Entry> unique;
  unique.reserve(entries.size());
  for (const Entry& entry : entries) {
    if (!unique.empty() && unique.back().word == entry.word) {
      unique.back() = entry;
    } else {
      unique.push_back(entry);
    }
  }
  entries = {};

  SegmenterDictionary dictionary;
  std::string_view previous;
  for (size_t i = 0; i < unique.size(); ++i) {
    const Entry& entry = unique[i];
    size_t shared = 0;
    if (i % kBlockWords == 0) {
      // Blocks are found by 32-bit offsets: words past 4 GiB are left out.
      if (dictionary.coded_.size() > std::numeric_limits<uint32_t>::max()) break;
      dictionary.blocks_.push_back(static_cast<uint32_t>(dictionary.coded_.size()));
    } else {
      shared = shared_length(previous, entry.word);
    }
    put_number(dictionary.coded_, shared);
    put_number(dictionary.coded_, entry.word.size() - shared);
    dictionary.coded_.append(entry.word.substr(shared));
    put_number(dictionary.coded_, entry.frequency);
    previous = entry.word;
    ++dictionary.coded_words_;
    dictionary.total_ += entry.frequency;
  }
  dictionary.size_ = dictionary.coded_words_;
  dictionary.coded_.shrink_to_fit();
  return dictionary;
}

std::expected<SegmenterDictionary, common::IoError> SegmenterDictionary::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(common::IoError::last_os_error());
  std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) return std::unexpected(common::IoError::last_os_error());
  return from_text(text);
}

std::string_view SegmenterDictionary::block_first_word(size_t block) const {
  BlockReader reader(coded_.data() + blocks_[block]);
  reader.number();  // shares nothing
  const size_t length = reader.number();
  return reader.bytes(length);
}

SegmenterDictionary::Probe SegmenterDictionary::probe_coded(std::string_view text) const {
  // The first word not below `text` tells both things: words that start
  // with it sort right at or after it. It is in the last block whose first
  // word is not above `text`, or else it is the next block's first word.
  size_t low = 0, high = blocks_.size();  // blocks [0, low) start at or below text
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (block_first_word(middle) <= text) low = middle + 1;
    else high = middle;
  }
  if (low > 0) {
    // Scanned without rebuilding the words: `matched` is how many bytes the
    // word before agrees with `text`, and that word sorts below `text`. A
    // word that shares more than that with it is below `text` as well; one
    // that shares less sorts above, and starts otherwise.
    const size_t block = low - 1;
    const size_t words = std::min(kBlockWords, coded_words_ - block * kBlockWords);
    BlockReader reader(coded_.data() + blocks_[block]);
    size_t matched = 0;
    for (size_t i = 0; i < words; ++i) {
      const size_t shared = reader.number();
      const std::string_view rest = reader.bytes(reader.number());
      const uint64_t frequency = reader.number();
      if (shared > matched) continue;
      if (shared < matched) return {};
      const std::string_view wanted = text.substr(matched);
      const size_t agree = shared_length(rest, wanted);
      matched += agree;
      if (agree == rest.size() && agree == wanted.size()) return {true, frequency};
      const bool below = agree == rest.size() || (agree < wanted.size() && static_cast<uint8_t>(rest[agree]) <
                                                                               static_cast<uint8_t>(wanted[agree]));
      if (!below) return {matched == text.size(), 0};
    }
  }
  if (low == blocks_.size()) return {};
  return {block_first_word(low).starts_with(text), 0};
}

std::vector<SegmenterDictionary::Added>::const_iterator SegmenterDictionary::added_lower_bound(
    std::string_view text) const {
  return std::lower_bound(added_.begin(), added_.end(), text,
                          [](const Added& added, std::string_view t) { return added.word < t; });
}

SegmenterDictionary::Probe SegmenterDictionary::probe(std::string_view text) const {
  Probe coded = probe_coded(text);
  if (added_.empty()) return coded;
  auto it = added_lower_bound(text);
  if (it == added_.end()) return coded;
  if (it->word == text) return {true, it->frequency};
  coded.is_prefix = coded.is_prefix || it->word.starts_with(text);
  return coded;
}

void SegmenterDictionary::add_word(std::string_view text, uint64_t frequency) {
  auto it = added_lower_bound(text);
  if (it != added_.end() && it->word == text) {
    total_ = total_ - it->frequency + frequency;
    added_[static_cast<size_t>(it - added_.begin())].frequency = frequency;
    return;
  }
  const Probe coded = probe_coded(text);
  if (coded.frequency > 0) {
    total_ -= coded.frequency;
  } else {
    ++size_;
  }
  added_.insert(it, Added{std::string(text), frequency});
  total_ += frequency;
}

}  // namespace quelto::files
