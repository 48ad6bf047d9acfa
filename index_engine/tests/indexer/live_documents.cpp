/*
 * Helpers that let a test compare the contents of an index with a list of segments. One goes
 * through the segment readers and document stores and returns the first error it meets; the other
 * looks at file names alone and opens no segment. Both sort their output, so a test can compare it
 * without knowing segment, document or directory order.
 */
#include "index_engine/tests/indexer/live_documents.h"

#include <algorithm>
#include <unordered_set>

#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"

namespace korvane::testing {

Result<std::vector<std::string>> live_texts(const Index& index, const std::vector<SegmentMeta>& segments,
                                            Field field) {
  std::vector<std::string> texts;
  for (const SegmentMeta& meta : segments) {
    Result<SegmentReader> reader = SegmentReader::open(Segment(index, meta));
    if (!reader) return std::unexpected(std::move(reader.error()));
    IoResult<StoreReader> store = reader->get_store_reader();
    if (!store) return std::unexpected(EngineError(std::move(store.error())));
    // Document ids run up to max_doc with deleted ones included, so each id is checked against the
    // bitset. A segment without a bitset has all its documents read.
    for (uint32_t doc = 0; doc < reader->max_doc(); ++doc) {
      if (reader->alive_bitset() && reader->alive_bitset()->is_deleted(doc)) continue;
      Result<Document> stored = store->get(doc);
      if (!stored) return std::unexpected(std::move(stored.error()));
      const Value* value = stored->get_first(field);
      if (value == nullptr || value->as_text() == nullptr) {
        return std::unexpected(EngineError(DataCorruption::comment_only("a live document lacks its text")));
      }
      texts.push_back(*value->as_text());
    }
  }
  // Sorting keeps duplicates, so two live documents with the same text appear twice.
  std::ranges::sort(texts);
  return texts;
}

std::vector<std::string> stray_segment_files(const std::filesystem::path& folder,
                                             const std::vector<SegmentMeta>& segments) {
  std::unordered_set<std::string> named;
  for (const SegmentMeta& meta : segments) named.insert(meta.id().uuid_string());
  std::vector<std::string> stray;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // A name without a dot gives npos, which also fails the comparison with 32. That test comes
    // first because it guarantees the 32 characters which the digit check then reads.
    const size_t dot = name.find('.');
    // Segment files are named by the segment's 32 hexadecimal digits.
    if (dot != 32 || !std::all_of(name.begin(), name.begin() + 32, [](char c) { return std::isxdigit(c) != 0; })) {
      continue;
    }
    // Each file is reported by itself, so one unlisted segment with three files adds three names.
    if (!named.contains(name.substr(0, 32))) stray.push_back(name);
  }
  std::ranges::sort(stray);
  return stray;
}

}  // namespace korvane::testing
