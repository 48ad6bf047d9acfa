#include "src/shell/updater.h"

#include <charconv>
#include <tuple>

#include <nlohmann/json.hpp>

#include "src/app/http_client.h"
#include "src/platform/file_replace.h"
#include "src/shell/minisign.h"

namespace quelto::shell {
namespace {

constexpr size_t kMaxManifest = size_t{1} << 20;
constexpr size_t kMaxUpdateFile = size_t{512} << 20;
constexpr const char* kPlatform = "linux-x86_64";

struct Version {
  unsigned long major = 0, minor = 0, patch = 0;
  bool prerelease = false;
};

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));
  Version v;
  const size_t dash = text.find('-');
  v.prerelease = dash != std::string_view::npos;
  text = text.substr(0, dash);
  unsigned long* parts[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    const char* end = text.data() + text.size();
    auto [next, ec] = std::from_chars(text.data(), end, *parts[i]);
    if (ec != std::errc() || next == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(next - text.data()));
    if (i < 2) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return v;
}

std::string text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

bool Updater::is_newer(std::string_view candidate, std::string_view current) {
  const auto a = parse_version(candidate);
  const auto b = parse_version(current);
  if (!a || !b) return false;
  const auto key = [](const Version& v) { return std::make_tuple(v.major, v.minor, v.patch, !v.prerelease); };
  return key(*a) > key(*b);
}

std::expected<UpdateCheck, std::string> Updater::check() {
  if (options_.endpoints.empty()) return std::unexpected("no update service is set");
  std::string last_error;
  std::optional<app::HttpResponse> answer;
  for (const std::string& endpoint : options_.endpoints) {
    auto response = app::http_send({.url = endpoint, .headers = {"Accept: application/json"}, .max_body = kMaxManifest});
    if (!response) {
      last_error = response.error();
      continue;
    }
    answer = std::move(*response);
    break;
  }
  if (!answer) return std::unexpected("the update service did not answer: " + last_error);
  if (answer->status == 204) return UpdateCheck{};
  if (!answer->success()) return std::unexpected("the update service answered " + std::to_string(answer->status));

  const nlohmann::json manifest = nlohmann::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
  if (!manifest.is_object()) return std::unexpected("the update manifest is not a JSON object");
  UpdateCheck result;
  result.version = text_member(manifest, "version");
  if (!parse_version(result.version)) return std::unexpected("the update manifest has no valid version");
  if (!is_newer(result.version, options_.current_version)) return UpdateCheck{};
  result.available = true;
  result.notes = text_member(manifest, "notes");

  std::string url = text_member(manifest, "url");
  std::string signature_text = text_member(manifest, "signature");
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
    if (auto entry = platforms->find(kPlatform); entry != platforms->end() && entry->is_object()) {
      url = text_member(*entry, "url");
      signature_text = text_member(*entry, "signature");
    }
  }

  std::lock_guard lock(mutex_);
  verified_update_.reset();
  const auto refuse = [&](std::string why) {
    result.signature_problem = std::move(why);
    return result;
  };
  if (!options_.public_key) return refuse("no updater key is set");
  if (url.empty() || signature_text.empty()) return refuse("the manifest names no file or signature for " + std::string(kPlatform));
  const auto key = parse_minisign_public_key(*options_.public_key);
  if (!key) return refuse(key.error());
  const auto signature = parse_minisign_signature(signature_text);
  if (!signature) return refuse(signature.error());
  auto file = app::http_send({.url = url, .timeout = std::chrono::minutes(10), .max_body = kMaxUpdateFile});
  if (!file) return refuse("the update file could not be downloaded: " + file.error());
  if (!file->success()) return refuse("the update file's address answered " + std::to_string(file->status));
  if (auto verified = verify_minisign(*key, *signature, file->body); !verified) return refuse(verified.error());

  result.signature_verified = true;
  verified_update_ = std::move(file->body);
  return result;
}

std::expected<void, std::string> Updater::install() {
  std::lock_guard lock(mutex_);
  if (!verified_update_) return std::unexpected("no verified update to install");
  if (options_.install_target.empty()) return std::unexpected("no program file to replace");
  if (auto written = platform::replace_file(options_.install_target, *verified_update_, 0755); !written)
    return std::unexpected("cannot replace " + options_.install_target.string() + ": " + written.error().display());
  verified_update_.reset();
  return {};
}

}  // namespace quelto::shell
