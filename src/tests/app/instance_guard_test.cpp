/*
 * Runs two guards over one folder inside one process, so the contest for the lock and the notice
 * over the socket take place for real. The guard that wins the lock is Primary and its callback
 * hears what a later guard passed in. A later guard is Secondary once its notice has been taken,
 * and Unreachable when the lock is held but nobody takes it. The Unreachable cases play the first
 * copy by hand, with raw descriptors on id.lock and id.sock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "common/testing/temp_dir.h"
#include "src/app/instance_guard.h"

namespace quelto::app {
namespace {

TEST(InstanceGuard, LaterCopyHandsItsArgumentsToTheRunningOne) {
  testing::TempDir dir;
  // Declared before the guard whose callback refers to it, so it is destroyed after that guard.
  std::promise<SecondInstance> heard;
  SocketInstanceGuard first(dir.path(), "com.quelto.dev");
  ASSERT_EQ(first.acquire({{"quelto"}, "/home/a"}, [&](const SecondInstance& later) { heard.set_value(later); }),
            InstanceGuard::Role::Primary);

  SocketInstanceGuard second(dir.path(), "com.quelto.dev");
  // The quotes and the space would expose an encoding that splits or re-quotes the arguments on
  // the way.
  const SecondInstance self{{"quelto", "--flag", "say \"hi\""}, "/tmp/work dir"};
  EXPECT_EQ(second.acquire(self, [](const SecondInstance&) { FAIL() << "a later copy hears nothing"; }),
            InstanceGuard::Role::Secondary);
  const SecondInstance later = heard.get_future().get();
  EXPECT_EQ(later.args, self.args);
  EXPECT_EQ(later.cwd, self.cwd);
}

TEST(InstanceGuard, ANewCopyIsPrimaryOnceTheFirstHasEnded) {
  testing::TempDir dir;
  {
    // The block ends this guard before the next one tries; while it lived, the lock would still be
    // taken.
    SocketInstanceGuard first(dir.path(), "id");
    ASSERT_EQ(first.acquire({}, [](const SecondInstance&) {}), InstanceGuard::Role::Primary);
  }
  SocketInstanceGuard next(dir.path(), "id");
  EXPECT_EQ(next.acquire({}, [](const SecondInstance&) {}), InstanceGuard::Role::Primary);
}

TEST(InstanceGuard, StaleSocketFileIsReplaced) {
  testing::TempDir dir;
  // Binding a socket to a path that already exists fails, so the winner has to clear this file
  // before it can listen.
  testing::write_file(dir / "id.sock", "left over");
  std::promise<SecondInstance> heard;
  SocketInstanceGuard first(dir.path(), "id");
  ASSERT_EQ(first.acquire({}, [&](const SecondInstance& later) { heard.set_value(later); }),
            InstanceGuard::Role::Primary);
  SocketInstanceGuard second(dir.path(), "id");
  EXPECT_EQ(second.acquire({{"q"}, "/"}, [](const SecondInstance&) {}), InstanceGuard::Role::Secondary);
  EXPECT_EQ(heard.get_future().get().args, std::vector<std::string>{"q"});
}

TEST(InstanceGuard, ALockHeldByACopyThatDoesNotAnswerIsReportedAsSuch) {
  testing::TempDir dir;
  // A copy that holds the lock but never listens (hung, or killed while its
  // child kept the descriptor).
  const int held = ::open((dir / "id.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file description, not to the process, so it also shuts out a
  // guard in this same process that opens the file anew.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  testing::write_file(dir / "id.sock", "left over");
  SocketInstanceGuard later(dir.path(), "id");
  EXPECT_EQ(later.acquire({{"q"}, "/"}, [](const SecondInstance&) {}), InstanceGuard::Role::Unreachable);
  ::close(held);
}

// A copy that holds the lock and listens but never takes a notice (stopped,
// or hung before it accepts): the notice lands in the socket's queue, and
// still no running copy has taken it.
TEST(InstanceGuard, ACopyThatNeverAcknowledgesTheNoticeIsReportedAsSuch) {
  testing::TempDir dir;
  const int held = ::open((dir / "id.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / "id.sock").string();
  // Strictly less, because copy() writes no terminator: the zeroed address must keep one byte to
  // end the path.
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // With a backlog a client can connect and send although accept() is never called, so a send that
  // succeeds proves nothing.
  ASSERT_EQ(::listen(listener, 8), 0);

  SocketInstanceGuard later(dir.path(), "id");
  EXPECT_EQ(later.acquire({{"q"}, "/"}, [](const SecondInstance&) {}), InstanceGuard::Role::Unreachable);
  ::close(listener);
  ::close(held);
}

TEST(InstanceGuard, SecondInstanceLine) {
  // Arguments are quoted with backslashes and quotes escaped, while the folder is written as it
  // is: C:\q.exe gains a second backslash, C:\Users\a does not.
  EXPECT_EQ(second_instance_line("quelto", {{"C:\\q.exe", "a\"b"}, "C:\\Users\\a"}),
            "quelto, [\"C:\\\\q.exe\", \"a\\\"b\"], C:\\Users\\a");
  EXPECT_EQ(second_instance_line("quelto", {{}, "/"}), "quelto, [], /");
}

}  // namespace
}  // namespace quelto::app
