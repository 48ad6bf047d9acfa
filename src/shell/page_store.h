// The page's key-value store: one JSON object kept in memory and written to
// ".settings.dat" in the data folder only when the page saves. The file is
// replaced in one step and readable by the user alone. A file that cannot
// be read as a JSON object is left in place and the store starts empty;
// the page's next save replaces it. Values are bounded (`kMaxPageStoreValue`
// bytes of JSON text each, `kMaxPageStoreText` for the whole store), far
// beyond what the page keeps, so that the file stays small enough to be
// written at every save.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quelto::shell {

inline constexpr const char* kPageStoreFile = ".settings.dat";
inline constexpr size_t kMaxPageStoreValue = size_t{1} << 20;
inline constexpr size_t kMaxPageStoreText = size_t{8} << 20;

class PageStore {
 public:
  using Json = nlohmann::ordered_json;

  // Reads `file` when it exists.
  explicit PageStore(std::filesystem::path file);

  // The value under `key`; null when absent.
  Json get(const std::string& key) const;
  // Refused, with the reason, past the bounds; the store is then unchanged.
  std::expected<void, std::string> set(const std::string& key, Json value);
  // Writes every key to the file; an error text when it cannot.
  std::expected<void, std::string> save() const;

  // Why the file was not taken at start, if it was not.
  const std::optional<std::string>& load_problem() const { return load_problem_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json values_ = Json::object();
  size_t text_size_ = 2;  // of `values_` as stored, give or take the separators
  std::optional<std::string> load_problem_;
};

}  // namespace quelto::shell
