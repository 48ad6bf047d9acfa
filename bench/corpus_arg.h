// Where a benchmark finds its file-name corpus (one path per line, as the
// shared corpus generator writes it): --corpus=PATH (taken out of argv so
// Google Benchmark does not see it), else $QUELTO_BENCH_CORPUS, else
// $PERFDATA/corpus-1000000-42.txt. Empty when none is given.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quelto::bench {

inline std::string find_corpus(int& argc, char** argv) {
  const std::string_view flag = "--corpus=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(flag)) continue;
    std::string path(arg.substr(flag.size()));
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    return path;
  }
  if (const char* env = std::getenv("QUELTO_BENCH_CORPUS")) return env;
  if (const char* data = std::getenv("PERFDATA")) return std::string(data) + "/corpus-1000000-42.txt";
  return {};
}

}  // namespace quelto::bench
