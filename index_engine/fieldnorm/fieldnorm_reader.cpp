#include "index_engine/fieldnorm/fieldnorm_reader.h"

namespace korvane {

FieldNormReader FieldNormReader::constant(uint32_t num_docs, uint32_t fieldnorm) {
  return FieldNormReader(num_docs, fieldnorm_to_id(fieldnorm));
}

}  // namespace korvane
