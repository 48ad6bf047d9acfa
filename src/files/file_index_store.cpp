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
#include "index_engine/directory/lock_file.h"
#include "index_engine/indexer/segment_updater_tasks.h"
#include "index_engine/termdict/term_streamer.h"
#include "src/app/memory_tuning.h"
#include "src/files/aside_name.h"
#include "src/files/file_utils.h"
#include "src/files/indexing_life_cycle.h"
#include "src/files/kv_store.h"
#include "src/files/name_text.h"
#include "src/platform/private_files.h"
#include "src/platform/utf16.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileIndexStoreLog = "app::files";
// Name terms weigh more than the folder and extension filters beside them.
constexpr float kNameBoost = 4.0f;
constexpr uint32_t kPathStoreBlocksize = 4096;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The store reloads the reader itself after each commit, so that a commit is
// visible as soon as it returns rather than at the next poll of the meta
// file.
std::expected<korvane::IndexReader, std::string> open_reader(const korvane::Index& index) {
  auto reader = korvane::IndexReaderBuilder(index).reload_policy(korvane::ReloadPolicy::Manual).try_into_reader();
  if (!reader) return std::unexpected("cannot open the file index reader: " + reader.error().display());
  return std::move(*reader);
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

// Why a segment of the index cannot be read, if one cannot: every file of
// every segment matches its checksum, and each segment opens (its tables
// are read). Most files are read only in parts when searching, so damage in
// them gives other answers rather than errors, answers that would last as
// long as the index.
std::optional<std::string> damaged_segment(const korvane::Index& index, const fs::path& folder) {
  const auto started = std::chrono::steady_clock::now();
  auto metas = index.searchable_segment_metas();
  if (!metas) return metas.error().display();
  if (auto checked = check_segment_files(index, folder.string(), *metas); !checked) return checked.error().display();
  for (const korvane::SegmentMeta& meta : *metas) {
    auto reader = korvane::SegmentReader::open(korvane::Segment(index, meta));
    if (!reader) return reader.error().display();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log::debug(kFileIndexStoreLog, "the files of the {} segments of the file index checked in {} ms", metas->size(),
             took.count());
  return std::nullopt;
}

// Drops the records of what the index in `folder` held, then moves the
// folder aside; the name it now has. The records go first, so that a stop
// in between finds them gone and the old index still there to be replaced
// again.
std::expected<fs::path, std::string> set_aside(const fs::path& folder, const std::function<void()>& forget_content) {
  if (forget_content) {
    try {
      forget_content();
    } catch (const std::exception& e) {
      log::error(kFileIndexStoreLog, "the records of what the file index in {} held cannot be dropped: {}",
                 folder.string(), e.what());
    }
  }
  const fs::path aside = aside_name_for(folder);
  std::error_code ec;
  fs::rename(folder, aside, ec);
  if (ec) return std::unexpected(ec.message());
  return aside;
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
  else if (auto damage = damaged_segment(*opened, folder)) reason = std::move(*damage);
  else return std::move(*opened);

  auto aside = set_aside(folder, forget_content);
  if (!aside) {
    return std::unexpected("cannot open the file index in " + folder.string() + " (" + reason +
                           ") nor move it aside: " + aside.error());
  }
  log::warn(kFileIndexStoreLog, "the file index in {} cannot be opened ({}); kept it as {} and started a new index",
            folder.string(), reason, aside->string());
  return create_index(folder);
}

// A new index in `folder`, which must not exist, with its writer and reader.
struct NewIndex {
  korvane::Index index;
  std::unique_ptr<korvane::IndexWriter> writer;
  korvane::IndexReader reader;
};
std::expected<NewIndex, std::string> new_index(const fs::path& folder, const FileIndexOptions& options) {
  auto index = create_index(folder);
  if (!index) return std::unexpected(std::move(index.error()));
  auto writer = korvane::writer_with_num_threads(*index, options.num_threads, options.memory_budget);
  if (!writer) return std::unexpected("cannot open the file index writer: " + writer.error().display());
  auto reader = open_reader(*index);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return NewIndex{std::move(*index), std::move(*writer), std::move(*reader)};
}

// Whether the writer could not be had because the folder cannot be written
// (a read-only mount, another user's folder), where the index can still be
// searched.
bool folder_cannot_be_written(const korvane::EngineError& error) {
  if (error.kind() != korvane::ErrorKind::LockFailure) return false;
  const auto* io = std::get_if<korvane::LockAcquireError::IoError>(&error.lock_failure().error.value);
  return io != nullptr && korvane::folder_cannot_be_written(io->io_error);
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

  std::unique_ptr<korvane::IndexWriter> writer;
  if (auto opened = korvane::writer_with_num_threads(*index, options.num_threads, options.memory_budget)) {
    writer = std::move(*opened);
  } else if (folder_cannot_be_written(opened.error())) {
    log::warn(kFileIndexStoreLog, "the file index in {} cannot be updated ({}); searches answer from it as it is",
              folder.string(), opened.error().display());
  } else {
    return std::unexpected("cannot open the file index writer: " + opened.error().display());
  }
  auto reader = open_reader(*index);
  if (!reader) return std::unexpected(std::move(reader.error()));

  const bool writable = writer != nullptr;
  std::unique_ptr<FileIndexStore> store(
      new FileIndexStore(std::move(options), std::move(*index), std::move(writer), std::move(*reader)));
  if (store->options_.commit_thread && writable) {
    store->commit_thread_ = common::NamedThread("index-commit", [s = store.get()] { s->commit_loop(); });
    store->audit_ = std::make_unique<FileIndexAudit>(
        store->options_.check_period,
        [s = store.get()] {
          std::lock_guard lock(s->opened_mutex_);
          return AuditedIndex{s->opened_->index, s->options_.folder, s->opened_->generation};
        },
        [s = store.get()](uint64_t generation, std::string reason) { s->report_damage(generation, std::move(reason)); });
  }
  return store;
}

FileIndexStore::FileIndexStore(FileIndexOptions options, korvane::Index index,
                               std::unique_ptr<korvane::IndexWriter> writer, korvane::IndexReader reader)
    : options_(std::move(options)),
      name_parser_(korvane::QueryParser::for_index(index, {fields_.name})),
      ext_parser_(korvane::QueryParser::for_index(index, {fields_.ext})),
      segmenter_(default_segmenter_options()),
      opened_(std::make_shared<const Opened>(Opened{std::move(index), std::move(reader), 0})) {
  name_parser_.set_field_boost(fields_.name, kNameBoost);
  use_writer(std::move(writer), 0);
}

FileIndexStore::~FileIndexStore() {
  stop_committing();
  if (refill_thread_.joinable()) refill_thread_.join();
  std::lock_guard lock(writer_mutex_);
  // The merge policy reports to this store from the writer's threads.
  std::unique_lock spent(spent_mutex_);
  writer_.reset();
}

void FileIndexStore::stop_committing() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
  refill_changed_.notify_all();
  if (commit_thread_.joinable()) commit_thread_.join();
  if (audit_) audit_->stop();
}

void FileIndexStore::use_writer(std::unique_ptr<korvane::IndexWriter> writer, uint64_t generation) {
  std::shared_ptr<CheckingMergePolicy> policy;
  if (writer) {
    policy = std::make_shared<CheckingMergePolicy>(
        writer->index(), options_.folder,
        [this, generation](std::string reason) { report_damage(generation, std::move(reason)); });
    writer->segment_updater()->set_merge_policy(policy);
  }
  std::unique_lock spent(spent_mutex_);
  writer_ = std::move(writer);
  merge_policy_ = std::move(policy);
}

IndexLease FileIndexStore::lease() const {
  std::shared_ptr<const Opened> opened;
  {
    std::lock_guard lock(opened_mutex_);
    opened = opened_;
  }
  return {opened->reader.searcher(), opened->generation};
}

korvane::Index FileIndexStore::index() const {
  std::lock_guard lock(opened_mutex_);
  return opened_->index;
}

void FileIndexStore::report_damage(uint64_t generation, std::string reason) {
  {
    std::lock_guard lock(stop_mutex_);
    if (generation != generation_ || damage_) return;
    damage_ = std::move(reason);
  }
  stop_changed_.notify_all();
}

void FileIndexStore::when_replaced(std::function<void()> refill) {
  std::lock_guard lock(stop_mutex_);
  refill_ = std::move(refill);
  if (refill_due_ && !refill_thread_.joinable())
    refill_thread_ = common::NamedThread("index-refill", [this] { refill_loop(); });
  refill_changed_.notify_all();
}

void FileIndexStore::start_refill() {
  std::lock_guard lock(stop_mutex_);
  refill_due_ = true;
  if (refill_ && !refill_thread_.joinable())
    refill_thread_ = common::NamedThread("index-refill", [this] { refill_loop(); });
  refill_changed_.notify_all();
}

void FileIndexStore::refill_loop() {
  std::unique_lock lock(stop_mutex_);
  for (;;) {
    refill_changed_.wait(lock, [this] { return stopping_ || (refill_due_ && refill_); });
    if (stopping_) return;
    refill_due_ = false;
    const std::function<void()> refill = refill_;
    lock.unlock();
    try {
      refill();
    } catch (const std::exception& e) {
      log::error(kFileIndexStoreLog, "the new file index could not be filled: {}", e.what());
    }
    lock.lock();
    // Like the first walk, the refill leaves segments the merge policy
    // never merges.
    merge_when_idle_ = true;
  }
}

bool FileIndexStore::replace_damaged_locked() {
  std::string reason;
  uint64_t generation = 0;
  {
    std::lock_guard lock(stop_mutex_);
    if (!damage_) return false;
    reason = std::move(*damage_);
    damage_.reset();
    // From here on the damaged index's reports are ignored, also when it
    // cannot be replaced.
    generation = ++generation_;
  }
  const fs::path folder = options_.folder;
  {
    // Its workers and merges end with it, and the folder's lock goes.
    std::unique_lock spent(spent_mutex_);
    writer_.reset();
    merge_policy_.reset();
  }
  std::shared_ptr<const Opened> damaged;
  {
    std::lock_guard lock(opened_mutex_);
    damaged = opened_;
  }
  auto aside = set_aside(folder, options_.forget_content);
  if (!aside) {
    log::error(kFileIndexStoreLog, "the file index in {} is damaged ({}) and cannot be moved aside: {}",
               folder.string(), reason, aside.error());
    // It is still searched; the merge policy's reports are about an index
    // replaced already and change nothing.
    if (auto writer = korvane::writer_with_num_threads(damaged->index, options_.num_threads, options_.memory_budget))
      use_writer(std::move(*writer), generation - 1);
    return false;
  }
  auto fresh = new_index(folder, options_);
  if (!fresh) {
    // Searches go on in the damaged index, which the reader had open.
    log::error(kFileIndexStoreLog,
               "the file index in {} is damaged ({}); kept it as {} but no new index could be made: {}",
               folder.string(), reason, aside->string(), fresh.error());
    return false;
  }
  {
    std::lock_guard lock(opened_mutex_);
    opened_ = std::make_shared<const Opened>(Opened{std::move(fresh->index), std::move(fresh->reader), generation});
  }
  use_writer(std::move(fresh->writer), generation);
  unseen_.clear();
  reloaded_ = commits_;
  changed_since_commit_ = false;
  log::warn(kFileIndexStoreLog, "the file index in {} is damaged ({}); kept it as {} and started a new index",
            folder.string(), reason, aside->string());
  return true;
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
void FileIndexStore::add_document(std::string_view path, korvane::Document document, bool fresh) {
  if (!writer_) return;
  changed_since_commit_ = true;
  if (!options_.bulk->load(std::memory_order_relaxed)) {
    if (!fresh) delete_locked(path);
    unseen_.push_back({commits_ + 1, std::string(path), true});
  } else {
    walked_ = true;
  }
  if (auto added = writer_->add_document(std::move(document)); !added)
    log::warn(kFileIndexStoreLog, "could not index {}: {}", lossy_utf8(path), added.error().display());
}

void FileIndexStore::add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) {
  korvane::Document document = file_document({name, path, is_dir, ext});
  std::lock_guard lock(writer_mutex_);
  add_document(path, std::move(document));
}

void FileIndexStore::add_file_docs(std::span<const FileDoc> docs) {
  std::vector<korvane::Document> documents;
  documents.reserve(docs.size());
  {
    std::shared_lock spent(spent_mutex_);
    if (writer_) writer_->take_spent_documents(documents, docs.size());
  }
  documents.resize(docs.size());
  tbb::parallel_for(size_t{0}, docs.size(), [&](size_t i) { fill_file_document(docs[i], documents[i]); });
  std::lock_guard lock(writer_mutex_);
  if (!options_.bulk->load(std::memory_order_relaxed)) {
    for (size_t i = 0; i < docs.size(); ++i) add_document(docs[i].path, std::move(documents[i]), docs[i].fresh);
    return;
  }
  // Nothing is deleted while bulk indexing: the documents go to the writer
  // in batches, which spares its workers a hand-over per document.
  if (docs.empty() || !writer_) return;
  walked_ = true;
  changed_since_commit_ = true;
  auto added = writer_->add_documents(documents, [&](size_t i, const korvane::EngineError& error) {
    log::warn(kFileIndexStoreLog, "could not index {}: {}", lossy_utf8(docs[i].path), error.display());
  });
  if (!added) log::warn(kFileIndexStoreLog, "could not index {} files: {}", docs.size(), added.error().display());
}

void FileIndexStore::delete_by_path(std::string_view path) {
  std::lock_guard lock(writer_mutex_);
  delete_locked(path);
}

void FileIndexStore::delete_locked(std::string_view path) {
  if (!writer_) return;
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
    searcher.emplace(lease().searcher);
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

bool FileIndexStore::commit_if_changed() {
  const bool changed = commit_and_reload(true);
  if (options_.bulk->load(std::memory_order_relaxed)) return changed;
  bool walk_ended = false;
  {
    std::lock_guard lock(writer_mutex_);
    walk_ended = std::exchange(walked_, false);
  }
  bool merge = false;
  {
    std::lock_guard lock(stop_mutex_);
    merge_when_idle_ = merge_when_idle_ || walk_ended;
    merge = !changed && std::exchange(merge_when_idle_, false);
  }
  if (merge) merge_segments();
  return changed;
}

void FileIndexStore::on_commits_resumed(std::function<void()> resumed) {
  std::lock_guard lock(writer_mutex_);
  on_resumed_ = std::move(resumed);
}

bool FileIndexStore::commit_and_reload(bool only_if_changed) {
  std::optional<uint64_t> commit;
  uint64_t failed_before = 0;
  std::shared_ptr<const Opened> opened;
  bool replaced = false, failed = false;
  {
    std::lock_guard lock(writer_mutex_);
    replaced = replace_damaged_locked();
    {
      std::lock_guard opened_lock(opened_mutex_);
      opened = opened_;
    }
    if (writer_ && (!only_if_changed || changed_since_commit_)) {
      changed_since_commit_ = false;
      if (auto committed = writer_->commit(); !committed) {
        // Tried again at the next period; one line for a run of failures.
        changed_since_commit_ = true;
        if (failed_commits_.fetch_add(1) == resumed_after_)
          log::warn(kFileIndexStoreLog, "file index commit failed: {}", committed.error().display());
        if (is_damage(committed.error())) report_damage(opened->generation, committed.error().display());
        failed = true;
      } else {
        commit = ++commits_;
        failed_before = failed_commits_.load();
      }
    }
  }
  // A new index is filled again even when its first commit fails.
  if (replaced) start_refill();
  if (failed) return true;
  // Without a commit the reader still takes up what merges finished since
  // (a reload that finds the same segments changes nothing).
  {
    std::lock_guard lock(reload_mutex_);
    if (auto reloaded = opened->reader.reload(); !reloaded) {
      log::warn(kFileIndexStoreLog, "file index reader did not reload: {}", reloaded.error().display());
      if (is_damage(reloaded.error())) report_damage(opened->generation, reloaded.error().display());
      return commit.has_value();
    }
  }
  if (!commit) return replaced;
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
    log::info(kFileIndexStoreLog, "the file index commits again");
    if (tell) tell();
  }
  return true;
}

bool FileIndexStore::merge_segments() {
  bool merging = false;
  std::lock_guard lock(writer_mutex_);
  if (!writer_) return false;
  auto started = korvane::run_updater_task(
      writer_->segment_updater(),
      [&merging, policy = merge_policy_](korvane::SegmentUpdater& updater) -> korvane::Result<void> {
        const auto& operations = updater.merge_operations();
        const std::vector<korvane::SegmentMeta> segments =
            policy->mergeable(updater.segment_manager().get_mergeable_segments(operations.segments_in_merge()).first);
        if (segments.empty()) return {};
        std::vector<korvane::SegmentId> ids;
        for (const korvane::SegmentMeta& segment : segments) ids.push_back(segment.id());
        // Nobody waits for the merge's own result: it shows in the index.
        auto merge = updater.start_merge(operations.track(updater.load_meta()->opstamp, std::move(ids)));
        if (!merge) return std::unexpected(std::move(merge.error()));
        merging = true;
        return {};
      });
  if (!started)
    log::warn(kFileIndexStoreLog, "the file index's segments could not be merged: {}", started.error().display());
  return merging;
}

void FileIndexStore::wait_for_merges() {
  std::lock_guard lock(writer_mutex_);
  if (writer_) writer_->segment_updater()->wait_merging_threads();
}

void FileIndexStore::commit_loop() {
  std::unique_lock lock(stop_mutex_);
  while (!stopping_) {
    lock.unlock();
    const bool changed = commit_if_changed();
    const bool bulk = options_.bulk->load(std::memory_order_relaxed);
    // Hand back what the commit's segments and merges freed. During the
    // first walk too: the next workers may allocate from another arena than
    // the one their segments were freed into, and the freed memory would
    // stay resident beside theirs.
    if (changed) app::release_free_memory();
    lock.lock();
    stop_changed_.wait_for(lock, bulk ? options_.bulk_commit_period : options_.commit_period,
                           [this] { return stopping_ || damage_.has_value(); });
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
