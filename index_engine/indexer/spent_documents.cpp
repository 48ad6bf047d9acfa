/*
 * Estimates the heap bytes behind a document, which SpentDocuments weighs against its capacity;
 * the array of values is counted first, then what each value owns outside it.
 */
#include "index_engine/indexer/spent_documents.h"

#include <string>

namespace korvane {
namespace {

// A string's own buffer, when it is not held inside the string.
size_t string_heap_bytes(const std::string& text) {
  // The extra byte is the terminator: a capacity of 31 counts as 32, while a string short enough
  // to sit inside the object counts as 0.
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

size_t json_heap_bytes(const JsonObject& json) {
  // A node of the tree and its share of its container, about.
  constexpr size_t kNode = sizeof(JsonObject) + 32;
  if (json.is_string()) return kNode + json.get_ref<const std::string&>().capacity();
  size_t total = kNode;
  if (json.is_object()) {
    // Recurses once per nesting level, so a container costs one node plus the sum of its children.
    for (const auto& [key, value] : json.items()) total += key.size() + json_heap_bytes(value);
  } else if (json.is_array()) {
    for (const JsonObject& value : json) total += json_heap_bytes(value);
  }
  return total;
}

size_t value_heap_bytes(const Value& value) {
  if (const std::string* text = value.as_text()) return string_heap_bytes(*text);
  if (const PreTokenizedString* tokens = value.as_pre_tokenized_text()) {
    size_t total = string_heap_bytes(tokens->text) + tokens->tokens.capacity() * sizeof(Token);
    for (const Token& token : tokens->tokens) total += string_heap_bytes(token.text);
    return total;
  }
  if (const Facet* facet = value.as_facet()) return facet->encoded().size();
  if (const std::vector<uint8_t>* bytes = value.as_bytes()) return bytes->capacity();
  if (const JsonObject* json = value.as_json()) return json_heap_bytes(*json);
  // The kinds not tested above add nothing beyond their FieldValue slot.
  return 0;
}

}  // namespace

size_t document_heap_bytes(const Document& document) {
  size_t total = document.len() * sizeof(FieldValue);
  for (const FieldValue& value : document.field_values()) total += value_heap_bytes(value.value);
  return total;
}

}  // namespace korvane
