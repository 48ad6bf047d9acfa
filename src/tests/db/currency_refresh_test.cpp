/*
 * Runs update_currency_rates against a local HTTP server and a real SQLite file, then checks three
 * things: the outcome, the requests the server saw and the bodies left in the table. Most of it is
 * one table of cases, run with a new database for each. The other tests cover an absent service,
 * logging, where the service address comes from and a table that cannot be read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/testing/temp_dir.h"
#include "src/app/settings.h"
#include "src/db/currency_refresh.h"
#include "src/db/currency_store.h"
#include "src/db/migrations.h"
#include "src/db/statements.h"
#include "src/tests/app/loopback_http_server.h"

namespace quelto::db {
namespace {

using testing::CannedResponse;

// The three payloads carry the stamps 100, 200 and 201 and different rates, so the stored text
// shows which answer was kept.
const std::string kOld = R"({"timestamp":100,"rates":{"EUR":0.9}})";
const std::string kNew = R"({"timestamp":200,"rates":{"EUR":0.8,"TRY":30.5}})";
const std::string kNewer = R"({"timestamp":201,"rates":{"EUR":0.7}})";

class CurrencyRefresh : public ::testing::Test {
 protected:
  void SetUp() override { migrate(); }

  // Kept apart from SetUp because the table of cases calls it again after pointing target_ at a
  // new file.
  void migrate() {
    auto c = connect();
    ASSERT_TRUE(run_pending_migrations(c, embedded_migrations()));
  }

  // Each helper opens its own connection, so stored() reads what is in the file and not the state
  // of an earlier connection.
  Connection connect() { return std::move(*establish_connection(target_)); }

  std::vector<std::string> stored() {
    auto c = connect();
    return *select_currency_json_body(c);
  }

  void store(const std::string& body) {
    auto c = connect();
    ASSERT_TRUE(insert_currency_json(c, body));
  }

  // Passes the address directly, so the settings play no part in tests that use this helper.
  RefreshOutcome refresh(const std::string& url) {
    CurrencyRefreshOptions options;
    options.database = target_;
    options.service_url = url;
    options.timeout = std::chrono::seconds(10);
    return update_currency_rates(options);
  }

  testing::TempDir dir_;
  ConnectionTarget target_{(dir_ / "store.sqlite").string()};
};

// One row of the table: the state before, the server's answers, and the outcome, request count and
// table contents expected after.
struct Case {
  const char* name;
  std::optional<std::string> stored;      // row 1 before the refresh
  std::vector<CannedResponse> responses;  // in order; the last one repeats
  RefreshOutcome outcome;
  size_t requests;
  std::vector<std::string> after;  // stored bodies after the refresh
};

TEST_F(CurrencyRefresh, AgainstLoopbackService) {
  // An empty table takes the first answer after one request. Otherwise that answer serves to
  // compare stamps: 200 against 200 ends there, while 100 against 200 leads to a second request,
  // and its body, stamped 201, is the one stored. A stored text without a usable stamp counts as
  // different. The padded payload is valid JSON followed by 2 MiB of spaces, so its size is the
  // ground for refusal.
  const Case cases[] = {
      {"empty table: one request, stored as received", std::nullopt, {{200, kNew}}, RefreshOutcome::Inserted, 1,
       {kNew}},
      {"same stamp: one request, no write", kNew, {{200, kNew}}, RefreshOutcome::Unchanged, 1, {kNew}},
      {"new stamp: the second answer is stored", kOld, {{200, kNew}, {200, kNewer}}, RefreshOutcome::Updated, 2,
       {kNewer}},
      {"stored payload without a stamp is replaced", R"({"rates":{}})", {{200, kNew}}, RefreshOutcome::Updated, 2,
       {kNew}},
      {"negative stored stamp is replaced", R"({"timestamp":-1,"rates":{}})", {{200, kNew}},
       RefreshOutcome::Updated, 2, {kNew}},
      {"stored text that is not JSON is replaced", "<html>", {{200, kNew}}, RefreshOutcome::Updated, 2, {kNew}},
      {"error status on an empty table stores nothing", std::nullopt, {{500, kNew}}, RefreshOutcome::Failed, 1, {}},
      {"error status keeps the stored payload", kOld, {{503, kNew}}, RefreshOutcome::Failed, 1, {kOld}},
      {"malformed body on an empty table stores nothing", std::nullopt, {{200, "Service unavailable"}},
       RefreshOutcome::Failed, 1, {}},
      {"body of another shape keeps the stored payload", kOld, {{200, R"({"timestamp":5})"}},
       RefreshOutcome::Failed, 1, {kOld}},
      {"a bad second answer keeps the stored payload", kOld, {{200, kNew}, {200, "oops"}}, RefreshOutcome::Failed, 2,
       {kOld}},
      {"a payload padded past the cap is refused", std::nullopt, {{200, kNew + std::string(2 << 20, ' ')}},
       RefreshOutcome::Failed, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir fresh;
    // Every helper goes through target_, so changing it moves the whole case to an empty database
    // and no row carries over.
    target_ = {(fresh / "store.sqlite").string()};
    migrate();
    if (c.stored) store(*c.stored);
    // Atomic because the server may call the handler from another thread. Declared before the
    // server, so it still exists while the server shuts down.
    std::atomic<size_t> served{0};
    testing::LoopbackHttpServer server([&](const testing::HttpExchange&) {
      const size_t i = served++;
      // With one answer listed, the second request has i = 1, limited to 0, and so gets the same
      // answer again.
      return c.responses[std::min(i, c.responses.size() - 1)];
    });
    EXPECT_EQ(refresh(server.base_url()), c.outcome);
    const auto requests = server.requests();
    // The count separates a refusal after the first answer from one after the second, which share
    // the outcome Failed.
    EXPECT_EQ(requests.size(), c.requests);
    for (const auto& r : requests) {
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.path, "/api/rates");
    }
    EXPECT_EQ(stored(), c.after);
  }
}

TEST_F(CurrencyRefresh, ServiceDownLeavesEverythingAsItWas) {
  store(kOld);
  EXPECT_EQ(refresh(testing::unused_loopback_url()), RefreshOutcome::Failed);
  EXPECT_EQ(stored(), std::vector<std::string>{kOld});
}

// Keeps the messages of every record logged while it lives.
class CollectedLog {
 public:
  // Installs a collector that holds a pointer to this object. The destructor resets the logger so
  // that no later record is sent to a dead object.
  CollectedLog() {
    log::reset_for_tests();
    log::set_logger(std::make_unique<Collector>(this));
    // The lowest level lets all records through, so a credential in a trace line would be caught
    // as well.
    log::set_max_level(log::LevelFilter::Trace);
  }
  ~CollectedLog() { log::reset_for_tests(); }
  std::vector<std::string> lines() {
    // The lines are copied under the lock, so the caller can go through them while logging goes
    // on.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  struct Collector final : log::Logger {
    explicit Collector(CollectedLog* log) : log_(log) {}
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record& r) override {
      std::lock_guard lock(log_->mutex_);
      log_->lines_.emplace_back(r.message);
    }
    void flush() override {}
    CollectedLog* log_;
  };
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(CurrencyRefresh, LogLinesNeverNameTheServicesCredentials) {
  CollectedLog collected;
  const std::string base = testing::unused_loopback_url();
  EXPECT_EQ(refresh("http://rates-user:rates-password@" + base.substr(7)), RefreshOutcome::Failed);
  const std::vector<std::string> lines = collected.lines();
  // Without any line the loop below would pass and prove nothing.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("rates-password"), std::string::npos) << line;
    EXPECT_EQ(line.find("rates-user"), std::string::npos) << line;
  }
}

TEST_F(CurrencyRefresh, BaseAddressWithTrailingSlash) {
  testing::LoopbackHttpServer server([](const testing::HttpExchange&) { return CannedResponse{200, kNew}; });
  EXPECT_EQ(refresh(server.base_url() + "/"), RefreshOutcome::Inserted);
  ASSERT_EQ(server.requests().size(), 1u);
  // Plain joining would ask for //api/rates; the extra slash must go.
  EXPECT_EQ(server.requests()[0].path, "/api/rates");
}

TEST_F(CurrencyRefresh, NoServiceAddressSkipsWithoutRequest) {
  // The options name no address, so the variable is removed to keep the environment from supplying
  // one. The outcome is then Skipped, which is distinct from Failed.
  unsetenv(app::settings::kCurrencyServiceUrl);
  CurrencyRefreshOptions options;
  options.database = target_;
  EXPECT_EQ(update_currency_rates(options), RefreshOutcome::Skipped);
  EXPECT_TRUE(stored().empty());
}

TEST_F(CurrencyRefresh, ServiceAddressFromDotenvFile) {
  testing::LoopbackHttpServer server([](const testing::HttpExchange&) { return CannedResponse{200, kNew}; });
  testing::write_file(dir_ / ".env", std::string(app::settings::kCurrencyServiceUrl) + "=" + server.base_url() + "\n");
  // The lookup answers nothing for every variable, so the address can come from the .env file
  // alone.
  app::settings::install(app::settings::read([](const char*) { return std::nullopt; }, dir_.path()));
  CurrencyRefreshOptions options;
  options.database = target_;
  EXPECT_EQ(update_currency_rates(options), RefreshOutcome::Inserted);
  // The installed settings are shared by the whole process and would reach later tests. The check
  // above is an EXPECT, so this line runs even if it fails.
  app::settings::uninstall_for_tests();
}

TEST_F(CurrencyRefresh, UnreadableTableMakesNoRequest) {
  auto c = connect();
  // With the table gone, the read of the stored row fails, and that must end the refresh before
  // the server is asked.
  ASSERT_TRUE(c.execute_batch("DROP TABLE currency_json"));
  testing::LoopbackHttpServer server([](const testing::HttpExchange&) { return CannedResponse{200, kNew}; });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(refresh(server.base_url()), RefreshOutcome::Failed);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Expect loading All Currency JSONs Error: no such table: currency_json\n");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quelto::db
