#include "src/files/word_segmenter.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/log.h"
#include "src/app/settings.h"

namespace quelto::files {
namespace {

constexpr std::string_view kWordSegmenterLog = "app::files";
constexpr const char* kDictionaryVariable = app::settings::kSegmenterDict;
constexpr const char* kDictionaryCandidates[] = {
    "/usr/lib/python3/dist-packages/jieba/dict.txt",
    "/usr/local/lib/python3/dist-packages/jieba/dict.txt",
};
// Extra dictionary words, separated by commas; without the variable the one
// personal name of the shipped configuration.
constexpr const char* kCustomWordsVariable = app::settings::kSegmenterWords;
constexpr const char* kCustomWord = "蓝若溪";

enum class CharClass { Word, Space, Other };

bool is_ascii_alnum_char(UChar32 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_space(UChar32 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_han(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_HAN && U_SUCCESS(status);
}

// Letters and digits of scripts other than Chinese, which the dictionary
// does not cut: a run of them is one word.
bool is_plain_letter(UChar32 c) {
  if (c < 0x80) return is_ascii_alnum_char(c);
  return !is_han(c) && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c));
}

// Dictionary words are made of Chinese characters, ASCII letters and digits
// and a few marks ("C++", "C#", "AT&T", "3.5", "T-shirt"); blocks of these and
// of other letters go through the dictionary.
CharClass char_class(UChar32 c) {
  if (c < 0) return CharClass::Other;
  if (c < 0x80) {
    if (is_ascii_alnum_char(c) || std::string_view("+#&._%-").find(static_cast<char>(c)) != std::string_view::npos) {
      return CharClass::Word;
    }
    return is_ascii_space(c) ? CharClass::Space : CharClass::Other;
  }
  if (is_han(c) || is_plain_letter(c)) return CharClass::Word;
  return u_isUWhiteSpace(c) ? CharClass::Space : CharClass::Other;
}

bool is_single_plain_letter(std::string_view piece) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  int32_t length = static_cast<int32_t>(piece.size());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  return i == length && c >= 0 && is_plain_letter(c);
}

// Byte offsets of the code points of `text`, with text.size() last.
std::vector<size_t> char_offsets(std::string_view text) {
  std::vector<size_t> offsets;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    offsets.push_back(static_cast<size_t>(i));
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
  }
  offsets.push_back(text.size());
  return offsets;
}

// The best route through one block of word characters: for each start, the
// end of the word chosen there, found backwards from the block's end.
std::vector<size_t> best_route(const SegmenterDictionary& dictionary, std::string_view block,
                               const std::vector<size_t>& offsets) {
  size_t n = offsets.size() - 1;
  double log_total = std::log(static_cast<double>(std::max<uint64_t>(dictionary.total(), 1)));
  std::vector<double> score(n + 1, 0.0);
  std::vector<size_t> end(n, 0);
  for (size_t i = n; i-- > 0;) {
    // A single character is always a way on, as a word of frequency 1 when
    // the dictionary does not know it.
    uint64_t single = dictionary.frequency(block.substr(offsets[i], offsets[i + 1] - offsets[i]));
    score[i] = std::log(static_cast<double>(std::max<uint64_t>(single, 1))) - log_total + score[i + 1];
    end[i] = i + 1;
    for (size_t j = i + 2; j <= n; ++j) {
      SegmenterDictionary::Probe probe = dictionary.probe(block.substr(offsets[i], offsets[j] - offsets[i]));
      if (!probe.is_prefix) break;
      if (probe.frequency == 0) continue;
      double candidate = std::log(static_cast<double>(probe.frequency)) - log_total + score[j];
      // On a tie the longer word wins.
      if (candidate >= score[i]) {
        score[i] = candidate;
        end[i] = j;
      }
    }
  }
  return end;
}

// Follows the route; single letters and digits of other scripts than Chinese
// next to each other join into one word, so that "docx", "2023" or "Über" is
// not cut into characters.
void cut_block(const SegmenterDictionary& dictionary, std::string_view block, std::vector<std::string_view>& out) {
  std::vector<size_t> offsets = char_offsets(block);
  std::vector<size_t> end = best_route(dictionary, block, offsets);
  size_t run_start = std::string_view::npos;
  size_t run_end = 0;
  auto flush_run = [&] {
    if (run_start != std::string_view::npos) out.push_back(block.substr(run_start, run_end - run_start));
    run_start = std::string_view::npos;
  };
  for (size_t i = 0; i + 1 < offsets.size(); i = end[i]) {
    std::string_view word = block.substr(offsets[i], offsets[end[i]] - offsets[i]);
    if (is_single_plain_letter(word)) {
      if (run_start == std::string_view::npos) run_start = offsets[i];
      run_end = offsets[end[i]];
      continue;
    }
    flush_run();
    out.push_back(word);
  }
  flush_run();
}

std::vector<std::string_view> cut_with(const SegmenterDictionary& dictionary, std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  size_t block_start = std::string_view::npos;
  auto flush_block = [&](size_t at) {
    if (block_start != std::string_view::npos) cut_block(dictionary, text.substr(block_start, at - block_start), words);
    block_start = std::string_view::npos;
  };
  for (int32_t i = 0; i < length;) {
    size_t start = static_cast<size_t>(i);
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    CharClass kind = char_class(c);
    if (kind == CharClass::Word) {
      if (block_start == std::string_view::npos) block_start = start;
      continue;
    }
    flush_block(start);
    // A Windows line end is one piece.
    if (c == '\r' && i < length && text[static_cast<size_t>(i)] == '\n') ++i;
    words.push_back(text.substr(start, static_cast<size_t>(i) - start));
  }
  flush_block(text.size());
  return words;
}

std::string locate_dictionary() {
  if (auto path = app::settings::get(kDictionaryVariable)) return *path;
  for (const char* candidate : kDictionaryCandidates) {
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return kDictionaryCandidates[0];
}

void add_custom_words(SegmenterDictionary& dictionary, const std::vector<std::string>& words) {
  for (const std::string& word : words) dictionary.add_word(word, suggested_frequency(dictionary, word));
}

}  // namespace

std::vector<std::string> configured_custom_words() {
  const std::optional<std::string> configured = app::settings::find(kCustomWordsVariable);
  if (!configured) return {kCustomWord};
  std::vector<std::string> words;
  std::string_view rest = *configured;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view word = rest.substr(0, comma);
    if (!word.empty()) words.emplace_back(word);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return words;
}

SegmenterOptions default_segmenter_options() { return {locate_dictionary(), configured_custom_words()}; }

uint64_t suggested_frequency(const SegmenterDictionary& dictionary, std::string_view word) {
  double total = static_cast<double>(std::max<uint64_t>(dictionary.total(), 1));
  double probability = 1.0;
  for (std::string_view piece : cut_with(dictionary, word)) {
    probability *= static_cast<double>(std::max<uint64_t>(dictionary.frequency(piece), 1)) / total;
  }
  return std::max(static_cast<uint64_t>(probability * total) + 1, dictionary.frequency(word));
}

WordSegmenter::WordSegmenter(SegmenterOptions options) : options_(std::move(options)) {}

WordSegmenter::WordSegmenter(SegmenterDictionary dictionary, std::vector<std::string> custom_words)
    : options_{{}, std::move(custom_words)} {
  std::call_once(loaded_, [&] {
    dictionary_ = std::move(dictionary);
    add_custom_words(dictionary_, options_.custom_words);
  });
}

const SegmenterDictionary& WordSegmenter::dictionary() const {
  std::call_once(loaded_, [this] {
    auto loaded = SegmenterDictionary::load(options_.dictionary_path);
    if (loaded) {
      dictionary_ = std::move(*loaded);
    } else {
      log::warn(kWordSegmenterLog,
                "cannot read the Chinese word list {}: {}; Chinese names are cut into single characters",
                options_.dictionary_path, loaded.error().display());
    }
    add_custom_words(dictionary_, options_.custom_words);
  });
  return dictionary_;
}

std::vector<std::string_view> WordSegmenter::cut(std::string_view text) const { return cut_with(dictionary(), text); }

}  // namespace quelto::files
