// What the producers of index changes (the disk walk, the change-journal
// consumer, the file-system watcher) call on the file index. Paths are
// stored exactly as the producer built them; a delete matches that text.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::files {

// One file or folder for `add_file_docs`; the texts belong to the caller.
struct FileDoc {
  std::string_view name;
  std::string_view path;
  bool is_dir = false;
  std::string_view ext;
  // The producer knows that nothing is stored under the path (it was just
  // made): there is no older document to replace.
  bool fresh = false;
};

class FileIndexSink {
 public:
  virtual ~FileIndexSink() = default;
  // Adds one file or folder; outside bulk indexing the documents already
  // stored for the same path are replaced.
  virtual void add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) = 0;
  // The same for each in order; a sink may prepare them in parallel, and
  // need not look for older documents of the paths marked fresh.
  virtual void add_file_docs(std::span<const FileDoc> docs) {
    for (const FileDoc& doc : docs) add_file_doc(doc.name, doc.path, doc.is_dir, doc.ext);
  }
  // Removes every document stored under exactly this path text.
  virtual void delete_by_path(std::string_view path) = 0;
  // Removes the documents of `folder` and of every path below it (every
  // path that starts with the folder's text and "/"): a folder that leaves a
  // path takes its whole tree with it.
  virtual void delete_below(std::string_view folder) = 0;
  // The paths of the documents of `folder` and below it, each once, in byte
  // order: those committed and those added since.
  virtual std::vector<std::string> paths_below(std::string_view folder) = 0;
  // Makes everything added so far durable and visible to searches.
  virtual void commit_index() = 0;
  // How many commits have failed so far. A commit that fails (the disk is
  // full) may lose what was added and deleted since the last one that
  // succeeded.
  virtual uint64_t failed_commits() const { return 0; }
  // `resumed` is called, on the thread that committed, each time a commit
  // succeeds after failed ones: the producers can then hand over again what
  // the index may have lost. A later call replaces the earlier `resumed`.
  virtual void on_commits_resumed(std::function<void()> resumed) { (void)resumed; }
  // How to fill the index again should it be found damaged and replaced by
  // an empty one while the program runs: `refill` then runs on a thread of
  // the index's, and at once when that happened before it was given. An
  // index that is never replaced keeps nothing.
  virtual void when_replaced(std::function<void()> refill) { (void)refill; }
};

}  // namespace quelto::files
