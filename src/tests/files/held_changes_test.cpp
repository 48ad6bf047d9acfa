/*
 * Turns short sequences of file changes into calls on a HeldChanges, hands what it still holds to
 * a sink that writes lines, and compares these lines with the expected ones. A row of the table at
 * the end is one test: its steps go in first, then take() and hand_over() run once. Steps and
 * expected operations are written with relative paths, and both get the temp folder put in front.
 * The lines are compared as whole vectors, so the order of the operations counts as much as their
 * content.
 */
#include "src/files/held_changes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"

namespace quelto::files {
namespace {

// Writes each index operation as a line: "add <path>" ("fresh" when nothing
// is to be replaced), "delete <path>", "delete below <path>".
class OperationLog final : public FileIndexSink {
 public:
  // A single add carries no word about freshness, so it can't match an expected line that ends in
  // "fresh".
  void add_file_doc(std::string_view, std::string_view path, bool is_dir, std::string_view) override {
    lines.push_back("add " + std::string(path) + (is_dir ? " folder" : ""));
  }
  void add_file_docs(std::span<const FileDoc> docs) override {
    for (const FileDoc& doc : docs)
      lines.push_back("add " + std::string(doc.path) + (doc.is_dir ? " folder" : "") + (doc.fresh ? " fresh" : ""));
  }
  void delete_by_path(std::string_view path) override { lines.push_back("delete " + std::string(path)); }
  void delete_below(std::string_view folder) override { lines.push_back("delete below " + std::string(folder)); }
  std::vector<std::string> paths_below(std::string_view) override { return {}; }
  void commit_index() override {}

  std::vector<std::string> lines;
};

struct HeldCase {
  const char* what;
  // Each step: "+p" made, "~p" changed, "-p" removed, "-/p" a folder removed
  // with its tree, "?p" to be looked at again. Paths are below the test's
  // folder, which holds "on_disk.txt" and "folder/excluded/x", the
  // user having excluded "folder/excluded".
  std::vector<std::string> steps;
  // In the order the sink must receive them; an empty list means that the steps cancelled each
  // other out.
  std::vector<std::string> operations;
};

class HeldChangesTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldChangesTest, EachPathCostsItsLastStateOnly) {
  const testing::TempDir dir;
  testing::write_file(dir / "on_disk.txt", "");
  std::filesystem::create_directories(dir / "folder" / "excluded" / "x");
  const std::string root = dir.path().string() + "/";
  HeldChanges held;
  for (const std::string& step : GetParam().steps) {
    // Must be tested before the plain '-': "-/tree" starts with '-' too and would otherwise be
    // taken as the removal of one file.
    if (step.starts_with("-/")) held.removed(root + step.substr(2), true);
    else if (step[0] == '+') held.changed(root + step.substr(1), true);
    else if (step[0] == '~') held.changed(root + step.substr(1), false);
    else if (step[0] == '-') held.removed(root + step.substr(1), false);
    else held.recheck(root + step.substr(1));
  }
  OperationLog sink;
  // The excluded folder exists on the disk, yet a path below it that is looked at again must end
  // as a delete. The returned number is checked against the lines written.
  const size_t made = held.take().hand_over(sink, {root + "folder/excluded"});
  std::vector<std::string> expected;
  for (const std::string& operation : GetParam().operations) {
    // Finds where the path starts, so that the root goes in front of it: "add new.txt fresh" has
    // its first space at 3 and the path at 4. "delete below tree" has two words first, 13
    // characters with the spaces; the general rule would put the root before "below".
    const size_t path_at = operation.starts_with("delete below ") ? 13 : operation.find(' ') + 1;
    expected.push_back(operation.substr(0, path_at) + root + operation.substr(path_at));
  }
  EXPECT_EQ(sink.lines, expected);
  EXPECT_EQ(made, sink.lines.size());
}

// What came first for a path matters: "+a.o" then "-a.o" leaves nothing to do, while "-old.txt",
// "+old.txt", "-old.txt" still needs the delete, because the index may hold the file from before.
INSTANTIATE_TEST_SUITE_P(
    Sequences, HeldChangesTest,
    ::testing::Values(
        HeldCase{"made then removed", {"+a.o", "-a.o"}, {}},
        HeldCase{"changed many times", {"~on_disk.txt", "~on_disk.txt", "~on_disk.txt"}, {"add on_disk.txt"}},
        HeldCase{"made then changed", {"+new.txt", "~new.txt", "~new.txt"}, {"add new.txt fresh"}},
        HeldCase{"removed", {"-old.txt"}, {"delete old.txt"}},
        HeldCase{"removed, made again, removed", {"-old.txt", "+old.txt", "-old.txt"}, {"delete old.txt"}},
        HeldCase{"a folder removed with its tree", {"-/tree"}, {"delete below tree"}},
        HeldCase{"a folder made, filled and removed", {"+tmp", "+tmp/a", "+tmp/b", "-tmp/a", "-/tmp"}, {}},
        HeldCase{"what was held below a folder leaves with it", {"~tree/x", "+tree/y", "-/tree"}, {"delete below tree"}},
        HeldCase{"a folder removed and made again",
                 {"-/folder", "+folder", "+folder/inner"},
                 {"delete below folder", "add folder folder", "add folder/inner fresh"}},
        HeldCase{"deletes go before adds", {"+b.txt", "-a.txt"}, {"delete a.txt", "add b.txt fresh"}},
        HeldCase{"looked at again: on the disk", {"?on_disk.txt", "?folder"}, {"add folder folder", "add on_disk.txt"}},
        HeldCase{"looked at again: gone", {"?gone"}, {"delete below gone"}},
        HeldCase{"looked at again after a creation", {"+on_disk.txt", "?on_disk.txt"}, {"add on_disk.txt"}},
        HeldCase{"made, then looked at again and gone", {"+gone", "-gone", "?gone"}, {"delete below gone"}},
        HeldCase{"looked at again below an excluded folder", {"?folder/excluded/x"}, {"delete below folder/excluded/x"}}),
    [](const ::testing::TestParamInfo<HeldCase>& info) {
      std::string name;
      // Test names may hold just letters, digits and underscores, and must differ between rows:
      // "made then removed" becomes "made_then_removed". The cast is needed because isalnum is
      // undefined for negative char values.
      for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace quelto::files
