#include "src/platform/private_files.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace quelto::platform {

std::error_code create_private_folders(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || std::filesystem::is_directory(path, ec)) return {};
  const std::filesystem::path parent = path.parent_path();
  if (parent != path)
    if (std::error_code up = create_private_folders(parent)) return up;
  if (::mkdir(path.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST) {
    if (std::filesystem::is_directory(path, ec)) return {};
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {errno, std::generic_category()};
}

namespace {

// The kernel's binary form of a POSIX access list (version 2): the owner
// keeps read, write and search; the group and others get nothing. As a
// folder's default list it is handed to everything created in the folder,
// and folders created there inherit it as their own default.
constexpr uint16_t kAclUserObj = 0x01, kAclGroupObj = 0x04, kAclOther = 0x20;
constexpr uint32_t kAclVersion = 2, kAclNoId = 0xffffffff;

std::string owner_only_default_acl() {
  std::string value;
  const auto put = [&value](uint32_t number, int bytes) {  // little-endian, as the kernel reads it
    for (int i = 0; i < bytes; ++i) value.push_back(static_cast<char>(number >> (8 * i) & 0xff));
  };
  put(kAclVersion, 4);
  for (const auto& [tag, perm] : {std::pair<uint16_t, uint16_t>{kAclUserObj, 7}, {kAclGroupObj, 0}, {kAclOther, 0}}) {
    put(tag, 2);
    put(perm, 2);
    put(kAclNoId, 4);
  }
  return value;
}

bool no_access_lists(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

std::error_code keep_tree_private(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  if (std::error_code created = create_private_folders(path)) return created;
  static const std::string acl = owner_only_default_acl();
  bool lists = true;
  const auto make_private = [&](const fs::path& entry, bool folder) -> std::error_code {
    if (::chmod(entry.c_str(), folder ? kPrivateFolderMode : kPrivateFileMode) != 0)
      return {errno, std::generic_category()};
    if (folder && lists && ::lsetxattr(entry.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
      if (!no_access_lists(errno)) return {errno, std::generic_category()};
      lists = false;
    }
    return {};
  };
  if (std::error_code top = make_private(path, true)) return top;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(path, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(status) || !(fs::is_directory(status) || fs::is_regular_file(status))) continue;
    // A file that went away meanwhile is no longer anyone's to read.
    const std::error_code made = make_private(it->path(), fs::is_directory(status));
    if (made && made != std::errc::no_such_file_or_directory) return made;
  }
  return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
}

}  // namespace quelto::platform
