// The platform facilities of the system commands as fakes, with the
// command's printed lines caught in strings.
#pragma once

#include <sstream>

#include "src/platform/clipboard_history_fake.h"
#include "src/platform/installed_apps_fake.h"
#include "src/platform/known_folders_fake.h"
#include "src/platform/opener_fake.h"
#include "src/platform/power_fake.h"
#include "src/platform/processes_fake.h"
#include "src/platform/registry_memory.h"
#include "src/platform/system_platform.h"

namespace quelto::commands {

// Bundles one in-memory fake per platform facility, and view() lends them out as the
// SystemPlatform the commands take, so a test prepares and inspects the same objects the commands
// use. The view holds raw pointers and a callback over this object, so the object must outlive
// each view and must not move.
struct FakePlatform {
  platform::FakeProcesses processes{{}};
  platform::FakeOpener opener;
  platform::FakePower power;
  platform::MemoryRegistry registry = platform::MemoryRegistry::new_profile();
  platform::FakeKnownFolders folders;
  platform::FakeClipboardHistory clipboard;
  platform::FakeInstalledApps apps;
  std::expected<std::string, common::IoError> executable = std::string("/opt/quelto/quelto");
  std::ostringstream out, err;

  // The path is read when the callback runs, so a test may change executable after the commands
  // are built.
  platform::SystemPlatform view() {
    return {.processes = &processes,
            .opener = &opener,
            .power = &power,
            .registry = &registry,
            .folders = &folders,
            .clipboard = &clipboard,
            .apps = &apps,
            .executable_path = [this] { return executable; },
            .out = &out,
            .err = &err};
  }
};

}  // namespace quelto::commands
