// The user's preferences, read once per run from preference.json in the data
// folder. The file has no editor in the program; the user edits it by hand.
// A missing file is created with the defaults. A file that does not read as
// a complete preferences record is kept as preference.json.bak and then
// replaced by the defaults, so a user's file is never silently lost. A UTF-8
// byte-order mark in front of the JSON is accepted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quelto::files {

struct UserSetting {
  uint8_t theme = 0;                            // not used by the native side
  std::string lang = "default";                 // not used by the native side
  std::vector<std::string> exclude_index_path;  // path prefixes, forward slashes, the walk leaves out
  std::map<std::string, std::string> ext;       // not used by the native side

  bool operator==(const UserSetting&) const = default;
};

// app_data_dir() + "/preference.json".
std::string user_setting_path();

// The preferences from `path`. When the file is missing, unreadable, not
// UTF-8 or not a complete record (all four keys with values of the right
// types, none twice; other keys are ignored), the defaults are returned and
// written to `path`, an existing file first being renamed to `path` + ".bak".
// If that rename fails the defaults are used but nothing is written. Never
// fails.
UserSetting load_user_setting(const std::string& path);
UserSetting load_user_setting();

// The process-wide preferences, loaded from user_setting_path() on first use
// and unchanged afterwards, so any thread may read them.
const UserSetting& user_setting();

// The text written for the defaults.
std::string default_user_setting_text();

}  // namespace quelto::files
