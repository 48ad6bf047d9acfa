// Crash reports: what a report holds, where it is written, and where it is
// sent. A report is a text file under the data folder ("crash-reports");
// it is uploaded only when the crash-report service's data source name is
// set: "https://<public key: 32 lower-case hex digits>@<host>/<project id>"
// (plain http only to the local machine).
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace quelto::app {

struct Dsn {
  std::string scheme;
  std::string public_key;
  std::string host;  // with ":port" when given
  std::string project_id;

  // Where reports are posted: scheme://host/api/<project id>/crash-report
  std::string upload_url() const;
};

// Fails with "invalid data source name: <why>".
std::expected<Dsn, std::string> parse_dsn(std::string_view text);

struct CrashReportSettings {
  std::optional<Dsn> dsn;
  std::string release;      // "app@0.0.28"
  std::string environment;  // "production" unless set
  std::filesystem::path report_dir;
};

// From the settings; fails when a data source name is set but invalid.
std::expected<CrashReportSettings, std::string> crash_report_settings(const std::string& data_dir);

// The report text: a header (release, environment, time, process id)
// followed by the crashed process's own notice (signal, thread, stack,
// memory map).
std::string compose_crash_report(const CrashReportSettings& settings, std::string_view notice, common::TimePoint at,
                                 pid_t pid);

// Writes the report as "<UTC time>-<pid>.txt" in the report folder.
std::expected<std::filesystem::path, std::string> write_crash_report(const CrashReportSettings& settings,
                                                                     const std::string& report,
                                                                     common::TimePoint at, pid_t pid);

// Posts the report to the data source name's upload address.
std::expected<void, std::string> upload_crash_report(const Dsn& dsn, const std::string& report);

}  // namespace quelto::app
