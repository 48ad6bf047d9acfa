/*
 * Answers setting lookups from one immutable snapshot, published through an atomic shared pointer,
 * or from the process environment while none is installed. `read` builds a snapshot from the
 * environment first and the file second, and `install` swaps it in whole. A lookup holds its own
 * reference, so a swap cannot free the values under it.
 */
#include "src/app/settings.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "src/db/dotenv.h"

namespace quelto::app::settings {
namespace {

// A file entry whose name is not in this list is passed over, so a new setting has to be added
// here too.
constexpr const char* kNames[] = {
    kCurrencyServiceUrl, kWebSearchUrl,         kCrashReportDsn, kCrashReportEnvironment, kUpdateServiceUrl,
    kUpdaterPublicKey,   kSuggestionServiceUrl, kDataDir,        kSegmenterDict,          kSegmenterWords,
    kAnalyticsUrl,       kAnalyticsToken,
};

std::atomic<std::shared_ptr<const Snapshot>>& installed() {
  static auto* slot = new std::atomic<std::shared_ptr<const Snapshot>>();  // never destroyed: read during exit
  return *slot;
}

bool is_setting(const std::string& name) {
  for (const char* known : kNames)
    if (name == known) return true;
  return false;
}

}  // namespace

std::span<const char* const> names() { return kNames; }

Snapshot read(const platform::Environment& environment, const std::filesystem::path& start) {
  Snapshot snapshot;
  // An empty value that the environment returns is stored as well, and so keeps the file's value
  // out.
  for (const char* name : kNames)
    if (auto value = environment(name)) snapshot.values.emplace(name, std::move(*value));

  const db::DotenvRead dotenv = db::read_dotenv(start);
  if (!dotenv.file) return snapshot;
  if (!dotenv.ignored.empty()) {
    snapshot.notes.push_back(dotenv.file->string() + " is ignored: " + dotenv.ignored);
    return snapshot;
  }
  std::vector<std::string> passed_over;
  for (const auto& [name, value] : dotenv.entries) {
    if (!is_setting(name)) {
      passed_over.push_back(name);
      continue;
    }
    snapshot.values.emplace(name, value);  // a name the environment sets keeps its value
  }
  if (!passed_over.empty()) {
    std::string list;
    for (const std::string& name : passed_over) list += (list.empty() ? "" : ", ") + name;
    snapshot.notes.push_back(dotenv.file->string() + ": only the program's own settings are read; passed over " + list);
  }
  return snapshot;
}

void install(Snapshot snapshot) { installed().store(std::make_shared<const Snapshot>(std::move(snapshot))); }

void uninstall_for_tests() { installed().store(nullptr); }

std::vector<std::string> notes() {
  const std::shared_ptr<const Snapshot> snapshot = installed().load();
  return snapshot ? snapshot->notes : std::vector<std::string>{};
}

std::optional<std::string> find(const char* name) {
  // An installed snapshot is the whole answer: a name it lacks is unset, even if the process
  // environment has it by now.
  if (const std::shared_ptr<const Snapshot> snapshot = installed().load()) {
    const auto it = snapshot->values.find(name);
    if (it == snapshot->values.end()) return std::nullopt;
    return it->second;
  }
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> get(const char* name) {
  auto value = find(name);
  // Unset and empty look alike to callers here; `find` keeps them apart.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace quelto::app::settings
