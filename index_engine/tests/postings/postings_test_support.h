// Helpers for postings tests: writing one field's terms with the field
// serializer into memory, opening them again, and a token stream over a
// fixed list of tokens.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/fst/vec_writer.h"
#include "index_engine/postings/field_serializer.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/termdict/term_dictionary.h"
#include "index_engine/tokenizer/token_stream.h"

namespace korvane::testing {

// One document as the serializer's write_doc takes it. For a field with positions, write_field
// replaces an empty delta list with a generated one.
struct DocPostings {
  uint32_t doc = 0;
  uint32_t term_freq = 1;
  std::vector<uint32_t> position_deltas;  // empty: none, or as many as term_freq
};

// One term with its documents. write_field passes terms on in list order and reads their infos
// back by ordinal, so they must be listed in ascending key order for the two to line up.
struct TermPostings {
  std::string key;
  std::vector<DocPostings> docs;
};

// `count` documents from `first`, `step` apart, each with `term_freq`.
inline std::vector<DocPostings> spaced_docs(uint32_t count, uint32_t first = 0, uint32_t step = 1,
                                            uint32_t term_freq = 1) {
  std::vector<DocPostings> docs;
  // The deltas stay empty, which lets the same list serve fields with and without positions. For
  // example, count 3, first 10 and step 2 give documents 10, 12 and 14.
  for (uint32_t i = 0; i < count; ++i) docs.push_back({first + i * step, term_freq, {}});
  return docs;
}

struct WrittenField {
  IndexRecordOption mode = IndexRecordOption::Basic;
  std::vector<uint8_t> postings;  // with the 8-byte header
  std::vector<uint8_t> positions;
  // Indexed by term ordinal, which is also the index in the list given to write_field.
  std::vector<TermInfo> term_infos;

  // A term's postings bytes (after the header) and positions bytes.
  std::vector<uint8_t> postings_of(size_t term) const {
    // The range is half-open and starts counting after the header, so both ends are shifted by 8.
    const ByteRange r = term_infos[term].postings_range;
    return {postings.begin() + 8 + static_cast<std::ptrdiff_t>(r.start),
            postings.begin() + 8 + static_cast<std::ptrdiff_t>(r.end)};
  }
  // Positions have no header in front, so the range is used without a shift.
  std::vector<uint8_t> positions_of(size_t term) const {
    const ByteRange r = term_infos[term].positions_range;
    return {positions.begin() + static_cast<std::ptrdiff_t>(r.start),
            positions.begin() + static_cast<std::ptrdiff_t>(r.end)};
  }
};

inline std::vector<uint32_t> ones(uint32_t n) { return std::vector<uint32_t>(n, 1); }

// Fills in positions 0, 1, 2, ... (deltas 0, 1, 1, ...) for position fields.
inline WrittenField write_field(IndexRecordOption mode, const std::vector<TermPostings>& terms,
                                std::optional<FieldNormReader> norms = std::nullopt, uint64_t total_num_tokens = 0) {
  // The writers are declared outside the inner scope because the serializer writes into them and
  // their bytes are read after it is gone.
  VecWriter term_write, postings_write, positions_write;
  {
    auto serializer =
        FieldSerializer::create(term_write, postings_write, positions_write, mode, total_num_tokens, norms);
    // Googletest's ASSERT macros return without a value and cannot be used in a function that
    // returns one, so the checks here are EXPECT.
    EXPECT_TRUE(serializer.has_value());
    for (const TermPostings& term : terms) {
      auto key = std::span(reinterpret_cast<const uint8_t*>(term.key.data()), term.key.size());
      EXPECT_TRUE(serializer->new_term(key, static_cast<uint32_t>(term.docs.size())).has_value());
      for (const DocPostings& doc : term.docs) {
        std::vector<uint32_t> deltas = doc.position_deltas;
        // Generated deltas need a term_freq of at least 1, since the first one is set to 0. A
        // frequency of 3 gives 0, 1, 1.
        if (has_positions(mode) && deltas.empty()) {
          deltas = ones(doc.term_freq);
          deltas[0] = 0;
        }
        serializer->write_doc(doc.doc, doc.term_freq, deltas);
      }
      EXPECT_TRUE(serializer->close_term().has_value());
    }
    // Closing consumes the serializer, and it has to happen before the three buffers are copied or
    // the dictionary is opened from the term bytes.
    EXPECT_TRUE(std::move(*serializer).close().has_value());
  }
  WrittenField field;
  field.mode = mode;
  field.postings = postings_write.bytes();
  field.positions = positions_write.bytes();
  auto dictionary = TermDictionary::open(FileSlice::from_vec(term_write.bytes()));
  EXPECT_TRUE(dictionary.has_value());
  for (size_t ord = 0; ord < terms.size(); ++ord) field.term_infos.push_back(*dictionary->term_info_from_ord(ord));
  return field;
}

// Opens one term from copies of its bytes. The default request asks for positions, but a field
// written without them still opens, just without a position reader.
inline SegmentPostings open_postings(const WrittenField& field, size_t term,
                                     IndexRecordOption requested = IndexRecordOption::Position) {
  auto block = BlockSegmentPostings::open(field.term_infos[term].doc_freq, FileSlice::from_vec(field.postings_of(term)),
                                          field.mode, requested);
  EXPECT_TRUE(block.has_value()) << block.error().debug();
  std::optional<PositionReader> positions;
  // Positions must be both stored and requested. Asking for Freq on a position field leaves the
  // reader empty.
  if (has_positions(field.mode) && has_positions(requested)) {
    auto reader = PositionReader::open(OwnedBytes::from_vec(field.positions_of(term)));
    EXPECT_TRUE(reader.has_value());
    positions = std::move(*reader);
  }
  return SegmentPostings::from_block_postings(std::move(*block), std::move(positions));
}

// Collects from the current document onwards, because a set already stands on a document before
// advance is called. It leaves the set at TERMINATED, so a second call returns nothing.
inline std::vector<DocId> all_docs(DocSet& set) {
  std::vector<DocId> docs;
  for (DocId doc = set.doc(); doc != TERMINATED; doc = set.advance()) docs.push_back(doc);
  return docs;
}

// Tokens given up front; each token's position and length as given.
class VecTokenStream final : public TokenStream {
 public:
  explicit VecTokenStream(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  // Numbers the words from 0 in steps of one and leaves the other token fields at their defaults.
  static VecTokenStream of_words(const std::vector<std::string>& words) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < words.size(); ++i) {
      Token token;
      token.text = words[i];
      token.position = i;
      tokens.push_back(token);
    }
    return VecTokenStream(std::move(tokens));
  }
  // With two tokens this returns true, true, then false. token() and token_mut() may be used only
  // after a call that returned true.
  bool advance() override { return ++next_ <= tokens_.size(); }
  const Token& token() const override { return tokens_[next_ - 1]; }
  Token& token_mut() override { return tokens_[next_ - 1]; }

 private:
  std::vector<Token> tokens_;
  // One past the index of the current token; 0 means that advance has not been called yet.
  size_t next_ = 0;
};

}  // namespace korvane::testing
