// The writers of one segment's inverted index: the term dictionaries
// (".term"), postings (".idx") and positions (".pos"), each a composite file
// with one slot (field, 0) per field that has terms. Fields are written one
// after another through `new_field`; `close` ends the three files in that
// order and returns the first failure.
#pragma once

#include <cstdint>
#include <optional>

#include "index_engine/common/error.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/postings/field_serializer.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/schema.h"

namespace korvane {

class InvertedIndexSerializer {
 public:
  InvertedIndexSerializer(CompositeFileWriter terms_write, CompositeFileWriter postings_write,
                          CompositeFileWriter positions_write, Schema schema);

  // Opens the field's slots (terms, postings, positions, in that order) and
  // the field serializer over them. The field's record option decides what
  // is written: text and JSON fields their indexing's option, every other
  // field document ids only.
  IoResult<FieldSerializer> new_field(Field field, uint64_t total_num_tokens,
                                      std::optional<FieldNormReader> fieldnorm_reader);

  IoResult<void> close() &&;

 private:
  CompositeFileWriter terms_write_;
  CompositeFileWriter postings_write_;
  CompositeFileWriter positions_write_;
  Schema schema_;
};

}  // namespace korvane
