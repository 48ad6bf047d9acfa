// The records of the installed-applications list and their JSON form, as
// the database caches it and the page reads it:
//   [{"app_data":{"Name":"...","AppID":"..."},"icon":"<Base64 PNG>"}, ...]
// written compact, members in that order. Reading is strict about the
// records (both members required, a member twice refused, other members
// skipped, an array of the member values accepted in place of an object)
// and names them "struct DataFromPowershell" and
// "struct DataFromPowershellWithIcon" in its error texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/error.h"

namespace quelto::installed_apps {

// One application as the system lists it.
struct DataFromPowershell {
  std::string name;    // "Name": the display name
  std::string app_id;  // "AppID": what `launch_app` starts it by

  bool operator==(const DataFromPowershell&) const = default;
};

// One application as the launcher keeps it.
struct DataFromPowershellWithIcon {
  DataFromPowershell app_data;
  std::string icon;  // a 64 by 64 PNG image in Base64 (standard alphabet, no line breaks)

  bool operator==(const DataFromPowershellWithIcon&) const = default;
};

using AppList = std::vector<DataFromPowershellWithIcon>;

nlohmann::ordered_json app_list_json(const AppList& apps);
std::string app_list_text(const AppList& apps);

json::Result<AppList> read_app_list(std::string_view text);

}  // namespace quelto::installed_apps
