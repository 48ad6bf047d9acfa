/*
 * Turns tokens and values into per-term recorders and later replays these into a field serializer.
 * Each occurrence goes through `subscribe`, which creates or updates the term's recorder in the
 * shared arena; serializing reads it back by address. The recorder type follows from the field's
 * options, and a term must be read back with the type it was recorded with. JSON fields therefore
 * combine two writers, one for text and one for other values.
 */
#include "index_engine/postings/postings_writer.h"

#include <string_view>

#include "common/json/reader.h"
#include "common/log.h"

namespace korvane {
namespace {

constexpr std::string_view kPostingsWriterLog = "korvane::postings::postings_writer";

template <class Recorder>
class SpecializedPostingsWriter final : public PostingsWriter {
 public:
  UnorderedTermId subscribe(uint32_t doc, uint32_t position, const Term& term,
                            PostingsWriterArena& context) override {
    MemoryArena& arena = context.arena;
    // The recorder is changed as a local copy and handed back by value, so the lambda never writes
    // through `existing`.
    const UnorderedTermId id = context.term_index.mutate_or_create<Recorder>(term.as_bytes(), [&](const Recorder* existing) {
      Recorder recorder;
      if (existing == nullptr) {
        recorder.new_doc(doc, arena);
      } else {
        recorder = *existing;
        // A new document first closes the previous one, which completes its entry in the list.
        // With `TermFreqRecorder`, doc 3 twice and then doc 5 once leaves 3, 2, 5 in the list and
        // a frequency of 1 in the recorder. A term's occurrences must come grouped by document,
        // since returning to an earlier one would start a second entry for it.
        if (recorder.current_doc != doc) {
          recorder.close_doc(arena);
          recorder.new_doc(doc, arena);
        }
      }
      recorder.record_position(position, arena);
      return recorder;
    });
    // Counted once recorded: a token the arenas could not take is not.
    ++total_num_tokens_;
    return id;
  }

  IoResult<void> serialize(std::span<const TermHashMap::Entry> terms, const OldToNewDocIds* mapping,
                           const PostingsWriterArena& context, FieldSerializer& serializer) const override {
    BufferLender lender;
    for (const TermHashMap::Entry& term : terms) {
      // Terms reach the serializer without their key header; the first error stops the replay, so
      // later terms are not written.
      if (auto r = serialize_term(term.key.subspan(kTermHeaderLen), term.value_addr, mapping, context, serializer,
                                  lender);
          !r) {
        return r;
      }
    }
    return {};
  }

  void index_text(uint32_t doc, TokenStream& stream, Term& term_buffer, PostingsWriterArena& context,
                  IndexingPosition& indexing_position) override {
    const size_t prefix_len = term_buffer.len();
    uint32_t num_tokens = 0;
    uint32_t end_position = 0;
    stream.process([&](const Token& token) {
      // A dropped token is not counted, but the tokens after it keep their positions, since these
      // come from the stream.
      if (token.text.size() > MAX_TOKEN_LEN) {
        quelto::log::warn(kPostingsWriterLog,
                          "A token exceeding MAX_TOKEN_LEN ({}>{}) was dropped. Search for MAX_TOKEN_LEN in the "
                          "documentation for more information.",
                          token.text.size(), MAX_TOKEN_LEN);
        return;
      }
      term_buffer.truncate(prefix_len);
      term_buffer.append_bytes(
          {reinterpret_cast<const uint8_t*>(token.text.data()), token.text.size()});
      const uint32_t start = indexing_position.end_position + static_cast<uint32_t>(token.position);
      end_position = start + static_cast<uint32_t>(token.position_length);
      subscribe(doc, start, term_buffer, context);
      ++num_tokens;
    });
    // The extra 1 keeps the last token of one value and the first of the next from being adjacent.
    // If the first value has tokens at 0 and 1, each one position long, the next value starts at
    // 3.
    indexing_position.end_position = end_position + 1;
    indexing_position.num_tokens += num_tokens;
    term_buffer.truncate(prefix_len);
  }

  uint64_t total_num_tokens() const override { return total_num_tokens_; }

  // One term's replay, shared with the JSON writer.
  static IoResult<void> serialize_term(std::span<const uint8_t> value, Addr value_addr, const OldToNewDocIds* mapping,
                                       const PostingsWriterArena& context, FieldSerializer& serializer,
                                       BufferLender& lender) {
    // `Recorder` must be the type that was stored at this address. One that keeps no document
    // count passes 0 to the serializer.
    const Recorder recorder = context.term_index.read_value<Recorder>(value_addr);
    if (auto r = serializer.new_term(value, recorder.term_doc_freq().value_or(0)); !r) {
      return std::unexpected(r.error());
    }
    recorder.serialize(context.arena, mapping, serializer, lender);
    return serializer.close_term();
  }

 private:
  uint64_t total_num_tokens_ = 0;
};

// Whether a JSON term's value (path, 0, type code, value) is well formed, and
// whether it is a text value.
struct JsonTermShape {
  bool valid = false;
  bool is_text = false;
};

// The path ends at the first 0 byte, and the byte after it is the type code. The path `a`, a 0 and
// `s` make a text term; a value with no 0 byte, no type code, an unlisted code or a path that is
// not UTF-8 gives an invalid shape.
JsonTermShape json_term_shape(std::span<const uint8_t> value) {
  const auto end_of_path = std::find(value.begin(), value.end(), uint8_t{0});
  if (end_of_path == value.end()) return {};
  const std::string_view path(reinterpret_cast<const char*>(value.data()),
                              static_cast<size_t>(end_of_path - value.begin()));
  if (!quelto::json::is_valid_utf8(path)) return {};
  const auto type_at = end_of_path + 1;
  if (type_at == value.end()) return {};
  switch (*type_at) {
    case 'b':
    case 'd':
    case 'f':
    case 'h':
    case 'i':
    case 'j':
    case 'u':
      return {true, false};
    case 's':
      return {true, true};
    default:
      return {};
  }
}

// Text arrives through `index_text` and is recorded with `Recorder`; what is passed to `subscribe`
// is recorded as document ids only, whatever the field's option. The type code in the term must
// agree with the path taken, because serializing picks the recorder type from it.
template <class Recorder>
class JsonPostingsWriter final : public PostingsWriter {
 public:
  UnorderedTermId subscribe(uint32_t doc, uint32_t position, const Term& term,
                            PostingsWriterArena& context) override {
    return non_text_writer_.subscribe(doc, position, term, context);
  }

  IoResult<void> serialize(std::span<const TermHashMap::Entry> terms, const OldToNewDocIds* mapping,
                           const PostingsWriterArena& context, FieldSerializer& serializer) const override {
    BufferLender lender;
    for (const TermHashMap::Entry& term : terms) {
      const std::span<const uint8_t> value = term.key.subspan(kTermHeaderLen);
      const JsonTermShape shape = json_term_shape(value);
      // Malformed terms are left out of the field without an error.
      if (!shape.valid) continue;
      auto r = shape.is_text ? SpecializedPostingsWriter<Recorder>::serialize_term(value, term.value_addr, mapping,
                                                                                    context, serializer, lender)
                             : SpecializedPostingsWriter<DocIdsRecorder>::serialize_term(
                                   value, term.value_addr, mapping, context, serializer, lender);
      if (!r) return r;
    }
    return {};
  }

  void index_text(uint32_t doc, TokenStream& stream, Term& term_buffer, PostingsWriterArena& context,
                  IndexingPosition& indexing_position) override {
    text_writer_.index_text(doc, stream, term_buffer, context, indexing_position);
  }

  uint64_t total_num_tokens() const override {
    return text_writer_.total_num_tokens() + non_text_writer_.total_num_tokens();
  }

 private:
  SpecializedPostingsWriter<Recorder> text_writer_;
  SpecializedPostingsWriter<DocIdsRecorder> non_text_writer_;
};

template <template <class> class Writer>
std::unique_ptr<PostingsWriter> writer_for(IndexRecordOption option) {
  switch (option) {
    case IndexRecordOption::Basic:
      return std::make_unique<Writer<DocIdsRecorder>>();
    case IndexRecordOption::Freq:
      return std::make_unique<Writer<TermFreqRecorder>>();
    case IndexRecordOption::Position:
      return std::make_unique<Writer<TermFreqAndPositionsRecorder>>();
  }
  return std::make_unique<Writer<DocIdsRecorder>>();
}

}  // namespace

// Text and JSON fields without indexing options still get a writer, so that field ids and writers
// stay aligned.
std::unique_ptr<PostingsWriter> choose_postings_writer(const FieldEntry& field_entry) {
  const FieldType& type = field_entry.field_type();
  if (const TextOptions* text = type.text_options()) {
    return writer_for<SpecializedPostingsWriter>(text->indexing ? text->indexing->record : IndexRecordOption::Basic);
  }
  if (const JsonObjectOptions* json = type.json_object_options()) {
    return writer_for<JsonPostingsWriter>(json->indexing ? json->indexing->record : IndexRecordOption::Basic);
  }
  return std::make_unique<SpecializedPostingsWriter<DocIdsRecorder>>();
}

}  // namespace korvane
