/*
 * Turns the leaves of JSON objects into postings by keeping one shared term buffer in step with a
 * recursive walk. `JsonWalk` pushes a key, indexes the value and pops the key; at a leaf, the
 * writer closes the path and adds the type and value, and the postings writer then reads the
 * finished term from that same buffer. Leftover bytes are harmless because writes first cut the
 * buffer back to the length on top of the path stack. `index_json_values` runs one walk over all
 * the values, so text positions carry over from one object to the next.
 */
#include "index_engine/indexer/json_term_writer.h"

#include <unordered_map>

#include "index_engine/common/fatal.h"
#include "index_engine/indexer/rfc3339.h"

namespace korvane {
namespace {

std::span<const uint8_t> as_span(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The running positions of each text path of one field of one document,
// keyed by the hash of the term prefix before the token text. Two paths
// whose prefixes share a hash share a sequence.
using IndexingPositionsPerPath = std::unordered_map<uint32_t, IndexingPosition>;

class JsonWalk {
 public:
  JsonWalk(uint32_t doc, const TextAnalyzer& analyzer, JsonTermWriter writer, Term& term,
           PostingsWriter& postings_writer, PostingsWriterArena& context)
      : doc_(doc),
        analyzer_(analyzer),
        writer_(std::move(writer)),
        term_(term),
        postings_writer_(postings_writer),
        context_(context) {}

  void index_object(const JsonObject& object) {
    for (const auto& [key, value] : object.items()) {
      writer_.push_path_segment(key);
      index_value(value);
      writer_.pop_path_segment();
    }
  }

 private:
  void index_value(const JsonObject& value) {
    switch (value.type()) {
      // Nothing is written for a null, so a key with a null value leaves no term, not even for its
      // path.
      case JsonObject::value_t::null:
      case JsonObject::value_t::discarded:
        return;
      case JsonObject::value_t::boolean:
        writer_.set_fast_value_u64(value.get<bool>() ? 1 : 0);
        return subscribe();
      case JsonObject::value_t::number_unsigned:
        writer_.set_fast_value_u64(value.get<uint64_t>());
        return subscribe();
      case JsonObject::value_t::number_integer: {
        const auto number = value.get<int64_t>();
        // A non-negative number takes the unsigned form whichever way the parser stored it, so 5
        // gives one and the same term; only negative numbers get the signed type.
        if (number >= 0) {
          writer_.set_fast_value_u64(static_cast<uint64_t>(number));
        } else {
          writer_.set_fast_value_i64(number);
        }
        return subscribe();
      }
      case JsonObject::value_t::number_float:
        writer_.set_fast_value_f64(value.get<double>());
        return subscribe();
      case JsonObject::value_t::string:
        return index_string(value.get_ref<const std::string&>());
      case JsonObject::value_t::array:
        // An array adds no path segment: under key "a", both [1, 2] and two separate values 1 and
        // 2 give the same terms.
        for (const JsonObject& element : value) index_value(element);
        return;
      case JsonObject::value_t::object:
        return index_object(value);
      case JsonObject::value_t::binary:
        return;
    }
  }

  void index_string(const std::string& text) {
    // A string that parses as a date is indexed as a date only; its text is not tokenized.
    if (const std::optional<DateTime> date = parse_rfc3339(text)) {
      writer_.set_fast_value_date(*date);
      return subscribe();
    }
    BoxTokenStream stream = analyzer_.token_stream(text);
    writer_.close_path_and_set_type(Type::Str);
    // Hashed after the path is closed and before any token is indexed, so the key covers header,
    // path and type alone. The strings of ["x y", "z"] therefore find the same entry, and "z"
    // continues the sequence.
    IndexingPosition& position = positions_[murmurhash2(term_.as_bytes())];
    postings_writer_.index_text(doc_, *stream, term_, context_, position);
  }

  // The term must be complete by now, since the postings writer is given whatever the shared
  // buffer holds.
  void subscribe() { postings_writer_.subscribe(doc_, 0, term_, context_); }

  uint32_t doc_;
  const TextAnalyzer& analyzer_;
  JsonTermWriter writer_;
  // The same buffer that `writer_` edits; the two must not be bound to different terms.
  Term& term_;
  PostingsWriter& postings_writer_;
  PostingsWriterArena& context_;
  IndexingPositionsPerPath positions_;
};

}  // namespace

JsonTermWriter::JsonTermWriter(Term& term) : term_(&term) {
  // Only a capacity; deeper nesting makes the stack grow.
  path_stack_.reserve(10);
  path_stack_.push_back(kTermHeaderLen);
}

JsonTermWriter JsonTermWriter::wrap(Term& term) {
  // The header's last byte is its type code, so it is cut off and replaced while the field id
  // before it stays.
  term.truncate(kTermHeaderLen - 1);
  const uint8_t json_type = type_code(Type::Json);
  term.append_bytes({&json_type, 1});
  return JsonTermWriter(term);
}

void JsonTermWriter::cut_to_path_end() { term_->truncate(path_stack_.back()); }

void JsonTermWriter::set_last_byte(uint8_t byte) {
  term_->truncate(term_->len() - 1);
  term_->append_bytes({&byte, 1});
}

// With a 5-byte header, pushing "a" gives length 7 and pushing "b" gives 9, so the stack is 5, 7,
// 9. An unsigned value then extends the term to 18 bytes, and popping "b" cuts it back to 7.
void JsonTermWriter::push_path_segment(std::string_view key) {
  cut_to_path_end();
  // A value written at the parent's level (an array may hold a scalar and an
  // object) turned the parent's separator into the end of the path.
  if (path_stack_.size() > 1) set_last_byte(kJsonPathSeparator);
  term_->append_bytes(as_span(key));
  term_->append_bytes({&kJsonPathSeparator, 1});
  path_stack_.push_back(term_->len());
}

void JsonTermWriter::pop_path_segment() {
  path_stack_.pop_back();
  // Checked before the cut, which reads the top of the stack and needs an entry there.
  check(!path_stack_.empty(), "assertion failed: !self.path_stack.is_empty()");
  cut_to_path_end();
}

// Needs at least one pushed segment: at the top level the last byte is the header's type code, not
// a separator. The walk keeps to this by reaching values only after a push.
void JsonTermWriter::close_path_and_set_type(Type type) {
  cut_to_path_end();
  set_last_byte(kJsonPathEnd);
  const uint8_t code = type_code(type);
  term_->append_bytes({&code, 1});
}

void JsonTermWriter::append_u64(uint64_t encoded) {
  uint8_t bytes[8];
  // Most significant byte first, so comparing bytes orders terms as their numbers: 258 ends in the
  // bytes 1, 2.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(encoded >> (56 - 8 * i));
  term_->append_bytes(bytes);
}

void JsonTermWriter::set_fast_value_u64(uint64_t value) {
  close_path_and_set_type(Type::U64);
  append_u64(value);
}

void JsonTermWriter::set_fast_value_i64(int64_t value) {
  close_path_and_set_type(Type::I64);
  append_u64(i64_to_u64(value));
}

void JsonTermWriter::set_fast_value_f64(double value) {
  close_path_and_set_type(Type::F64);
  append_u64(f64_to_u64(value));
}

void JsonTermWriter::set_fast_value_date(DateTime value) {
  close_path_and_set_type(Type::Date);
  append_u64(i64_to_u64(value.timestamp()));
}

Result<void> index_json_values(uint32_t doc, std::span<const FieldValue* const> values, std::string_view field_name,
                               const TextAnalyzer& analyzer, Term& term_buffer, PostingsWriter& postings_writer,
                               PostingsWriterArena& context) {
  JsonWalk walk(doc, analyzer, JsonTermWriter::wrap(term_buffer), term_buffer, postings_writer, context);
  Result<void> result;
  for (const FieldValue* field_value : values) {
    const JsonObject* object = field_value->value.as_json();
    if (object == nullptr) {
      result = std::unexpected(
          EngineError::schema_error("Expected a Json for field " + std::string(field_name)));
      // Leaves the loop rather than the function, so the header is restored on failure too.
      // Objects walked before this one have already been indexed.
      break;
    }
    walk.index_object(*object);
  }
  term_buffer.truncate(kTermHeaderLen);
  return result;
}

}  // namespace korvane
