// The update check the page asks for, and the install after it. The check
// asks the update service for its manifest ({version, notes, url,
// signature}, or a "platforms" map holding url and signature for
// "linux-x86_64"); 204 or a version not newer than ours means none. For a
// newer version the update file is downloaded and its minisign signature
// checked against the updater key of the settings. Install writes only a
// file whose signature verified: nothing unverified is ever put in place of
// the program, let alone run.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quelto::shell {

struct UpdateCheck {
  bool available = false;
  std::string version;
  std::string notes;
  bool signature_verified = false;
  std::string signature_problem;  // why it did not verify, for the log
};

struct UpdaterOptions {
  std::vector<std::string> endpoints;      // tried in order until one answers
  std::optional<std::string> public_key;   // minisign, plain or Base64; none: nothing verifies
  std::string current_version;
  std::filesystem::path install_target;    // the program file the update replaces
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // Blocking: runs off the main thread. An error text when no endpoint
  // answered or the manifest cannot be read.
  std::expected<UpdateCheck, std::string> check();

  // Puts the verified update of the last check in place of the program.
  std::expected<void, std::string> install();

  // Whether `candidate` is a newer semantic version than `current` (a
  // leading "v" is allowed; a pre-release sorts before its release).
  static bool is_newer(std::string_view candidate, std::string_view current);

 private:
  UpdaterOptions options_;
  std::mutex mutex_;
  std::optional<std::string> verified_update_;  // the file's bytes
};

}  // namespace quelto::shell
