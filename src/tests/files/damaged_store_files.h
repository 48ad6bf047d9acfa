// What the tests of the key-value store's files share: byte-level damage to
// a file, and running code that lets LMDB map a damaged file in a child
// process, so that a fault fails one case instead of ending the test binary.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/testing/temp_dir.h"

namespace quelto::files {

// How a child ended and what it reported.
struct ChildEnd {
  std::string report;
  // Empty when it exited; otherwise the signal that ended it ("SIGBUS").
  std::string signal;
};

// Runs `body` in a forked child, which writes what `body` returns to a pipe
// and exits; a child that runs longer than a minute (a loop in damaged
// pages) ends by SIGALRM.
inline ChildEnd run_in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {"", "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    const std::string report = body();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildEnd end;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) end.report.append(buffer, static_cast<size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) end.signal = std::string("SIG") + sigabbrev_np(WTERMSIG(status));
  else if (WEXITSTATUS(status) != 0) end.signal = "exit " + std::to_string(WEXITSTATUS(status));
  return end;
}

// Changes in place, keeping the file's inode as a disk that hands back other
// bytes would.
inline void change_bytes(const std::filesystem::path& file, const std::function<void(std::string&)>& change) {
  std::string bytes = testing::read_file(file);
  change(bytes);
  testing::write_file(file, bytes);
}

}  // namespace quelto::files
