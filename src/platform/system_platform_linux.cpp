/*
 * Builds the Linux implementations once and hands out one table of pointers to them. The first
 * call of system_platform() constructs the facilities and then the table that points into them;
 * later calls return that same table. Both are function-local statics, so threads that make the
 * first call together wait for a single construction.
 */
#include <iostream>

#include "src/app_info.h"
#include "src/platform/autostart_linux.h"
#include "src/platform/clipboard_recorder.h"
#include "src/platform/installed_apps_linux.h"
#include "src/platform/known_folders_linux.h"
#include "src/platform/opener_linux.h"
#include "src/platform/power_linux.h"
#include "src/platform/process_launcher_linux.h"
#include "src/platform/processes_linux.h"
#include "src/platform/registry_linux.h"
#include "src/platform/system_platform.h"

namespace quelto::platform {
namespace {

struct LinuxFacilities {
  LinuxFacilities()
      : autostart(system_known_folders(), std::string(product_name())),
        registry(system_known_folders(), &autostart),
        opener(system_process_launcher()),
        power(system_process_launcher()),
        apps(system_known_folders(), system_process_launcher()) {}

  // Members are constructed in this order, whatever the initializer list says: registry is given
  // the address of autostart, so autostart stays above it.
  ProcfsProcesses processes;
  XdgAutostart autostart;
  FileRegistry registry;
  XdgOpener opener;
  SystemctlPower power;
  DesktopApps apps;
};

}  // namespace

const SystemPlatform& system_platform() {
  // Never destroyed: detached threads may still use it while the process ends.
  static LinuxFacilities* const facilities = new LinuxFacilities;
  static const SystemPlatform platform{
      .processes = &facilities->processes,
      .opener = &facilities->opener,
      .power = &facilities->power,
      .registry = &facilities->registry,
      .folders = &system_known_folders(),
      .clipboard = &clipboard_recorder(),
      .apps = &facilities->apps,
      .executable_path = current_executable_path,
      .out = &std::cout,
      .err = &std::cerr,
  };
  return platform;
}

}  // namespace quelto::platform
