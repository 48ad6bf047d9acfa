// The ordered DOM built member by member: from the strict reader's values
// (`to_nlohmann`) and from text (`parse_ordered`), each must be what
// nlohmann's own reader makes of the same text — member order, repeated keys
// (first place, last value), numbers — whatever the number of keys.
#include "common/json/ordered.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/value.h"

namespace quelto::json {
namespace {

using Ordered = nlohmann::ordered_json;

// An object of `count` members "k<i>" in an order that is not sorted, every
// `repeat`-th key given again further on (0: none).
std::string object_text(size_t count, size_t repeat) {
  std::string text = "{";
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string((i * 7) % count) + "\":" + std::to_string(i);
    if (repeat && i % repeat == 0 && i > 0) text += ",\"k" + std::to_string((i / 2 * 7) % count) + "\":\"again\"";
  }
  return text + "}";
}

TEST(OrderedJson, ReadsAsNlohmannsOwnReaderDoes) {
  const std::string texts[] = {
      "{}",
      "[]",
      R"({"b":1,"a":{"z":[1,2,{"y":null,"x":true}],"c":"é"},"n":-3,"f":1.5,"big":18446744073709551615})",
      R"({"a":1,"b":2,"a":3})",                 // a repeat among a few members
      R"({"a":{"x":1,"x":{"y":2}},"a":[]})",  // repeats at two levels
      R"([-0, 0.1, 1e308, -9223372036854775808, 12345678901234567890123])",
      object_text(40, 0),
      object_text(40, 5),
      object_text(3'000, 0),
      object_text(3'000, 97),
      "[" + object_text(17, 4) + "," + object_text(17, 0) + "]",
  };
  for (const std::string& text : texts) {
    const std::string expected = Ordered::parse(text).dump();
    const auto read = parse(text);
    ASSERT_TRUE(read) << text.substr(0, 80);
    EXPECT_EQ(to_nlohmann(*read).dump(), expected) << text.substr(0, 80);
    const auto parsed = parse_ordered(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->dump(), expected) << text.substr(0, 80);
  }
}

TEST(OrderedJson, TextThatIsNotJsonIsRefusedWithNlohmannsReason) {
  for (std::string text : {std::string("{\"user\": "), std::string("[1, 2]x"), std::string(""),
                           std::string("\"\xff\""), std::string("{\"a\":1,}")}) {
    const auto parsed = parse_ordered(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
  }
}

TEST(OrderedJson, NestingDeeperThanAnyStackIsReadAndLetGo) {
  constexpr size_t kDepth = 100'000;
  const auto parsed = parse_ordered(std::string(kDepth, '[') + std::string(kDepth, ']'));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->is_array());
}

}  // namespace
}  // namespace quelto::json
