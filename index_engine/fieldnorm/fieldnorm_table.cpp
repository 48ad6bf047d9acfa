#include "index_engine/fieldnorm/fieldnorm_table.h"

#include <algorithm>

namespace korvane {

static_assert(kFieldNormsTable[40] == 40 && kFieldNormsTable[41] == 42 && kFieldNormsTable[255] == 2013265944);

uint8_t fieldnorm_to_id(uint32_t fieldnorm) {
  // Entry 0 is 0, so the first entry above the norm is never the first one.
  const auto above = std::upper_bound(kFieldNormsTable.begin(), kFieldNormsTable.end(), fieldnorm);
  return static_cast<uint8_t>(above - kFieldNormsTable.begin() - 1);
}

}  // namespace korvane
