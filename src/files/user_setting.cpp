/*
 * Reads the preferences file strictly and falls back to the defaults for what it cannot accept.
 * load_user_setting() reads the text, drops a byte-order mark, checks the encoding and parses; the
 * file's values are used only when each step succeeds. Otherwise an existing file is moved aside
 * first, and the defaults are written only if that worked, so keep_backup() must stay ahead of
 * write_defaults(). user_setting() runs this once and shares the result.
 */
#include "src/files/user_setting.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "src/files/file_utils.h"

namespace quelto::files {
namespace {

constexpr std::string_view kUserSettingLog = "app::files";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kBackups = 10;

enum class FileRead { Missing, Unreadable, Read };

FileRead read_whole_file(const std::string& path, std::string& text) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling link counts as present but
  // unreadable and is set aside like a bad file. Following it would report the file as missing,
  // and the defaults would be written through the link.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return FileRead::Missing;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileRead::Unreadable;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.bad() ? FileRead::Unreadable : FileRead::Read;
}

json::Result<std::vector<std::string>> read_string_list(const json::Value& v) {
  std::vector<std::string> list;
  auto read = json::read_sequence(v, [&](const json::Value& item) -> json::Status {
    auto text = json::read_string(item);
    if (!text) return std::unexpected(text.error());
    list.push_back(std::move(*text));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return list;
}

json::Result<std::map<std::string, std::string>> read_string_map(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  std::map<std::string, std::string> map;
  for (const json::Member& member : v.members) {
    auto text = json::read_string(member.value);
    if (!text) return std::unexpected(text.error());
    map[member.key] = std::move(*text);
  }
  return map;
}

// A member reader that stores what `read` gives into `target`.
template <class T, class Read>
std::function<json::Status(const json::Value&)> into(T& target, Read read) {
  // The returned function refers to `target`, which must outlive it. `target` is assigned only
  // after a successful read, so on failure it keeps the value it had.
  return [&target, read](const json::Value& v) -> json::Status {
    auto value = read(v);
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
  };
}

json::Result<UserSetting> parse_user_setting(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(document.error());
  // The field readers below fill this object in place. On an error it is dropped whole, so no
  // half-read record gets out.
  UserSetting setting;
  json::FieldSpec fields[] = {
      {.key = "theme", .read = into(setting.theme, json::read_u8)},
      {.key = "lang", .read = into(setting.lang, json::read_string)},
      {.key = "exclude_index_path", .read = into(setting.exclude_index_path, read_string_list)},
      {.key = "ext", .read = into(setting.ext, read_string_map)},
  };
  json::RecordSpec record{.name = "UserSetting", .accept_array = false};
  if (auto read = json::read_record(*document, record, fields); !read) return std::unexpected(read.error());
  return setting;
}

// Keeps the user's file before it is overwritten, under the first free name
// of "<path>.bak", "<path>.bak.1" ... "<path>.bak.<kBackups - 1>": an earlier
// backup is never replaced. False when it could not be kept, in which case
// it must not be overwritten either.
bool keep_backup(const std::string& path) {
  for (int n = 0; n < kBackups; ++n) {
    const std::string backup = path + ".bak" + (n == 0 ? "" : "." + std::to_string(n));
    // The check for a free name and the rename are one step in the kernel, so a backup that
    // another process creates meanwhile is not overwritten. Success also leaves `path` free for a
    // new file.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) {
      log::warn(kUserSettingLog, "{} kept as {}; the default preferences replace it", path, backup);
      return true;
    }
    // Only a taken name is a reason to try the next one; another error, such as a missing
    // permission, would most likely recur for each name.
    if (errno != EEXIST) {
      log::warn(kUserSettingLog, "cannot keep {} as {}, so it is left as it is: {}", path, backup,
                std::strerror(errno));
      return false;
    }
  }
  log::warn(kUserSettingLog, "{} has {} backups already, so it is left as it is", path, kBackups);
  return false;
}

// The file names the folders left out of the index, so it is the user's
// alone like the rest of the data folder.
void write_defaults(const std::string& path) {
  const std::string text = default_user_setting_text();
  // The mode counts only when the file is created, which is the case here once the old one was
  // renamed or was never there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  // One write() may take only part of the text: if 60 of 100 bytes go first, the next call starts
  // at byte 60 and asks for 40. An interrupted call is repeated, while a result of 0 counts as
  // failure so that the loop cannot spin without progress.
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  // A failed write is tried again at the next start; this run uses the defaults.
  if (!written) log::warn(kUserSettingLog, "cannot write the default preferences to {}", path);
}

}  // namespace

std::string user_setting_path() { return app_data_dir() + "/preference.json"; }

std::string default_user_setting_text() {
  UserSetting defaults;
  // Keep these keys in step with parse_user_setting(): a file written without one of them would be
  // refused at the next start.
  nlohmann::ordered_json value = {{"theme", defaults.theme},
                                  {"lang", defaults.lang},
                                  {"exclude_index_path", nlohmann::ordered_json::array()},
                                  {"ext", nlohmann::ordered_json::object()}};
  return json::write_pretty(value);
}

UserSetting load_user_setting(const std::string& path) {
  std::string text;
  FileRead state = read_whole_file(path, text);
  if (state == FileRead::Read) {
    std::string_view body = text;
    if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
    if (!json::is_valid_utf8(body)) {
      log::warn(kUserSettingLog, "{} is not UTF-8 text", path);
    } else if (auto setting = parse_user_setting(body)) {
      return *setting;
    } else {
      log::warn(kUserSettingLog, "{} is not a valid preferences file: {}", path, setting.error().display());
    }
  }
  if (state == FileRead::Missing || keep_backup(path)) write_defaults(path);
  return UserSetting{};
}

UserSetting load_user_setting() { return load_user_setting(user_setting_path()); }

const UserSetting& user_setting() {
  static const UserSetting setting = load_user_setting();
  return setting;
}

}  // namespace quelto::files
