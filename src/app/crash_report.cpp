/*
 * Turns settings and a crash notice into a report, and stores or posts that report. The data
 * source name is parsed and checked once, when the settings are read, so the upload can join its
 * parts without checking them again. Composing, writing and uploading are separate steps: the
 * caller passes the same time and process id to the first two so that header and file name agree.
 * Failures come back as text and are not thrown.
 */
#include "src/app/crash_report.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "src/app/http_client.h"
#include "src/app/settings.h"
#include "src/app_info.h"
#include "src/platform/file_replace.h"
#include "src/platform/private_files.h"

namespace quelto::app {
namespace {

std::expected<Dsn, std::string> invalid(std::string why) {
  return std::unexpected("invalid data source name: " + why);
}

// Empty text fails, unlike with std::all_of, so a missing part cannot pass as valid.
bool all_of(std::string_view text, bool (*ok)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!ok(c)) return false;
  return true;
}

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The IPv6 form has brackets because curl returns such hosts with them.
bool loopback(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Returns an empty string both for an absent part and for a failed read. curl allocates the text,
// so it is copied and then released with curl_free.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

std::string utc_stamp(common::TimePoint at, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The result with its terminator must fit in 64 bytes, or strftime leaves the buffer's contents
  // unspecified. The two formats used here give 20 and 16 characters.
  char buffer[64];
  std::strftime(buffer, sizeof(buffer), format, &tm);
  return buffer;
}

}  // namespace

std::string Dsn::upload_url() const { return scheme + "://" + host + "/api/" + project_id + "/crash-report"; }

std::expected<Dsn, std::string> parse_dsn(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // The view may not end in a null character, so curl gets a std::string copy.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
    return invalid("not a URL");
  Dsn dsn;
  dsn.scheme = url_part(url.get(), CURLUPART_SCHEME);
  dsn.public_key = url_part(url.get(), CURLUPART_USER);
  dsn.host = url_part(url.get(), CURLUPART_HOST);
  // Without a flag asking for the default port, curl reports a port only when the text names one.
  const std::string port = url_part(url.get(), CURLUPART_PORT);
  const std::string path = url_part(url.get(), CURLUPART_PATH);
  // The host must still be without its port here: "localhost:8000" would not match the loopback
  // names, so the port is added only after the checks.
  if (dsn.scheme != "https" && !(dsn.scheme == "http" && loopback(dsn.host)))
    return invalid("the scheme must be https");
  if (dsn.public_key.size() != 32 || !all_of(dsn.public_key, lower_hex))
    return invalid("the public key must be 32 lower-case hexadecimal digits");
  // The path includes its leading slash: "/42" leaves "42" and passes, while "/" is too short and
  // "/42/" fails on the second slash.
  if (path.size() < 2 || !all_of(std::string_view(path).substr(1), digit))
    return invalid("the path must be the numeric project id");
  if (!url_part(url.get(), CURLUPART_PASSWORD).empty() || !url_part(url.get(), CURLUPART_QUERY).empty())
    return invalid("unexpected password or query");
  dsn.project_id = path.substr(1);
  // Host and port are kept together for upload_url: host "h" with port 8000 becomes "h:8000".
  if (!port.empty()) dsn.host += ":" + port;
  return dsn;
}

std::expected<CrashReportSettings, std::string> crash_report_settings(const std::string& data_dir) {
  CrashReportSettings out;
  out.release = release_name();
  out.environment = settings::get(settings::kCrashReportEnvironment).value_or("production");
  out.report_dir = std::filesystem::path(data_dir) / "crash-reports";
  // Having no name set is not an error: dsn stays empty, and the watcher then writes the report
  // without uploading it.
  if (auto text = settings::get(settings::kCrashReportDsn)) {
    auto dsn = parse_dsn(*text);
    if (!dsn) return std::unexpected(dsn.error());
    out.dsn = std::move(*dsn);
  }
  return out;
}

std::string compose_crash_report(const CrashReportSettings& settings, std::string_view notice, common::TimePoint at,
                                 pid_t pid) {
  return fmt::format("quelto crash report\nrelease: {}\nenvironment: {}\ntime: {}\npid: {}\n\n{}", settings.release,
                     settings.environment, utc_stamp(at, "%Y-%m-%dT%H:%M:%SZ"), pid, notice);
}

std::expected<std::filesystem::path, std::string> write_crash_report(const CrashReportSettings& settings,
                                                                     const std::string& report,
                                                                     common::TimePoint at, pid_t pid) {
  // A non-zero error code converts to true, so this branch is the failure.
  if (std::error_code ec = platform::create_private_folders(settings.report_dir))
    return std::unexpected("cannot create " + settings.report_dir.string() + ": " + ec.message());
  const std::filesystem::path path =
      settings.report_dir / (utc_stamp(at, "%Y%m%dT%H%M%SZ") + "-" + std::to_string(pid) + ".txt");
  // O_NOFOLLOW refuses a symbolic link at the final path component. O_TRUNC matters because names
  // have a resolution of one second: a second report for the same process within that second
  // replaces the first.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return std::unexpected("cannot write " + path.string() + ": " + std::strerror(errno));
  // The outcome is kept so that the descriptor is closed on both paths before returning.
  const bool written = platform::write_all(fd, report).has_value();
  ::close(fd);
  if (!written) return std::unexpected("cannot write " + path.string());
  return path;
}

std::expected<void, std::string> upload_crash_report(const Dsn& dsn, const std::string& report) {
  HttpRequest request;
  request.url = dsn.upload_url();
  request.method = "POST";
  request.body = report;
  request.headers = {"Content-Type: text/plain; charset=utf-8", "X-Quelto-Crash-Key: " + dsn.public_key};
  auto response = http_send(request);
  if (!response) return std::unexpected(response.error());
  // A completed exchange can still carry a refusal, so the status is checked apart from the
  // transport error above.
  if (!response->success())
    return std::unexpected("the crash-report service answered with status " + std::to_string(response->status));
  return {};
}

}  // namespace quelto::app
