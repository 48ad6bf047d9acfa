#include "src/files/file_index_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>

#include "index_engine/collector/top_docs.h"
#include "index_engine/query/boolean_query.h"
#include "index_engine/query/term_query.h"
#include "src/files/chinese_script.h"
#include "src/files/file_index_healing.h"
#include "src/files/file_utils.h"
#include "src/files/name_text.h"
#include "src/files/word_case.h"

namespace quelto::files {
namespace {

using korvane::Occur;


struct Metadata {
  uint64_t created_at = 0;
  uint64_t mod_at = 0;
  uint64_t size = 0;
  bool is_dir = false;
};

uint64_t now_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// Times before 1970 have no unsigned form; they count as 1970.
uint64_t seconds_of(const struct statx_timestamp& t) { return t.tv_sec < 0 ? 0 : static_cast<uint64_t>(t.tv_sec); }

// The metadata of what `path` names, links followed, or the errno of the
// failure. A path holding a NUL byte names nothing; a path of any length is
// read.
std::expected<Metadata, int> read_metadata(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(ENOENT);
  struct statx sx {};
  if (const int error = statx_path(path, 0, STATX_BASIC_STATS | STATX_BTIME, sx); error != 0)
    return std::unexpected(error);
  Metadata out;
  out.mod_at = (sx.stx_mask & STATX_MTIME) ? seconds_of(sx.stx_mtime) : now_seconds();
  out.created_at = (sx.stx_mask & STATX_BTIME) ? seconds_of(sx.stx_btime) : out.mod_at;
  out.size = sx.stx_size;
  out.is_dir = S_ISDIR(sx.stx_mode);
  return out;
}

bool is_gone(int error) { return error == ENOENT || error == ENOTDIR; }

// The query of the keyword's tokenised text over `name`, with the folder
// and extension filters as required clauses; none when the text or the
// extension is not a query the language can read.
std::optional<std::unique_ptr<korvane::Query>> build_query(const FileIndexStore& store, const std::string& tokenized,
                                                           std::optional<bool> is_dir,
                                                           const std::optional<std::string>& ext) {
  std::vector<korvane::BooleanQuery::Clause> clauses;
  auto name_query = store.parse_name_query(tokenized);
  if (!name_query) return std::nullopt;
  clauses.emplace_back(Occur::Must, std::move(*name_query));
  if (is_dir) {
    auto flag = korvane::Term::from_field_bytes(store.fields().is_dir, *is_dir ? kFolderFlag : kFileFlag);
    clauses.emplace_back(Occur::Must, std::make_unique<korvane::TermQuery>(std::move(flag), korvane::IndexRecordOption::Basic));
  }
  if (ext) {
    auto ext_query = store.parse_ext_query(to_lower(*ext));
    if (!ext_query) return std::nullopt;
    clauses.emplace_back(Occur::Must, std::move(*ext_query));
  }
  // A lone clause is searched as it is: the same documents and scores, and
  // the engine can then prune the name terms' union by its score bounds.
  if (clauses.size() == 1) return std::move(clauses.front().second);
  return std::make_unique<korvane::BooleanQuery>(std::move(clauses));
}

}  // namespace

nlohmann::ordered_json to_json(const FileView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["abs_path"] = view.abs_path;
  out["name"] = view.name;
  out["created_at"] = view.created_at;
  out["mod_at"] = view.mod_at;
  out["size"] = view.size;
  out["is_dir"] = view.is_dir;
  return out;
}

nlohmann::ordered_json to_json(const SearchResult& result) {
  nlohmann::ordered_json views = nlohmann::ordered_json::array();
  for (const FileView& view : result.file_view) views.push_back(to_json(view));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["file_view"] = std::move(views);
  out["tokenized"] = result.tokenized;
  return out;
}

namespace {

// The documents are read last of a segment first: the store decompresses a
// block only as far as the document asked for and keeps that much, so after
// the last hit of a block its earlier hits cost nothing more.
korvane::Result<std::vector<std::string>> read_stored_paths(const FileIndexStore& store,
                                                           const korvane::Searcher& searcher,
                                                           const korvane::ScoredAddresses& hits) {
  std::vector<size_t> order(hits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const korvane::DocAddress& x = hits[a].second;
    const korvane::DocAddress& y = hits[b].second;
    return x.segment_ord != y.segment_ord ? x.segment_ord < y.segment_ord : x.doc_id > y.doc_id;
  });
  std::vector<std::string> paths(hits.size());
  for (const size_t i : order) {
    auto document = searcher.doc(hits[i].second);
    if (!document) return std::unexpected(std::move(document.error()));
    const korvane::Value* path = document->get_first(store.fields().path);
    const std::vector<uint8_t>* bytes = path ? path->as_bytes() : nullptr;
    if (!bytes) return std::unexpected(korvane::DataCorruption::comment_only("a file index document holds no path"));
    paths[i].assign(bytes->begin(), bytes->end());
  }
  return paths;
}

// The engine refuses a query it cannot run here, such as a phrase on a field
// without positions; that is the keyword's fault, not the index's: no hits.
korvane::Result<std::optional<korvane::ScoredAddresses>> rank(const FileIndexStore& store,
                                                             const korvane::Searcher& searcher,
                                                             const std::string& tokenized, size_t limit,
                                                             std::optional<bool> is_dir,
                                                             const std::optional<std::string>& ext) {
  const auto query = build_query(store, tokenized, is_dir, ext);
  if (!query) return std::nullopt;
  auto hits = searcher.search(**query, korvane::TopDocs::with_limit(limit));
  if (!hits) {
    if (hits.error().kind() == korvane::ErrorKind::SchemaError) return std::nullopt;
    return std::unexpected(std::move(hits.error()));
  }
  return std::move(*hits);
}

std::string search_failure(const korvane::EngineError& error) { return "file search failed: " + error.display(); }

std::string stored_path_failure(const korvane::EngineError& error) {
  return "cannot read a stored file path: " + error.display();
}

}  // namespace

std::expected<std::vector<std::string>, std::string> stored_paths(const FileIndexStore& store,
                                                                  const korvane::Searcher& searcher,
                                                                  const korvane::ScoredAddresses& hits) {
  auto paths = read_stored_paths(store, searcher, hits);
  if (!paths) return std::unexpected(stored_path_failure(paths.error()));
  return std::move(*paths);
}

std::expected<std::optional<korvane::ScoredAddresses>, std::string> rank_files(
    const FileIndexStore& store, const korvane::Searcher& searcher, const std::string& tokenized, size_t limit,
    std::optional<bool> is_dir, const std::optional<std::string>& ext) {
  auto hits = rank(store, searcher, tokenized, limit, is_dir, ext);
  if (!hits) return std::unexpected(search_failure(hits.error()));
  return std::move(*hits);
}

std::expected<SearchResult, std::string> search_files(FileIndexStore& store, std::string_view keyword, size_t limit,
                                                      std::optional<bool> is_dir, std::optional<std::string> ext) {
  const IndexLease lease = store.lease();
  const korvane::Searcher& searcher = *lease.searcher;
  const std::string tokenized = tokenize_text(store.segmenter(), keyword);
  SearchResult result{{}, tokenized + " " + traditional_converter().convert(tokenized)};
  // Damage met here is the index's, not the search's: it is set aside and
  // rebuilt, and this search fails.
  const auto failed = [&](const korvane::EngineError& error, std::string text) {
    if (is_damage(error)) store.report_damage(lease.generation, error.display());
    return std::unexpected(std::move(text));
  };

  auto hits = rank(store, searcher, tokenized, limit, is_dir, ext);
  if (!hits) return failed(hits.error(), search_failure(hits.error()));
  if (!*hits) return result;
  auto paths = read_stored_paths(store, searcher, **hits);
  if (!paths) return failed(paths.error(), stored_path_failure(paths.error()));

  // On this platform "\\" is an ordinary character of a name: a stored path
  // is looked up and shown as it is on disk, never normalised.
  std::unordered_set<std::string> answered;
  for (const std::string& stored : *paths) {
    auto metadata = read_metadata(stored);
    if (!metadata) {
      if (is_gone(metadata.error())) store.delete_by_path(stored);
      continue;
    }
    if (!answered.insert(stored).second) continue;
    std::string abs_path = lossy_utf8(stored);
    std::string name = last_path_component(abs_path);
    result.file_view.push_back({std::move(abs_path), std::move(name), metadata->created_at, metadata->mod_at,
                                metadata->size, metadata->is_dir});
  }
  return result;
}

}  // namespace quelto::files
