// How the process hands memory back to the system. The launcher spends most
// of its life idle after a burst of work (the first walk of the disks), and
// the allocator would otherwise keep every page that burst touched.
#pragma once

namespace quelto::app {

// Sets how the allocator keeps freed memory; belongs before the working
// threads start, as it takes effect for arenas made after the call.
// - Caps the number of arenas. Each thread that meets contention gets an
//   arena of its own by default, and freed memory stays in the arena it came
//   from: the walk's many threads would leave tens of mostly-empty arenas.
// - Fixes the size from which a block is mapped on its own. By default that
//   size grows to the largest block ever freed, so after the first index
//   buffer of several MiB goes, every later one comes from an arena and
//   stays there when freed; mapped blocks go back to the system on free.
void tune_allocator();

// Returns the allocator's free pages, in every arena, to the system. Meant
// for the end of a burst of allocation: the first walk once its documents
// are committed, and each commit of the file index after it.
void release_free_memory();

}  // namespace quelto::app
