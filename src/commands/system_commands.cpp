/*
 * Carries out the page's system calls with small functions that take the `SystemPlatform`
 * facilities and turn their results into a `BodyResult`. `system_commands` wraps these functions
 * in lambdas, and `register_system_commands` puts the set into the command table. Failures take
 * two routes: most fail the call through `std::unexpected`, while a registry operation that fails
 * after its key was opened answers with the error text as an ordinary result.
 */
#include "src/commands/system_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "common/json/reader.h"
#include "src/app/http_client.h"
#include "src/app/settings.h"
#include "src/app/shell.h"
#include "src/platform/file_replace.h"
#include "src/platform/opener_failures.h"

namespace quelto::commands {
namespace {

constexpr std::string_view kCommandNotStarted = "failed to execute process";

using platform::SystemPlatform;

// The reply of a set or delete: "success", or the error text, which is also
// printed.
std::string registry_reply(const SystemPlatform& p, const platform::WinResult<void>& done) {
  // Both outcomes travel back as a successful `BodyResult`, so a caller can tell them apart only
  // by the text.
  if (done) return "success";
  const std::string text = done.error().display();
  *p.err << "There was an error: " << text << "\n" << std::flush;
  return text;
}

BodyResult<std::string> winreg_set(const SystemPlatform& p, const std::string& sub_key, const std::string& set_key,
                                   const std::string& value) {
  // A failure here fails the call itself, and `set_value` is not reached.
  if (auto opened = p.registry->create_key(sub_key); !opened) return std::unexpected(opened.error().display());
  return registry_reply(p, p.registry->set_value(sub_key, set_key, platform::string_value(value)));
}

BodyResult<std::string> winreg_delete(const SystemPlatform& p, const std::string& sub_key,
                                      const std::string& set_key) {
  if (auto opened = p.registry->create_key(sub_key); !opened) return std::unexpected(opened.error().display());
  return registry_reply(p, p.registry->delete_value(sub_key, set_key));
}

BodyResult<std::string> winreg_get(const SystemPlatform& p, const std::string& sub_key, const std::string& name) {
  if (auto opened = p.registry->open_key(sub_key); !opened) return std::unexpected(opened.error().display());
  auto value = p.registry->query_value(sub_key, name);
  // Joins two failures in one `text`: a value that cannot be queried, and one that `value_text`
  // cannot turn into text. The branch below then reports both the same way.
  auto text = value ? platform::value_text(*value) : std::unexpected(value.error());
  if (!text) {
    const std::string error = text.error().display();
    *p.err << "There was an error: " << error << "\n" << std::flush;
    return error;
  }
  *p.out << "File content: " << *text << "\n" << std::flush;
  return std::move(*text);
}

// Names match exactly, case included: "restart" gives `Restart`, while "Restart" gives nothing.
std::optional<platform::PowerAction> power_action(std::string_view name) {
  if (name == "sleep") return platform::PowerAction::Sleep;
  if (name == "restart") return platform::PowerAction::Restart;
  if (name == "shutdown") return platform::PowerAction::Shutdown;
  if (name == "hibernate") return platform::PowerAction::Hibernate;
  return std::nullopt;
}

BodyResult<void> power_windows(const SystemPlatform& p, const std::string& action) {
  const auto known = power_action(action);
  // An unknown name is ignored, not refused: the call succeeds and `perform` is not reached.
  if (!known) return {};
  if (!p.power->perform(*known)) return std::unexpected(std::string(kCommandNotStarted));
  return {};
}

BodyResult<void> search_google(const SystemPlatform& p, const std::string& address, const std::string& query) {
  // The query must be encoded, or a "&" in it would end the `q` value early: "c++ & go" becomes
  // "?q=c%2B%2B+%26+go".
  const std::string url = app::join_url(address, "/search") + "?q=" + form_urlencode(query);
  if (!p.opener->open(url, platform::open_failures().notice_for(platform::OpenedThing::Address, url)))
    return std::unexpected(std::string(kCommandNotStarted));
  return {};
}

BodyResult<void> open_project_on_vscode(const SystemPlatform& p, const std::string& path) {
  if (!p.opener->open_in_editor(path)) return std::unexpected(std::string(kCommandNotStarted));
  return {};
}

BodyResult<void> write_config(const SystemPlatform& p, const std::string& content, app::AppHandle& app) {
  // Tested before the file is opened, because opening truncates it: an oversized configuration
  // leaves the saved one as it was. Exactly 1048576 bytes still pass.
  if (content.size() > kMaxConfigBytes)
    return std::unexpected("couldn't write file: the configuration is longer than " + std::to_string(kMaxConfigBytes) +
                           " bytes");
  const auto path = config_file_path(*p.folders, app.identifier());
  if (!path) return std::unexpected("cannot resolve config directory");
  // The page keeps its settings here: the user's alone, like the page store,
  // and a file left readable by others earlier is made private too.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("couldn't create config because: " + common::IoError::last_os_error().display());
  ::fchmod(fd, 0600);
  // The result is kept and tested only after the close, so a failed write does not leak the
  // descriptor.
  const auto written = platform::write_all(fd, content);
  ::close(fd);
  if (!written) return std::unexpected("couldn't write file");
  return {};
}

BodyResult<std::string> read_config(const SystemPlatform& p, app::AppHandle& app) {
  const auto path = config_file_path(*p.folders, app.identifier());
  if (!path) return std::unexpected("cannot resolve config directory");
  auto text = platform::read_whole_file(*path);
  if (!text) return std::unexpected("couldn't read file because: " + text.error().display());
  // The reply becomes a JSON string, and JSON text has to be UTF-8, so a file with other bytes
  // fails as a read error here.
  if (!json::is_valid_utf8(*text)) {
    const common::IoError invalid(common::IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
    return std::unexpected("couldn't read file because: " + invalid.display());
  }
  return std::move(*text);
}

BodyResult<std::string> get_this_binary(const SystemPlatform& p) {
  auto path = p.executable_path();
  if (!path) return std::unexpected(path.error().display());
  return std::move(*path);
}

// Called anew for each search when no other source was given; an unset setting falls back to the
// default address.
std::string configured_web_search_url() {
  return app::settings::get(kWebSearchUrlSetting).value_or(std::string(kDefaultWebSearchUrl));
}

}  // namespace

// Works on bytes, so a character outside ASCII gives several escapes: "é" is the bytes C3 A9 and
// becomes "%C3%A9".
std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // The index arithmetic below needs an unsigned value: where `char` is signed, the byte C3 is
    // negative, and shifting it would give a negative index into `kHex`.
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: "&" is 0x26, so "2"
      // and then "6".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<std::filesystem::path> config_file_path(const platform::KnownFolders& folders,
                                                      std::string_view identifier) {
  auto roaming = folders.roaming_app_data();
  if (!roaming) return std::nullopt;
  // The suffix is appended as text because identifiers may contain dots: "org.demo" gives
  // "org.demo/org.demo.cfg", where `replace_extension` would cut off ".demo".
  return *roaming / identifier / (std::string(identifier) + ".cfg");
}

SystemCommands system_commands(const SystemPlatform& platform, std::function<std::string()> web_search_url) {
  // Calling an empty `std::function` throws `std::bad_function_call`, so the default source is
  // filled in before the lambda copies it.
  if (!web_search_url) web_search_url = configured_web_search_url;
  const SystemPlatform& p = platform;
  // `p` is a reference, but capturing it by value copies the `SystemPlatform`, so the lambdas do
  // not depend on the caller's object staying alive. The initializers must keep the order in which
  // `SystemCommands` declares its fields.
  return {
      .winreg_set = [p](const std::string& sub, const std::string& name,
                        const std::string& value) { return winreg_set(p, sub, name, value); },
      .winreg_get = [p](const std::string& sub, const std::string& name) { return winreg_get(p, sub, name); },
      .winreg_delete = [p](const std::string& sub, const std::string& name) { return winreg_delete(p, sub, name); },
      .power_windows = [p](const std::string& action) { return power_windows(p, action); },
      .search_google = [p, web_search_url](const std::string& query) {
        return search_google(p, web_search_url(), query);
      },
      .open_project_on_vscode = [p](const std::string& path) { return open_project_on_vscode(p, path); },
      .write_config = [p](const std::string& content, app::AppHandle& app) { return write_config(p, content, app); },
      .read_config = [p](app::AppHandle& app) { return read_config(p, app); },
      .get_this_binary = [p] { return get_this_binary(p); },
  };
}

void register_system_commands(CommandBodies& bodies, const SystemPlatform& platform) {
  bodies.system = system_commands(platform);
}

}  // namespace quelto::commands
