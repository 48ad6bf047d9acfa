/*
 * Indexes two small files, sends search calls as JSON through the dispatcher and checks the reply
 * as text. The helper call() waits for the answer and marks it "ok " or "error ", so success and
 * failure can be compared as plain strings. A flag chooses whether the store can be opened.
 */
#include "src/commands/search_command.h"

#include <gtest/gtest.h>

#include <future>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "src/app/app_state.h"
#include "src/app/task_pool.h"
#include "src/commands/dispatch.h"
#include "src/files/file_utils.h"
#include "src/tests/files/file_index_fixture.h"
#include "src/tests/support/collected_log.h"

namespace quelto::commands {
namespace {

namespace fs = std::filesystem;

// `search` through the real command table and dispatcher, over a store of
// real files.
class SearchCommandTest : public files::FileIndexFixture {
 protected:
  // Members are initialised before this body runs, so store_ is already open here. The one-byte
  // content is what the reply later shows as size 1.
  SearchCommandTest() {
    fs::create_directories(dir_ / "files");
    for (const char* name : {"Report.pdf", "notes.txt"}) {
      testing::write_file(dir_ / "files" / name, "x");
      store_->add_file_doc(name, (dir_ / "files" / name).string(), false, files::file_extension(name));
    }
    store_->commit_index();
  }

  CommandBodies bodies(bool store_opens) {
    CommandBodies b = stand_in_bodies();
    // The store is handed over as a callback, so a failure to open is thrown when the callback is
    // run and not at registration. The flag is captured by value because the callback outlives
    // this function.
    register_search_command(b, [this, store_opens]() -> files::FileIndexStore& {
      if (!store_opens) throw std::runtime_error("cannot open the file index writer: locked");
      return *store_;
    });
    return b;
  }

  std::string call(bool store_opens, const std::string& args_json) {
    app::TaskPool pool(2);
    CommandDispatcher dispatcher(bodies(store_opens), state_, pool);
    auto args = json::parse(args_json);
    EXPECT_TRUE(args);
    // Shared between this function and the responder, so the promise still exists while set_value
    // finishes, even if the waiting side has already woken and returned.
    auto promise = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = promise->get_future();
    dispatcher.dispatch_command(
        Invocation{"search", *args, nullptr, Responder([promise](Reply r) { promise->set_value(std::move(r)); })});
    // Blocks until the responder is called; a command that never answers would hang the test here.
    const Reply r = reply.get();
    return r ? "ok " + json::write_compact(*r) : "error " + r.error();
  }

  std::string path(const char* name) const { return (dir_ / "files" / name).string(); }

  std::unique_ptr<files::FileIndexStore> store_ = open_store(dir_ / "idx");
  app::AppState state_{std::move(*db::Connection::open((dir_ / "store.sqlite").string())), app::build_calculator()};
};

TEST_F(SearchCommandTest, AnswersTheSearchResultOfTheKeyword) {
  testing::CollectedLog log;
  const std::string reply = call(true, R"({"kw":"Report"})");
  // The creation time differs from run to run, so the reply is checked by its text before and
  // after that value.
  ASSERT_TRUE(reply.starts_with(R"(ok {"file_view":[{"abs_path":")" + path("Report.pdf") +
                                R"(","name":"Report.pdf","created_at":)"))
      << reply;
  // The keyword comes back in lower case and four times over; an empty keyword gives four stars in
  // the same place.
  EXPECT_TRUE(reply.ends_with(R"(,"size":1,"is_dir":false}],"tokenized":"report report report report"})")) << reply;
  EXPECT_EQ(log.count("search kw :Report"), 1u);
}

TEST_F(SearchCommandTest, AnEmptyKeywordListsEverythingThroughTheFilters) {
  EXPECT_NE(call(true, R"({"kw":""})").find(path("notes.txt")), std::string::npos);
  EXPECT_NE(call(true, R"({"kw":""})").find(path("Report.pdf")), std::string::npos);
  // The filter "PDF" finds Report.pdf, so letter case does not matter for the extension.
  const std::string pdf_only = call(true, R"({"kw":"","isDirOpt":false,"extOpt":"PDF"})");
  EXPECT_NE(pdf_only.find(path("Report.pdf")), std::string::npos) << pdf_only;
  EXPECT_EQ(pdf_only.find(path("notes.txt")), std::string::npos) << pdf_only;
  // Both documents were added as files, so asking for folders leaves an empty list and still
  // succeeds.
  EXPECT_EQ(call(true, R"({"kw":"","isDirOpt":true})"), R"(ok {"file_view":[],"tokenized":"* * * *"})");
}

TEST_F(SearchCommandTest, AStoreThatCannotBeOpenedFailsTheCall) {
  // The text of the exception thrown by the store callback becomes the error of the reply.
  EXPECT_EQ(call(false, R"({"kw":"Report"})"), "error cannot open the file index writer: locked");
}

}  // namespace
}  // namespace quelto::commands
