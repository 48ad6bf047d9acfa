/*
 * Reports crashes through a second process that is this same program started with a special
 * argument. The launcher holds the write end of a pipe and the watcher reads the other end until
 * it closes: no bytes mean a normal end, any bytes are the notice of a crash. The signal handler
 * writes only the raw notice; composing, storing and uploading happen in the watcher, whose memory
 * the crash has not touched. Start creates pipe, watcher and handler in that order, and the
 * destructor undoes them in an order that matters.
 */
#include "src/app/crash_watcher.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/clock.h"
#include "common/thread.h"

extern char** environ;

namespace quelto::app {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kMaxCrashNotice = 16 << 20;

// Shared with the signal handler, which has no argument to carry it; -1 means that no notice is to
// be written.
std::atomic<int> g_notice_fd{-1};
std::atomic<bool> g_crashing{false};
// Static memory for the handler to run on, since after a stack overflow the normal stack has no
// room left.
alignas(16) char g_alt_stack[64 * 1024];

// Only async-signal-safe calls below, up to `on_fatal_signal`.
void put(int fd, const char* text) { (void)!write(fd, text, std::strlen(text)); }

void put_number(int fd, uint64_t value, unsigned base) {
  // Room enough for 64 bits: at most 20 decimal or 16 hexadecimal digits. They come out lowest
  // first and are reversed below: 2748 in base 16 yields c, b, a and is written as "abc". The do
  // loop makes zero print as "0".
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value);
  char out[24];
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  (void)!write(fd, out, n);
}

void copy_file(int fd, const char* path) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buffer[4096];
  for (ssize_t n; (n = read(in, buffer, sizeof(buffer))) > 0;) (void)!write(fd, buffer, static_cast<size_t>(n));
  close(in);
}

void write_notice(int fd, int sig, const siginfo_t* info) {
  put(fd, "signal: ");
  put_number(fd, static_cast<uint64_t>(sig), 10);
  // The abbreviation lacks its prefix, so 11 on Linux prints as "11 (SIGSEGV)"; an unknown number
  // gives null and prints alone.
  if (const char* name = sigabbrev_np(sig)) {
    put(fd, " (SIG");
    put(fd, name);
    put(fd, ")");
  }
  put(fd, "\nfault address: 0x");
  put_number(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
  put(fd, "\nthread: ");
  const std::string& thread = common::current_thread_name();
  put(fd, thread.empty() ? "(unnamed)" : thread.c_str());
  put(fd, "\n\nstack:\n");
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
  put(fd, "\nmemory map:\n");
  // The stack lines hold addresses, and the map shows where each module was loaded, which is
  // needed to relate the two.
  copy_file(fd, "/proc/self/maps");
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const int fd = g_notice_fd.load();
  // The exchange lets only the first crash write. A different fatal signal arriving meanwhile,
  // even one caused by writing the notice, skips to raise.
  if (fd >= 0 && !g_crashing.exchange(true)) write_notice(fd, sig, info);
  // SA_RESETHAND put the default action back: dying now keeps the signal as
  // the exit status.
  raise(sig);
}

std::string read_all(int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    // Past 16 MiB the input is still read but dropped, because a writer facing a full pipe would
    // block inside its signal handler. The size is tested before appending, so the text can pass
    // the limit by less than one buffer.
    if (text.size() < kMaxCrashNotice) text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

bool is_crash_watcher_invocation(const std::vector<std::string>& args) {
  return args.size() >= 2 && args[1] == kCrashWatcherArgument;
}

std::optional<std::filesystem::path> serve_crash_watcher(int input, const CrashReportSettings& settings,
                                                         pid_t watched) {
  // Started through /proc/self/exe, the system would list it as "exe".
  prctl(PR_SET_NAME, std::string(kCrashWatcherName).c_str());
  const std::string notice = read_all(input);
  if (notice.empty()) return std::nullopt;  // the launcher ended normally
  // The pipe has just closed, so this is close to the moment of the crash.
  const common::TimePoint at = common::system_clock().now();
  const std::string report = compose_crash_report(settings, notice, at, watched);
  auto path = write_crash_report(settings, report, at, watched);
  if (path) std::fprintf(stderr, "quelto: crash report written to %s\n", path->c_str());
  else std::fprintf(stderr, "quelto: %s\n", path.error().c_str());
  // Tried even when the file could not be written, so the report may still get out. The upload's
  // outcome does not affect the returned path.
  if (settings.dsn) {
    if (auto sent = upload_crash_report(*settings.dsn, report); !sent)
      std::fprintf(stderr, "quelto: crash report not sent: %s\n", sent.error().c_str());
  }
  return path ? std::optional(*path) : std::nullopt;
}

void install_crash_handler(int notice_fd) {
  // With -1 the handlers stay installed but find no descriptor, so a crash just takes its default
  // action.
  if (notice_fd >= 0) {
    void* warm_up[1];
    backtrace(warm_up, 1);  // loads the unwinder now, not inside the handler
    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof(g_alt_stack);
    sigaltstack(&stack, nullptr);  // the main thread can report a stack overflow
    struct sigaction action{};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
  }
  // Stored last: a signal arriving during the set-up finds the previous value and not a
  // half-prepared handler's descriptor.
  g_notice_fd.store(notice_fd);
}

std::expected<std::unique_ptr<CrashWatcher>, std::string> CrashWatcher::start() {
  int fds[2];
  // Close-on-exec keeps the write end out of the watcher and of other programs started later. A
  // copy held there would keep the pipe open, and read_all would never see its end.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard input does not inherit close-on-exec, so it is the one descriptor of
  // the pipe that reaches the watcher.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The watcher outlives a Ctrl+C of the terminal long enough to see the
  // launcher's end; it ends on its own when the pipe closes.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&blocked, sig);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string argument(kCrashWatcherArgument);
  std::string name(kCrashWatcherName);
  // The argument must come second, since is_crash_watcher_invocation looks at args[1].
  char* argv[] = {name.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Only the watcher should hold the read end.
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    // posix_spawn returns its error number, so rc is used and not errno.
    return std::unexpected(std::string("cannot start the crash watcher: ") + std::strerror(rc));
  }
  install_crash_handler(fds[1]);
  return std::unique_ptr<CrashWatcher>(new CrashWatcher(pid, fds[1]));
}

CrashWatcher::~CrashWatcher() {
  // The handler must forget the descriptor before it is closed, or a late crash could write into
  // whatever file reuses the number.
  install_crash_handler(-1);
  close(fd_);
  int status = 0;
  // Closing the pipe had to come first: the watcher ends only at end of input, so waiting before
  // that would never finish. The wait also reaps the process, and is repeated when a signal
  // interrupts it.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quelto::app
