/*
 * Checks the word dictionary first and then the segmenter that cuts text with it. The dictionary
 * is read from text, probed for words and their beginnings, and compared with a plain sorted map
 * before and after words are added. Most segmenter tests use a small dictionary whose frequencies
 * can be worked through by hand, since the cut with the highest product of word probabilities
 * wins. The last ones cover where the words come from: a file read late, a missing file, the
 * shipped dictionary and the environment.
 */
#include "src/files/word_segmenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <string>

#include "common/testing/temp_dir.h"

namespace quelto::files {
namespace {

using Words = std::vector<std::string_view>;

TEST(SegmenterDictionary, ReadsWordsAndAnswersProbes) {
  SegmenterDictionary dictionary =
      SegmenterDictionary::from_text("中国 100 ns\n中国人 20 n\r\n人 50\nbad-line\n 5 x\nzero 0 n\n人 60 n\nC++ 3 nz");
  // Left are 中国, 中国人, 人 and C++. The lines without a frequency, without a word or with frequency 0
  // are skipped, and the replaced 50 of 人 is not in the total.
  EXPECT_EQ(dictionary.size(), 4u);
  EXPECT_EQ(dictionary.total(), 100u + 20u + 60u + 3u);
  EXPECT_EQ(dictionary.frequency("中国"), 100u);
  EXPECT_EQ(dictionary.frequency("人"), 60u) << "the later line wins";
  EXPECT_EQ(dictionary.frequency("zero"), 0u);

  EXPECT_TRUE(dictionary.probe("中").is_prefix);
  EXPECT_EQ(dictionary.probe("中").frequency, 0u);
  // A whole word counts as a beginning even when no longer word follows; 国 does not, since it only
  // stands inside words.
  EXPECT_TRUE(dictionary.probe("中国人").is_prefix);
  EXPECT_FALSE(dictionary.probe("中国人民").is_prefix);
  EXPECT_FALSE(dictionary.probe("国").is_prefix);
  EXPECT_TRUE(dictionary.probe("C+").is_prefix);

  dictionary.add_word("国", 7);
  // A known word gets its new frequency in place of the old: 183 - 100 + 10, plus 7 for 国, makes
  // 100.
  dictionary.add_word("中国", 10);
  EXPECT_EQ(dictionary.frequency("国"), 7u);
  EXPECT_EQ(dictionary.frequency("中国"), 10u);
  EXPECT_EQ(dictionary.total(), 10u + 20u + 60u + 3u + 7u);
}

// Words sharing long beginnings, across many blocks, probed with every word,
// every beginning of one and texts between words, against a plain sorted
// list; then words added over it, new and known.
TEST(SegmenterDictionary, ProbesAgreeWithASortedListOfTheWords) {
  std::map<std::string, uint64_t> words;
  // A fixed seed, so a failure comes back on the next run.
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    return state >> 33;
  };
  // Pieces that begin one another, and the bytes 0x01 and 0xff, which go wrong if bytes are
  // compared as signed. None holds a blank or a line break, which would upset the text format.
  const std::string pieces[] = {"中", "国", "人", "a", "ab", "\xff", "z", "C++", "3.5", "\x01"};
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    for (uint64_t n = 1 + next() % 5; n > 0; --n) word += pieces[next() % std::size(pieces)];
    // The random shift spreads frequencies over many sizes. Adding 1 keeps them above 0, which
    // reading from text would skip.
    const uint64_t frequency = 1 + next() % (uint64_t{1} << (next() % 40));
    // A word drawn twice takes the later frequency here, as the later line wins in the dictionary.
    words[word] = frequency;
    text += word + " " + std::to_string(frequency) + " n\n";
  }
  SegmenterDictionary dictionary = SegmenterDictionary::from_text(text);

  auto expected_probe = [&words](const std::string& probe) {
    // Words that begin with the probe stand together from this position on, so the first one
    // decides: "中" lands on the first word starting with it, if there is one.
    auto it = words.lower_bound(probe);
    if (it == words.end()) return SegmenterDictionary::Probe{};
    return SegmenterDictionary::Probe{it->first.starts_with(probe), it->first == probe ? it->second : 0};
  };
  // A failed ASSERT leaves only this lambda, so the additions below still run.
  auto check_all = [&] {
    ASSERT_EQ(dictionary.size(), words.size());
    uint64_t total = 0;
    for (const auto& [word, frequency] : words) total += frequency;
    EXPECT_EQ(dictionary.total(), total);
    // The two ends: the empty text begins every word, and sixteen 0xff bytes sort after all words,
    // which have five pieces at most.
    std::vector<std::string> probes = {"", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"};
    for (const auto& [word, frequency] : words) {
      // Cuts by bytes, so some beginnings end inside a character.
      for (size_t length = 1; length <= word.size(); ++length) probes.push_back(word.substr(0, length));
      probes.push_back(word + "\x01");
      probes.push_back(word + "\xff");
      std::string lower = word;
      // Sorts just before the word. The last byte of a piece is never 0, so this does not wrap
      // around.
      lower.back() = static_cast<char>(static_cast<uint8_t>(lower.back()) - 1);
      probes.push_back(lower);
    }
    for (const std::string& probe : probes) {
      const SegmenterDictionary::Probe want = expected_probe(probe);
      const SegmenterDictionary::Probe got = dictionary.probe(probe);
      ASSERT_EQ(got.is_prefix, want.is_prefix) << probe;
      ASSERT_EQ(got.frequency, want.frequency) << probe;
    }
  };
  check_all();

  for (int i = 0; i < 40; ++i) {
    // Even rounds give a known word a new frequency; odd rounds add one of twenty new words,
    // possibly again.
    std::string word = i % 2 == 0 ? std::next(words.begin(), static_cast<long>(next() % words.size()))->first
                                  : "新词" + std::to_string(next() % 20);
    // May be 0. Unlike a line read from text, a word added with 0 still counts in the expected
    // size.
    const uint64_t frequency = next() % 1000;
    words[word] = frequency;
    dictionary.add_word(word, frequency);
  }
  check_all();
}

WordSegmenter small_segmenter(std::vector<std::string> custom = {}) {
  return WordSegmenter(SegmenterDictionary::from_text("研究 50\n研究生 10\n生命 40\n命 5\n起源 30\n的 100\n"
                                                      "文件 60\nC++ 3\n3.5 2\n"),
                       std::move(custom));
}

// 研究 and 生命 give 50 * 40 = 2000, 研究生 and 命 only 10 * 5 = 50, both over the square of the same
// total.
TEST(WordSegmenter, MostProbableRouteOverTheWordGraph) {
  WordSegmenter segmenter = small_segmenter();
  // 研究生 + 命 is one route, 研究 + 生命 the more probable one.
  EXPECT_EQ(segmenter.cut("研究生命的起源"), (Words{"研究", "生命", "的", "起源"}));
  EXPECT_EQ(segmenter.cut("研究生"), (Words{"研究生"}));
}

// Neighbouring unknown characters are not joined into a guessed word.
TEST(WordSegmenter, UnknownCharactersComeOutOneByOne) {
  WordSegmenter segmenter = small_segmenter();
  EXPECT_EQ(segmenter.cut("蓝若溪文件"), (Words{"蓝", "若", "溪", "文件"}));
}

TEST(WordSegmenter, TextThatIsNotChineseComesOutInItsOwnPieces) {
  WordSegmenter segmenter = small_segmenter();
  EXPECT_EQ(segmenter.cut("报告2023.docx"), (Words{"报", "告", "2023", ".", "docx"}));
  // "C++" and "3.5" stay whole because the dictionary lists them; the unlisted "2023.docx" above
  // falls apart at the dot.
  EXPECT_EQ(segmenter.cut("C++文件 v3.5"), (Words{"C++", "文件", " ", "v", "3.5"}));
  // Blanks are pieces too, and "\r\n" is a single one.
  EXPECT_EQ(segmenter.cut("a \r\n(b)"), (Words{"a", " ", "\r\n", "(", "b", ")"}));
  EXPECT_EQ(segmenter.cut("Über résumé Москва2にほん"), (Words{"Über", " ", "résumé", " ", "Москва2にほん"}));
  EXPECT_EQ(segmenter.cut(""), Words{});
}

TEST(WordSegmenter, WordsCoverInvalidBytesToo) {
  WordSegmenter segmenter = small_segmenter();
  std::string text = "文件\xff\xfe研究";
  std::string joined;
  for (std::string_view word : segmenter.cut(text)) joined.append(word);
  // The pieces joined give the input back, so invalid bytes are neither dropped nor replaced.
  EXPECT_EQ(joined, text);
}

TEST(WordSegmenter, CustomWordIsKeptWhole) {
  WordSegmenter segmenter = small_segmenter({"蓝若溪", "生命的"});
  EXPECT_EQ(segmenter.cut("蓝若溪的文件"), (Words{"蓝若溪", "的", "文件"}));
  // The custom word wins over 生命 and 的, though both are in the dictionary.
  EXPECT_EQ(segmenter.cut("研究生命的起源"), (Words{"研究", "生命的", "起源"}));
}

TEST(WordSegmenter, SuggestedFrequencyBeatsTheCutIntoPieces) {
  SegmenterDictionary dictionary = SegmenterDictionary::from_text("生命 40\n的 100\n");
  // The next whole number up is the smallest that wins: 29/140 is 0.207 against 0.204 for the two
  // pieces, while 28/140 is only 0.200.
  uint64_t frequency = suggested_frequency(dictionary, "生命的");
  // 40/140 * 100/140 * 140 = 28.57...
  EXPECT_EQ(frequency, 29u);
  dictionary.add_word("生命的", 1000);
  // With the total now 1140 the pieces alone would ask for about 4, so the word's own 1000
  // decides.
  EXPECT_GE(suggested_frequency(dictionary, "生命的"), 1000u) << "never below the word's own frequency";
}

TEST(WordSegmenter, DictionaryIsReadOnFirstUse) {
  testing::TempDir dir;
  std::string path = (dir / "dict.txt").string();
  WordSegmenter segmenter(SegmenterOptions{path, {}});
  // Written after the segmenter was made: only the first cut reads it.
  testing::write_file(path, "文件 5 n\n");
  // Read any earlier, the file would have been missing and the text cut into two characters.
  EXPECT_EQ(segmenter.cut("文件"), (Words{"文件"}));
}

// A missing file is no error: custom words still hold, and only words from the dictionary are
// lost, as 中国 shows.
TEST(WordSegmenter, MissingDictionaryCutsIntoCharacters) {
  testing::TempDir dir;
  WordSegmenter segmenter(SegmenterOptions{(dir / "none.txt").string(), {"蓝若溪"}});
  EXPECT_EQ(segmenter.cut("中国蓝若溪 ab12"), (Words{"中", "国", "蓝若溪", " ", "ab12"}));
}

// Depends on the entries and frequencies of the shipped dictionary, so a change to it can move
// these cuts.
TEST(WordSegmenter, ShippedDictionary) {
  WordSegmenter segmenter(default_segmenter_options());
  EXPECT_EQ(segmenter.cut("中国人民银行年度报告"), (Words{"中国人民银行", "年度报告"}));
  EXPECT_EQ(segmenter.cut("我的照片"), (Words{"我", "的", "照片"}));
  EXPECT_EQ(segmenter.cut("蓝若溪的简历"), (Words{"蓝若溪", "的", "简历"}));
}

}  // namespace
}  // namespace quelto::files

namespace quelto::files {
namespace {

TEST(WordSegmenter, CustomWordsComeFromTheSetting) {
  const char* saved = std::getenv("QUELTO_SEGMENTER_WORDS");
  // Copied before the variable changes, since the pointer from getenv may not outlive that. Later
  // the pointer serves only to tell set from unset.
  const std::string restore = saved ? saved : "";
  unsetenv("QUELTO_SEGMENTER_WORDS");
  EXPECT_EQ(configured_custom_words(), std::vector<std::string>{"蓝若溪"});
  setenv("QUELTO_SEGMENTER_WORDS", "王小明,,李雷", 1);
  EXPECT_EQ(configured_custom_words(), (std::vector<std::string>{"王小明", "李雷"}));
  // Set but empty means no custom words at all, unlike unset, which gives the built-in list.
  setenv("QUELTO_SEGMENTER_WORDS", "", 1);
  EXPECT_TRUE(configured_custom_words().empty());
  // Puts back the unset state as well. The checks above are all EXPECT, so a failing one does not
  // skip this.
  if (saved) setenv("QUELTO_SEGMENTER_WORDS", restore.c_str(), 1);
  else unsetenv("QUELTO_SEGMENTER_WORDS");
}

}  // namespace
}  // namespace quelto::files
