// Path and folder helpers of the file indexer. Paths are UTF-8 text; the
// functions keep no state. The text forms they produce:
//   normalised path     every "\" turned into "/"       C:/Users/user/notes.txt
//   drive root          a volume's root folder, "/" last  C:/   /media/user/USB/
//   drive letter        a root without ":/"               C
//   volume device path  \\?\ + letter + ":"               \\?\C:
//   folder entry path   folder text joined with a name    C:/Users\user
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "src/platform/drives.h"

namespace quelto::files {

// What this platform's path join inserts between a folder and a name. The
// join takes the separator as a parameter so that Windows-form paths can be
// built and checked anywhere.
inline constexpr char kPathSeparator = '/';

// The program's per-user data folder: $QUELTO_DATA_DIR when set, otherwise
// the XDG data folder of the application ($XDG_DATA_HOME/quelto, by default
// ~/.local/share/quelto). Not created here. Throws when no folder can be
// named: the index, the key-value store, the preferences and the log all
// live below it.
std::string app_data_dir();

// Every "\" replaced by "/"; nothing else changes (no case folding, no
// collapsing of repeated separators, trailing separators kept).
std::string normalize_path(std::string_view path);

// The text after the last "/" or `separator`: the whole path when it has
// neither, the empty text when it ends in one. On this platform "\" is a
// character of a name; Windows-form texts pass it as the separator.
std::string last_path_component(std::string_view path, char separator = kPathSeparator);

// The text after the last "." of a file or folder name, without the dot; the
// empty text when the name holds no dot or ends in one. ".env" gives "env".
std::string_view file_extension(std::string_view name);

// `folder` joined with `name`: `separator` is inserted unless the folder text
// already ends in "/" or in `separator`, or is empty.
std::string dir_entry_path(std::string_view folder, std::string_view name, char separator = kPathSeparator);

// The roots of the drives to index: fixed and removable drives only, in
// ascending text order.
std::vector<std::string> list_drive_roots(const platform::Drives& drives);
std::vector<std::string> list_drive_roots();

// `list_drive_roots` with every ":/" taken out of each root, ascending.
std::vector<std::string> drive_letters(const platform::Drives& drives);
std::vector<std::string> drive_letters();

// The device path of a drive for its change journal: \\?\ + letter + ":".
std::string volume_path(std::string_view letter);

// Every entry of `folder`, files and folders alike, as `dir_entry_path`
// texts in the order the file system lists them. Entries where another file
// system is mounted are left out, so that a drive's listing holds neither
// other drives nor virtual file systems. Fails only when the folder cannot
// be opened; an entry whose name is not UTF-8 is passed over, and a read
// error part-way ends the list with what was read so far.
std::expected<std::vector<std::string>, common::IoError> list_top_level_entries(std::string_view folder,
                                                                                char separator = kPathSeparator);

// An open descriptor, closed when its holder goes.
class OpenFd {
 public:
  OpenFd() = default;
  explicit OpenFd(int fd) : fd_(fd) {}
  OpenFd(OpenFd&& other) noexcept : fd_(other.release()) {}
  OpenFd& operator=(OpenFd&& other) noexcept;
  OpenFd(const OpenFd&) = delete;
  OpenFd& operator=(const OpenFd&) = delete;
  ~OpenFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Paths of any length. The kernel refuses a path text of 4,096 bytes or
// more, however deep the tree below a folder may grow; a longer path is
// taken a piece at a time, each piece opened relative to the folder of the
// piece before it. Links in the folders along the way are followed, as the
// kernel follows them in a whole path; `flags` apply to the last component.

// `path` opened with `flags` (close-on-exec added); errno tells why not.
OpenFd open_path(std::string_view path, int flags);
struct DirCloser {
  void operator()(DIR* dir) const;
};
using OpenDir = std::unique_ptr<DIR, DirCloser>;
// The listing of the folder `path`; `flags` are added to O_RDONLY |
// O_DIRECTORY (O_NOFOLLOW refuses a link). Empty when the folder cannot be
// read, errno telling why.
OpenDir open_dir(std::string_view path, int flags = 0);
// `fstatat` of `path` with `at_flags` (such as AT_SYMLINK_NOFOLLOW): 0, or
// the errno of the failure.
int stat_path(std::string_view path, struct stat& out, int at_flags);
// `statx` of `path` with `at_flags` and `mask`: 0, or the errno of the failure.
int statx_path(std::string_view path, int at_flags, unsigned mask, struct statx& out);

}  // namespace quelto::files
