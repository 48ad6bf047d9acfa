/*
 * Looks up terms of one field in one segment and opens their postings and positions. A term leads
 * to a `TermInfo`, whose byte ranges are checked against the field's slices before anything is cut
 * from them. Two mutex-guarded caches with size limits save repeated work: one remembers the
 * position counts of long postings lists already opened, the other keeps whole document sets.
 * Counts that contradict each other are reported as `DataCorruption`.
 */
#include "index_engine/core/inverted_index_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "index_engine/postings/position_reader.h"

namespace korvane {
namespace {

constexpr uint64_t kTotalNumTokensLen = 8;

// The bytes `range` names inside `part`, when they lie inside it.
Result<FileSlice> sub_slice(const FileSlice& part, const ByteRange& range, std::string_view what) {
  // The end is exclusive. For a part of 100 bytes, 40..100 passes, while 40..101 and 60..40 are
  // refused. Together the two tests also keep the start inside the part.
  if (range.start > range.end || range.end > part.len()) {
    return std::unexpected(EngineError(DataCorruption::comment_only(
        fmt::format("Term info names {} bytes {}..{} past the end of the field's {} bytes", what, range.start,
                    range.end, part.len()))));
  }
  return part.slice(range.start, range.end);
}

}  // namespace

// The postings slot begins with an eight-byte token count, followed by the postings of all terms.
// Only the count is read here; the rest stays a slice. A slot of exactly eight bytes is valid and
// leaves no postings.
Result<InvertedIndexReader> InvertedIndexReader::open(TermDictionary terms, const FileSlice& postings_slot,
                                                      FileSlice positions, IndexRecordOption record_option,
                                                      uint32_t max_doc) {
  if (postings_slot.len() < kTotalNumTokensLen) {
    return std::unexpected(EngineError(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer")));
  }
  auto [header, postings] = postings_slot.split(kTotalNumTokensLen);
  auto bytes = header.read_bytes();
  if (!bytes) return std::unexpected(EngineError(bytes.error()));
  uint64_t total_num_tokens = 0;
  // Lowest byte first: bytes 44, 1 and six zeros give 44 + 256 = 300. The widening comes before
  // the shift because shifts go up to 56 bits, more than an `int` holds.
  for (size_t i = 0; i < kTotalNumTokensLen; ++i) total_num_tokens |= uint64_t{(*bytes)[i]} << (8 * i);
  return InvertedIndexReader(std::move(terms), std::move(postings), std::move(positions), record_option,
                             total_num_tokens, max_doc);
}

InvertedIndexReader InvertedIndexReader::empty(IndexRecordOption record_option) {
  return InvertedIndexReader(TermDictionary::empty(), FileSlice::empty(), FileSlice::empty(), record_option, 0, 0);
}

// There are three outcomes: an error, an empty optional when the field lacks the term, or its
// info. A count equal to `max_doc_` is fine, as a term may occur in every document.
Result<std::optional<TermInfo>> InvertedIndexReader::get_term_info(const Term& term) const {
  auto term_info = terms_.get(term.value_bytes());
  if (term_info && *term_info && (*term_info)->doc_freq > max_doc_) {
    return std::unexpected(EngineError(DataCorruption::comment_only(fmt::format(
        "Term info counts {} documents in a segment of {}", (*term_info)->doc_freq, max_doc_))));
  }
  return term_info;
}

// An unknown term counts as 0, and only a failed lookup is an error. The number comes straight
// from the dictionary, with no regard to deletes.
Result<uint32_t> InvertedIndexReader::doc_freq(const Term& term) const {
  auto term_info = get_term_info(term);
  if (!term_info) return std::unexpected(std::move(term_info.error()));
  return *term_info ? (*term_info)->doc_freq : 0;
}

Result<std::optional<SegmentPostings>> InvertedIndexReader::read_postings(const Term& term,
                                                                         IndexRecordOption option) const {
  auto term_info = get_term_info(term);
  if (!term_info) return std::unexpected(std::move(term_info.error()));
  if (!*term_info) return std::optional<SegmentPostings>();
  // `get_term_info` has already checked the document count here. A caller that passes its own
  // `TermInfo` to the function below does not get that check.
  auto postings = read_postings_from_terminfo(**term_info, option);
  if (!postings) return std::unexpected(std::move(postings.error()));
  return std::optional<SegmentPostings>(std::move(*postings));
}

// Long lists are walked the first time they are opened. The position count found then is
// remembered, so later calls can use `reopen` with it.
Result<BlockSegmentPostings> InvertedIndexReader::read_block_postings_from_terminfo(const TermInfo& term_info,
                                                                                   IndexRecordOption option) const {
  auto postings = sub_slice(postings_, term_info.postings_range, "postings");
  if (!postings) return std::unexpected(std::move(postings.error()));
  // Fewer documents than a block: nothing is walked at opening.
  if (term_info.doc_freq < kBlockLen) {
    return BlockSegmentPostings::open(term_info.doc_freq, *postings, record_option_, option, max_doc_);
  }
  const TermInfoKey key{term_info.doc_freq, term_info.postings_range.start, term_info.postings_range.end};
  {
    // The lock covers only the lookup and is released before a list is opened, so one slow opening
    // does not hold up readers of other terms. Two threads may then open the same list at once,
    // which costs time but no correctness.
    const std::lock_guard lock(checked_->mutex);
    if (auto found = checked_->announced.find(key); found != checked_->announced.end()) {
      return BlockSegmentPostings::reopen(term_info.doc_freq, *postings, record_option_, option, max_doc_,
                                          found->second);
    }
  }
  auto opened = BlockSegmentPostings::open(term_info.doc_freq, *postings, record_option_, option, max_doc_);
  if (opened) {
    const std::lock_guard lock(checked_->mutex);
    // A failed opening is not remembered. Once the cache is full, further lists still open but are
    // walked each time; `emplace` leaves an entry added by another thread as it is.
    if (checked_->announced.size() < kMaxCheckedPostings) checked_->announced.emplace(key, opened->announced_num_positions());
  }
  return opened;
}

Result<SegmentPostings> InvertedIndexReader::read_postings_from_terminfo(const TermInfo& term_info,
                                                                         IndexRecordOption option) const {
  auto block_postings = read_block_postings_from_terminfo(term_info, option);
  if (!block_postings) return std::unexpected(std::move(block_postings.error()));
  std::optional<PositionReader> position_reader;
  // The lesser of what is asked and what was indexed decides. Asking for positions in a field
  // indexed without them is no error: the postings come back with no position reader.
  if (has_positions(std::min(option, record_option_))) {
    auto positions = sub_slice(positions_, term_info.positions_range, "positions");
    if (!positions) return std::unexpected(std::move(positions.error()));
    auto bytes = positions->read_bytes();
    if (!bytes) return std::unexpected(EngineError(bytes.error()));
    auto reader = PositionReader::open(std::move(*bytes));
    if (!reader) return std::unexpected(std::move(reader.error()));
    // Each document's positions are found by adding up the frequencies
    // before it: they must add up to the positions there are.
    const std::optional<uint64_t> announced = block_postings->announced_num_positions();
    // Frequencies 2, 1 and 3 need 6 positions, and the third document's begin after the first 3. A
    // different total would shift documents onto each other's positions. Without an announced
    // count there is nothing to compare.
    if (announced && *announced != reader->num_values()) {
      return std::unexpected(EngineError(DataCorruption::comment_only(
          fmt::format("The term's frequencies add up to {} positions but it has {}", *announced, reader->num_values()))));
    }
    position_reader = std::move(*reader);
  }
  return SegmentPostings::from_block_postings(std::move(*block_postings), std::move(position_reader));
}

// Returns the set of documents holding the term, built once and then shared. A null pointer is not
// an error and does not prove the term is absent: it also comes back when the cache is full.
// Callers must then go to the postings.
Result<std::shared_ptr<const BitSet>> InvertedIndexReader::doc_bits(const Term& term) const {
  const std::span<const uint8_t> value = term.value_bytes();
  std::string key(value.begin(), value.end());
  {
    const std::lock_guard lock(kept_bits_->mutex);
    if (auto kept = kept_bits_->by_value.find(key); kept != kept_bits_->by_value.end()) return kept->second;
    if (kept_bits_->by_value.size() >= kMaxKeptDocBits || max_doc_ == TERMINATED) return nullptr;
  }
  // Document ids are enough here, so the plainest option is asked for. No lock is held while the
  // postings are read.
  auto postings = read_postings(term, IndexRecordOption::Basic);
  if (!postings) return std::unexpected(std::move(postings.error()));
  if (!*postings) return nullptr;
  // Damaged postings end early and read as fewer documents, as a seek
  // through them would.
  auto bits = std::make_shared<BitSet>(BitSet::with_max_value(max_doc_));
  // The postings already stand on their first document, so `doc()` is taken before any
  // `advance()`; starting with an advance would lose that document.
  for (DocId doc = (*postings)->doc(); doc != TERMINATED; doc = (*postings)->advance()) bits->insert(doc);
  const std::lock_guard lock(kept_bits_->mutex);
  // If another thread stored the same term in the meantime, `emplace` keeps its set and this one
  // is dropped, so all callers share one object.
  return kept_bits_->by_value.emplace(std::move(key), std::move(bits)).first->second;
}

}  // namespace korvane
