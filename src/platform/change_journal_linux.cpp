// Linux file systems keep no change journal; the indexer watches for changes
// instead.
#include "src/platform/change_journal.h"

namespace quelto::platform {
namespace {

class NoChangeJournals final : public ChangeJournals {
 public:
  std::expected<std::unique_ptr<VolumeJournal>, common::IoError> open(std::string_view volume) const override {
    return std::unexpected(common::IoError(common::IoErrorKind::Unsupported,
                                           "the volume " + std::string(volume) + " keeps no change journal"));
  }
};

}  // namespace

const ChangeJournals& system_change_journals() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static const NoChangeJournals* journals = new NoChangeJournals;
  return *journals;
}

}  // namespace quelto::platform
