#include "src/platform/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace quelto::platform {
namespace {

// Sets (or unsets) a variable for one test and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) ::setenv(name_, value->c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

// The environment of a process that was given no session bus; its runtime
// folder's name holds what a bus address and its configuration must escape.
class NoSessionBus : public ::testing::Test {
 protected:
  NoSessionBus() { std::filesystem::create_directory(runtime_); }

  testing::TempDir dir_;
  std::filesystem::path runtime_ = dir_ / "run time&<%>,;=";
  ScopedVariable address_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  ScopedVariable own_{kPrivateSessionBusVariable, std::nullopt};
  ScopedVariable runtime_dir_{"XDG_RUNTIME_DIR", runtime_.string()};
};

bool has_entry(const LaunchedProgramEnvironment& env, const std::string& prefix) {
  return std::ranges::any_of(env.entries(), [&](const std::string& e) { return e.starts_with(prefix); });
}

// What the bus at DBUS_SESSION_BUS_ADDRESS answers when asked which names it
// could start.
std::string activatable_names() {
  std::string reply;
  FILE* pipe = ::popen(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.ListActivatableNames 2>&1",
      "r");
  if (!pipe) return "popen failed";
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) reply.append(buffer, got);
  ::pclose(pipe);
  return reply;
}

bool running(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST_F(NoSessionBus, ABusTheDesktopGivesIsUsedAndPassedOn) {
  ScopedVariable given("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
  EXPECT_TRUE(desktop_session_bus_given());
  auto bus = PrivateSessionBus::start_unless_given();
  ASSERT_TRUE(bus) << bus.error();
  EXPECT_EQ(*bus, nullptr);
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
  EXPECT_TRUE(has_entry(LaunchedProgramEnvironment(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"));
}

TEST_F(NoSessionBus, TheUsersBusSocketInTheRuntimeFolderIsABusGiven) {
  EXPECT_FALSE(desktop_session_bus_given());
  testing::write_file(runtime_ / "bus", "");
  EXPECT_TRUE(desktop_session_bus_given());
  auto bus = PrivateSessionBus::start_unless_given();
  ASSERT_TRUE(bus) << bus.error();
  EXPECT_EQ(*bus, nullptr);
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

TEST_F(NoSessionBus, StartsABusOfItsOwnThatActivatesNothingAndEndsIt) {
  auto started = PrivateSessionBus::start_unless_given();
  ASSERT_TRUE(started) << started.error();
  ASSERT_NE(*started, nullptr);
  std::unique_ptr<PrivateSessionBus> bus = std::move(*started);
  const pid_t pid = bus->pid();
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), bus->address());
  EXPECT_TRUE(bus->address().starts_with("unix:")) << bus->address();
  EXPECT_TRUE(running(pid));
  // Its socket is in a folder of its own in the runtime folder.
  const std::filesystem::path folder = bus->folder();
  EXPECT_EQ(folder.parent_path(), runtime_);
  EXPECT_TRUE(std::filesystem::is_socket(folder / "bus")) << folder;

  // The program's own bus is no bus of the desktop's, and a second start
  // (an image that replaced this one) keeps it instead of starting another.
  EXPECT_FALSE(desktop_session_bus_given());
  auto again = PrivateSessionBus::start_unless_given();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, nullptr);

  // It answers, and nothing can be started on it but the bus itself.
  const std::string names = activatable_names();
  EXPECT_NE(names.find("method return"), std::string::npos) << names;
  EXPECT_NE(names.find("string \"org.freedesktop.DBus\""), std::string::npos) << names;
  size_t strings = 0;
  for (size_t at = names.find("string \""); at != std::string::npos; at = names.find("string \"", at + 1)) ++strings;
  EXPECT_EQ(strings, 1u) << names;

  // What the user starts does not get it: it would end with the launcher.
  {
    ScopedVariable other("QUELTO_SESSION_BUS_TEST_OTHER", "kept");
    const LaunchedProgramEnvironment launched;
    EXPECT_FALSE(has_entry(launched, "DBUS_SESSION_BUS_ADDRESS="));
    EXPECT_FALSE(has_entry(launched, std::string(kPrivateSessionBusVariable) + "="));
    EXPECT_TRUE(has_entry(launched, "QUELTO_SESSION_BUS_TEST_OTHER=kept"));
    EXPECT_EQ(launched.get()[launched.entries().size()], nullptr);
  }

  bus.reset();
  EXPECT_FALSE(running(pid)) << "the bus outlived its owner";
  EXPECT_FALSE(std::filesystem::exists(folder)) << "its socket's folder was left";
}

TEST_F(NoSessionBus, StartsInAProcessWhoseStandardInputIsClosed) {
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ::close(STDIN_FILENO);
  auto bus = PrivateSessionBus::start_unless_given();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ASSERT_TRUE(bus) << bus.error();
  ASSERT_NE(*bus, nullptr);
  EXPECT_NE(activatable_names().find("method return"), std::string::npos);
}

TEST_F(NoSessionBus, TheBusEndsWhenTheProcessThatStartedItIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(report[0]);
    auto bus = PrivateSessionBus::start_unless_given();
    const pid_t pid = bus && *bus ? (*bus)->pid() : -1;
    if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    for (;;) ::pause();  // until killed
  }
  ::close(report[1]);
  pid_t bus = -1;
  const ssize_t got = ::read(report[0], &bus, sizeof bus);
  ::close(report[0]);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof bus));
  ASSERT_GT(bus, 0) << "the starting process got no bus";
  const int bus_fd = static_cast<int>(::syscall(SYS_pidfd_open, bus, 0));
  ASSERT_GE(bus_fd, 0) << "the bus ended before its starter";

  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  // The bus's descriptor turns readable once the bus has ended.
  pollfd ended{.fd = bus_fd, .events = POLLIN, .revents = 0};
  const int polled = ::poll(&ended, 1, 60'000);
  ::close(bus_fd);
  EXPECT_EQ(polled, 1) << "the bus outlived the process that started it";
  if (polled != 1) ::kill(bus, SIGKILL);
}

}  // namespace
}  // namespace quelto::platform
