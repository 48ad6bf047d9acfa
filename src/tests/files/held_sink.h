// A sink that passes every call on to another and holds the first call of
// one kind until the test lets it go: the producer that made it waits there.
#pragma once

#include <atomic>
#include <latch>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/files/index_sink.h"

namespace quelto::files {

class HeldSink final : public FileIndexSink {
 public:
  enum class Held { FirstAdd, FirstListing };

  HeldSink(FileIndexSink& inner, Held held) : inner_(inner), held_(held) {}

  void add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) override {
    hold(Held::FirstAdd);
    inner_.add_file_doc(name, path, is_dir, ext);
  }
  void add_file_docs(std::span<const FileDoc> docs) override {
    hold(Held::FirstAdd);
    inner_.add_file_docs(docs);
  }
  void delete_by_path(std::string_view path) override { inner_.delete_by_path(path); }
  void delete_below(std::string_view folder) override { inner_.delete_below(folder); }
  std::vector<std::string> paths_below(std::string_view folder) override {
    hold(Held::FirstListing);
    return inner_.paths_below(folder);
  }
  void commit_index() override { inner_.commit_index(); }

  std::latch holding{1};
  std::latch released{1};

 private:
  void hold(Held kind) {
    if (kind != held_ || done_.exchange(true)) return;
    holding.count_down();
    released.wait();
  }

  FileIndexSink& inner_;
  const Held held_;
  std::atomic<bool> done_ = false;
};

}  // namespace quelto::files
