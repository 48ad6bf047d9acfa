#include "src/files/lmdb_file_check.h"

#include <fcntl.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>

namespace quelto::files {
namespace {

// The layout of the file as the installed library writes it, in the host's
// byte order. A page begins with its number (8 bytes), 2 unused bytes, its
// flags (2), and either the start and end of its free space (2 + 2) or, on
// the first of a run of overflow pages, the run's length (4); the offsets of
// its nodes (2 each) follow.
constexpr size_t kPageHeaderSize = 16;
constexpr size_t kPageFlagsAt = 10, kPageLowerAt = 12, kPageUpperAt = 14, kOverflowLengthAt = 12;
constexpr uint16_t kBranchPage = 0x01, kLeafPage = 0x02, kOverflowPage = 0x04, kMetaPage = 0x08;
// LmdbMeta pages: magic, format version, fixed-map address, map size, the
// freelist's and the main tree's records, the last page in use, the
// transaction that wrote it. The freelist record's first field is the page
// size.
constexpr size_t kMetaMagicAt = 16, kMetaVersionAt = 20, kMetaFreeTreeAt = 40, kMetaMainTreeAt = 88,
                 kMetaLastPageAt = 136, kMetaTxnAt = 144, kMetaEnd = 152;
constexpr uint32_t kLmdbMagic = 0xBEEFC0DE;
constexpr uint32_t kLmdbFormat = 1;
constexpr uint64_t kMetaPageCount = 2;
// A tree's record: unused (4), flags (2), depth (2), branch, leaf and
// overflow page counts, entries and root page (8 each).
constexpr size_t kTreeRecordSize = 48;
constexpr uint64_t kNoRoot = ~uint64_t{0};
// A node: data size, or on a branch page the child's page number (the low 4
// bytes, then the flags' 2 bytes as its high bytes), flags (2), key size (2),
// then the key and the data.
constexpr size_t kNodeHeaderSize = 8;
constexpr uint16_t kBigDataNode = 0x01, kSubTreeNode = 0x02;
constexpr size_t kMaxKeySize = 511;
// LMDB's cursors hold this many pages of a path from the root.
constexpr uint16_t kMaxTreeDepth = 32;
// The store holds a few hundred short records; a file this large is not one.
constexpr uint64_t kLargestFile = uint64_t{1} << 30;

template <class T>
T load_at(std::string_view bytes, uint64_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

struct LmdbTreeRecord {
  uint16_t flags = 0;
  uint16_t depth = 0;
  uint64_t branch_pages = 0, leaf_pages = 0, overflow_pages = 0, entries = 0;
  uint64_t root = kNoRoot;
};

LmdbTreeRecord tree_record(std::string_view bytes, uint64_t at) {
  return {.flags = load_at<uint16_t>(bytes, at + 4),
          .depth = load_at<uint16_t>(bytes, at + 6),
          .branch_pages = load_at<uint64_t>(bytes, at + 8),
          .leaf_pages = load_at<uint64_t>(bytes, at + 16),
          .overflow_pages = load_at<uint64_t>(bytes, at + 24),
          .entries = load_at<uint64_t>(bytes, at + 32),
          .root = load_at<uint64_t>(bytes, at + 40)};
}

struct LmdbMeta {
  uint32_t page_size = 0;
  LmdbTreeRecord freelist, main;
  uint64_t last_page = 0;
  uint64_t txn = 0;
};

std::expected<LmdbMeta, std::string> read_meta(const std::string& bytes, uint64_t at, int number) {
  const std::string which = "meta page " + std::to_string(number);
  if (at + kMetaEnd > bytes.size()) return std::unexpected("the file ends within " + which);
  if (load_at<uint64_t>(bytes, at) != static_cast<uint64_t>(number) || load_at<uint16_t>(bytes, at + kPageFlagsAt) != kMetaPage)
    return std::unexpected(which + " is not a meta page");
  if (load_at<uint32_t>(bytes, at + kMetaMagicAt) != kLmdbMagic) return std::unexpected(which + " has no LMDB magic");
  if (load_at<uint32_t>(bytes, at + kMetaVersionAt) != kLmdbFormat)
    return std::unexpected(which + " is of another format version");
  LmdbMeta meta{.page_size = load_at<uint32_t>(bytes, at + kMetaFreeTreeAt),
            .freelist = tree_record(bytes, at + kMetaFreeTreeAt),
            .main = tree_record(bytes, at + kMetaMainTreeAt),
            .last_page = load_at<uint64_t>(bytes, at + kMetaLastPageAt),
            .txn = load_at<uint64_t>(bytes, at + kMetaTxnAt)};
  const uint32_t size = meta.page_size;
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
    return std::unexpected(which + " gives a page size of " + std::to_string(size));
  return meta;
}

enum class LmdbKeyOrder { Bytes, Integer };

// Whether `a` sorts before `b` as LMDB compares keys of this order.
bool sorts_before(LmdbKeyOrder order, std::string_view a, std::string_view b) {
  if (order == LmdbKeyOrder::Bytes) return a < b;
  return load_at<uint64_t>(a, 0) < load_at<uint64_t>(b, 0);
}

// A leaf node as the walk hands it on: its flags and its data, read from the
// overflow pages for a big one.
struct LmdbLeafNode {
  uint16_t flags = 0;
  std::string_view data;
};

using LmdbLeafVisitor = std::function<std::expected<void, std::string>(std::string_view key, const LmdbLeafNode& node)>;

// Walks trees of one file, each page checked before anything of it is used;
// remembers every page reached, so that no page belongs to two places.
class PageTreeWalk {
 public:
  PageTreeWalk(const std::string& bytes, uint64_t page_size, uint64_t last_page)
      : bytes_(bytes), page_size_(page_size), last_page_(last_page), reached_(last_page + 1, false) {}

  std::expected<void, std::string> walk(std::string_view name, const LmdbTreeRecord& tree, LmdbKeyOrder order,
                                        const LmdbLeafVisitor& visit) {
    name_ = name;
    tree_ = tree;
    order_ = order;
    visit_ = &visit;
    counted_ = LmdbTreeRecord{};
    if (tree.root == kNoRoot) {
      if (tree.depth != 0 || tree.branch_pages != 0 || tree.leaf_pages != 0 || tree.overflow_pages != 0 ||
          tree.entries != 0)
        return fail("is empty but its record counts pages or entries");
      return {};
    }
    if (tree.depth == 0 || tree.depth > kMaxTreeDepth) return fail("has a depth of " + std::to_string(tree.depth));
    if (auto walked = walk_page(tree.root, 0, std::nullopt, std::nullopt); !walked) return walked;
    if (counted_.branch_pages != tree.branch_pages || counted_.leaf_pages != tree.leaf_pages ||
        counted_.overflow_pages != tree.overflow_pages || counted_.entries != tree.entries)
      return fail("holds other counts of pages or entries than its record says");
    return {};
  }

  // Whether `page` is one a transaction may take (not a meta page, not past
  // the last page in use) and no tree reached it.
  bool unreached(uint64_t page) const { return page >= kMetaPageCount && page <= last_page_ && !reached_[page]; }
  void reach(uint64_t page) { reached_[page] = true; }

 private:
  using Bound = std::optional<std::string_view>;

  std::unexpected<std::string> fail(const std::string& why) const {
    return std::unexpected("the " + std::string(name_) + " tree " + why);
  }
  std::unexpected<std::string> fail_at(uint64_t page, const std::string& why) const {
    return fail("has page " + std::to_string(page) + " that " + why);
  }

  // Claims `count` pages from `first`; false when one lies past the last
  // page in use or was reached before.
  bool claim(uint64_t first, uint64_t count) {
    if (first < kMetaPageCount || first > last_page_ || count == 0 || count > last_page_ - first + 1) return false;
    for (uint64_t page = first; page < first + count; ++page)
      if (reached_[page]) return false;
    for (uint64_t page = first; page < first + count; ++page) reached_[page] = true;
    return true;
  }

  bool in_bounds(std::string_view key, const Bound& low, const Bound& high) const {
    if (low && sorts_before(order_, key, *low)) return false;
    return !high || sorts_before(order_, key, *high);
  }

  std::expected<void, std::string> walk_page(uint64_t page, unsigned level, Bound low, Bound high) {
    if (!claim(page, 1)) return fail_at(page, "lies past the last page or is reached twice");
    const uint64_t at = page * page_size_;
    if (at + page_size_ > bytes_.size()) return fail_at(page, "lies past the end of the file");
    const bool leaf = level + 1 == tree_.depth;
    if (load_at<uint64_t>(bytes_, at) != page) return fail_at(page, "carries another page number");
    if (load_at<uint16_t>(bytes_, at + kPageFlagsAt) != (leaf ? kLeafPage : kBranchPage))
      return fail_at(page, leaf ? "is not a leaf page" : "is not a branch page");
    const uint16_t lower = load_at<uint16_t>(bytes_, at + kPageLowerAt);
    const uint16_t upper = load_at<uint16_t>(bytes_, at + kPageUpperAt);
    if (lower < kPageHeaderSize || (lower - kPageHeaderSize) % 2 != 0 || lower > upper || upper > page_size_)
      return fail_at(page, "has its free space out of place");
    const size_t count = (lower - kPageHeaderSize) / 2;
    if (count == 0) return fail_at(page, "holds no node");

    std::vector<std::string_view> keys(count);
    std::vector<uint64_t> nodes(count);
    for (size_t i = 0; i < count; ++i) {
      const uint16_t offset = load_at<uint16_t>(bytes_, at + kPageHeaderSize + 2 * i);
      if (offset < upper || offset % 2 != 0 || offset + kNodeHeaderSize > page_size_)
        return fail_at(page, "has a node out of place");
      const uint16_t key_size = load_at<uint16_t>(bytes_, at + offset + 6);
      if (offset + kNodeHeaderSize + key_size > page_size_) return fail_at(page, "has a key past its end");
      nodes[i] = at + offset;
      keys[i] = std::string_view(bytes_).substr(at + offset + kNodeHeaderSize, key_size);
      // The first key of a branch page is not used: its child holds what
      // sorts before the second.
      if (!leaf && i == 0) continue;
      if (key_size == 0 || key_size > kMaxKeySize || (order_ == LmdbKeyOrder::Integer && key_size != sizeof(uint64_t)))
        return fail_at(page, "has a key of " + std::to_string(key_size) + " bytes");
      if (!in_bounds(keys[i], low, high) || (i > (leaf ? 0u : 1u) && !sorts_before(order_, keys[i - 1], keys[i])))
        return fail_at(page, "has keys out of order");
    }

    if (leaf) {
      ++counted_.leaf_pages;
      for (size_t i = 0; i < count; ++i) {
        auto node = leaf_node(page, nodes[i], keys[i].size());
        if (!node) return std::unexpected(node.error());
        if (auto visited = (*visit_)(keys[i], *node); !visited) return fail_at(page, visited.error());
        ++counted_.entries;
      }
      return {};
    }
    ++counted_.branch_pages;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t child = uint64_t{load_at<uint16_t>(bytes_, nodes[i])} |
                             uint64_t{load_at<uint16_t>(bytes_, nodes[i] + 2)} << 16 |
                             uint64_t{load_at<uint16_t>(bytes_, nodes[i] + 4)} << 32;
      const Bound child_low = i == 0 ? low : Bound(keys[i]);
      const Bound child_high = i + 1 < count ? Bound(keys[i + 1]) : high;
      if (auto walked = walk_page(child, level + 1, child_low, child_high); !walked) return walked;
    }
    return {};
  }

  std::expected<LmdbLeafNode, std::string> leaf_node(uint64_t page, uint64_t node, size_t key_size) {
    const uint64_t size = uint64_t{load_at<uint16_t>(bytes_, node)} | uint64_t{load_at<uint16_t>(bytes_, node + 2)} << 16;
    const uint16_t flags = load_at<uint16_t>(bytes_, node + 4);
    const uint64_t data_at = node + kNodeHeaderSize + key_size;
    const uint64_t page_end = (page + 1) * page_size_;
    if (flags != kBigDataNode) {
      if (data_at + size > page_end) return fail_at(page, "has data past its end");
      return LmdbLeafNode{flags, std::string_view(bytes_).substr(data_at, size)};
    }
    if (data_at + sizeof(uint64_t) > page_end) return fail_at(page, "has data past its end");
    const uint64_t first = load_at<uint64_t>(bytes_, data_at);
    if (first < kMetaPageCount || first > last_page_ || (first + 1) * page_size_ > bytes_.size())
      return fail_at(page, "names an overflow page past the end of the file");
    const uint64_t at = first * page_size_;
    const uint32_t pages = load_at<uint32_t>(bytes_, at + kOverflowLengthAt);
    if (load_at<uint64_t>(bytes_, at) != first || load_at<uint16_t>(bytes_, at + kPageFlagsAt) != kOverflowPage)
      return fail_at(page, "names an overflow page that is not one");
    if (kPageHeaderSize + size > uint64_t{pages} * page_size_ || !claim(first, pages) ||
        (first + pages) * page_size_ > bytes_.size())
      return fail_at(page, "names overflow pages too few for its data, past the end of the file or reached twice");
    counted_.overflow_pages += pages;
    return LmdbLeafNode{flags, std::string_view(bytes_).substr(at + kPageHeaderSize, size)};
  }

  const std::string& bytes_;
  const uint64_t page_size_;
  const uint64_t last_page_;
  std::vector<bool> reached_;
  std::string_view name_;
  LmdbTreeRecord tree_;
  LmdbKeyOrder order_ = LmdbKeyOrder::Bytes;
  const LmdbLeafVisitor* visit_ = nullptr;
  LmdbTreeRecord counted_;
};

std::expected<std::string, std::string> read_whole_data_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return std::unexpected("cannot open " + path + ": " + std::generic_category().message(errno));
  }
  std::string bytes;
  struct stat info {};
  std::string failure;
  if (::fstat(fd, &info) != 0) failure = std::generic_category().message(errno);
  else if (static_cast<uint64_t>(info.st_size) > kLargestFile) failure = "it is larger than any store";
  else bytes.resize(static_cast<size_t>(info.st_size));
  for (size_t done = 0; failure.empty() && done < bytes.size();) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = std::generic_category().message(errno);
    else if (got == 0) bytes.resize(done);  // cut while read: what is there is checked
    else done += static_cast<size_t>(got);
  }
  ::close(fd);
  if (!failure.empty()) return std::unexpected("cannot read " + path + ": " + failure);
  return bytes;
}

// The freelist's records: a transaction number as the key, and the pages it
// freed as a count followed by that many page numbers, in descending order.
std::expected<void, std::string> check_free_pages(std::string_view ids, uint64_t txn, std::string_view key,
                                                  std::vector<uint64_t>& freed) {
  if (load_at<uint64_t>(key, 0) > txn) return std::unexpected("frees pages in a later transaction");
  if (ids.size() < sizeof(uint64_t) || ids.size() % sizeof(uint64_t) != 0)
    return std::unexpected("has a freelist record of " + std::to_string(ids.size()) + " bytes");
  const uint64_t count = load_at<uint64_t>(ids, 0);
  if (count != ids.size() / sizeof(uint64_t) - 1) return std::unexpected("has a freelist record of another length");
  for (uint64_t i = 1; i <= count; ++i) {
    const uint64_t page = load_at<uint64_t>(ids, i * sizeof(uint64_t));
    if (i > 1 && page >= load_at<uint64_t>(ids, (i - 1) * sizeof(uint64_t)))
      return std::unexpected("has a freelist record out of order");
    freed.push_back(page);
  }
  return {};
}

}  // namespace

std::expected<LmdbRecords, std::string> read_checked_lmdb_file(const std::string& data_file,
                                                               std::string_view database) {
  auto read = read_whole_data_file(data_file);
  if (!read) return std::unexpected(read.error());
  const std::string& bytes = *read;
  if (bytes.empty()) return LmdbRecords{};

  auto first = read_meta(bytes, 0, 0);
  if (!first) return std::unexpected(first.error());
  const uint64_t page_size = first->page_size;
  auto second = read_meta(bytes, page_size, 1);
  if (!second) return std::unexpected(second.error());
  if (second->page_size != page_size) return std::unexpected("the meta pages give different page sizes");
  // LMDB reads the meta page of the later transaction.
  const LmdbMeta& meta = second->txn > first->txn ? *second : *first;
  // Pages past the end of the file may be counted as used: the last
  // transaction took them and freed them again without writing them. Only
  // what the trees reach must be in the file.
  if (meta.last_page < kMetaPageCount - 1 || meta.last_page > kLargestFile / page_size)
    return std::unexpected("the meta page claims " + std::to_string(meta.last_page + 1) + " pages");
  if (meta.freelist.flags != MDB_INTEGERKEY || meta.main.flags != 0)
    return std::unexpected("the meta page gives its trees other flags");

  PageTreeWalk walk(bytes, page_size, meta.last_page);
  std::optional<LmdbTreeRecord> named;
  auto in_main = [&](std::string_view key, const LmdbLeafNode& node) -> std::expected<void, std::string> {
    if (key != database || node.flags != kSubTreeNode || node.data.size() != kTreeRecordSize)
      return std::unexpected("holds what is not the database");
    named = tree_record(node.data, 0);
    return {};
  };
  if (auto walked = walk.walk("main", meta.main, LmdbKeyOrder::Bytes, in_main); !walked)
    return std::unexpected(walked.error());

  LmdbRecords records;
  if (named) {
    if (named->flags != 0) return std::unexpected("the database has other flags");
    auto in_database = [&](std::string_view key, const LmdbLeafNode& node) -> std::expected<void, std::string> {
      if (node.flags != 0 && node.flags != kBigDataNode) return std::unexpected("holds a node of unknown kind");
      records.emplace_back(key, node.data);
      return {};
    };
    if (auto walked = walk.walk(database, *named, LmdbKeyOrder::Bytes, in_database); !walked)
      return std::unexpected(walked.error());
  }

  std::vector<uint64_t> freed;
  auto in_freelist = [&](std::string_view key, const LmdbLeafNode& node) -> std::expected<void, std::string> {
    if (node.flags != 0 && node.flags != kBigDataNode) return std::unexpected("holds a node of unknown kind");
    return check_free_pages(node.data, meta.txn, key, freed);
  };
  if (auto walked = walk.walk("freelist", meta.freelist, LmdbKeyOrder::Integer, in_freelist); !walked)
    return std::unexpected(walked.error());
  // A free page that a tree holds, or freed twice, would be written over
  // while it is still read.
  for (const uint64_t page : freed) {
    if (!walk.unreached(page))
      return std::unexpected("the freelist names page " + std::to_string(page) +
                             ", which lies outside the file, is in use or is freed twice");
    walk.reach(page);
  }
  return records;
}

}  // namespace quelto::files
