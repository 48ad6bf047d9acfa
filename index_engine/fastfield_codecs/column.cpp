/*
 * The default pass makes one virtual `value_at` call per position, and `VecColumn` answers each
 * after a bounds check, so a position past its span stops the process.
 */
#include "index_engine/fastfield_codecs/column.h"

#include "index_engine/common/fatal.h"

namespace korvane {

IoResult<void> ColumnValues::for_each(uint64_t count, const std::function<IoResult<void>(uint64_t)>& visit) const {
  for (uint64_t position = 0; position < count; ++position) {
    if (auto visited = visit(value_at(position)); !visited) return visited;
  }
  return {};
}

uint64_t VecColumn::value_at(uint64_t position) const {
  check(position < values_.size(), "assertion failed: position < self.len()");
  return values_[position];
}

}  // namespace korvane
