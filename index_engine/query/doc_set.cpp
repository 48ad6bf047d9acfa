/*
 * Walks a set one document at a time to seek, fill a buffer or count, starting from wherever the
 * set stands.
 */
#include "index_engine/query/doc_set.h"

namespace korvane {

DocId DocSet::seek(DocId target) {
  DocId current = doc();
  while (current < target) current = advance();
  return current;
}

size_t DocSet::fill_buffer(std::span<DocId> buffer) {
  for (size_t i = 0; i < buffer.size(); ++i) {
    const DocId current = doc();
    if (current == TERMINATED) return i;
    buffer[i] = current;
    // With five documents left and room for three, this returns 3 and stands on the fourth.
    advance();
  }
  return buffer.size();
}

uint32_t DocSet::count(const BitSetView& alive) {
  uint32_t count = 0;
  for (DocId current = doc(); current != TERMINATED; current = advance()) {
    if (is_alive(alive, current)) ++count;
  }
  return count;
}

uint32_t DocSet::count_including_deleted() {
  uint32_t count = 0;
  for (DocId current = doc(); current != TERMINATED; current = advance()) ++count;
  return count;
}

}  // namespace korvane
