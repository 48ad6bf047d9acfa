// A reader of an LMDB data file of our own, with every read bounds-checked,
// for checking a store before LMDB maps it. LMDB trusts what the file says:
// a page number past the end of a file cut short faults with SIGBUS, a zero
// page size with SIGFPE, and damaged pages make it abort or read outside the
// file. The check reads everything LMDB may read while the store is used
// (both meta pages, the freelist, the main tree, one named database and
// their overflow pages) and accepts the file only when LMDB can read and
// write it without touching anything that is not there: every page a tree
// reaches lies within the file and within the last page the meta page
// claims, is of the kind its place in the tree needs, holds nodes that lie
// within it, with keys in the order a search expects, and is reached once;
// the freelist names only pages that no tree holds.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelto::files {

// The records (key, value) of one database, in key order.
using LmdbRecords = std::vector<std::pair<std::string, std::string>>;

// Reads the records of the named database `database` from the LMDB data file
// `data_file` of an environment whose main tree holds that database only
// (flags none: not sorted duplicates, not integer keys). A file that is
// absent or empty holds no records (LMDB begins a new store there), as does
// a store that has not made the database yet. An error says why LMDB could
// not use the file safely or would not find what it holds.
std::expected<LmdbRecords, std::string> read_checked_lmdb_file(const std::string& data_file,
                                                               std::string_view database);

}  // namespace quelto::files
