#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "common/testing/temp_dir.h"
#include "src/app/crash_report.h"
#include "src/app/crash_watcher.h"
#include "src/app/settings.h"
#include "src/tests/app/loopback_http_server.h"

namespace quelto::app {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

TEST(Dsn, Parsing) {
  struct Case {
    std::string text;
    std::string upload_url;  // empty: refused
  };
  const Case cases[] = {
      {"https://" + kKey + "@o1.ingest.example.com/42", "https://o1.ingest.example.com/api/42/crash-report"},
      {"https://" + kKey + "@reports.example:8443/7", "https://reports.example:8443/api/7/crash-report"},
      {"http://" + kKey + "@127.0.0.1:9000/1", "http://127.0.0.1:9000/api/1/crash-report"},
      {"http://" + kKey + "@reports.example/1", ""},  // keys never travel in clear beyond this machine
      {"https://0123456789ABCDEF0123456789ABCDEF@h/1", ""},
      {"https://0123@h/1", ""},
      {"https://h/1", ""},
      {"https://" + kKey + "@h/", ""},
      {"https://" + kKey + "@h/project", ""},
      {"https://" + kKey + ":secret@h/1", ""},
      {"not a url", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto dsn = parse_dsn(c.text);
    if (c.upload_url.empty()) {
      ASSERT_FALSE(dsn);
      EXPECT_TRUE(dsn.error().starts_with("invalid data source name: ")) << dsn.error();
    } else {
      ASSERT_TRUE(dsn) << dsn.error();
      EXPECT_EQ(dsn->upload_url(), c.upload_url);
      EXPECT_EQ(dsn->public_key, kKey);
    }
  }
}

TEST(CrashReportSettings, FromTheEnvironment) {
  testing::TempDir dir;
  unsetenv(settings::kCrashReportDsn);
  unsetenv(settings::kCrashReportEnvironment);
  auto plain = crash_report_settings(dir.path().string());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->release, "app@0.0.28");
  EXPECT_EQ(plain->environment, "production");
  EXPECT_FALSE(plain->dsn);
  EXPECT_EQ(plain->report_dir, dir / "crash-reports");

  setenv(settings::kCrashReportDsn, "https://bad@h/1", 1);
  EXPECT_FALSE(crash_report_settings(dir.path().string()));
  unsetenv(settings::kCrashReportDsn);
}

CrashReportSettings settings_in(const testing::TempDir& dir) {
  return {std::nullopt, "app@0.0.28", "production", dir / "crash-reports"};
}

TEST(CrashWatcher, NormalEndWritesNoReport) {
  testing::TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  EXPECT_FALSE(serve_crash_watcher(fds[0], settings_in(dir), 1234));
  close(fds[0]);
  EXPECT_FALSE(std::filesystem::exists(dir / "crash-reports"));
}

TEST(CrashWatcher, ReservedArgument) {
  EXPECT_TRUE(is_crash_watcher_invocation({"quelto", "--quelto-crash-watcher"}));
  EXPECT_FALSE(is_crash_watcher_invocation({"quelto"}));
  EXPECT_FALSE(is_crash_watcher_invocation({"quelto", "x", "--quelto-crash-watcher"}));
}

// A child process installs the handler and aborts; the watcher side, served
// here, writes the report and uploads it to a loopback service.
TEST(CrashWatcher, CrashOfTheWatchedProcessIsReportedAndUploaded) {
  testing::TempDir dir;
  testing::LoopbackHttpServer service([](const testing::HttpExchange&) { return testing::CannedResponse{200, "{}"}; });
  CrashReportSettings settings = settings_in(dir);
  settings.dsn = *parse_dsn("http://" + kKey + "@" + service.base_url().substr(7) + "/42");

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    install_crash_handler(fds[1]);
    abort();
  }
  close(fds[1]);
  const auto report = serve_crash_watcher(fds[0], settings, child);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);

  ASSERT_TRUE(report);
  EXPECT_EQ(report->parent_path(), dir / "crash-reports");
  const std::string text = testing::read_file(*report);
  EXPECT_TRUE(text.starts_with("quelto crash report\nrelease: app@0.0.28\nenvironment: production\n")) << text;
  EXPECT_NE(text.find("pid: " + std::to_string(child) + "\n"), std::string::npos);
  EXPECT_NE(text.find("signal: 6 (SIGABRT)"), std::string::npos);
  EXPECT_NE(text.find("\nstack:\n"), std::string::npos);
  EXPECT_NE(text.find("\nmemory map:\n"), std::string::npos);

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/42/crash-report");
  EXPECT_EQ(requests[0].body, text);
}

}  // namespace
}  // namespace quelto::app
