#include "src/files/name_text.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "src/files/chinese_script.h"

namespace quelto::files {
namespace {

using Forms = std::multiset<std::string>;

// The members of a blank-joined text; empty members from doubled blanks are
// dropped, since the index's analyser never sees them.
Forms forms_of(std::string_view text) {
  Forms forms;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) forms.emplace(text.substr(start, end - start));
    start = end + 1;
  }
  return forms;
}

const WordSegmenter& segmenter() {
  static const WordSegmenter shared(default_segmenter_options());
  return shared;
}

TEST(NameText, AsciiTexts) {
  struct Case {
    const char* text;
    const char* keyword;  // tokenize_text
    const char* name;     // name_index_text
  };
  const Case cases[] = {
      {"fooBar", "foo bar foobar", "foo bar foobar"},
      {"my-file.TXT", "my file txt my file txt", "my file.txt my-file.txt"},
      // The keyword's "." became a blank, so it is not split at case changes.
      {"MyFile.txt", "myfile txt myfile txt", "my file .txt myfile.txt"},
      {"my_file-name.txt", "my file name txt my file name txt", "my file-name.txt my_file-name.txt"},
      {"report2023.pdf", "report2023 pdf report2023 pdf", "report 2023.pdf report2023.pdf"},
      {"", " ", " "},
      {"*", "* *", "* *"},
      {"-_.", "    ", "- . -_."},
      {"a+b,c:d/e\\f", "a b c d e f a b c d e f", "a +b ,c :d /e \\f a+b,c:d/e\\f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokenize_text(segmenter(), c.text), c.keyword) << c.text;
    EXPECT_EQ(name_index_text(segmenter(), c.text), c.name) << c.text;
  }
}

// ASCII names take a path of their own; these pin what the general one
// gives them: doubled separators keep their empty word, capitals in a row
// stay one word, a control character or a digit between letters is a word.
TEST(NameText, AsciiNameForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"ABC", "abc abc"},
      {"ABCDef", "abcdef abcdef"},
      {"a__b", "a  b a__b"},
      {"_lead-", " lead- _lead-"},
      {"Tab\tName", "tab \t name tab\tname"},
      {"x1Y", "x 1 y x1y"},
      {"MIXED case Words", "mixed case words mixed case words"},
      {"--", "   --"},
  };
  for (const auto& [name, forms] : cases) {
    EXPECT_EQ(name_index_text(segmenter(), name), forms) << name;
    EXPECT_EQ(ascii_word_forms(name), forms) << name;
  }
}

TEST(NameText, ChineseNameGivesWordsPinyinAndInitials) {
  Forms expected = {"中国", "zg", "zhongguo", "z", "zhong", "g", "guo"};
  EXPECT_EQ(forms_of(name_index_text(segmenter(), "中国")), expected);
  // Traditional script is converted first, so both scripts index alike.
  EXPECT_EQ(forms_of(name_index_text(segmenter(), "中國")), expected);
}

TEST(NameText, NonAsciiFormsAreDistinct) {
  // 中国 twice: each word, reading and the whole text once.
  Forms forms = forms_of(name_index_text(segmenter(), "中国中国"));
  for (const std::string& form : forms) EXPECT_EQ(forms.count(form), 1u) << form;
  EXPECT_EQ(forms, (Forms{"中国", "zg", "zhongguo", "z", "zhong", "g", "guo", "中国中国"}));
}

TEST(NameText, MixedChineseAndAsciiName) {
  // Only "-" and "_" become blanks, and the ASCII parts keep their case.
  Forms forms = forms_of(name_index_text(segmenter(), "年度報告_Final-v2.PDF"));
  Forms expected = {"年度报告", "ndbg", "niandubaogao", "n",     "nian", "d", "du", "b",
                    "bao",      "g",    "gao",          "Final", "v2",   ".", "PDF"};
  for (const std::string& form : expected) EXPECT_TRUE(forms.contains(form)) << form;
  EXPECT_NE(name_index_text(segmenter(), "年度報告_Final-v2.PDF").find("年度报告 Final v2.PDF"), std::string::npos);
  EXPECT_EQ(forms.count("final"), 0u);
}

TEST(NameText, ChineseKeyword) {
  EXPECT_EQ(forms_of(tokenize_text(segmenter(), "中國")), (Forms{"中国"}));
  // Separators become blanks; words and the whole converted text, no pinyin.
  EXPECT_EQ(forms_of(tokenize_text(segmenter(), "中国_照片.JPG")),
            (Forms{"中国", "照片", "JPG", "中国", "照片", "JPG"}));
  EXPECT_EQ(tokenize_text(segmenter(), "中国_照片.JPG").find("zhong"), std::string::npos);
}

TEST(NameText, CharactersWithoutReadingGiveOnlyThemselves) {
  EXPECT_EQ(forms_of(name_index_text(segmenter(), "にほん")), (Forms{"にほん"}));
  EXPECT_EQ(forms_of(name_index_text(segmenter(), "Résumé (1)")), (Forms{"Résumé", "(", "1", ")", "Résumé", "(1)"}));
}

TEST(NameText, BrokenUtf8NeitherFailsNorLosesText) {
  std::string text = name_index_text(segmenter(), "中\xff");
  EXPECT_NE(text.find("zhong"), std::string::npos);
  EXPECT_FALSE(tokenize_text(segmenter(), "\xe4\xb8").empty());
}

TEST(ScriptConversion, BothDirections) {
  EXPECT_EQ(simplified_converter().convert("中國的頭髮 abc"), "中国的头发 abc");
  EXPECT_EQ(traditional_converter().convert("中国的头发"), "中國的頭髮");
}

TEST(NameText, SharedByThreads) {
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 20; ++i) results[t] = name_index_text(segmenter(), "簡體與繁體文件名稱測試");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(forms_of(result), forms_of(results[0]));
  EXPECT_NE(results[0].find("jianti"), std::string::npos);
}

}  // namespace
}  // namespace quelto::files
