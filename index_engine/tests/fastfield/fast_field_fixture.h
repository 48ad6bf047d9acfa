// Builds small schemas and writes fast-field columns into an in-memory
// `.fast` file, for the fast-field and sorted-segment tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "index_engine/directory/composite_file.h"
#include "index_engine/fastfield/fast_field_readers.h"
#include "index_engine/fastfield/fast_fields_writer.h"
#include "index_engine/schema/schema.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane::testing {

// Passes false for the three flags, so that only the cardinality differs between callers.
inline NumericOptions fast(Cardinality cardinality) { return NumericOptions{false, false, false, cardinality}; }

// Unlike fast(), this sets the first flag and accepts a missing cardinality. A tag other than I64,
// F64 or Date gives a u64 field.
inline FieldEntry numeric_field(std::string name, FieldTypeTag tag, std::optional<Cardinality> cardinality) {
  const NumericOptions options{true, false, false, cardinality};
  switch (tag) {
    case FieldTypeTag::I64: return FieldEntry(std::move(name), FieldType::i64(options));
    case FieldTypeTag::F64: return FieldEntry(std::move(name), FieldType::f64(options));
    case FieldTypeTag::Date: return FieldEntry(std::move(name), FieldType::date(options));
    default: return FieldEntry(std::move(name), FieldType::u64(options));
  }
}

// The `.fast` file of the writer's columns.
inline FileSlice write_fast_file(const FastFieldsWriter& writer, const TermOrdinalsByField& term_ords = {},
                                 std::optional<std::span<const uint32_t>> new_doc_id_to_old = std::nullopt) {
  // The serializer takes ownership of the writer, so the log is kept here to reach the bytes
  // afterwards.
  auto log = std::make_shared<WriterLog>();
  FastFieldSerializer serializer(CompositeFileWriter(BufferedFileWriter(std::make_unique<MemoryWriter>(log))));
  const auto written = writer.serialize(serializer, term_ords, new_doc_id_to_old);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().display());
  // Closing consumes the serializer and has to come before the log is read, or the file could be
  // incomplete.
  EXPECT_TRUE(std::move(serializer).close().has_value());
  return FileSlice::from_vec(log->bytes);
}

// GoogleTest's fatal assertions work only in functions returning void. A failed open is therefore
// recorded, and readers over an empty file are returned so that the caller can go on.
inline FastFieldReaders open_fast_file(const Schema& schema, const FileSlice& file) {
  auto readers = FastFieldReaders::open(schema, file);
  EXPECT_TRUE(readers.has_value());
  return readers ? std::move(*readers) : FastFieldReaders(schema, CompositeFile::empty());
}

// Every value of a column, positions 0 to count − 1.
inline std::vector<uint64_t> column_values(const CodecColumnReader& column, uint64_t count) {
  // The vector's size tells get_range how many values to read, so count must not exceed what the
  // column holds. A count of 3 reads positions 0, 1 and 2.
  std::vector<uint64_t> values(count);
  column.get_range(0, values);
  return values;
}

}  // namespace korvane::testing
