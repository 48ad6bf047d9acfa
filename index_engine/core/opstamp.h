// The stamp that orders the index writer's operations: every add, delete and
// commit takes the next one, and a commit records the last one applied.
#pragma once

#include <cstdint>

namespace korvane {

using Opstamp = uint64_t;

}  // namespace korvane
