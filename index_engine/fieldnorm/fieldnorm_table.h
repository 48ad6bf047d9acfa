// The one-byte quantisation of field lengths (norms) that scoring uses: 256
// representative norms indexed by a fieldnorm id. Ids 0 to 40 stand for
// themselves; above, ids come in runs of 8 whose step doubles from run to
// run, up to 2013265944 at id 255. A norm maps to the largest entry not above
// it, so mapping a norm to its id and back never gives more than the norm,
// and gives exactly the norm for every entry of the table.
#pragma once

#include <array>
#include <cstdint>

namespace korvane {

namespace fieldnorm_detail {
constexpr uint32_t norm_of_id(uint32_t id) {
  if (id < 32) return id;
  const uint32_t j = id - 24;
  return 24 + ((8 + j % 8) << (j / 8 - 1));
}

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t id = 0; id < 256; ++id) table[id] = norm_of_id(id);
  return table;
}
}  // namespace fieldnorm_detail

inline constexpr std::array<uint32_t, 256> kFieldNormsTable = fieldnorm_detail::make_table();

// The id of the largest table entry not above `fieldnorm`.
uint8_t fieldnorm_to_id(uint32_t fieldnorm);

inline uint32_t id_to_fieldnorm(uint8_t id) { return kFieldNormsTable[id]; }

}  // namespace korvane
