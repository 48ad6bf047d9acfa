// Keeps the file index current from a volume's change journal: applies every
// recorded change to the index and remembers in the key-value store where it
// stopped, so that the next start of the program continues from there.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "src/files/index_sink.h"
#include "src/files/kv_store.h"
#include "src/platform/change_journal.h"

namespace quelto::files {

struct JournalConsumerPauses {
  std::chrono::milliseconds idle{500};   // after a read that found nothing new
  std::chrono::milliseconds retry{500};  // before reopening a journal that failed again
};

// The key under which the position in the journal of `volume` is kept.
std::string usn_resume_key(std::string_view volume);

// The body of one consumer thread for the volume `volume` (\\?\C:) of the
// drive `letter` (C). Calls `report` exactly once before applying anything:
// true once the journal is open, false when it could not be opened (and then
// returns). Otherwise runs until `stop` is requested. Changes below a folder
// the user excluded (`exclude`, see exclusions.h) are passed over.
void usn_consume_loop(const std::function<void(bool)>& report, const std::string& volume, const std::string& letter,
                      const platform::ChangeJournals& journals, KvStore& store, FileIndexSink& sink,
                      const std::vector<std::string>& exclude = {}, std::stop_token stop = {},
                      JournalConsumerPauses pauses = {});

}  // namespace quelto::files
