#include "src/platform/process_launcher_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/thread.h"
#include "src/platform/session_bus.h"
#include "src/platform/split.h"

namespace quelto::platform {
namespace {

// Descriptors closed on every path out of a scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, common::IoError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(common::IoError::last_os_error());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The spawn attributes and file actions of every child; `out` and `err`
// (when given) become its standard output and error.
class SpawnSetup {
 public:
  SpawnSetup(int out, int err, bool own_session) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The error number of posix_spawn, 0 on success.
  int spawn(pid_t& pid, const std::string& path, const std::vector<char*>& argv) const {
    // What is started here may outlive the launcher, and so must not hang
    // on the launcher's own session bus.
    const LaunchedProgramEnvironment environment;
    return posix_spawn(&pid, path.c_str(), &actions_, &attributes_, argv.data(), environment.get());
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::vector<char*> argv_of(const ProcessCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::expected<std::string, common::IoError> resolve(const ProcessCommand& command) {
  const char* path = std::getenv("PATH");
  auto found = find_program(command.program, path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  if (!found) return std::unexpected(common::IoError::from_errno(ENOENT));
  return std::move(*found);
}

// The exit code, or 128 + the signal that ended it; -1 when it cannot be
// waited for.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// A file in memory of `kWatchedErrorBytes` that no writer can grow; none
// where the system has no such files.
Fd bounded_error_file() {
  Fd file(::memfd_create("watched-program-errors", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (file.get() < 0) return file;
  if (::ftruncate(file.get(), static_cast<off_t>(kWatchedErrorBytes)) != 0 ||
      ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
    file.reset();
  return file;
}

// What was written to `file` so far: it shares its offset with the writers.
ProgramEnd written_errors(const Fd& file) {
  ProgramEnd end;
  if (file.get() < 0) return end;
  const off_t written = ::lseek(file.get(), 0, SEEK_CUR);
  if (written <= 0) return end;
  end.err.resize(std::min(static_cast<size_t>(written), kWatchedErrorBytes));
  const ssize_t got = ::pread(file.get(), end.err.data(), end.err.size(), 0);
  end.err.resize(got > 0 ? static_cast<size_t>(got) : 0);
  end.err_whole = static_cast<size_t>(written) < kWatchedErrorBytes;
  return end;
}

// Appends what `fd` holds now; false at its end (or on a read error).
bool read_available(Fd& fd, std::string& into) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    fd.reset();
    return false;
  }
}

// Reads both pipes, whichever has data first, until each is at its end or
// the child has ended: a program it started in the background may hold the
// pipes open long after, and what it writes then is not the child's output.
std::expected<void, common::IoError> drain(Fd& out_fd, Fd& err_fd, int child, std::string& out, std::string& err) {
  for (Fd* fd : {&out_fd, &err_fd}) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  bool child_ended = false;
  while ((out_fd.get() >= 0 || err_fd.get() >= 0) && !child_ended) {
    pollfd polled[3] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}, {child, POLLIN, 0}};
    if (::poll(polled, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::IoError::last_os_error());
    }
    child_ended = polled[2].revents != 0;
    if (polled[0].revents != 0 || child_ended) read_available(out_fd, out);
    if (polled[1].revents != 0 || child_ended) read_available(err_fd, err);
  }
  return {};
}

}  // namespace

// The watched children, each until it has ended, and the one thread that
// waits for all of them; an event counter wakes it for a new child and when
// the watch stops.
class LinuxProcessLauncher::Watch {
 public:
  Watch() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Watch() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
  }

  void add(pid_t pid, Fd pidfd, Fd err, ProgramEnded ended) {
    std::lock_guard lock(mutex_);
    watched_.push_back({pid, std::move(pidfd), std::move(err), std::move(ended)});
    if (!thread_.joinable()) thread_ = common::NamedThread("program-watch", [this] { run(); });
    wake();
  }

 private:
  struct Watched {
    pid_t pid;
    Fd pidfd;
    Fd err;
    ProgramEnded ended;
  };

  void wake() {
    const uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }

  void run() {
    for (;;) {
      std::vector<pollfd> polled{{wake_.get(), POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (const Watched& w : watched_) polled.push_back({w.pidfd.get(), POLLIN, 0});
      }
      if (::poll(polled.data(), polled.size(), -1) < 0) continue;  // EINTR
      uint64_t woken = 0;
      if (polled[0].revents) (void)!::read(wake_.get(), &woken, sizeof woken);
      // Only this thread removes entries, so the first ones are still those
      // polled.
      std::vector<Watched> ended;
      {
        std::lock_guard lock(mutex_);
        for (size_t i = polled.size() - 1; i >= 1; --i) {
          if (polled[i].revents == 0) continue;
          ended.push_back(std::move(watched_[i - 1]));
          watched_.erase(watched_.begin() + static_cast<ptrdiff_t>(i - 1));
        }
      }
      for (Watched& w : ended) report(w);
    }
  }

  static void report(Watched& w) {
    ProgramEnd end = written_errors(w.err);
    end.exit_status = wait_for(w.pid);
    if (end.exit_status < 0) return;
    try {
      w.ended(end);
    } catch (...) {
      // the notice is lost; the other children stay watched
    }
  }

  const Fd wake_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<Watched> watched_;
  common::NamedThread thread_;
};

LinuxProcessLauncher::LinuxProcessLauncher() : watch_(std::make_unique<Watch>()) {}

LinuxProcessLauncher::~LinuxProcessLauncher() = default;

std::optional<std::string> find_program(const std::string& program, const std::string& search_path) {
  const auto runnable = [](const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return runnable(program) ? std::optional(program) : std::nullopt;
  // An empty part would mean the working folder, which is never searched.
  for (const std::string& dir : split_nonempty(search_path, ':'))
    if (const std::string candidate = dir + "/" + program; runnable(candidate)) return candidate;
  return std::nullopt;
}

std::expected<CapturedOutput, common::IoError> LinuxProcessLauncher::run_captured(const ProcessCommand& command) {
  auto path = resolve(command);
  if (!path) return std::unexpected(path.error());
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());

  pid_t pid = 0;
  const std::vector<char*> argv = argv_of(command);
  if (const int rc = SpawnSetup(out_pipe->write.get(), err_pipe->write.get(), false).spawn(pid, *path, argv); rc != 0)
    return std::unexpected(common::IoError::from_errno(rc));
  out_pipe->write.reset();
  err_pipe->write.reset();

  // Polled for the child's end; without it (an old kernel) the pipes' end
  // is waited for alone.
  const Fd child(open_pidfd(pid));
  CapturedOutput output;
  auto drained = drain(out_pipe->read, err_pipe->read, child.get(), output.out, output.err);
  out_pipe->read.reset();
  err_pipe->read.reset();
  output.exit_status = wait_for(pid);
  if (!drained) return std::unexpected(drained.error());
  return output;
}

std::expected<void, common::IoError> LinuxProcessLauncher::start_detached(const ProcessCommand& command) {
  auto path = resolve(command);
  if (!path) return std::unexpected(path.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  const Fd dev_null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const std::vector<char*> argv = argv_of(command);
  // Prepared before the fork: the intermediate only spawns, writes and exits.
  const SpawnSetup setup(dev_null.get(), dev_null.get(), true);

  const pid_t intermediate = ::fork();
  if (intermediate < 0) return std::unexpected(common::IoError::last_os_error());
  if (intermediate == 0) {
    pid_t pid = 0;
    const int rc = setup.spawn(pid, *path, argv);
    (void)!::write(report->write.get(), &rc, sizeof rc);
    ::_exit(0);
  }
  report->write.reset();
  int rc = 0;
  ssize_t got = 0;
  do {
    got = ::read(report->read.get(), &rc, sizeof rc);
  } while (got < 0 && errno == EINTR);
  wait_for(intermediate);
  if (got != static_cast<ssize_t>(sizeof rc)) return std::unexpected(common::IoError::from_errno(ECHILD));
  if (rc != 0) return std::unexpected(common::IoError::from_errno(rc));
  return {};
}

std::expected<void, common::IoError> LinuxProcessLauncher::start_watched(const ProcessCommand& command,
                                                                        ProgramEnded ended) {
  auto path = resolve(command);
  if (!path) return std::unexpected(path.error());
  const Fd dev_null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  Fd err = bounded_error_file();
  const std::vector<char*> argv = argv_of(command);
  pid_t pid = 0;
  const SpawnSetup setup(dev_null.get(), err.get() >= 0 ? err.get() : dev_null.get(), true);
  if (const int rc = setup.spawn(pid, *path, argv); rc != 0) return std::unexpected(common::IoError::from_errno(rc));
  Fd child(open_pidfd(pid));
  if (child.get() < 0) {
    // Without process descriptors (an old kernel) it is only reaped.
    common::spawn_detached("program-reap", [pid] { wait_for(pid); });
    return {};
  }
  watch_->add(pid, std::move(child), std::move(err), std::move(ended));
  return {};
}

ProcessLauncher& system_process_launcher() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static LinuxProcessLauncher* launcher = new LinuxProcessLauncher;
  return *launcher;
}

}  // namespace quelto::platform
