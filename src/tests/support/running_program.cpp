/*
 * Runs a program as a child process, collects its two outputs through pipes and reports how it
 * ended. The constructor returns only once the exec has succeeded, and throws with the reason
 * otherwise. The waiting methods read both pipes while they wait, adding to out_ and err_; a
 * descriptor of -1 marks a pipe that has closed. status_ is set when the child has been reaped,
 * and decides whether the destructor still has to kill it.
 */
#include "src/tests/support/running_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quelto::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever. Less than a whole
// millisecond counts as 0.
int remaining_ms(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Returns true while the pipe stays open, even if an interrupted read brought nothing. At the end
// or on an error it closes `fd` and sets it to -1, which poll ignores.
bool read_some(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  ::close(fd);
  fd = -1;
  return false;
}

}  // namespace

std::map<std::string, std::string> headless_program_environment(const std::filesystem::path& home,
                                                                 const std::filesystem::path& runtime) {
  std::map<std::string, std::string> env = {
      {"HOME", home.string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
  };
  for (const char* inherited : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(inherited)) env[inherited] = value;
  return env;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& environment,
                               const std::filesystem::path& cwd) {
  // `failed` carries the errno of a failed start. Its write end closes on a successful exec, so
  // the parent then reads end of file.
  int out[2], err[2], failed[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(failed, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  // The pointers refer into these strings, so each list is filled before any pointer is taken. All
  // of it happens before the fork, as allocating is not async-signal-safe.
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to the exec. The program ends
    // with the test, however the test ends (a crash, a killed test run):
    // nothing it started outlives the run.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl took effect would never trigger the signal, so the child
    // checks for that itself.
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    // Ignored signals and the blocked mask survive an exec, so both are reset.
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = ::open("/dev/null", O_RDONLY);
    // The copies made by dup2 do not close on exec, unlike the pipe ends they come from.
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0 || ::chdir(cwd.c_str()) != 0) {
      const int error = errno;
      [[maybe_unused]] const ssize_t told = ::write(failed[1], &error, sizeof error);
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(failed[1], &error, sizeof error);
    ::_exit(127);
  }
  const int fork_error = child < 0 ? errno : 0;
  // With a write end left open here, the read below and the output pipes would never reach end of
  // file.
  for (int fd : {out[1], err[1], failed[1]}) ::close(fd);
  int exec_error = fork_error;
  // Blocks until the child has started or failed. A full int is the child's errno, for example
  // ENOENT for a missing program; end of file means the exec worked.
  if (child > 0 && ::read(failed[0], &exec_error, sizeof exec_error) != sizeof exec_error) exec_error = 0;
  ::close(failed[0]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (exec_error != 0) {
    if (child > 0) ::waitpid(child, nullptr, 0);
    ::close(out_fd_);
    ::close(err_fd_);
    throw std::runtime_error(std::string("cannot start ") + program + ": " + std::strerror(exec_error));
  }
  pid_ = child;
  // The pidfd becomes readable when the child ends, so poll can watch it together with the pipes.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open failed");
}

RunningProgram::~RunningProgram() {
  // Once reaped, the pid may belong to another process and must not be killed.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {out_fd_, err_fd_, pidfd_})
    if (fd >= 0) ::close(fd);
}

void RunningProgram::read_outputs(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  if (fds[0].revents) read_some(out_fd_, out_);
  if (fds[1].revents) read_some(err_fd_, err_);
}

bool RunningProgram::wait_for_output(const std::string& text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // Searches everything collected so far, so text printed before the call counts at once.
  while (out_.find(text) == std::string::npos) {
    if (out_fd_ < 0 || remaining_ms(end) == 0) return false;
    read_outputs(remaining_ms(end));
  }
  return true;
}

void RunningProgram::signal(int number) const { ::kill(pid_, number); }

std::optional<int> RunningProgram::wait_for_exit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!status_) {
    pollfd ended{pidfd_, POLLIN, 0};
    // Looks for the end before the deadline is checked, so even a deadline of zero notices a
    // program that has ended.
    if (::poll(&ended, 1, 0) > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // Follows the shell's convention: exit code 3 gives 3, an end by SIGTERM (15) gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (remaining_ms(end) == 0) return std::nullopt;
    // Outputs are read meanwhile, so a program that writes much never
    // blocks on a full pipe.
    pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    if (::poll(fds, 3, remaining_ms(end)) <= 0) continue;
    if (fds[0].revents) read_some(out_fd_, out_);
    if (fds[1].revents) read_some(err_fd_, err_);
  }
  // The rest of the outputs: the program has ended, but a child of it may
  // still hold the pipes, so only what is there now is read.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // Stops after 100 ms without output, or once both pipes have closed.
    if (::poll(fds, 2, 100) <= 0) break;
    if (fds[0].revents) read_some(out_fd_, out_);
    if (fds[1].revents) read_some(err_fd_, err_);
  }
  return status_;
}

}  // namespace quelto::testing
