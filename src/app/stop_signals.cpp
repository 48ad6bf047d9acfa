#include "src/app/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quelto::app {
namespace {

// The pipe's ends; written once, before the handler is installed.
int wake_read = -1;
int wake_write = -1;

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// Runs on whichever thread the kernel chose, between any two instructions of
// it: only async-signal-safe calls, and errno as it was.
void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up: nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t written = ::write(wake_write, &byte, 1);
  errno = saved;
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  return set;
}

}  // namespace

void catch_stop_signals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("quelto: cannot make the stop signals' pipe");
    std::abort();
  }
  // The reading end blocks: the stopping thread waits on it.
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
  wake_read = fds[0];
  wake_write = fds[1];

  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (int number : kStopSignals) ::sigaction(number, &action, nullptr);

  // The program's own threads inherit this thread's mask: with the signals
  // blocked there, their system calls are not cut short by a stop signal,
  // which lands on the stopping thread (or on a library's thread) instead.
  const sigset_t stop = stop_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void wait_for_stop_signal() {
  const sigset_t stop = stop_signal_set();
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  char byte = 0;
  while (::read(wake_read, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace quelto::app
