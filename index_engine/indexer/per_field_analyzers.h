// The analysers a new segment tokenises with: one per schema field, at the
// field's position, each the segment writer's own copy. A text or JSON-object
// field with indexing options gets the analyser registered under its
// tokenizer name; every other field, and a name nobody registered, gets the
// empty analyser, so such a field's text simply yields no tokens.
#pragma once

#include <vector>

#include "index_engine/schema/schema.h"
#include "index_engine/tokenizer/text_analyzer.h"
#include "index_engine/tokenizer/tokenizer_manager.h"

namespace korvane {

std::vector<TextAnalyzer> per_field_analyzers(const Schema& schema, const TokenizerManager& tokenizers);

}  // namespace korvane
