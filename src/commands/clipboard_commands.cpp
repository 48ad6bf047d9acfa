/*
 * Serves the clipboard commands by reading the history anew on each call and logging progress to
 * the platform's output stream. Listing and selecting both go through `read_history` and both skip
 * entries without text, so an index into the list names the same entry when selecting, provided
 * the history has not changed in between.
 */
#include "src/commands/clipboard_commands.h"

#include <ostream>

namespace quelto::commands {
namespace {

using platform::ClipboardEntry;
using platform::SystemPlatform;

// The history, or nothing after printing why it cannot be read.
std::optional<std::vector<ClipboardEntry>> read_history(const SystemPlatform& p) {
  auto entries = p.clipboard->items();
  if (!entries) {
    *p.out << "Error is: " << entries.error() << "\n" << std::flush;
    return std::nullopt;
  }
  *p.out << "itr is: Some(" << entries->size() << " items)\n" << std::flush;
  return std::move(*entries);
}

BodyResult<Json> get_clipboard_data(const SystemPlatform& p) {
  const auto entries = read_history(p);
  if (!entries) return Json(nullptr);
  Json data = Json::array();
  for (const ClipboardEntry& entry : *entries) {
    if (entry.text) data.push_back({{"content", *entry.text}, {"timestamp", entry.timestamp}});
    *p.out << std::string(30, '-') << "\n";
  }
  *p.out << std::flush;
  return Json{{"data", std::move(data)}};
}

BodyResult<void> select_clipboard_item(const SystemPlatform& p, size_t position) {
  const auto entries = read_history(p);
  if (!entries) return {};
  size_t text_position = 0;
  for (const ClipboardEntry& entry : *entries) {
    if (!entry.text) continue;
    // Only text entries advance the count: with text, image, text, position 1 passes the first,
    // ignores the image and stops at the third.
    if (text_position++ != position) continue;
    if (auto status = p.clipboard->set_as_content(entry.id))
      *p.out << "SUCCESS IN SETTING " << position << " TO FIRST: SetHistoryItemAsContentStatus("
             << static_cast<int>(*status) << ")\n"
             << std::flush;
    return {};
  }
  return {};
}

}  // namespace

ClipboardCommands clipboard_commands(const SystemPlatform& platform) {
  // Capturing `p` copies the platform struct into each closure, so the caller's object need not
  // outlive the table.
  const SystemPlatform& p = platform;
  return {
      .get_clipboard_data = [p] { return get_clipboard_data(p); },
      .select_clipboard_item = [p](size_t position) { return select_clipboard_item(p, position); },
  };
}

void register_clipboard_commands(CommandBodies& bodies, const SystemPlatform& platform) {
  bodies.clipboard = clipboard_commands(platform);
}

}  // namespace quelto::commands
