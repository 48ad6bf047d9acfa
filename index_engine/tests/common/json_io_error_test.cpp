/*
 * Feeds faulty JSON text and a wrongly shaped value through io_error_from_json and compares the
 * resulting kind and message. Text that stops where a value is still due becomes UnexpectedEof;
 * the other faults become InvalidData, and the reader's message is kept.
 */
#include "index_engine/common/json_io_error.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/record.h"

namespace korvane {
namespace {

namespace json = quelto::json;

TEST(JsonIoErrorTest, TextEndingInsideAValueIsAnEarlyEndAndEverythingElseInvalidData) {
  const struct {
    const char* text;
    IoErrorKind kind;
    const char* message;
  } cases[] = {
      {"[1,", IoErrorKind::UnexpectedEof, "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":", IoErrorKind::UnexpectedEof, "EOF while parsing a value at line 1 column 5"},
      {"[1 2]", IoErrorKind::InvalidData, "expected `,` or `]` at line 1 column 4"},
      {"@", IoErrorKind::InvalidData, "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    // Columns count from 1: in "[1 2]" the fault is at the 2, column 4, while "[1," reports its
    // last byte, column 3.
    SCOPED_TRACE(c.text);
    auto parsed = json::parse(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(io_error_from_json(parsed.error()), IoError(c.kind, c.message));
  }
}

TEST(JsonIoErrorTest, ValueOfTheWrongShapeIsInvalidData) {
  const json::Value number = *json::parse("5");
  const IoError error = io_error_from_json(json::invalid_type(number, "a map"));
  EXPECT_EQ(error.kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(error.message(), json::invalid_type(number, "a map").display());
}

}  // namespace
}  // namespace korvane
