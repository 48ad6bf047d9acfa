// `FastFieldReaders`: the fast-field columns of one segment — its schema and
// its opened `.fast` composite file — handed out by field, with the checks
// that keep a caller from reading a column as something it is not.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "index_engine/common/error.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fastfield/bytes_reader.h"
#include "index_engine/fastfield/codec_column_reader.h"
#include "index_engine/fastfield/multi_value_reader.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/field_options.h"
#include "index_engine/schema/schema.h"

namespace korvane {

// The value type and cardinality of a field's fast column: numeric fields
// declared fast, and facets as (U64, MultiValues); none for every other field.
std::optional<std::pair<FastValueType, Cardinality>> fast_type_of(const FieldType& type);

class FastFieldReaders {
 public:
  FastFieldReaders(Schema schema, CompositeFile fast_fields)
      : schema_(std::move(schema)), fast_fields_(std::move(fast_fields)) {}
  // Over the body of a segment's `.fast` file; an unreadable slot table is
  // an I/O error.
  static Result<FastFieldReaders> open(Schema schema, const FileSlice& fast_file);

  // The field's type, then its cardinality, against the expected ones; a
  // mismatch is a `SchemaError`: "Field \"n\" is not a fast field.",
  // "Field \"n\" is of type U64, expected I64." or "Field \"n\" is of
  // cardinality MultiValues, expected SingleValue.".
  Result<void> check_type(Field field, FastValueType expected_type, Cardinality expected_cardinality) const;

  // Slot (field, idx) as a column, without type checks; a missing slot is
  // the `SchemaError` "Field(n) data was not found".
  Result<CodecColumnReader> typed_reader_with_idx(Field field, uint64_t idx) const;
  Result<CodecColumnReader> typed_reader(Field field) const { return typed_reader_with_idx(field, 0); }

  // The offsets (slot 0) and values (slot 1) of a multi-valued column.
  Result<MultiValuedFastFieldReader> multi_values(Field field) const;
  // The bytes column of a bytes field declared fast: "Fast field not
  // available: 'n'" for a field of another type, "Field \"n\" is not a fast
  // field." for a bytes field without fast.
  Result<BytesFastFieldReader> bytes(Field field) const;

  const Schema& schema() const { return schema_; }

 private:
  Schema schema_;
  CompositeFile fast_fields_;
};

}  // namespace korvane
