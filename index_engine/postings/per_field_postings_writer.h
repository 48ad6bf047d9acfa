// One postings writer per schema field, in field order (fields that are not
// indexed get one too; it never receives anything).
#pragma once

#include <memory>
#include <vector>

#include "index_engine/postings/postings_writer.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/schema.h"

namespace korvane {

class PerFieldPostingsWriter {
 public:
  static PerFieldPostingsWriter for_schema(const Schema& schema);

  PostingsWriter& get_for_field(Field field) { return *writers_[field.field_id()]; }
  const PostingsWriter& get_for_field(Field field) const { return *writers_[field.field_id()]; }

 private:
  std::vector<std::unique_ptr<PostingsWriter>> writers_;
};

}  // namespace korvane
