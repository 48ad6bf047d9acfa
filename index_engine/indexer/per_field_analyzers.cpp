/*
 * Builds the analyser list by walking the schema's fields once and looking up each indexed field's
 * tokenizer name.
 */
#include "index_engine/indexer/per_field_analyzers.h"

namespace korvane {
namespace {

const TextFieldIndexing* text_indexing(const FieldType& type) {
  if (const TextOptions* options = type.text_options()) return options->indexing ? &*options->indexing : nullptr;
  if (const JsonObjectOptions* options = type.json_object_options()) {
    return options->indexing ? &*options->indexing : nullptr;
  }
  return nullptr;
}

}  // namespace

std::vector<TextAnalyzer> per_field_analyzers(const Schema& schema, const TokenizerManager& tokenizers) {
  std::vector<TextAnalyzer> analyzers;
  analyzers.reserve(schema.num_fields());
  for (const FieldEntry& entry : schema.fields()) {
    const TextFieldIndexing* indexing = text_indexing(entry.field_type());
    std::optional<TextAnalyzer> registered = indexing ? tokenizers.get(indexing->tokenizer) : std::nullopt;
    // Something is pushed for every field, even without an analyser, because a skipped entry would
    // shift all later fields away from their positions.
    analyzers.push_back(registered ? std::move(*registered) : TextAnalyzer());
  }
  return analyzers;
}

}  // namespace korvane
