#include "src/platform/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "src/platform/file_replace.h"

extern char** environ;

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

// A session bus for this user alone (EXTERNAL: the bus checks the uid of
// each process that connects). No service folder is named: nothing can be
// activated, so the bus never starts a process of its own.
constexpr std::string_view kConfigurationHead =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
)";
constexpr std::string_view kConfigurationTail = "</busconfig>\n";

// Only a machine under heavy load takes more than milliseconds.
constexpr auto kAddressWithin = std::chrono::seconds(30);

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The address in the environment is the bus this process (or the image it
// replaced) started.
bool own_bus_named() {
  const std::string address = variable(kAddressVariable);
  return !address.empty() && address == variable(kPrivateSessionBusVariable);
}

// Where the folder of the bus's socket goes: the user's runtime folder (the
// user's alone, and emptied at logout), or else the temporary folder. The
// daemon leaves its socket behind when it is ended: the folder is removed
// at a clean stop, and after a kill the runtime folder keeps it no longer
// than the login.
fs::path socket_folder_parent() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const std::string folder = variable(name);
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec)) return folder;
  }
  return "/tmp";
}

// A text as a value in a bus address: bytes outside the few kept as they
// are become %XX, which also leaves nothing XML would read as markup.
std::string address_value(std::string_view text) {
  constexpr std::string_view kKept = "-_/.\\*";
  constexpr char kHex[] = "0123456789abcdef";
  std::string value;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      kKept.find(c) != std::string_view::npos;
    if (kept) {
      value += c;
    } else {
      value += '%';
      value += kHex[byte >> 4];
      value += kHex[byte & 15];
    }
  }
  return value;
}

std::string daemon_program() {
  const std::string path = variable("PATH");
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t end = rest.find(':');
    const std::string_view folder = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (folder.empty()) continue;
    const std::string candidate = std::string(folder) + "/dbus-daemon";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/usr/bin/dbus-daemon";
}

void end_and_reap(pid_t pid) {
  // The bus keeps nothing worth an orderly end, and a kill cannot be held up.
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// `fd`, moved above the standard descriptors if it is one of them: a
// program started with its standard input closed would otherwise hand the
// bus a descriptor that the child's /dev/null replaces. -1 stays -1.
int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// The line the daemon prints once it listens; empty when it ends or the
// deadline passes first.
std::string read_address(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kAddressWithin;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {};
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return {};
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    text.append(buffer, static_cast<size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

bool desktop_session_bus_given() {
  const std::string address = variable(kAddressVariable);
  if (!address.empty()) return address != variable(kPrivateSessionBusVariable);
  const std::string runtime = variable("XDG_RUNTIME_DIR");
  std::error_code ec;
  return !runtime.empty() && fs::exists(fs::path(runtime) / "bus", ec);
}

std::expected<std::unique_ptr<PrivateSessionBus>, std::string> PrivateSessionBus::start_unless_given() {
  if (desktop_session_bus_given() || own_bus_named()) return nullptr;

  std::string folder = (socket_folder_parent() / "quelto-bus-XXXXXX").string();
  if (!::mkdtemp(folder.data()))
    return std::unexpected("cannot make a folder for the bus in " + folder + ": " + std::strerror(errno));
  const auto fail = [&folder](std::string text) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::unexpected(std::move(text));
  };
  const std::string configuration = std::string(kConfigurationHead) + "  <listen>unix:path=" +
                                    address_value(folder + "/bus") + "</listen>\n" + std::string(kConfigurationTail);
  const int config = above_standard(::memfd_create("quelto-session-bus.conf", MFD_CLOEXEC));
  if (config < 0) return fail(std::string("cannot hold the bus configuration: ") + std::strerror(errno));
  int address_pipe[2] = {-1, -1};
  if (!write_all(config, configuration) || ::pipe2(address_pipe, O_CLOEXEC) != 0 ||
      (address_pipe[1] = above_standard(address_pipe[1])) < 0) {
    const int error = errno;
    for (const int fd : {config, address_pipe[0], address_pipe[1]})
      if (fd >= 0) ::close(fd);
    return fail(std::string("cannot prepare the bus: ") + std::strerror(error));
  }

  // Everything the child needs is made before the fork: from there to the
  // exec only async-signal-safe calls, as other threads may hold locks.
  std::string program = daemon_program();
  std::string config_argument = "--config-file=/proc/self/fd/" + std::to_string(config);
  std::string address_argument = "--print-address=" + std::to_string(address_pipe[1]);
  std::string nofork = "--nofork", nopidfile = "--nopidfile";
  char* const argv[] = {program.data(), nofork.data(), nopidfile.data(), config_argument.data(),
                        address_argument.data(), nullptr};

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The kernel ends the bus when the thread that started it ends: the
    // main thread, which lives as long as the program.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // Signals as a fresh program has them: the launcher blocks its stop
    // signals and ignores SIGPIPE. A group of its own keeps the terminal's
    // Ctrl+C from ending the bus under the launcher's orderly stop.
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(nothing, STDOUT_FILENO) < 0 ||
        ::fcntl(config, F_SETFD, 0) < 0 || ::fcntl(address_pipe[1], F_SETFD, 0) < 0 || ::chdir("/") != 0)
      ::_exit(127);
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(config);
  ::close(address_pipe[1]);
  if (pid < 0) {
    ::close(address_pipe[0]);
    return fail("cannot start " + program + ": " + std::strerror(fork_error));
  }
  const std::string address = read_address(address_pipe[0]);
  ::close(address_pipe[0]);
  if (address.empty()) {
    end_and_reap(pid);
    return fail(program + " did not name its address");
  }
  ::setenv(kAddressVariable, address.c_str(), /*overwrite=*/1);
  ::setenv(kPrivateSessionBusVariable, address.c_str(), /*overwrite=*/1);
  return std::unique_ptr<PrivateSessionBus>(new PrivateSessionBus(pid, address, folder));
}

PrivateSessionBus::~PrivateSessionBus() {
  end_and_reap(pid_);
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

LaunchedProgramEnvironment::LaunchedProgramEnvironment() {
  const bool own_bus = own_bus_named();
  const auto named = [](std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  };
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    if (named(text, kPrivateSessionBusVariable)) continue;
    if (own_bus && named(text, kAddressVariable)) continue;
    entries_.emplace_back(text);
  }
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace quelto::platform
