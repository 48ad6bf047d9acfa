// Building the index text of file names, the per-file work of a full walk:
// names per second over a mixed corpus of ASCII, camel-case and Chinese
// names, and over each kind alone.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "src/files/name_text.h"

namespace {

using quelto::files::WordSegmenter;

enum Kind { kAscii, kCamel, kChinese, kMixed };

constexpr size_t kNames = 100000;

const std::array kLowerWords = {"report", "file",  "name",  "setup",  "readme", "data", "backup", "invoice", "photo",
                                "notes",  "draft", "final", "config", "index",  "main", "test",   "log",     "summary"};
const std::array kCamelWords = {"My",   "Document", "File",      "Parse",  "HTTP",    "Server", "Image", "Loader",
                                "User", "Settings", "Quarterly", "Report", "Meeting", "Notes",  "Build", "Cache"};
const std::array kChineseWords = {"年度", "报告", "会议", "记录", "我的", "照片", "简历", "中国", "地图", "项目",
                                  "计划", "合同", "發票", "資料", "備份", "說明", "文件", "视频", "音乐", "工作"};
const std::array kExtensions = {".txt", ".pdf", ".docx", ".jpg", ".png", ".cpp", ".md", ".xlsx", ".zip", ""};

template <class Words>
const char* pick(const Words& words, std::mt19937& random) {
  return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(random)];
}

std::string make_name(Kind kind, std::mt19937& random) {
  std::uniform_int_distribution<int> count(1, 3);
  std::uniform_int_distribution<int> number(0, 2099);
  std::string name;
  int words = count(random);
  for (int i = 0; i < words; ++i) {
    if (kind == kAscii) {
      if (i > 0) name += (random() % 2) ? "_" : "-";
      name += pick(kLowerWords, random);
    } else if (kind == kCamel) {
      name += pick(kCamelWords, random);
    } else {
      name += pick(kChineseWords, random);
    }
  }
  if (random() % 2) name += std::to_string(number(random));
  return name + pick(kExtensions, random);
}

// 40% ASCII, 30% camel case, 30% Chinese in the mixed corpus.
std::vector<std::string> make_corpus(Kind kind) {
  std::mt19937 random(20240229);
  std::vector<std::string> names;
  names.reserve(kNames);
  for (size_t i = 0; i < kNames; ++i) {
    Kind k = kind;
    if (kind == kMixed) k = (i % 10 < 4) ? kAscii : (i % 10 < 7) ? kCamel : kChinese;
    names.push_back(make_name(k, random));
  }
  return names;
}

const WordSegmenter& segmenter() {
  static const WordSegmenter shared(quelto::files::default_segmenter_options());
  return shared;
}

void BM_NameIndexText(benchmark::State& state) {
  std::vector<std::string> names = make_corpus(static_cast<Kind>(state.range(0)));
  // Dictionary, converters and readings are built once per process; the
  // walk pays that once, so it stays out of the timing.
  for (const std::string& name : names) benchmark::DoNotOptimize(quelto::files::name_index_text(segmenter(), name));
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(quelto::files::name_index_text(segmenter(), name));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
  state.counters["names_per_second"] =
      benchmark::Counter(static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_NameIndexText)
    ->ArgName("kind")
    ->Arg(kMixed)
    ->Arg(kAscii)
    ->Arg(kCamel)
    ->Arg(kChinese)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
