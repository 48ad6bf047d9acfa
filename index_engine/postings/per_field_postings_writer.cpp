/*
 * Fills the writers by walking the schema's fields in order, because lookups index them directly
 * by field id.
 */
#include "index_engine/postings/per_field_postings_writer.h"

namespace korvane {

PerFieldPostingsWriter PerFieldPostingsWriter::for_schema(const Schema& schema) {
  PerFieldPostingsWriter result;
  for (const FieldEntry& entry : schema.fields()) result.writers_.push_back(choose_postings_writer(entry));
  return result;
}

}  // namespace korvane
