/*
 * Keeps the analysers in a map by name under a reader-writer lock: lookups share the lock and
 * registrations take it alone. The constructor fills the map through the same registration call
 * that users have, so a default can be replaced like any other entry.
 */
#include "index_engine/tokenizer/tokenizer_manager.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "index_engine/tokenizer/long_token_filter.h"
#include "index_engine/tokenizer/lower_case_filter.h"
#include "index_engine/tokenizer/raw_tokenizer.h"
#include "index_engine/tokenizer/simple_tokenizer.h"
#include "index_engine/tokenizer/stem_filter.h"
#include "index_engine/tokenizer/whitespace_tokenizer.h"

namespace korvane {
namespace {

constexpr size_t kLongTokenLimit = 40;

struct NameHash {
  using is_transparent = void;
  // Together with std::equal_to<>, lets find take a string_view without building a std::string for
  // each lookup.
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

}  // namespace

struct TokenizerManager::Registry {
  std::shared_mutex lock;
  std::unordered_map<std::string, TextAnalyzer, NameHash, std::equal_to<>> analyzers;
};

TokenizerManager::TokenizerManager() : registry_(std::make_shared<Registry>()) {
  register_tokenizer("raw", TextAnalyzer::from_tokenizer(RawTokenizer{}));
  // Filters run in the order added. Length is judged on the text before lower-casing, which can
  // change the byte count of non-ASCII words; in "en_stem" the stemmer comes last because
  // Snowball's rules expect lower-case words.
  register_tokenizer("default", TextAnalyzer::from_tokenizer(SimpleTokenizer{})
                                    .filter(LongTokenFilter(kLongTokenLimit))
                                    .filter(LowerCaseFilter{}));
  register_tokenizer("en_stem", TextAnalyzer::from_tokenizer(SimpleTokenizer{})
                                    .filter(LongTokenFilter(kLongTokenLimit))
                                    .filter(LowerCaseFilter{})
                                    .filter(StemFilter(StemLanguage::English)));
  register_tokenizer("whitespace", TextAnalyzer::from_tokenizer(WhitespaceTokenizer{}));
}

// Const because it changes the shared registry and not the handle's pointer.
void TokenizerManager::register_tokenizer(std::string_view name, TextAnalyzer analyzer) const {
  // The replaced analyser is released after the lock is let go.
  std::unique_lock guard(registry_->lock);
  // When the name exists, try_emplace leaves its arguments unmoved, so the analyser is still whole
  // for the swap below.
  auto [it, inserted] = registry_->analyzers.try_emplace(std::string(name), std::move(analyzer));
  if (!inserted) std::swap(it->second, analyzer);
}

std::optional<TextAnalyzer> TokenizerManager::get(std::string_view name) const {
  std::shared_lock guard(registry_->lock);
  const auto it = registry_->analyzers.find(name);
  if (it == registry_->analyzers.end()) return std::nullopt;
  // The copy is made while the shared lock is held, so no registration can swap the entry halfway
  // through.
  return it->second;
}

}  // namespace korvane
