#include "src/files/file_index_store.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include <tbb/parallel_for.h>

#include "common/json/reader.h"
#include "common/log.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/termdict/term_streamer.h"
#include "src/app/memory_tuning.h"
#include "src/files/file_utils.h"
#include "src/files/indexing_life_cycle.h"
#include "src/files/kv_store.h"
#include "src/files/name_text.h"
#include "src/platform/private_files.h"
#include "src/platform/utf16.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "app::files";
// Name terms weigh more than the folder and extension filters beside them.
constexpr float kNameBoost = 4.0f;
constexpr uint32_t kPathStoreBlocksize = 4096;
constexpr uint8_t kFolderFlag[] = {'1'};
constexpr uint8_t kFileFlag[] = {'0'};

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A name beside `folder` that nothing holds yet: "<folder>.unreadable-<s>",
// with a counter when one is taken already.
fs::path aside_name(const fs::path& folder) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string base = folder.string() + ".unreadable-" + std::to_string(seconds);
  fs::path candidate = base;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

std::expected<korvane::Index, std::string> create_index(const fs::path& folder) {
  (void)platform::create_private_folders(folder);  // a failure shows in the creation below
  // A search reads up to a hundred stored paths, each from its own block
  // mostly: smaller blocks than the engine's default make each read
  // decompress less, for a slightly larger store.
  korvane::IndexSettings settings;
  settings.docstore_blocksize = kPathStoreBlocksize;
  auto created = korvane::IndexBuilder().schema(file_index_schema()).settings(settings).create_in_dir(folder);
  if (!created) return std::unexpected("cannot create the file index in " + folder.string() + ": " + created.error().display());
  return std::move(*created);
}

// Why a segment of the index cannot be read, if one cannot: opening a
// segment checks its tables and the files it reads whole (deletes, norms)
// against their checksums.
std::optional<std::string> damaged_segment(const korvane::Index& index) {
  auto metas = index.searchable_segment_metas();
  if (!metas) return metas.error().display();
  for (const korvane::SegmentMeta& meta : *metas) {
    auto reader = korvane::SegmentReader::open(korvane::Segment(index, meta));
    if (!reader) return reader.error().display();
  }
  return std::nullopt;
}

// Opens the index in an existing folder. One that does not open, holds an
// index of other fields or has a damaged segment is kept aside for
// inspection and replaced by a new index, so that one damaged folder does
// not leave the program without file search.
std::expected<korvane::Index, std::string> open_or_replace(const fs::path& folder,
                                                           const std::function<void()>& forget_content) {
  auto opened = korvane::Index::open_in_dir(folder);
  std::string reason;
  if (!opened) reason = opened.error().display();
  else if (!(opened->schema() == file_index_schema())) reason = "it holds an index of other fields";
  else if (auto damage = damaged_segment(*opened)) reason = std::move(*damage);
  else return std::move(*opened);

  if (forget_content) {
    try {
      forget_content();
    } catch (const std::exception& e) {
      log::error(kTarget, "the records of what the file index in {} held cannot be dropped: {}", folder.string(),
                 e.what());
    }
  }
  const fs::path aside = aside_name(folder);
  std::error_code ec;
  fs::rename(folder, aside, ec);
  if (ec) {
    return std::unexpected("cannot open the file index in " + folder.string() + " (" + reason +
                           ") nor move it aside: " + ec.message());
  }
  log::warn(kTarget, "the file index in {} cannot be opened ({}); kept it as {} and started a new index",
            folder.string(), reason, aside.string());
  return create_index(folder);
}

}  // namespace

std::string index_folder(std::string_view data_dir) { return std::string(data_dir) + "/queltocachedata/idx"; }

std::atomic<bool>& bulk_indexing() {
  static std::atomic<bool> flag{true};
  return flag;
}

korvane::Schema file_index_schema() {
  using namespace korvane;
  const TextOptions text{TextFieldIndexing{IndexRecordOption::Freq, true, "default"}, false};
  SchemaBuilder builder;
  builder.add_text_field("name", text);
  builder.add_field(FieldEntry::new_bytes("path", BytesOptions{.indexed = true, .fieldnorms = true, .fast = false, .stored = true}));
  builder.add_field(
      FieldEntry::new_bytes("is_dir_field", BytesOptions{.indexed = true, .fieldnorms = true, .fast = false, .stored = false}));
  builder.add_text_field("ext", text);
  return std::move(builder).build();
}

std::string lossy_utf8(std::string_view text) {
  if (json::is_valid_utf8(text)) return std::string(text);
  return platform::utf16_to_utf8(platform::utf8_to_utf16(text));
}

std::expected<std::unique_ptr<FileIndexStore>, std::string> FileIndexStore::open(FileIndexOptions options) {
  const fs::path folder = options.folder;
  std::error_code ec;
  auto index = fs::exists(fs::symlink_status(folder, ec)) ? open_or_replace(folder, options.forget_content)
                                                          : create_index(folder);
  if (!index) return std::unexpected(std::move(index.error()));

  auto writer = korvane::writer_with_num_threads(*index, options.num_threads, options.memory_budget);
  if (!writer) return std::unexpected("cannot open the file index writer: " + writer.error().display());
  // The store reloads the reader itself after each commit, so that a commit
  // is visible as soon as it returns rather than at the next poll of the
  // meta file.
  auto reader = korvane::IndexReaderBuilder(*index).reload_policy(korvane::ReloadPolicy::Manual).try_into_reader();
  if (!reader) return std::unexpected("cannot open the file index reader: " + reader.error().display());

  std::unique_ptr<FileIndexStore> store(
      new FileIndexStore(std::move(options), std::move(*index), std::move(*writer), std::move(*reader)));
  if (store->options_.commit_thread) {
    store->commit_thread_ = common::NamedThread("index-commit", [s = store.get()] { s->commit_loop(); });
  }
  return store;
}

FileIndexStore::FileIndexStore(FileIndexOptions options, korvane::Index index,
                               std::unique_ptr<korvane::IndexWriter> writer, korvane::IndexReader reader)
    : options_(std::move(options)),
      index_(std::move(index)),
      name_parser_(korvane::QueryParser::for_index(index_, {fields_.name})),
      ext_parser_(korvane::QueryParser::for_index(index_, {fields_.ext})),
      segmenter_(default_segmenter_options()),
      writer_(std::move(writer)),
      reader_(std::move(reader)) {
  name_parser_.set_field_boost(fields_.name, kNameBoost);
}

FileIndexStore::~FileIndexStore() { stop_committing(); }

void FileIndexStore::stop_committing() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
  if (commit_thread_.joinable()) commit_thread_.join();
}

// The name's texts are the costly part of a document; they are made before
// the writer's lock is taken, so that several producers (or a batch on the
// pool) make them at once.
korvane::Document FileIndexStore::file_document(const FileDoc& doc) const {
  korvane::Document document;
  fill_file_document(doc, document);
  return document;
}

// A document the writer's workers are done with keeps the storage of its
// values: refilled in place, the four values take no allocation mostly.
void FileIndexStore::fill_file_document(const FileDoc& doc, korvane::Document& document) const {
  std::vector<korvane::FieldValue>& values = document.field_values_mut();
  if (values.size() != 4) {
    values.clear();
    values.reserve(4);
    for (korvane::Field field : {fields_.name, fields_.path, fields_.is_dir, fields_.ext})
      values.push_back({field, korvane::Value::str({})});
  }
  values[0].field = fields_.name;
  if (json::is_valid_utf8(doc.name)) {
    name_index_text_into(segmenter_, doc.name, values[0].value.make_text());
  } else {
    name_index_text_into(segmenter_, lossy_utf8(doc.name), values[0].value.make_text());
  }
  values[1].field = fields_.path;
  const std::span<const uint8_t> path = bytes_of(doc.path);
  values[1].value.make_bytes().assign(path.begin(), path.end());
  values[2].field = fields_.is_dir;
  const std::span<const uint8_t> flag = doc.is_dir ? kFolderFlag : kFileFlag;
  values[2].value.make_bytes().assign(flag.begin(), flag.end());
  values[3].field = fields_.ext;
  std::string& ext = values[3].value.make_text();
  if (doc.is_dir) {
    ext.clear();
  } else if (json::is_valid_utf8(doc.ext)) {
    ext.assign(doc.ext);
  } else {
    ext = lossy_utf8(doc.ext);
  }
}

// Under the writer's lock.
void FileIndexStore::add_document(std::string_view path, korvane::Document document) {
  changed_since_commit_ = true;
  if (!options_.bulk->load(std::memory_order_relaxed)) {
    delete_locked(path);
    unseen_.push_back({commits_ + 1, std::string(path), true});
  }
  if (auto added = writer_->add_document(std::move(document)); !added)
    log::warn(kTarget, "could not index {}: {}", lossy_utf8(path), added.error().display());
}

void FileIndexStore::add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) {
  korvane::Document document = file_document({name, path, is_dir, ext});
  std::lock_guard lock(writer_mutex_);
  add_document(path, std::move(document));
}

void FileIndexStore::add_file_docs(std::span<const FileDoc> docs) {
  std::vector<korvane::Document> documents;
  documents.reserve(docs.size());
  writer_->take_spent_documents(documents, docs.size());
  documents.resize(docs.size());
  tbb::parallel_for(size_t{0}, docs.size(), [&](size_t i) { fill_file_document(docs[i], documents[i]); });
  std::lock_guard lock(writer_mutex_);
  if (!options_.bulk->load(std::memory_order_relaxed)) {
    for (size_t i = 0; i < docs.size(); ++i) add_document(docs[i].path, std::move(documents[i]));
    return;
  }
  // Nothing is deleted while bulk indexing: the documents go to the writer
  // in batches, which spares its workers a hand-over per document.
  if (docs.empty()) return;
  changed_since_commit_ = true;
  auto added = writer_->add_documents(documents, [&](size_t i, const korvane::EngineError& error) {
    log::warn(kTarget, "could not index {}: {}", lossy_utf8(docs[i].path), error.display());
  });
  if (!added) log::warn(kTarget, "could not index {} files: {}", docs.size(), added.error().display());
}

void FileIndexStore::delete_by_path(std::string_view path) {
  std::lock_guard lock(writer_mutex_);
  delete_locked(path);
}

void FileIndexStore::delete_locked(std::string_view path) {
  changed_since_commit_ = true;
  writer_->delete_term(korvane::Term::from_field_bytes(fields_.path, bytes_of(path)));
  if (!options_.bulk->load(std::memory_order_relaxed)) unseen_.push_back({commits_ + 1, std::string(path), false});
}

void FileIndexStore::delete_below(std::string_view folder) {
  const std::vector<std::string> paths = paths_below(folder);
  std::lock_guard lock(writer_mutex_);
  // The folder's own text, also when nothing of it is stored yet: a document
  // added after the listing above is still taken.
  delete_locked(folder);
  for (const std::string& path : paths) delete_locked(path);
}

std::vector<std::string> FileIndexStore::paths_below(std::string_view folder_text) {
  // "/a/b/" and "/a/b" name one folder; the root "/" keeps nothing of itself.
  std::string folder(folder_text);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string below = folder + "/";
  std::string after_below = folder + "0";  // "0" is the byte after "/"
  auto within = [&](std::string_view path) { return path == folder || path.starts_with(below); };

  std::vector<std::string> paths;
  // The last change of each path since the reader's commit: added or deleted.
  std::map<std::string, bool> changed;
  std::optional<korvane::LeasedItem> searcher;
  for (;;) {
    // A searcher taken after the reload of commit `shown` shows every path
    // that `unseen_` no longer holds, as long as no later reload moved it on
    // meanwhile. It is not taken under the writer's lock: a search waits for
    // that lock while it holds a searcher.
    uint64_t shown = 0;
    {
      std::lock_guard lock(writer_mutex_);
      shown = reloaded_;
    }
    searcher.reset();
    searcher.emplace(reader_.searcher());
    std::lock_guard lock(writer_mutex_);
    if (reloaded_ != shown) continue;
    for (const Change& change : unseen_)
      if (within(change.path)) changed[change.path] = change.added;
    break;
  }
  for (const korvane::SegmentReader& segment : (**searcher).segment_readers()) {
    auto inverted = segment.inverted_index(fields_.path);
    if (!inverted) continue;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{folder, folder + '\0'}, {below, after_below}}) {
      auto stream = (*inverted)->terms().range().ge(bytes_of(from)).lt(bytes_of(to)).into_stream();
      if (!stream) continue;
      for (auto more = stream->advance(); more && *more; more = stream->advance()) {
        // A term stays in its segment's dictionary after its documents were
        // deleted: only a term with a live document counts.
        auto postings = (*inverted)->read_postings_from_terminfo(stream->value(), korvane::IndexRecordOption::Basic);
        if (!postings) continue;
        const auto& alive = segment.alive_bitset();
        bool live = false;
        for (korvane::DocId doc = postings->doc(); doc != korvane::TERMINATED && !live; doc = postings->advance())
          live = !alive || alive->is_alive(doc);
        if (live) paths.emplace_back(reinterpret_cast<const char*>(stream->key().data()), stream->key().size());
      }
    }
  }
  for (const auto& [path, added] : changed)
    if (added) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::erase_if(paths, [&](const std::string& path) {
    auto change = changed.find(path);
    return change != changed.end() && !change->second;
  });
  return paths;
}

void FileIndexStore::commit_index() { commit_and_reload(false); }

bool FileIndexStore::commit_if_changed() { return commit_and_reload(true); }

void FileIndexStore::on_commits_resumed(std::function<void()> resumed) {
  std::lock_guard lock(writer_mutex_);
  on_resumed_ = std::move(resumed);
}

bool FileIndexStore::commit_and_reload(bool only_if_changed) {
  std::optional<uint64_t> commit;
  uint64_t failed_before = 0;
  {
    std::lock_guard lock(writer_mutex_);
    if (!only_if_changed || changed_since_commit_) {
      changed_since_commit_ = false;
      if (auto committed = writer_->commit(); !committed) {
        // Tried again at the next period; one line for a run of failures.
        changed_since_commit_ = true;
        if (failed_commits_.fetch_add(1) == resumed_after_)
          log::warn(kTarget, "file index commit failed: {}", committed.error().display());
        return true;
      }
      commit = ++commits_;
      failed_before = failed_commits_.load();
    }
  }
  // Without a commit the reader still takes up what merges finished since
  // (a reload that finds the same segments changes nothing).
  {
    std::lock_guard lock(reload_mutex_);
    if (auto reloaded = reader_.reload(); !reloaded) {
      log::warn(kTarget, "file index reader did not reload: {}", reloaded.error().display());
      return commit.has_value();
    }
  }
  if (!commit) return false;
  bool resumed = false;
  std::function<void()> tell;
  {
    std::lock_guard lock(writer_mutex_);
    reloaded_ = std::max(reloaded_, *commit);
    const auto shown =
        std::find_if(unseen_.begin(), unseen_.end(), [&](const Change& c) { return c.commit > reloaded_; });
    unseen_.erase(unseen_.begin(), shown);
    // Told only now: what the failed commits lost is no longer counted as
    // on its way into the index.
    if (failed_before > resumed_after_) {
      resumed_after_ = failed_before;
      resumed = true;
      tell = on_resumed_;
    }
  }
  if (resumed) {
    log::info(kTarget, "the file index commits again");
    if (tell) tell();
  }
  return true;
}

void FileIndexStore::commit_loop() {
  std::unique_lock lock(stop_mutex_);
  while (!stopping_) {
    lock.unlock();
    // Out of the first walk, hand back what the commit's segments and merges freed.
    if (commit_if_changed() && !options_.bulk->load(std::memory_order_relaxed)) app::release_free_memory();
    lock.lock();
    const bool bulk = options_.bulk->load(std::memory_order_relaxed);
    stop_changed_.wait_for(lock, bulk ? options_.bulk_commit_period : options_.commit_period,
                           [this] { return stopping_; });
  }
}

std::optional<std::unique_ptr<korvane::Query>> FileIndexStore::parse_name_query(std::string_view text) const {
  auto query = name_parser_.parse_query(text);
  if (!query) return std::nullopt;
  return std::move(*query);
}

std::optional<std::unique_ptr<korvane::Query>> FileIndexStore::parse_ext_query(std::string_view text) const {
  auto query = ext_parser_.parse_query(text);
  if (!query) return std::nullopt;
  return std::move(*query);
}

namespace {

std::atomic<FileIndexStore*>& process_store_opened() {
  static std::atomic<FileIndexStore*> store{nullptr};
  return store;
}

}  // namespace

FileIndexStore& idx_store() {
  // The store itself is never destroyed: producers and searches on threads
  // nobody joins may still reach it while the process ends. Its commit
  // thread is stopped then, so that no commit runs (and logs) while the
  // process takes down what logging uses.
  struct ProcessStore {
    std::expected<FileIndexStore*, std::string> store;
    ~ProcessStore() {
      if (store) (*store)->stop_committing();
    }
  };
  static const ProcessStore process{[]() -> std::expected<FileIndexStore*, std::string> {
    auto opened = FileIndexStore::open(
        {.folder = index_folder(app_data_dir()), .forget_content = [] { forget_index_content(kv_store()); }});
    if (!opened) return std::unexpected(std::move(opened.error()));
    process_store_opened().store(opened->get());
    return opened->release();
  }()};
  if (!process.store) throw std::runtime_error(process.store.error());
  return **process.store;
}

void stop_process_index() {
  if (FileIndexStore* store = process_store_opened().load()) store->stop_committing();
}

}  // namespace quelto::files
