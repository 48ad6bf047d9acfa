// The watcher's changes on their way to the index, held for a short while so
// that the changes of one path cost the index one operation at most: a file
// changed many times is indexed once, and a file made and removed again
// costs nothing. Only the last state of each path is kept; a folder that
// leaves takes along what is held below it.
//
// A path reported as created was free just before, so the index holds
// nothing of it (the index follows the disk; where reports were lost, the
// rescan that follows looks at the path again): its add need not delete an
// older document, and its removal before the hand-over needs nothing at all.
//
// Not safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/files/index_sink.h"

namespace quelto::files {

class HeldChanges {
 public:
  // `path` was made (`created`: nothing was there just before), changed, or
  // moved to.
  void changed(const std::string& path, bool created);
  // `path` was removed or moved away; a folder takes its whole tree along.
  void removed(const std::string& path, bool folder);
  // The index and the disk may differ at `path` (a rescan found so): the
  // path is looked at on the disk when handed over, and added or deleted
  // with everything indexed below it.
  void recheck(const std::string& path);

  bool empty() const { return held_.empty(); }
  size_t size() const { return held_.size(); }

  // Takes every held change out, for `hand_over`.
  HeldChanges take() { return std::exchange(*this, HeldChanges()); }

  // Gives the held changes to `sink`: the deletes first, then the adds in
  // one batch. What lies below a folder of `exclude` is not added. Returns
  // how many index operations it made.
  size_t hand_over(FileIndexSink& sink, const std::vector<std::string>& exclude) const;

 private:
  enum class State : uint8_t {
    Present,  // added (an older document of the path replaced, unless fresh)
    Gone,     // deleted
    Recheck,  // added or deleted as the disk has it when handed over
  };
  struct Held {
    State state = State::Present;
    // Nothing of the path was in the index when it was first held.
    bool fresh = false;
    // A folder of this path left earlier, with its tree: everything below
    // the path is deleted first.
    bool tree_gone = false;
  };

  std::map<std::string, Held, std::less<>> held_;
};

}  // namespace quelto::files
