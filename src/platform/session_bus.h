// A session bus of the program's own, for a desktop that gives none.
//
// The toolkit and the web engine ask for a session bus even when nothing on
// the desktop listens there (GTK for its file-transfer portal as soon as a
// web view sets up drag and drop, the web engine as it starts its web
// process, for the accessibility bus). Where no bus is given, GLib autolaunches one through
// `dbus-launch`: a bus daemon tied to the X display, on which the
// accessibility bus launcher, its own bus and its registry are then
// activated. None of them ends with the program, and the accessibility bus
// outlives the X server too.
//
// The bus started here takes that place. Its configuration names no
// service folder, so nothing can be activated on it: it stays one process,
// a child of the program, which ends it at a clean stop and which the
// kernel ends as soon as the thread that started it (the main thread) is
// gone, however the program ends (a crash, SIGKILL). Its socket is in a
// folder of its own in the user's runtime folder, removed at a clean stop;
// a program that was killed leaves that folder to the end of the login.
// Where the desktop gives a bus, nothing here starts and nothing changes.
//
// Programs the user starts through the launcher (applications, files and
// addresses opened) do not get this bus: it ends with the launcher, and a
// GLib program whose bus ends is ended with it.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quelto::platform {

// Names the program's own bus beside DBUS_SESSION_BUS_ADDRESS, so that a
// program image that replaced itself (a relaunch) still tells it from a bus
// the desktop gives.
inline constexpr const char* kPrivateSessionBusVariable = "QUELTO_PRIVATE_SESSION_BUS";

// Whether the desktop gives a session bus: an address in the environment
// other than the program's own bus, or the user's bus socket in the runtime
// folder (where GLib looks next). Starts nothing to find out.
bool desktop_session_bus_given();

class PrivateSessionBus {
 public:
  // Unless the desktop gives a session bus (or this process already has its
  // own, from before a relaunch), starts `dbus-daemon` and names it in the
  // environment, for this process and every helper it starts. Nothing when
  // no bus was needed. Call on the main thread, before other threads read
  // the environment.
  static std::expected<std::unique_ptr<PrivateSessionBus>, std::string> start_unless_given();

  // Ends the bus and waits for it.
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  // The folder of its own that holds its socket, removed with it.
  const std::string& folder() const { return folder_; }

 private:
  PrivateSessionBus(pid_t pid, std::string address, std::string folder)
      : pid_(pid), address_(std::move(address)), folder_(std::move(folder)) {}

  pid_t pid_;
  std::string address_;
  std::string folder_;
};

// The environment of a program the user starts: this process's own, less
// the program's own bus (a bus the desktop gives is passed on).
class LaunchedProgramEnvironment {
 public:
  LaunchedProgramEnvironment();
  LaunchedProgramEnvironment(const LaunchedProgramEnvironment&) = delete;
  LaunchedProgramEnvironment& operator=(const LaunchedProgramEnvironment&) = delete;

  // "NAME=value" entries ending in a null pointer, as execve takes them.
  char* const* get() const { return pointers_.data(); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace quelto::platform
