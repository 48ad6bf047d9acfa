#include "src/files/word_case.h"

#include <gtest/gtest.h>

namespace quelto::files {
namespace {

using Words = std::vector<std::string_view>;

TEST(WordCase, OneWayOfSplittingForTheWholeText) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      // blanks first: runs of ASCII white space, empty pieces gone; no case split
      {"  my\tfileName \r\n TXT ", {"my", "fileName", "TXT"}},
      {"a_b c-d", {"a_b", "c-d"}},
      // "_" before "-", empty pieces kept
      {"my_file-name.txt", {"my", "file-name.txt"}},
      {"_a__b", {"", "a", "", "b"}},
      {"my-fileName", {"my", "fileName"}},
      // case changes
      {"fooBar", {"foo", "Bar"}},
      {"MyFile.txt", {"My", "File", ".txt"}},
      {"report2023.pdf", {"report", "2023.pdf"}},
      {"HTTPServer", {"HTTPServer"}},
      {"parseHTTPServer", {"parse", "HTTPServer"}},
      {"v2Beta", {"v", "2", "Beta"}},
      {"ÉcoleÉté", {"École", "Été"}},
      {"*", {"*"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

TEST(WordCase, TitleCaseWords) {
  EXPECT_EQ(title_case_words("MyFile.txt"), "My File .txt");
  EXPECT_EQ(title_case_words("my_FILE"), "My File");
  EXPECT_EQ(title_case_words("élan vital"), "Élan Vital");
  // The first character takes its full upper-case mapping.
  EXPECT_EQ(title_case_words("ßa"), "SSa");
  EXPECT_EQ(title_case_words(""), "");
}

TEST(WordCase, FullLowerCasing) {
  EXPECT_EQ(to_lower("MyFile.TXT"), "myfile.txt");
  EXPECT_EQ(to_lower("ÉTÉ İ"), "été i̇");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");
}

}  // namespace
}  // namespace quelto::files
