// Searching the file index: a keyword (tokenised as for names, then read by
// the query language over `name` with a boost of 4) with an optional folder
// or file filter and an optional extension, ranked by BM25. Each hit's
// stored path is taken as it is on disk (on this platform "\" is a character
// of a name, not a separator), a path met before is dropped (the
// better-ranked document wins), and the rest get their size and times from
// the file system, however long the path.
//
// A search cleans the index a little: a hit whose file is gone (ENOENT or
// ENOTDIR) is deleted from the index and left out; one whose metadata cannot
// be read for another reason (a permission, a drive that does not answer) is
// only left out, so that a passing fault never empties the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "index_engine/collector/top_docs.h"
#include "src/files/file_index_store.h"

namespace quelto::files {

// One hit as the page sees it. Times are whole seconds since 1970-01-01 UTC
// (0 for earlier times); `created_at` is the birth time where the file
// system records one, else the last-write time.
struct FileView {
  std::string abs_path;
  std::string name;
  uint64_t created_at = 0;
  uint64_t mod_at = 0;
  uint64_t size = 0;
  bool is_dir = false;

  bool operator==(const FileView&) const = default;
};

struct SearchResult {
  std::vector<FileView> file_view;  // best first, each path once
  // The keyword as tokenised for the query, a blank, and that text in
  // Traditional Chinese script.
  std::string tokenized;

  bool operator==(const SearchResult&) const = default;
};

// {"abs_path", "name", "created_at", "mod_at", "size", "is_dir"} in this order.
nlohmann::ordered_json to_json(const FileView& view);
// {"file_view", "tokenized"} in this order.
nlohmann::ordered_json to_json(const SearchResult& result);

// The best `limit` documents for the keyword, filtered to folders (true) or
// files (false) and to one extension (compared in lower case) when given.
// A keyword or extension the query language cannot use (an apostrophe, an
// unbalanced quote, "tar.gz") gives no hits. Fails only when the index
// cannot be read; when that is because its files are damaged, the store is
// told (`FileIndexStore::report_damage`) and replaces the index.
std::expected<SearchResult, std::string> search_files(FileIndexStore& store, std::string_view keyword, size_t limit,
                                                      std::optional<bool> is_dir, std::optional<std::string> ext);

// The two index stages of `search_files`, apart so that they can be measured
// apart. The best `limit` hits of an already tokenised keyword, none when the
// keyword or the extension is not a query the engine can run:
std::expected<std::optional<korvane::ScoredAddresses>, std::string> rank_files(
    const FileIndexStore& store, const korvane::Searcher& searcher, const std::string& tokenized, size_t limit,
    std::optional<bool> is_dir, const std::optional<std::string>& ext);
// and the stored path of each hit, in the hits' order.
std::expected<std::vector<std::string>, std::string> stored_paths(const FileIndexStore& store,
                                                                  const korvane::Searcher& searcher,
                                                                  const korvane::ScoredAddresses& hits);

}  // namespace quelto::files
