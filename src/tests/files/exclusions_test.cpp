#include "src/files/exclusions.h"

#include <gtest/gtest.h>

namespace quelto::files {
namespace {

TEST(ExclusionsTest, WhatLiesBelowAnExcludedFolderIsLeftOutAndTheFolderItselfIsNot) {
  struct Case {
    const char* path;
    std::vector<std::string> exclude;
    bool below;  // nothing below the path is indexed
    bool entry;  // the path itself is not indexed
  };
  const Case cases[] = {
      {"/h/secret", {"/h/secret"}, true, false},
      {"/h/secret/b.txt", {"/h/secret"}, true, true},
      {"/h/secret/new/private.txt", {"/h/other", "/h/secret"}, true, true},
      // A plain prefix of the text, as the walk tests it.
      {"/h/secretly/x.txt", {"/h/secret"}, true, true},
      {"/h/open/x.txt", {"/h/secret"}, false, false},
      {"/h/secret/b.txt", {}, false, false},
      // Compared with the normalised text, as the user wrote it.
      {"C:/Users\\u\\Private\\a.txt", {"C:/Users/u/Private"}, true, true},
      {"C:/Users/u/Private/a.txt", {"C:\\Users\\u\\Private"}, false, false},
      {"name-without-folder", {""}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(excludes_below(c.path, c.exclude), c.below) << c.path;
    EXPECT_EQ(excludes_entry(c.path, c.exclude), c.entry) << c.path;
  }
}

}  // namespace
}  // namespace quelto::files
