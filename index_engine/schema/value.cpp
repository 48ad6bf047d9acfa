/*
 * Writes a field value as a code byte followed by its content, reads it back, and renders it for
 * debugging. serialize_binary switches on the kind and deserialize_binary on the stored code, so a
 * code added to one needs its counterpart in the other. Reading consumes the cursor step by step
 * and passes the first failure up; JSON objects and pre-tokenized strings have readers of their
 * own. Floats use the same mapping as terms, while integers and dates are stored unmapped.
 */
#include "index_engine/schema/value.h"

#include "common/debug_text.h"
#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "index_engine/common/fatal.h"
#include "index_engine/common/json_io_error.h"
#include "index_engine/schema/term.h"

namespace korvane {
namespace {

namespace json = quelto::json;

// These numbers are stored, so they must stay fixed. ValueKind cannot stand in for them, as its
// order differs: a U64 is kind 2 but code 1.
enum Code : uint8_t {
  kStrCode = 0,
  kU64Code = 1,
  kI64Code = 2,
  kFacetCode = 3,
  kBytesCode = 4,
  kDateCode = 5,
  kF64Code = 6,
  kExtendedCode = 7,
  kJsonObjectCode = 8,
};
constexpr uint8_t kPreTokStrExtendedCode = 0;

IoError invalid_utf8() { return IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"); }

// One token that is not UTF-8 is enough to refuse the whole string.
bool pre_tokenized_is_utf8(const PreTokenizedString& text) {
  if (!json::is_valid_utf8(text.text)) return false;
  for (const Token& token : text.tokens)
    if (!json::is_valid_utf8(token.text)) return false;
  return true;
}

// The content has no length, so the parser is given all the remaining bytes and reports where the
// object ends. With {"a":1} followed by another value, end is 7 and the cursor moves on by 7.
IoResult<Value> read_json_object(ByteCursor& cursor) {
  const std::string_view text(reinterpret_cast<const char*>(cursor.data()), cursor.size());
  auto prefix = json::parse_prefix(text, 0);
  if (!prefix) return std::unexpected(io_error_from_json(prefix.error()));
  // Value::json_object stops the process for anything but an object, so stored JSON of another
  // type is turned into an error here.
  if (!prefix->value.is_object()) return std::unexpected(io_error_from_json(json::invalid_type(prefix->value, "a map")));
  cursor = cursor.subspan(prefix->end);
  return Value::json_object(json::to_nlohmann(prefix->value));
}

// Expects the cursor just past code 7. A second code byte selects the type, and only then is the
// length-prefixed JSON text read.
IoResult<Value> read_extended(ByteCursor& cursor) {
  auto code = read_u8(cursor);
  if (!code) return std::unexpected(code.error());
  if (*code != kPreTokStrExtendedCode)
    return std::unexpected(
        IoError(IoErrorKind::InvalidData, "No extened field type is associated with code " + std::to_string(*code)));
  auto text = deserialize_string_binary(cursor);
  if (!text) return std::unexpected(text.error());
  auto pre_tokenized = PreTokenizedString::from_json_text(*text);
  if (!pre_tokenized)
    return std::unexpected(IoError(IoErrorKind::Other, "Failed to parse string data as Value::PreTokStr(_)."));
  return Value::pre_tok_str(std::move(*pre_tokenized));
}

// Only the outer object gets spaces after its colons and commas from this loop; member values come
// from the compact writer.
std::string json_object_debug(const JsonObject& object) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, member] : object.items()) {
    if (!first) out += ", ";
    first = false;
    out += quelto::common::debug_quote(key);
    out += ": ";
    out += json::write_compact(member);
  }
  out += "}";
  return out;
}

}  // namespace

Value Value::json_object(JsonObject object) {
  check(object.is_object(), "a JsonObject value must hold a JSON object");
  return make<JsonObject>(std::move(object));
}

// This accessor and the next three answer only for the exact alternative held, without conversion:
// a U64 of 5 gives none from as_i64.
std::optional<uint64_t> Value::as_u64() const {
  if (auto* v = std::get_if<uint64_t>(&payload_)) return *v;
  return std::nullopt;
}

std::optional<int64_t> Value::as_i64() const {
  if (auto* v = std::get_if<int64_t>(&payload_)) return *v;
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (auto* v = std::get_if<double>(&payload_)) return *v;
  return std::nullopt;
}

std::optional<DateTime> Value::as_date() const {
  if (auto* v = std::get_if<DateTime>(&payload_)) return *v;
  return std::nullopt;
}

IoResult<void> Value::serialize_binary(std::vector<uint8_t>& out) const {
  // kind() is the index of the variant's alternative, so in each case the matching accessor has a
  // value and is dereferenced directly.
  switch (kind()) {
    case ValueKind::Str: {
      const std::string& text = *as_text();
      // Checked before the code byte is written, so that a refused text leaves out unchanged. The
      // pre-tokenized and facet cases keep the same order.
      if (!json::is_valid_utf8(text)) return std::unexpected(invalid_utf8());
      write_u8(kStrCode, out);
      serialize_string_binary(text, out);
      return {};
    }
    case ValueKind::PreTokStr: {
      const PreTokenizedString& text = *as_pre_tokenized_text();
      if (!pre_tokenized_is_utf8(text))
        return std::unexpected(IoError(IoErrorKind::Other, "Failed to dump Value::PreTokStr(_) to json."));
      write_u8(kExtendedCode, out);
      write_u8(kPreTokStrExtendedCode, out);
      serialize_string_binary(text.to_json_text(), out);
      return {};
    }
    case ValueKind::U64:
      write_u8(kU64Code, out);
      write_u64_le(*as_u64(), out);
      return {};
    case ValueKind::I64:
      write_u8(kI64Code, out);
      // The cast keeps the two's complement bits: -1 is stored as eight 0xFF bytes, and the reader
      // casts back.
      write_u64_le(static_cast<uint64_t>(*as_i64()), out);
      return {};
    case ValueKind::F64:
      write_u8(kF64Code, out);
      // 1.0 maps to 0xBFF0000000000000 and is stored as six zero bytes, then F0 and BF.
      write_u64_le(f64_to_u64(*as_f64()), out);
      return {};
    case ValueKind::Date:
      write_u8(kDateCode, out);
      write_u64_le(static_cast<uint64_t>(as_date()->timestamp()), out);
      return {};
    case ValueKind::Facet: {
      const std::string_view encoded = as_facet()->encoded();
      if (!json::is_valid_utf8(encoded)) return std::unexpected(invalid_utf8());
      write_u8(kFacetCode, out);
      serialize_string_binary(encoded, out);
      return {};
    }
    case ValueKind::Bytes:
      write_u8(kBytesCode, out);
      serialize_byte_vec(*as_bytes(), out);
      return {};
    case ValueKind::JsonObject: {
      write_u8(kJsonObjectCode, out);
      const std::string text = json::write_compact(*as_json());
      out.insert(out.end(), text.begin(), text.end());
      return {};
    }
  }
  return {};
}

IoResult<Value> Value::deserialize_binary(ByteCursor& cursor) {
  auto code = read_u8(cursor);
  if (!code) return std::unexpected(code.error());
  switch (*code) {
    case kStrCode: {
      auto text = deserialize_string_binary(cursor);
      if (!text) return std::unexpected(text.error());
      return Value::str(std::move(*text));
    }
    case kFacetCode: {
      auto text = deserialize_string_binary(cursor);
      if (!text) return std::unexpected(text.error());
      return Value::facet(Facet::from_encoded(std::move(*text)));
    }
    case kBytesCode: {
      auto bytes = deserialize_byte_vec(cursor);
      if (!bytes) return std::unexpected(bytes.error());
      // Moves the buffer just read into the value; from_bytes would copy it.
      return make<std::vector<uint8_t>>(std::move(*bytes));
    }
    case kU64Code:
    case kI64Code:
    case kDateCode:
    // Four codes share one eight-byte read; the code then decides how the bits are interpreted.
    case kF64Code: {
      auto number = read_u64_le(cursor);
      if (!number) return std::unexpected(number.error());
      if (*code == kU64Code) return Value::u64(*number);
      if (*code == kI64Code) return Value::i64(static_cast<int64_t>(*number));
      if (*code == kDateCode) return Value::date(DateTime::from_timestamp(static_cast<int64_t>(*number)));
      return Value::f64(u64_to_f64(*number));
    }
    case kExtendedCode:
      return read_extended(cursor);
    case kJsonObjectCode:
      return read_json_object(cursor);
    default:
      return std::unexpected(
          IoError(IoErrorKind::InvalidData, "No field type is associated with code " + std::to_string(*code)));
  }
}

std::string Value::debug() const {
  const auto wrap = [](std::string_view kind, const std::string& content) {
    return std::string(kind) + "(" + content + ")";
  };
  switch (kind()) {
    case ValueKind::Str: return wrap("Str", quelto::common::debug_quote(*as_text()));
    case ValueKind::PreTokStr: return wrap("PreTokStr", as_pre_tokenized_text()->debug());
    case ValueKind::U64: return wrap("U64", std::to_string(*as_u64()));
    case ValueKind::I64: return wrap("I64", std::to_string(*as_i64()));
    case ValueKind::F64: return wrap("F64", quelto::common::debug_f64(*as_f64()));
    case ValueKind::Date: return wrap("Date", as_date()->to_rfc3339_seconds());
    case ValueKind::Facet: return wrap("Facet", as_facet()->debug());
    // Shares the term formatter, so a byte value prints the same list in both debug forms.
    case ValueKind::Bytes: return wrap("Bytes", term_value_debug(Type::Bytes, *as_bytes()));
    case ValueKind::JsonObject: return wrap("JsonObject", json_object_debug(*as_json()));
  }
  return {};
}

}  // namespace korvane
