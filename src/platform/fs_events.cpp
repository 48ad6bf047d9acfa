/*
 * Builds the text piece by piece: the path is quoted without escaping, and a broken report shows
 * its error as the change.
 */
#include "src/platform/fs_events.h"

namespace quelto::platform {

std::string fs_event_debug(const FsEvent& event) {
  std::string text = "FsEvent { path: ";
  text += event.path ? "Some(\"" + *event.path + "\")" : "None";
  text += ", change: ";
  if (event.change)
    text += *event.change == FsChange::Removed ? "Ok(Removed)" : "Ok(Other)";
  else
    text += "Err(" + event.change.error().debug() + ")";
  return text + " }";
}

}  // namespace quelto::platform
