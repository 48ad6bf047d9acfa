/*
 * Converts the application list to JSON text and back. Writing builds an ordered tree and prints
 * it compact. Reading parses the text, then passes each array item through read_app and, for its
 * nested record, read_app_data, both of which fill a struct through field callbacks. An error at
 * either stage is returned in place of the list, so callers never get a partial one.
 */
#include "src/installed_apps/app_list.h"

#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"

namespace quelto::installed_apps {
namespace {

// The callback keeps a reference to `into`, so the target must outlive the returned spec. `into`
// is assigned once the value has been read as a string, and keeps its old content on failure.
json::FieldSpec string_field(std::string_view key, std::string& into) {
  return {.key = key, .read = [&into](const json::Value& v) -> json::Status {
            auto text = json::read_string(v);
            if (!text) return std::unexpected(text.error());
            into = std::move(*text);
            return {};
          }};
}

json::Status read_app_data(const json::Value& v, DataFromPowershell& into) {
  std::vector<json::FieldSpec> fields = {string_field("Name", into.name), string_field("AppID", into.app_id)};
  return json::read_record(v, {.name = "DataFromPowershell"}, fields);
}

json::Status read_app(const json::Value& v, DataFromPowershellWithIcon& into) {
  std::vector<json::FieldSpec> fields = {
      {.key = "app_data", .read = [&into](const json::Value& data) { return read_app_data(data, into.app_data); }},
      string_field("icon", into.icon),
  };
  return json::read_record(v, {.name = "DataFromPowershellWithIcon"}, fields);
}

}  // namespace

nlohmann::ordered_json app_list_json(const AppList& apps) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // ordered_json keeps members in insertion order; plain nlohmann::json would sort them and put
  // "AppID" before "Name".
  for (const DataFromPowershellWithIcon& app : apps)
    list.push_back({{"app_data", {{"Name", app.app_data.name}, {"AppID", app.app_data.app_id}}}, {"icon", app.icon}});
  return list;
}

std::string app_list_text(const AppList& apps) { return json::write_compact(app_list_json(apps)); }

json::Result<AppList> read_app_list(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  AppList apps;
  auto read = json::read_sequence(*value, [&](const json::Value& item) -> json::Status {
    // A fresh record for each item, so nothing carries over from the item before.
    DataFromPowershellWithIcon app;
    if (auto s = read_app(item, app); !s) return s;
    apps.push_back(std::move(app));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return apps;
}

}  // namespace quelto::installed_apps
