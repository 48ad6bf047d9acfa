// How the process hands memory back to the system. The launcher spends most
// of its life idle after a burst of work (the first walk of the disks), and
// the allocator would otherwise keep every page that burst touched.
#pragma once

namespace quelto::app {

// Caps the number of allocator arenas. Each thread that meets contention
// gets an arena of its own by default, and freed memory stays in the arena it
// came from: the walk's many short-lived threads would leave tens of
// mostly-empty arenas behind. Takes effect for arenas made after the call, so
// it belongs before the working threads start.
void limit_allocator_arenas();

// Returns the allocator's free pages, in every arena, to the system. Meant
// for the end of a burst of allocation, such as the first walk once its
// documents are committed.
void release_free_memory();

}  // namespace quelto::app
