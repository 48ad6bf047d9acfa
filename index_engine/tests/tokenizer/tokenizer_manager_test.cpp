/*
 * Checks the registry that maps names to text analysers. The first tests look up the names a new
 * manager already knows and run text through the result with analyse. The later ones register
 * analysers and check who sees the change: copies of a manager share one registry, while an
 * analyser handed out earlier keeps its behaviour. The last test mixes lookups and registrations
 * on several threads.
 */
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "index_engine/tests/tokenizer/token_test_util.h"
#include "index_engine/tokenizer/raw_tokenizer.h"
#include "index_engine/tokenizer/tokenizer_manager.h"

namespace korvane {
namespace {

using testing::analyse;
using testing::drain;
using Texts = std::vector<std::string>;

TEST(TokenizerManagerTest, DefaultAnalysers) {
  struct Case {
    std::string name;
    std::string input;
    Texts tokens;
  };
  // These two words sit on either side of the length limit: 40 bytes is dropped and 39 is kept, as
  // a LongTokenFilter with limit 40 would do.
  const std::string forty(40, 'x');
  const std::string thirty_nine(39, 'y');
  const std::vector<Case> cases = {
      {"default", "The QUICK fox", {"the", "quick", "fox"}},
      {"default", "Running dogs", {"running", "dogs"}},
      {"default", forty + " " + thirty_nine, {thirty_nine}},
      {"default", "\u00c9COLE_Stra\u00dfe", {"\u00e9cole", "stra\u00dfe"}},
      {"en_stem", "Running dogs", {"run", "dog"}},
      {"en_stem", "The QUICK fox", {"the", "quick", "fox"}},
      {"raw", "New York", {"New York"}},
      {"whitespace", "New York", {"New", "York"}},
      {"whitespace", "Hello, World!", {"Hello,", "World!"}},
  };
  const TokenizerManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.input);
    const auto analyzer = manager.get(c.name);
    ASSERT_TRUE(analyzer.has_value());
    EXPECT_EQ(analyse(*analyzer, c.input), c.tokens);
  }
}

TEST(TokenizerManagerTest, DefaultGivesPositionsFromZero) {
  const auto analyzer = TokenizerManager().get("default");
  ASSERT_TRUE(analyzer);
  auto stream = analyzer->token_stream("The QUICK fox");
  const auto tokens = drain(*stream);
  ASSERT_EQ(tokens.size(), 3u);
  // Three words must give positions 0, 1 and 2; the stream's counter starts at the largest value
  // and wraps to 0 on the first advance.
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].position, i);
}

TEST(TokenizerManagerTest, NamesAreExact) {
  const TokenizerManager manager;
  EXPECT_FALSE(manager.get("Default"));
  EXPECT_FALSE(manager.get("default "));
  EXPECT_FALSE(manager.get(""));
}

TEST(TokenizerManagerTest, RegistrationIsSharedByCopiesAndSparesHandedOutAnalysers) {
  const TokenizerManager manager;
  const TokenizerManager copy = manager;
  // Fetched before the name is registered again, so it must go on splitting and lower-casing
  // afterwards.
  const auto before = manager.get("default");
  ASSERT_TRUE(before);
  copy.register_tokenizer("default", TextAnalyzer::from_tokenizer(RawTokenizer{}));
  const auto after = manager.get("default");
  ASSERT_TRUE(after);
  EXPECT_EQ(analyse(*after, "A B"), Texts{"A B"});
  // The outer parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(analyse(*before, "A B"), (Texts{"a", "b"}));
  // A new manager has its own registry.
  EXPECT_EQ(analyse(*TokenizerManager().get("default"), "A B"), (Texts{"a", "b"}));
}

TEST(TokenizerManagerTest, ConcurrentLookupsAndRegistrations) {
  const TokenizerManager manager;
  constexpr int kThreads = 4;
  // Holds the threads back until all four have arrived, so that their loops overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 200; ++i) {
        // Only thread 0 writes. The names cycle through extra0 to extra4, so after the first five
        // rounds each registration replaces an existing entry while other threads are looking up.
        if (t == 0) manager.register_tokenizer("extra" + std::to_string(i % 5), TextAnalyzer());
        const auto analyzer = manager.get("en_stem");
        if (!analyzer || analyse(*analyzer, "Running") != Texts{"run"}) ADD_FAILURE();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Registered first at i = 4, and the joins above guarantee that the write has finished.
  EXPECT_TRUE(manager.get("extra4"));
}

}  // namespace
}  // namespace korvane
