/*
 * Tests how currency payloads are stored and read back: as a JSON list of raw texts, and as parsed
 * rates with a stamp. The store tests share a migrated SQLite file in a temporary folder, and one
 * of them hands its connection to the application state to run the command. The last test feeds
 * the payload reader directly and fixes its error texts and positions.
 */
#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/commands/currency_command.h"
#include "src/db/currency_store.h"
#include "src/db/data_from_worker.h"
#include "src/db/migrations.h"
#include "src/db/statements.h"

namespace quelto::db {
namespace {

class CurrencyStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run_pending_migrations(c_, embedded_migrations())); }
  testing::TempDir dir_;
  // Declared after dir_, so the folder exists when the file is opened and the connection closes
  // before the folder is removed.
  Connection c_ = std::move(*Connection::open((dir_ / "store.sqlite").string()));
};

TEST_F(CurrencyStore, EmptyTable) {
  EXPECT_EQ(load_all_currency_json(c_), "[]");
  auto rates = load_currency_rates(c_);
  ASSERT_TRUE(rates);
  // No rows is a success without a value, kept apart from a payload that fails to read.
  EXPECT_FALSE(rates->has_value());
}

TEST_F(CurrencyStore, PayloadTextsComeBackEscapedAndReadBackExactly) {
  // The note already holds JSON escapes, so the list has to escape them once more: \" becomes
  // \\\". Reading the list back must undo exactly one level.
  const std::string first = R"({"timestamp":7,"rates":{"USD":1,"EUR":0.92},"note":"a \"q\" \\ b"})";
  ASSERT_TRUE(insert_currency_json(c_, first));
  ASSERT_TRUE(insert_currency_json(c_, "second"));
  const std::optional<std::string> all = load_all_currency_json(c_);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, R"(["{\"timestamp\":7,\"rates\":{\"USD\":1,\"EUR\":0.92},\"note\":\"a \\\"q\\\" \\\\ b\"}","second"])");
  EXPECT_EQ(*read_payload_list(*all), (std::vector<std::string>{first, "second"}));

  // The second row is not JSON and does no harm here, because the rates come from the first
  // payload.
  auto rates = load_currency_rates(c_);
  ASSERT_TRUE(rates && rates->has_value());
  EXPECT_EQ((*rates)->timestamp, 7u);
  EXPECT_EQ((*rates)->rates, (std::map<std::string, double>{{"EUR", 0.92}, {"USD", 1.0}}));
}

TEST_F(CurrencyStore, FirstPayloadThatDoesNotReadFailsTheCaller) {
  ASSERT_TRUE(insert_currency_json(c_, R"({"timestamp":7})"));
  auto rates = load_currency_rates(c_);
  ASSERT_FALSE(rates);
  // The text is 15 characters long, and the missing field is noticed at its closing brace.
  EXPECT_EQ(rates.error(), "asdasd: missing field `rates` at line 1 column 15");
}

TEST_F(CurrencyStore, CurrencyCommandAnswersTheStoredList) {
  ASSERT_TRUE(insert_currency_json(c_, "p"));
  // The connection moves into the state, so from here the table is reached through state.db and no
  // longer through c_.
  app::AppState state(std::move(c_), app::build_calculator());
  EXPECT_EQ(commands::get_currency_json_tauri(state), R"(["p"])");
  ASSERT_TRUE(state.db.lock()->execute_batch("DROP TABLE currency_json"));
  ::testing::internal::CaptureStdout();
  // A failed read gives an empty reply, not an empty list. The capture keeps what is printed on
  // the way out of the test's own output.
  EXPECT_FALSE(commands::get_currency_json_tauri(state));
  ::testing::internal::GetCapturedStdout();
}

TEST(DataFromWorker, Reading) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // The large stamp is the highest 64-bit unsigned value and must still read. Unknown fields are
  // passed over, but a repeated one is an error, reported at column 26, where the second name
  // ends.
  const Case cases[] = {
      {R"({"timestamp":1,"rates":{"EUR":0.5,"JPY":150}})", ""},
      {R"({"rates":{},"extra":[1,2],"timestamp":18446744073709551615})", ""},
      {R"([3,{"EUR":1}])", ""},
      {R"({"timestamp":1})", "missing field `rates` at line 1 column 15"},
      {R"({"timestamp":1,"timestamp":2,"rates":{}})", "duplicate field `timestamp` at line 1 column 26"},
      {R"({"timestamp":-1,"rates":{}})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {R"({"timestamp":1.5,"rates":{}})", "invalid type: floating point `1.5`, expected u64 at line 1 column 16"},
      {R"({"timestamp":1,"rates":{"EUR":"x"}})", "invalid type: string \"x\", expected f64 at line 1 column 33"},
      {R"({"timestamp":1,"rates":[]})", "invalid type: sequence, expected a map at line 1 column 25"},
      {R"("text")", "invalid type: string \"text\", expected struct DataFromWorker at line 1 column 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto data = read_data_from_worker(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(data) << data.error().display();
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error().display(), c.error);
    }
  }
  // In the array form position decides: the first element is the stamp and the second the rates.
  auto array_form = read_data_from_worker(R"([3,{"EUR":1}])");
  EXPECT_EQ(array_form->timestamp, 3u);
  EXPECT_EQ(array_form->rates.at("EUR"), 1.0);
}

}  // namespace
}  // namespace quelto::db
