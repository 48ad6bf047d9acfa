/*
 * Drives the calculator command from query text to the list of texts sent to the page, against a
 * migrated temporary database and a real calculator. Each call() hands the command a host made of
 * the current number marks and a fixed clock, captures standard output, and returns the reply
 * together with what was printed. Tests change the marks, the clock's zone or the stored rates
 * between calls, and the next call picks the change up. The calculator lives in the shared state,
 * so a zone or rate set by one call can still be seen after it.
 */
#include "src/commands/calc_command.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/db/migrations.h"
#include "src/db/statements.h"

namespace quelto::commands {
namespace {

using namespace std::chrono;
using Texts = std::vector<std::string>;

class DoCalc : public ::testing::Test {
 protected:
  // Opening the database needs the folder, and the engine keeps a pointer to the clock. Both are
  // therefore declared before state_, which makes them exist earlier and last longer than it.
  DoCalc()
      : clock_(sys_days(2024y / March / 5) + 10h, hours(1), "CET"),
        state_(std::move(*db::Connection::open((dir_ / "store.sqlite").string())), app::build_calculator()) {
    auto db = state_.db.lock();
    EXPECT_TRUE(db::run_pending_migrations(*db, db::embedded_migrations()));
    auto engine = state_.calculator.lock();
    engine->clock = &clock_;
  }

  struct Answer {
    BodyResult<Texts> reply;
    std::string printed;
  };

  Answer call(const std::string& query) {
    // The marks are read through the callback when the command asks for them, so a test can assign
    // marks_ between calls, even an error value.
    const CalcHost host{[this] { return marks_; }, &clock_};
    ::testing::internal::CaptureStdout();
    BodyResult<Texts> reply = do_calc(query, state_, host);
    return {std::move(reply), without_log_lines(::testing::internal::GetCapturedStdout())};
  }

  // The calculator's logger, when installed, writes "[INFO] ..." lines to
  // the same output; what the command itself prints is the rest.
  static std::string without_log_lines(const std::string& printed) {
    std::string out;
    for (size_t from = 0; from < printed.size();) {
      size_t end = printed.find('\n', from);
      // A last line without a line break runs to the end of the text; otherwise the break is
      // counted as part of the line.
      end = end == std::string::npos ? printed.size() : end + 1;
      if (printed[from] != '[') out += printed.substr(from, end - from);
      from = end;
    }
    return out;
  }

  void store_rates(const std::string& payload) {
    // The lock is held only until this helper returns, so the command called next can use the same
    // database connection.
    auto db = state_.db.lock();
    ASSERT_TRUE(db::insert_currency_json(*db, payload));
  }

  double rate_of(const std::string& code) {
    auto engine = state_.calculator.lock();
    return engine->currency_rate.at(engine->find_currency(code));
  }

  testing::TempDir dir_;
  common::FixedClock clock_;
  std::expected<platform::NumberMarks, std::string> marks_ = platform::NumberMarks{".", ","};
  app::AppState state_;
};

TEST_F(DoCalc, RepliesPerLine) {
  struct Case {
    const char* query;
    Texts reply;
    const char* printed_after_zone;
  };
  const Case cases[] = {
      {"", {}, "No query\n"},
      {"10 + 20", {"30", "+"}, ""},
      // The number parser reads "+20" as a signed number: two numbers, joined
      // by the added '+'.
      {"10+20", {"30", "20"}, ""},
      {"7", {"7"}, ""},
      {"(2\n3", {"3"}, "Error : Parentheses not closed\n"},
      {"1\n\n2 * 3", {"1", "6", "*"}, "No query\n"},
      {"1234.5 * 2", {"2,469", "*"}, ""},
  };
  for (const Case& c : cases) {
    const Answer answer = call(c.query);
    ASSERT_TRUE(answer.reply.has_value()) << c.query;
    EXPECT_EQ(*answer.reply, c.reply) << c.query;
    // The zone is reported once per call, before any line is worked out, whatever the number of
    // lines in the query.
    EXPECT_EQ(answer.printed, std::string("Timezone : CET\nTimezone set\n") + c.printed_after_zone) << c.query;
  }
}

// The card shows the line's result whatever the line starts with, and the
// value searched for beside it.
TEST_F(DoCalc, TheFirstTextIsTheLinesResult) {
  store_rates(R"({"timestamp":1,"rates":{"EUR":0.92,"USD":1}})");
  struct Case {
    const char* query;
    Texts reply;
  };
  const Case cases[] = {
      {"(2 + 3) * 4", {"20", "2"}},
      {"(100 - 20) / 4", {"20", "100"}},
      {"what is 20% of 50", {"10", "is"}},
      {"3pm + 2 hours", {"17:00:00 CET", "+"}},
      {"$20 + $5", {R"({"code":"USD","value":25.0,"symbol":"$","is_symbol_on_left":true})", "+"}},
      // The searched value is the token's own text, as before.
      {"3 hours 20 minutes", {"3 hours 20 minutes", "PT10800S"}},
      {"14:30 to 17:45", {"3 hours 15 minutes", "14:30:00 CET"}},
      {"01/01/2026 to 15/03/2026", {"2 months 1 week 6 days", "01/01/2026 CET"}},
  };
  for (const Case& c : cases) {
    const Answer answer = call(c.query);
    ASSERT_TRUE(answer.reply.has_value()) << c.query;
    EXPECT_EQ(*answer.reply, c.reply) << c.query;
  }
}

// A paste of megabytes is read only as far as the calculator's limits, and
// the call typed next answers at once.
TEST_F(DoCalc, ATextOfMegabytesAnswersItsFirstLinesAndTheNextCallAnswers) {
  // Two long tails are tried: 10,485,760 empty lines, and five million lines that each hold a 1.
  for (const std::string& rest : {std::string(10 << 20, '\n'), [] {
                                    std::string ones;
                                    for (int i = 0; i < 5'000'000; ++i) ones += "1\n";
                                    return ones;
                                  }()}) {
    const Answer answer = call("2 + 2\n3 * 3\n" + rest);
    ASSERT_TRUE(answer.reply.has_value());
    ASSERT_GE(answer.reply->size(), 4u);
    EXPECT_EQ(Texts(answer.reply->begin(), answer.reply->begin() + 4), (Texts{"4", "+", "9", "*"}));
    // An empty line prints "No query\n", nine bytes. Ten million of them would print over 90 MB,
    // so staying under 1 MiB shows that the tail was not worked through.
    EXPECT_LT(answer.printed.size(), size_t{1} << 20);
    EXPECT_EQ(*call("5 * 5").reply, (Texts{"25", "*"}));
  }
}

// Bytes that are not UTF-8 leave their line unanswered and abort nothing.
TEST_F(DoCalc, BytesThatAreNotUtf8AnswerNothing) {
  // The literals are split so that the hex escapes end where intended: in "\xf0ET" the E would be
  // read as one more hex digit.
  for (const char* line : {"\xe2\x82\xf8\xba" "may", "\xf4\x80\xf0" "ET", "\x80\x8d\xf0\x9f" "GMT"}) {
    const Answer answer = call(std::string(line) + "\n2 * 3");
    ASSERT_TRUE(answer.reply.has_value()) << line;
    // Only the second line contributes texts; the unreadable one adds no empty entry to hold its
    // place.
    EXPECT_EQ(*answer.reply, (Texts{"6", "*"})) << line;
    EXPECT_EQ(answer.printed, "Timezone : CET\nTimezone set\nNo query\n") << line;
  }
}

// The search box turns the line breaks of a pasted column into blanks: one
// line of numbers that the calculator sums.
TEST_F(DoCalc, APastedColumnOfNumbersSums) {
  std::string column;
  size_t cents = 0;
  for (size_t i = 0; i < 1000; ++i) {
    // Amounts are kept in whole cents, so the expected total carries no rounding error. For i = 1
    // the amount is 10000 + 7919 = 17919, written as 179.19.
    const size_t amount = 10000 + (i * 7919) % 90000;  // 100.00 to 999.99
    column += (i > 0 ? " " : "") + std::to_string(amount / 100) + "." + std::to_string(amount / 10 % 10) +
              std::to_string(amount % 10);
    cents += amount;
  }
  ASSERT_GT(column.size(), 6000u);
  std::string sum = std::to_string(cents / 100);
  // Groups the digits from the right, so that an insertion does not shift the places still to
  // come: 1234567 becomes 1234,567 and then 1,234,567.
  for (size_t at = sum.size(); at > 3; at -= 3) sum.insert(at - 3, ",");
  // A whole total is expected without a fraction. Here the cents run through 0 to 99 ten times and
  // add up to 49,500, exactly 495 units, so the total is whole.
  if (cents % 100 != 0) sum += "." + std::to_string(cents / 10 % 10) + std::to_string(cents % 10);
  const Answer answer = call(column);
  ASSERT_TRUE(answer.reply.has_value());
  ASSERT_EQ(answer.reply->size(), 2u);
  EXPECT_EQ(answer.reply->front(), sum);
}

TEST_F(DoCalc, MoneyConversionRepliesWithBothAmounts) {
  store_rates(R"({"timestamp":1,"rates":{"EUR":0.92,"USD":1}})");
  const Answer answer = call("100 usd to eur");
  ASSERT_TRUE(answer.reply.has_value());
  // The rates are amounts per US dollar, so 100 USD gives 100 * 0.92 = 92 EUR. The converted
  // amount comes first and the source amount second.
  EXPECT_EQ(*answer.reply, (Texts{R"({"code":"EUR","value":92.0,"symbol":"€","is_symbol_on_left":false})",
                                  R"({"code":"USD","value":100.0,"symbol":"$","is_symbol_on_left":true})"}));
}

TEST_F(DoCalc, TheLocaleMarksReadAndWriteNumbers) {
  // With comma and dot swapped, "1234,5" is read as 1234.5, and the doubled value 2469 is written
  // with a dot between its groups.
  marks_ = platform::NumberMarks{",", "."};
  EXPECT_EQ(*call("1234,5 * 2").reply, (Texts{"2.469", "*"}));
  // The C locale groups nothing.
  marks_ = platform::NumberMarks{".", ""};
  EXPECT_EQ(*call("1234.5 * 2").reply, (Texts{"2469", "*"}));
}

TEST_F(DoCalc, UnknownZoneKeepsTheEarlierOneAndTheLineStillRuns) {
  clock_.set_zone(hours(0), "XYZ");
  const Answer answer = call("2 * 2");
  EXPECT_EQ(*answer.reply, (Texts{"4", "*"}));
  EXPECT_EQ(answer.printed, "Timezone : XYZ\nError : Timezone information not found\n");
  // No earlier call has set a zone in this test, so the one that is kept is the engine's initial
  // UTC.
  EXPECT_EQ(state_.calculator.lock()->timezone, "UTC");
  clock_.set_zone(hours(1), "CET");
  call("1");
  // The offset is held in minutes: one hour ahead gives 60.
  EXPECT_EQ(state_.calculator.lock()->timezone_offset, 60);
}

TEST_F(DoCalc, StoredRatesReachTheEngineAndUnknownCodesAreSkippedQuietly) {
  // QQQ names no known currency and is passed over without a message. EUR and usd are both found
  // by their lower-case codes, so the case of a stored code does not matter.
  store_rates(R"({"timestamp":1,"rates":{"EUR":0.5,"QQQ":3,"usd":1}})");
  const Answer answer = call("1");
  EXPECT_EQ(answer.printed, "Timezone : CET\nTimezone set\n");
  EXPECT_EQ(rate_of("eur"), 0.5);
  EXPECT_EQ(rate_of("usd"), 1.0);
}

TEST_F(DoCalc, FailuresReachThePageAsErrors) {
  marks_ = std::unexpected(std::string("no locale"));
  EXPECT_EQ(call("1").reply.error(), "no locale");
  marks_ = platform::NumberMarks{".", ","};
  store_rates(R"({"timestamp":1})");
  // The column is where the object ends: {"timestamp":1} is 15 characters long, and only at its
  // closing brace is the field known to be missing.
  EXPECT_EQ(call("1").reply.error(), "asdasd: missing field `rates` at line 1 column 15");
}

}  // namespace
}  // namespace quelto::commands
