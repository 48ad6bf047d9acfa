// Damaged copies of the file indexer's key-value store, each opened and used
// as the launcher uses it (open, a read of every key, a write, a clear) in a
// child process of its own; counts what each kind of damage (a cut, flipped
// bytes, a zeroed range; in data.mdb, lock.mdb or both) does to that process
// and to the records. Not a Google Benchmark: run it as
//   kv_store_damage_fuzz STORE_FOLDER [COPIES] [SEED]
// where STORE_FOLDER holds data.mdb and lock.mdb as a first walk left them
// (queltocachedata/conf of a data folder after the program walked). Records
// lost without an error are listed on standard error.
#include <lmdb.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/files/kv_store.h"

namespace {

namespace fs = std::filesystem;
using Records = std::map<std::string, std::string>;

// Every record of the bucket "aaa", read with LMDB itself from a sound store.
Records read_records(const fs::path& folder) {
  Records records;
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  MDB_cursor* cursor = nullptr;
  if (mdb_env_create(&env) != 0 || mdb_env_set_maxdbs(env, 1) != 0 ||
      mdb_env_open(env, folder.c_str(), MDB_RDONLY, 0600) != 0 || mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != 0 ||
      mdb_dbi_open(txn, "aaa", 0, &dbi) != 0 || mdb_cursor_open(txn, dbi, &cursor) != 0) {
    std::cerr << "the store in " << folder << " cannot be read\n";
    std::exit(2);
  }
  MDB_val key, value;
  while (mdb_cursor_get(cursor, &key, &value, MDB_NEXT) == 0)
    records.emplace(std::string(static_cast<char*>(key.mv_data), key.mv_size),
                    std::string(static_cast<char*>(value.mv_data), value.mv_size));
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
  mdb_env_close(env);
  return records;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// One damaged copy: what was done, to which file.
struct Damage {
  std::string kind;  // "cut", "flip", "zero"
  std::string file;  // "data.mdb", "lock.mdb"
};

Damage damage(std::string& bytes, const std::string& file, std::mt19937_64& random) {
  const size_t size = bytes.size();
  auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
  // Half of the flips and zeroed ranges land in the first two pages (the
  // meta pages of data.mdb, the header and first readers of lock.mdb).
  auto offset = [&] { return below(random() % 2 ? std::min<size_t>(size, 8192) : size); };
  switch (random() % 3) {
    case 0: {
      size_t length = below(size);
      if (random() % 2) length -= length % 4096;
      bytes.resize(length);
      return {"cut", file};
    }
    case 1: {
      const size_t flips = 1 + below(8);
      for (size_t i = 0; i < flips && size > 0; ++i) bytes[offset()] ^= static_cast<char>(1 + below(255));
      return {"flip", file};
    }
    default: {
      const size_t from = offset();
      const size_t length = std::min(size - std::min(size, from), 1 + below(random() % 2 ? 64 : 8192));
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, '\0');
      return {"zero", file};
    }
  }
}

// What the child found, one word per line: "open-error", "set-aside" is seen
// by the parent; "lost K", "changed K", "read-error K", "write-error",
// "clear-error".
void use_as_the_launcher_does(const fs::path& folder, const Records& original, int out) {
  std::string report;
  auto store = quelto::files::KvStore::open(folder.string());
  if (!store) {
    report = "open-error\n";
  } else {
    for (const auto& [key, value] : original) {
      auto read = store->get(key);
      if (!read) report += "read-error " + key + "\n";
      else if (!*read) report += "lost " + key + "\n";
      else if (**read != value) report += "changed " + key + "\n";
    }
    if (!store->put("fuzz:written", "1")) report += "write-error\n";
    if (!store->clear()) report += "clear-error\n";
  }
  (void)!::write(out, report.data(), report.size());
}

// Whether records that went missing or changed without an error leave a
// start that walks trees already in the kept index without replacing what
// they stored: the index would hold their paths twice, worse than a missing
// store (which has the index cleaned).
bool worse_than_a_missing_store(const Records& original, const std::vector<std::string>& gone) {
  auto is_gone = [&](const std::string& key) { return std::find(gone.begin(), gone.end(), key) != gone.end(); };
  if (!original.contains("version") || is_gone("version")) return false;  // cleaned and walked
  if (!is_gone("last_index_ts")) return false;                            // no walk
  for (const auto& [key, value] : original) {
    if (!key.starts_with("walk:stat:")) continue;
    const std::string tree = key.substr(std::strlen("walk:stat:"));
    if (is_gone(key) && (!original.contains("walk:begun:" + tree) || is_gone("walk:begun:" + tree))) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kv_store_damage_fuzz STORE_FOLDER [COPIES] [SEED]\n";
    return 2;
  }
  const fs::path seed_store = argv[1];
  const int copies = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  const Records original = read_records(seed_store);
  const std::string data = read_bytes(seed_store / "data.mdb");
  const std::string lock = read_bytes(seed_store / "lock.mdb");
  std::cerr << original.size() << " records, data.mdb " << data.size() << " bytes, lock.mdb " << lock.size()
            << " bytes\n";

  const fs::path work = fs::temp_directory_path() / ("kv_store_damage_fuzz." + std::to_string(::getpid()));
  std::map<std::string, std::map<std::string, int>> outcomes;  // damage -> outcome -> copies
  std::map<std::string, int> totals;
  for (int n = 0; n < copies; ++n) {
    fs::remove_all(work);
    const fs::path folder = work / "conf";
    fs::create_directories(folder);
    std::string data_copy = data, lock_copy = lock;
    const unsigned which = random() % 10;
    Damage done = which < 7 ? damage(data_copy, "data.mdb", random) : damage(lock_copy, "lock.mdb", random);
    if (which == 9) done = damage(data_copy, "both", random);
    write_bytes(folder / "data.mdb", data_copy);
    write_bytes(folder / "lock.mdb", lock_copy);

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 2;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      ::alarm(30);  // a copy that hangs the store ends as killed by SIGALRM
      use_as_the_launcher_does(folder, original, pipe_fds[1]);
      std::_Exit(0);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      report.append(buffer, static_cast<size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    std::string outcome;
    bool aside = false;
    for (const auto& entry : fs::directory_iterator(work))
      aside = aside || entry.path().filename().string().starts_with("conf.unreadable-");
    if (WIFSIGNALED(status)) {
      outcome = std::string("killed by ") + sigabbrev_np(WTERMSIG(status));
    } else if (report.starts_with("open-error")) {
      outcome = "refused at open (indexing stops)";
    } else {
      std::vector<std::string> gone;
      bool read_error = false, write_error = false;
      std::string line;
      for (size_t at = 0; at < report.size();) {
        const size_t end = report.find('\n', at);
        line = report.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("lost ")) gone.push_back(line.substr(5));
        else if (line.starts_with("changed ")) gone.push_back(line.substr(8));
        else if (line.starts_with("read-error")) read_error = true;
        else write_error = true;
      }
      if (aside) outcome = "set aside, new store begun";
      else if (read_error) outcome = "a read fails (indexing stops)";
      else if (gone.size() == original.size()) outcome = "every record gone, as with no store";
      else if (!gone.empty() && worse_than_a_missing_store(original, gone))
        outcome = "records lost, index worse than with no store";
      else if (!gone.empty()) outcome = "records lost or changed silently";
      else if (write_error) outcome = "records intact, a write or clear fails";
      else outcome = "records intact";
      if (!aside && !gone.empty() && gone.size() < original.size()) {
        std::cerr << "copy " << n << " (" << done.kind << " " << done.file << "):";
        for (const std::string& key : gone) std::cerr << " [" << key << "]";
        std::cerr << "\n";
      }
    }
    ++outcomes[done.kind + " " + done.file][outcome];
    ++totals[outcome];
  }
  fs::remove_all(work);

  std::cout << "copies: " << copies << "\n";
  for (const auto& [outcome, count] : totals) std::cout << "  " << count << "  " << outcome << "\n";
  std::cout << "by damage:\n";
  for (const auto& [kind, counts] : outcomes) {
    int all = 0;
    for (const auto& [outcome, count] : counts) all += count;
    std::cout << "  " << kind << " (" << all << ")\n";
    for (const auto& [outcome, count] : counts) std::cout << "    " << count << "  " << outcome << "\n";
  }
}
