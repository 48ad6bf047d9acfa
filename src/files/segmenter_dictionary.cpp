#include "src/files/segmenter_dictionary.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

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

}  // namespace

SegmenterDictionary SegmenterDictionary::from_text(std::string_view text) {
  SegmenterDictionary dictionary;
  dictionary.words_.reserve(text.size() / 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    Line line;
    if (parse_line(text.substr(start, end - start), line) && line.frequency > 0 && dictionary.fits(line.word.size())) {
      dictionary.entries_.push_back({static_cast<uint32_t>(dictionary.words_.size()),
                                     static_cast<uint32_t>(line.word.size()), line.frequency});
      dictionary.words_.append(line.word);
    }
    start = end + 1;
  }
  auto& entries = dictionary.entries_;
  // Stable, so that of a word given twice the later line comes last and stays.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry& a, const Entry& b) { return dictionary.word(a) < dictionary.word(b); });
  std::vector<Entry> unique;
  unique.reserve(entries.size());
  for (const Entry& entry : entries) {
    if (!unique.empty() && dictionary.word(unique.back()) == dictionary.word(entry)) {
      unique.back() = entry;
    } else {
      unique.push_back(entry);
    }
  }
  entries = std::move(unique);
  dictionary.words_.shrink_to_fit();
  for (const Entry& entry : entries) dictionary.total_ += entry.frequency;
  return dictionary;
}

std::expected<SegmenterDictionary, common::IoError> SegmenterDictionary::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(common::IoError::last_os_error());
  std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) return std::unexpected(common::IoError::last_os_error());
  return from_text(text);
}

std::vector<SegmenterDictionary::Entry>::const_iterator SegmenterDictionary::lower_bound(std::string_view text) const {
  return std::lower_bound(entries_.begin(), entries_.end(), text,
                          [&](const Entry& entry, std::string_view t) { return word(entry) < t; });
}

SegmenterDictionary::Probe SegmenterDictionary::probe(std::string_view text) const {
  // Words that start with `text` sort right at or after it, so the first
  // word not below it tells both things.
  auto it = lower_bound(text);
  if (it == entries_.end()) return {};
  std::string_view found = word(*it);
  if (found == text) return {true, it->frequency};
  return {found.starts_with(text), 0};
}

void SegmenterDictionary::add_word(std::string_view text, uint64_t frequency) {
  auto it = lower_bound(text);
  if (it != entries_.end() && word(*it) == text) {
    total_ = total_ - it->frequency + frequency;
    entries_[static_cast<size_t>(it - entries_.begin())].frequency = frequency;
    return;
  }
  if (!fits(text.size())) return;
  Entry entry{static_cast<uint32_t>(words_.size()), static_cast<uint32_t>(text.size()), frequency};
  words_.append(text);
  entries_.insert(it, entry);
  total_ += frequency;
}

}  // namespace quelto::files
