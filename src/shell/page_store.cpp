#include "src/shell/page_store.h"

#include <system_error>

#include "src/platform/file_replace.h"
#include "src/platform/private_files.h"

namespace quelto::shell {
namespace {

// What one key and its value add to the stored text.
size_t entry_size(const std::string& key, const PageStore::Json& value) {
  return PageStore::Json(key).dump().size() + value.dump().size() + 2;
}

}  // namespace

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
  for (const auto& [key, value] : values_.items()) text_size_ += entry_size(key, value);
}

PageStore::Json PageStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  return found == values_.end() ? Json(nullptr) : *found;
}

std::expected<void, std::string> PageStore::set(const std::string& key, Json value) {
  const size_t size = entry_size(key, value);
  if (size > kMaxPageStoreValue)
    return std::unexpected("the value of " + key + " is larger than " + std::to_string(kMaxPageStoreValue) + " bytes");
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  const size_t replaced = found == values_.end() ? 0 : entry_size(key, *found);
  if (text_size_ - replaced + size > kMaxPageStoreText)
    return std::unexpected("the store would be larger than " + std::to_string(kMaxPageStoreText) + " bytes");
  values_[key] = std::move(value);
  text_size_ = text_size_ - replaced + size;
  return {};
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
