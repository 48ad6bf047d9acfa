// Crash test of the index writer. Each round starts a child process that
// adds numbered documents (and deletes some of them) with frequent commits,
// so that merges start and end all the time, and reports every commit that
// returned. The parent kills the child with SIGKILL at a random moment,
// reopens the index and checks that it opens, that every stored document
// and its id term can be read, and that it holds exactly the documents of
// one commit: the last one reported, or one the child finished but had no
// time to report.
//
//   writer_crash_test [--rounds N] [--seed S]     the parent (default 5 rounds)
//   writer_crash_test --child FOLDER FIRST SEED   one child, adding from FIRST
//
// Prints one summary line and exits 0 when every round passed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/directory/posix_file.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/tests/indexer/live_documents.h"

extern char** environ;

namespace korvane {
namespace {

// Every seventh document deletes the one three before it, right after being
// added; commits fall only between such pairs.
bool deletes_earlier(int64_t n) { return n % 7 == 6; }

// The documents a commit whose highest document is `last` holds.
std::vector<int64_t> expected_after(int64_t last) {
  std::vector<int64_t> docs;
  for (int64_t n = 0; n <= last; ++n) {
    if (n + 3 <= last && deletes_earlier(n + 3)) continue;
    docs.push_back(n);
  }
  return docs;
}

std::string id_text(int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%010" PRId64, n);
  return text;
}

Schema crash_schema() {
  SchemaBuilder builder;
  builder.add_text_field("id", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}, true});
  builder.add_text_field("body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  builder.add_field(FieldEntry("n", FieldType::u64(NumericOptions{true, false, false, Cardinality::SingleValue})));
  return std::move(builder).build();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "writer_crash_test: %s\n", what.c_str());
  std::exit(1);
}

// ---- the child ----

// Kept out of line: inlined into the child's loop, GCC 12 takes the moved
// values for uninitialised.
[[gnu::noinline]] Document numbered_document(int64_t n, Field id, Field body, Field number) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "zeta"};
  Document document;
  document.add(id, Value::str(id_text(n)));
  document.add(body, Value::str(std::string(kWords[n % 8]) + " " + kWords[(n / 8) % 8] + " document " +
                                std::to_string(n)));
  document.add(number, Value::u64(static_cast<uint64_t>(n)));
  return document;
}

// Commits are reported from the main thread, merges from the updater's.
std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Tells the parent about every merge that ended, beside the commits.
class MergeReporter final : public quelto::log::Logger {
 public:
  bool enabled(quelto::log::Level level, std::string_view) const override {
    return level == quelto::log::Level::Info;
  }
  void log(const quelto::log::Record& record) override {
    if (record.target != "korvane::indexer::segment_updater" || !record.message.starts_with("End merge ")) return;
    std::lock_guard lock(output_mutex());
    std::printf("merged\n");
    std::fflush(stdout);
  }
  void flush() override {}
};

int run_child(const std::filesystem::path& folder, int64_t first, uint64_t seed) {
  // A child whose parent died must not index forever.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 1;
  quelto::log::set_logger(std::make_unique<MergeReporter>());
  quelto::log::set_max_level(quelto::log::LevelFilter::Info);
  Result<Index> index = Index::open_in_dir(folder);
  if (!index) fail("child: cannot open the index: " + index.error().debug());
  const Schema schema = index->schema();
  const Field id = *schema.get_field("id");
  const Field body = *schema.get_field("body");
  const Field number = *schema.get_field("n");
  Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(*index, 2, 6'000'000);
  if (!writer) fail("child: cannot open the writer: " + writer.error().debug());
  std::mt19937_64 random(seed);
  int64_t until_commit = 1 + static_cast<int64_t>(random() % 40);
  for (int64_t n = first;; ++n) {
    if (Result<Opstamp> added = (*writer)->add_document(numbered_document(n, id, body, number)); !added) {
      fail("child: add failed: " + added.error().debug());
    }
    if (deletes_earlier(n)) (*writer)->delete_term(Term::from_field_text(id, id_text(n - 3)));
    if (--until_commit > 0) continue;
    if (Result<Opstamp> committed = (*writer)->commit(); !committed) {
      fail("child: commit failed: " + committed.error().debug());
    }
    {
      std::lock_guard lock(output_mutex());
      std::printf("committed %" PRId64 "\n", n);
      std::fflush(stdout);
    }
    until_commit = 1 + static_cast<int64_t>(random() % 40);
  }
}

// ---- the parent ----

struct Child {
  pid_t pid = -1;
  int output = -1;
  std::string pending;
  int64_t last_reported = -1;
  uint64_t reports = 0;
  uint64_t merges = 0;
};

Child spawn_child(const std::string& self, const std::filesystem::path& folder, int64_t first, uint64_t seed) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  const std::string first_text = std::to_string(first);
  const std::string seed_text = std::to_string(seed);
  const std::string folder_text = folder.string();
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--child"),
                             const_cast<char*>(folder_text.c_str()), const_cast<char*>(first_text.c_str()),
                             const_cast<char*>(seed_text.c_str()), nullptr};
  Child child;
  if (posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) fail("spawn failed");
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  child.output = pipe_fds[0];
  return child;
}

// Reads what the child wrote; false at the end of its output. Waits at most
// `timeout_ms` for something to read.
bool read_reports(Child& child, int timeout_ms) {
  pollfd fd{child.output, POLLIN, 0};
  const int ready = poll(&fd, 1, timeout_ms);
  if (ready == 0) fail("the child reported no commit for a minute");
  char buffer[4096];
  const ssize_t got = read(child.output, buffer, sizeof buffer);
  if (got <= 0) return false;
  child.pending.append(buffer, static_cast<size_t>(got));
  for (size_t end; (end = child.pending.find('\n')) != std::string::npos;) {
    const std::string line = child.pending.substr(0, end);
    child.pending.erase(0, end + 1);
    if (line == "merged") {
      ++child.merges;
      continue;
    }
    int64_t last = 0;
    if (std::sscanf(line.c_str(), "committed %" SCNd64, &last) != 1) fail("unexpected child output: " + line);
    child.last_reported = last;
    ++child.reports;
  }
  return true;
}

// What the index holds now, checked against the commits the child reported.
// Returns the highest document number held (-1 for none).
int64_t check_index(const std::filesystem::path& folder, int64_t reported, uint64_t& documents_checked) {
  Result<Index> index = Index::open_in_dir(folder);
  if (!index) fail("the index does not open: " + index.error().debug());
  Result<IndexMeta> meta = index->load_metas();
  if (!meta) fail("meta.json does not load: " + meta.error().debug());
  const Field id = *index->schema().get_field("id");
  Result<std::vector<std::string>> ids = testing::live_texts(*index, meta->segments, id);
  if (!ids) fail("a stored document cannot be read: " + ids.error().debug());
  std::vector<int64_t> held;
  held.reserve(ids->size());
  for (const std::string& text : *ids) held.push_back(std::stoll(text));
  const int64_t last = held.empty() ? -1 : held.back();
  if (last < reported) {
    fail("the index lost committed documents: holds up to " + std::to_string(last) + ", the child reported " +
         std::to_string(reported));
  }
  if (held != expected_after(last)) fail("the index holds a document set no commit made, up to " + std::to_string(last));
  // Every live document is found through its id term.
  for (const SegmentMeta& segment_meta : meta->segments) {
    Result<SegmentReader> reader = SegmentReader::open(Segment(*index, segment_meta));
    if (!reader) fail("a segment does not open: " + reader.error().debug());
    Result<std::shared_ptr<const InvertedIndexReader>> inverted = reader->inverted_index(id);
    if (!inverted) fail("the id index does not open: " + inverted.error().debug());
    Result<std::vector<std::string>> texts = testing::live_texts(*index, {segment_meta}, id);
    for (const std::string& text : texts.value()) {
      Result<uint32_t> freq = (*inverted)->doc_freq(Term::from_field_text(id, text));
      if (!freq || *freq == 0) fail("document " + text + " is stored but not indexed");
    }
  }
  documents_checked += held.size();
  return last;
}

int run_parent(const std::string& self, int rounds, uint64_t seed) {
  char pattern[] = "/tmp/writer-crash-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail("mkdtemp failed");
  const std::filesystem::path folder = pattern;
  if (Result<Index> created = IndexBuilder().schema(crash_schema()).create_in_dir(folder); !created) {
    fail("cannot create the index: " + created.error().debug());
  }
  std::mt19937_64 random(seed);
  const auto start = std::chrono::steady_clock::now();
  uint64_t documents_checked = 0;
  uint64_t commits_reported = 0;
  uint64_t merges_ended = 0;
  int64_t last = -1;
  for (int round = 0; round < rounds; ++round) {
    Child child = spawn_child(self, folder, last + 1, random());
    // Let it commit a few times, then kill it somewhere in what follows:
    // adding, flushing a segment, committing or merging.
    const uint64_t wait_reports = 1 + random() % 8;
    bool open = true;
    while (open && child.reports < wait_reports) open = read_reports(child, 60'000);
    if (!open) fail("the child ended by itself in round " + std::to_string(round));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 50'000));
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    while (read_reports(child, 60'000)) {
    }
    close(child.output);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      fail("the child failed on its own in round " + std::to_string(round));
    }
    commits_reported += child.reports;
    merges_ended += child.merges;
    last = check_index(folder, std::max(child.last_reported, last), documents_checked);
  }
  // A last writer collects what the killed ones left, their temporary files
  // included; the documents stay.
  {
    Result<Index> index = Index::open_in_dir(folder);
    if (!index) fail("the index does not open: " + index.error().debug());
    Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(*index, 1, 6'000'000);
    if (!writer || !(*writer)->commit()) fail("the final commit failed");
    (*writer)->segment_updater()->wait_merging_threads();
    writer->reset();
    Result<IndexMeta> meta = index->load_metas();
    if (!meta) fail("meta.json does not load");
    const std::vector<std::string> stray = testing::stray_segment_files(folder, meta->segments);
    if (!stray.empty()) fail("files of no segment are left: " + stray.front());
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
      if (is_temp_file_name(entry.path().filename().string())) {
        fail("a temporary file of a killed writer is left: " + entry.path().filename().string());
      }
    }
  }
  check_index(folder, last, documents_checked);
  std::filesystem::remove_all(folder);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("writer crash test: %d rounds, %" PRIu64 " commits reported, %" PRIu64 " merges ended, %" PRId64
              " documents indexed, %" PRIu64 " documents checked, %.1f s\n",
              rounds, commits_reported, merges_ended, last + 1, documents_checked, seconds);
  return 0;
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--child") {
    return korvane::run_child(args[1], std::stoll(args[2]), std::stoull(args[3]));
  }
  int rounds = 5;
  uint64_t seed = std::random_device()();
  if (args.size() % 2 != 0) korvane::fail("usage: writer_crash_test [--rounds N] [--seed S]");
  for (size_t i = 0; i < args.size(); i += 2) {
    if (args[i] == "--rounds") rounds = std::stoi(args[i + 1]);
    else if (args[i] == "--seed") seed = std::stoull(args[i + 1]);
    else korvane::fail("usage: writer_crash_test [--rounds N] [--seed S]");
  }
  std::printf("writer crash test: seed %" PRIu64 "\n", seed);
  std::fflush(stdout);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) korvane::fail("cannot find the program itself");
  return korvane::run_parent(self.string(), rounds, seed);
}
