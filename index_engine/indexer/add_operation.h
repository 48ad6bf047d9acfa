// One document handed to the index writer, with the stamp that orders it
// among the writer's operations.
#pragma once

#include "index_engine/core/opstamp.h"
#include "index_engine/schema/document.h"

namespace korvane {

struct AddOperation {
  Opstamp opstamp = 0;
  Document document;
};

}  // namespace korvane
