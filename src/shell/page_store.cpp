#include "src/shell/page_store.h"

#include <system_error>

#include "src/platform/file_replace.h"
#include "src/platform/private_files.h"

namespace quelto::shell {

PageStore::PageStore(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  auto text = platform::read_whole_file(file_);
  if (!text) {
    load_problem_ = "cannot read " + file_.string() + ": " + text.error().display();
    return;
  }
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) {
    load_problem_ = file_.string() + " does not hold a JSON object";
    return;
  }
  values_ = std::move(parsed);
}

PageStore::Json PageStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  return found == values_.end() ? Json(nullptr) : *found;
}

void PageStore::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

std::expected<void, std::string> PageStore::save() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = values_.dump();
  }
  if (std::error_code ec = platform::create_private_folders(file_.parent_path()))
    return std::unexpected("cannot create " + file_.parent_path().string() + ": " + ec.message());
  if (auto written = platform::replace_file(file_, text, platform::kPrivateFileMode); !written)
    return std::unexpected("cannot write " + file_.string() + ": " + written.error().display());
  return {};
}

}  // namespace quelto::shell
