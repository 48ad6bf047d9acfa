/*
 * Builds one segment in memory from a stream of documents and writes its files at the end.
 * add_document gives a document the next dense id, passes it whole to the fast-field writers,
 * groups its values by field and sends each group through index_field to the indexer for its type.
 * Those indexers share one term buffer, whose header index_field sets first. finalize consumes the
 * writer in a fixed order: the postings need the norms, and the fast fields need the term ordinals
 * that the postings yield.
 */
#include "index_engine/indexer/segment_writer.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "common/log.h"
#include "index_engine/common/fatal.h"
#include "index_engine/fieldnorm/fieldnorm_readers.h"
#include "index_engine/indexer/doc_id_mapping.h"
#include "index_engine/indexer/document_check.h"
#include "index_engine/indexer/json_term_writer.h"
#include "index_engine/indexer/per_field_analyzers.h"
#include "index_engine/postings/serialize_postings.h"
#include "index_engine/store/store_reader.h"
#include "index_engine/tokenizer/facet_tokenizer.h"
#include "index_engine/tokenizer/pre_tokenized_string.h"

namespace korvane {
namespace {

constexpr std::string_view kSegmentWriterLog = "korvane::indexer::segment_writer";
constexpr uint64_t kBucketBytes = 16;
constexpr unsigned kMinTableBits = 10;
constexpr unsigned kMaxTableBits = 19;
// More new terms than one batch of documents usually brings.
constexpr size_t kTableGrowthHeadroom = 4096;

std::span<const uint8_t> as_span(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Makes `term` the bare header of a term of `field` and `type`, keeping its
// allocation.
void reset_term_header(Term& term, Field field, Type type) {
  const uint32_t id = field.field_id();
  // The id is written big-endian, so comparing terms byte by byte orders them by field id first.
  // Field 258 gives the bytes 0, 0, 1, 2, then the type code.
  const uint8_t header[kTermHeaderLen] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                                          static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), type_code(type)};
  term.truncate(0);
  term.append_bytes(header);
}

Term empty_term_buffer() {
  Term term = Term::from_type_and_bytes(Type::Str, Field(0), {});
  // Room for a long token after the header, so the buffer rarely grows.
  std::vector<uint8_t> room(100 - kTermHeaderLen);
  term.append_bytes(room);
  term.truncate(kTermHeaderLen);
  return term;
}

// The pages each arena of a segment may take: twice the budget. A segment
// is flushed once it holds the budget less a margin, so any document whose
// terms and postings take no more than the budget still fits; one that
// takes more than twice the budget never does, and is refused.
size_t max_arena_pages(uint64_t per_thread_memory_budget) {
  const uint64_t pages = 2 * per_thread_memory_budget / kArenaPageSize + 2;
  return static_cast<size_t>(std::min<uint64_t>(pages, kArenaMaxPages));
}

}  // namespace

Result<size_t> initial_table_size(uint64_t per_thread_memory_budget) {
  const uint64_t table_budget = per_thread_memory_budget / 3;
  // The decrement inside the condition makes the loop start at 19 bits and still try 10. With a
  // budget of 3,000,000 bytes the buckets must take less than 1,000,000: 2^16 of them need
  // 1,048,576 and fail, 2^15 need 524,288 and are chosen.
  for (unsigned bits = kMaxTableBits + 1; bits-- > kMinTableBits;) {
    if (kBucketBytes * (uint64_t{1} << bits) < table_budget) return size_t{1} << bits;
  }
  return std::unexpected(EngineError::invalid_argument(
      "per thread memory budget (=" + std::to_string(per_thread_memory_budget) +
      ") is too small. Raise the memory budget or lower the number of threads."));
}

struct SegmentWriter::State {
  // Members are initialized in the order they are declared below, not in the order of this list.
  // The postings, norms and fast-field writers are built from the member `schema`, because
  // `schema_in` has been moved from by then, so `schema` must stay declared before them.
  State(SegmentSerializer serializer, uint64_t budget, size_t table_size, Schema schema_in,
        std::vector<TextAnalyzer> analyzers)
      : memory_budget(budget),
        schema(std::move(schema_in)),
        segment_serializer(std::move(serializer)),
        context(table_size, max_arena_pages(budget)),
        per_field_postings_writers(PerFieldPostingsWriter::for_schema(schema)),
        per_field_analyzers(std::move(analyzers)),
        fieldnorms_writer(FieldNormsWriter::for_schema(schema)),
        fast_field_writers(FastFieldsWriter::from_schema(schema)),
        term_buffer(empty_term_buffer()) {
    doc_opstamps.reserve(1000);
  }

  uint64_t memory_budget;
  Schema schema;
  SegmentSerializer segment_serializer;
  PostingsWriterArena context;
  PerFieldPostingsWriter per_field_postings_writers;
  // Looked up by field id, so the vector must reach the id of every indexed text and JSON field.
  std::vector<TextAnalyzer> per_field_analyzers;
  FieldNormsWriter fieldnorms_writer;
  FastFieldsWriter fast_field_writers;
  // Entry i is the stamp of document i, in arrival order, until finalize remaps the list.
  std::vector<Opstamp> doc_opstamps;
  Term term_buffer;
  // The current document's values ordered by field; reused between documents.
  std::vector<const FieldValue*> sorted_values;
};

SegmentWriter::SegmentWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
SegmentWriter::SegmentWriter(SegmentWriter&&) noexcept = default;
SegmentWriter::~SegmentWriter() = default;

Result<SegmentWriter> SegmentWriter::for_segment(uint64_t memory_budget, Segment segment) {
  const auto table_size = initial_table_size(memory_budget);
  if (!table_size) return std::unexpected(table_size.error());
  const Schema schema = segment.schema();
  std::vector<TextAnalyzer> analyzers = per_field_analyzers(schema, segment.index().tokenizers());
  auto serializer = SegmentSerializer::for_segment(std::move(segment), false);
  if (!serializer) return std::unexpected(serializer.error());
  return SegmentWriter(
      std::make_unique<State>(std::move(*serializer), memory_budget, *table_size, schema, std::move(analyzers)));
}

Result<void> SegmentWriter::add_document(const AddOperation& operation) {
  State& s = *state_;
  const Document& document = operation.document;
  // The check comes before any state changes. index_facets and index_single_terms also lean on it:
  // they dereference values as the kind the field calls for.
  if (auto checked = check_document_against_schema(document, s.schema); !checked) return checked;

  const uint32_t doc = max_doc_;
  s.doc_opstamps.push_back(operation.opstamp);
  // This comes before the postings because index_facets later appends to a facet column with
  // add_val, which names no document and so relies on the columns having reached this one.
  s.fast_field_writers.add_document(document);

  std::vector<const FieldValue*>& values = s.sorted_values;
  values.clear();
  for (const FieldValue& field_value : document.field_values()) values.push_back(&field_value);
  // A document has a handful of values: a stable insertion sort by field
  // needs no buffer, unlike the library's stable sort.
  for (size_t i = 1; i < values.size(); ++i) {
    const FieldValue* value = values[i];
    size_t j = i;
    // Only a strictly greater field id moves up, so values of one field keep their order in the
    // document. Field ids 3, 1, 3, 2 become 1, 2, 3, 3 with the two values of field 3 still in
    // sequence.
    for (; j > 0 && values[j - 1]->field.field_id() > value->field.field_id(); --j) values[j] = values[j - 1];
    values[j] = value;
  }
  try {
    for (auto group = values.begin(); group != values.end();) {
      // A group is the whole run of one field's values: for 1, 2, 3, 3 index_field is called three
      // times, the last time with two values. Splitting a field over two calls would restart its
      // token count and record its norm twice.
      const Field field = (*group)->field;
      const auto end = std::find_if(group, values.end(), [&](const FieldValue* v) { return v->field != field; });
      index_field(doc, field, std::span<const FieldValue* const>(&*group, static_cast<size_t>(end - group)));
      group = end;
    }
  } catch (const ArenaFull&) {
    // The document's terms and postings do not fit beside those already
    // held. Each term it reached was recorded whole (a recorder is written
    // back only once its update is done), so the lists stay readable: the
    // document keeps its id, stored empty, for its owner to delete, and the
    // documents before it keep theirs.
    values.clear();
    full_ = true;
    // No id is passed to the store, so an empty document has to be written to keep stored
    // documents in step with the ids.
    if (auto stored = s.segment_serializer.store_writer().store_stored(Document(), s.schema); !stored) {
      return std::unexpected(EngineError(stored.error()));
    }
    ++max_doc_;
    return std::unexpected(EngineError::invalid_argument(
        "The document does not fit in the indexing memory of one thread (" + std::to_string(s.memory_budget) +
        " bytes): the document of opstamp " + std::to_string(operation.opstamp) +
        " is refused. Raise the memory budget or index smaller documents."));
  }
  values.clear();

  if (auto stored = s.segment_serializer.store_writer().store_stored(document, s.schema); !stored) {
    return std::unexpected(EngineError(stored.error()));
  }
  ++max_doc_;
  return {};
}

void SegmentWriter::index_field(uint32_t doc, Field field, std::span<const FieldValue* const> values) {
  State& s = *state_;
  const FieldEntry& entry = s.schema.get_field_entry(field);
  // The values of such a field yield no terms here, but add_document still hands the document
  // whole to the fast-field writers and the store.
  if (!entry.is_indexed()) return;
  reset_term_header(s.term_buffer, field, entry.value_type());
  switch (entry.field_type().tag()) {
    case FieldTypeTag::Str:
      return index_text_values(doc, field, values);
    case FieldTypeTag::Facet:
      return index_facets(doc, field, values);
    case FieldTypeTag::JsonObject: {
      // The document was checked: every value is a JSON object.
      auto indexed = index_json_values(doc, values, entry.name(), s.per_field_analyzers[field.field_id()],
                                       s.term_buffer, s.per_field_postings_writers.get_for_field(field), s.context);
      check(indexed.has_value(), "a checked JSON-object field held another value");
      return;
    }
    case FieldTypeTag::U64:
    case FieldTypeTag::I64:
    case FieldTypeTag::F64:
    case FieldTypeTag::Date:
    case FieldTypeTag::Bytes:
      return index_single_terms(doc, field, values);
  }
}

void SegmentWriter::index_text_values(uint32_t doc, Field field, std::span<const FieldValue* const> values) {
  State& s = *state_;
  PostingsWriter& postings_writer = s.per_field_postings_writers.get_for_field(field);
  const TextAnalyzer& analyzer = s.per_field_analyzers[field.field_id()];
  // One position state runs through every value of the field, so the norm recorded below covers
  // them all: values of 4 and 3 tokens count as 7. Documents with no value for the field record
  // nothing here and are filled in by finalize.
  IndexingPosition indexing_position;
  for (const FieldValue* field_value : values) {
    BoxTokenStream stream;
    if (const std::string* text = field_value->value.as_text()) {
      stream = analyzer.token_stream(*text);
    } else if (const PreTokenizedString* tokens = field_value->value.as_pre_tokenized_text()) {
      stream = std::make_unique<PreTokenizedStream>(*tokens);
    } else {
      continue;
    }
    postings_writer.index_text(doc, *stream, s.term_buffer, s.context, indexing_position);
  }
  s.fieldnorms_writer.record(doc, field, indexing_position.num_tokens);
}

// Each token of a facet becomes a term of its own at position 0, but only the id from the last
// token is left in `whole_path`. A facet that yields three tokens makes three postings entries and
// one column value.
void SegmentWriter::index_facets(uint32_t doc, Field field, std::span<const FieldValue* const> values) {
  State& s = *state_;
  PostingsWriter& postings_writer = s.per_field_postings_writers.get_for_field(field);
  MultiValuedFastFieldWriter* facet_column = s.fast_field_writers.get_multivalue_writer_mut(field);
  for (const FieldValue* field_value : values) {
    FacetTokenStream stream(field_value->value.as_facet()->encoded());
    std::optional<UnorderedTermId> whole_path;
    stream.process([&](const Token& token) {
      s.term_buffer.truncate(kTermHeaderLen);
      s.term_buffer.append_bytes(as_span(token.text));
      whole_path = postings_writer.subscribe(doc, 0, s.term_buffer, s.context);
    });
    // The column holds unordered term ids until finalize gives the fast-field writers the ordinals
    // to replace them. Nothing is added when the stream gave no token or the field has no such
    // column.
    if (whole_path && facet_column != nullptr) facet_column->add_val(*whole_path);
  }
}

// Numbers, dates and byte strings are not tokenized: each value becomes one whole term at position
// 0, and no norm is recorded. A date is encoded as its signed timestamp.
void SegmentWriter::index_single_terms(uint32_t doc, Field field, std::span<const FieldValue* const> values) {
  State& s = *state_;
  PostingsWriter& postings_writer = s.per_field_postings_writers.get_for_field(field);
  Term& term = s.term_buffer;
  for (const FieldValue* field_value : values) {
    const Value& value = field_value->value;
    switch (value.kind()) {
      case ValueKind::U64:
        term.set_u64(*value.as_u64());
        break;
      case ValueKind::I64:
        term.set_i64(*value.as_i64());
        break;
      case ValueKind::F64:
        term.set_f64(*value.as_f64());
        break;
      case ValueKind::Date:
        term.set_i64(value.as_date()->timestamp());
        break;
      case ValueKind::Bytes:
        term.truncate(kTermHeaderLen);
        term.append_bytes(*value.as_bytes());
        break;
      default:
        fatal("a checked document held a value of another kind");
    }
    postings_writer.subscribe(doc, 0, term, s.context);
  }
}

uint64_t SegmentWriter::mem_usage() const {
  const State& s = *state_;
  return s.context.mem_usage() + s.fieldnorms_writer.mem_usage() + s.fast_field_writers.mem_usage() +
         s.segment_serializer.store_writer().mem_usage();
}

// The list of occupied buckets is estimated by rounding the term count up to a power of two: 5,000
// terms count as 8,192 words, or 65,536 bytes with 8-byte words.
uint64_t SegmentWriter::peak_mem_usage() const {
  const State& s = *state_;
  const TermHashMap& table = s.context.term_index;
  // The occupied buckets' list grows by doubling, one word per term.
  const uint64_t lists =
      s.doc_opstamps.capacity() * sizeof(Opstamp) + std::bit_ceil(table.len()) * sizeof(size_t);
  const uint64_t growth = table.doubles_within(kTableGrowthHeadroom) ? table.mem_usage() : 0;
  const uint64_t term_list = table.len() * sizeof(TermHashMap::Entry);
  // The larger of the two is taken, not the sum: the table doubles while documents come in, and
  // the term list is made in finalize, when none do.
  return mem_usage() + lists + std::max(growth, term_list);
}

// Needed only for a sorted index. A writer for the final store is swapped in, the temporary one is
// closed so that its file is complete, and its documents are read back and copied in the new
// order. The new writer is not closed here, so this must run before the serializer is closed.
Result<void> SegmentWriter::resort_doc_store(const DocIdMapping& mapping) {
  SegmentSerializer& serializer = state_->segment_serializer;
  auto store = open_store_writer(serializer.segment(), SegmentComponent::Store);
  if (!store) return std::unexpected(store.error());
  StoreWriter temp_store = serializer.replace_store_writer(std::move(*store));
  if (auto closed = std::move(temp_store).close(); !closed) return std::unexpected(EngineError(closed.error()));
  auto temp_file = serializer.segment().open_read(SegmentComponent::TempStore);
  if (!temp_file) return std::unexpected(EngineError(temp_file.error()));
  auto reader = StoreReader::open(*temp_file);
  if (!reader) return std::unexpected(EngineError(reader.error()));
  return write_docs_in_new_order(*reader, serializer.store_writer(), mapping);
}

Result<std::vector<Opstamp>> SegmentWriter::finalize() && {
  State& s = *state_;
  s.fieldnorms_writer.fill_up_to_max_doc(max_doc_);

  std::optional<DocIdMapping> mapping;
  if (const auto& sort_by = s.segment_serializer.segment().index().settings().sort_by_field) {
    // The order is computed from the columns in memory, before they are serialized. Documents 0,
    // 1, 2 with values 30, 10, 20, sorted ascending, give new-to-old 1, 2, 0 and old-to-new 2, 0,
    // 1.
    auto computed = get_doc_id_mapping_from_field(*sort_by, s.schema, s.fast_field_writers);
    if (!computed) return std::unexpected(computed.error());
    mapping.emplace(std::move(*computed));
  }
  std::optional<std::span<const uint32_t>> new_doc_id_to_old;
  std::optional<OldToNewDocIds> old_doc_id_to_new;
  if (mapping) {
    // This is a view into `mapping`, which must stay alive until the last writer has used it.
    // Norms and columns are written in the new order and ask for the old id; postings hold old ids
    // and ask for the new one.
    new_doc_id_to_old = mapping->new_doc_id_to_old();
    old_doc_id_to_new = mapping->old_doc_id_to_new();
  }

  quelto::log::debug(kSegmentWriterLog, "remap-and-write");
  std::optional<CompositeFileWriter> fieldnorms_file = s.segment_serializer.extract_fieldnorms_serializer();
  if (fieldnorms_file) {
    if (auto written = s.fieldnorms_writer.serialize(std::move(*fieldnorms_file), new_doc_id_to_old); !written) {
      return std::unexpected(EngineError(written.error()));
    }
  }
  auto fieldnorms_slice = s.segment_serializer.segment().open_read(SegmentComponent::FieldNorms);
  if (!fieldnorms_slice) return std::unexpected(EngineError(fieldnorms_slice.error()));
  auto fieldnorm_readers = FieldNormReaders::open(*fieldnorms_slice);
  if (!fieldnorm_readers) return std::unexpected(fieldnorm_readers.error());

  // The norms file had to be written and reopened first. The ordinals returned here are what the
  // columns need next, so the postings cannot move after the fast fields.
  auto term_ordinals = serialize_postings(s.context, s.per_field_postings_writers, &*fieldnorm_readers,
                                          old_doc_id_to_new ? &*old_doc_id_to_new : nullptr, s.schema,
                                          s.segment_serializer.postings_serializer());
  if (!term_ordinals) return std::unexpected(term_ordinals.error());

  quelto::log::debug(kSegmentWriterLog, "fastfield-serialize");
  if (auto written =
          s.fast_field_writers.serialize(s.segment_serializer.fast_field_serializer(), *term_ordinals, new_doc_id_to_old);
      !written) {
    return std::unexpected(EngineError(written.error()));
  }

  quelto::log::debug(kSegmentWriterLog, "resort-docstore");
  if (mapping) {
    if (auto resorted = resort_doc_store(*mapping); !resorted) return std::unexpected(resorted.error());
  }

  quelto::log::debug(kSegmentWriterLog, "serializer-close");
  SegmentSerializer serializer = std::move(s.segment_serializer);
  if (auto closed = std::move(serializer).close(); !closed) return std::unexpected(closed.error());
  // With new-to-old 1, 2, 0 the stamps 7, 8, 9 come back as 8, 9, 7.
  return remap_doc_opstamps(std::move(s.doc_opstamps), mapping ? &*mapping : nullptr);
}

}  // namespace korvane
