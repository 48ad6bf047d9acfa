// The file-name corpus of the benchmarks (one path per line, as the shared
// corpus generator writes it) turned into the file index's documents: the
// schema the file index uses and one document per path.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "index_engine/schema/document.h"
#include "index_engine/schema/schema.h"
#include "src/files/file_index_store.h"
#include "src/files/name_text.h"

namespace korvane::bench {

struct CorpusDoc {
  std::string name_text;
  std::string path;
  bool is_dir;
  std::string ext;
};

// One path per line.
inline std::vector<std::string> read_corpus_lines(const std::string& corpus_path) {
  std::vector<std::string> lines;
  std::ifstream in(corpus_path);
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

// The corpus lists a folder just before its contents, so a path is a folder
// when the next one lies inside it.
inline bool lists_folder_at(const std::vector<std::string>& lines, size_t i) {
  return i + 1 < lines.size() && lines[i + 1].starts_with(lines[i] + "/");
}

// A file's extension is the text after the last dot of its name.
inline std::vector<CorpusDoc> read_file_corpus(const std::string& corpus_path) {
  const std::vector<std::string> lines = read_corpus_lines(corpus_path);
  std::vector<CorpusDoc> out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& path = lines[i];
    const bool is_dir = lists_folder_at(lines, i);
    const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    std::string ext = (is_dir || dot == std::string_view::npos) ? "" : std::string(name.substr(dot + 1));
    out.push_back({quelto::files::ascii_word_forms(name), path, is_dir, std::move(ext)});
  }
  return out;
}

// The benchmarks index into the file index's own schema.
using quelto::files::file_index_schema;

inline Document to_document(const CorpusDoc& doc) {
  static const uint8_t kDir[] = {'1'};
  static const uint8_t kFile[] = {'0'};
  Document document;
  document.add(Field(0), Value::str(doc.name_text));
  document.add(Field(1), Value::from_bytes({reinterpret_cast<const uint8_t*>(doc.path.data()), doc.path.size()}));
  document.add(Field(2), Value::from_bytes(doc.is_dir ? kDir : kFile));
  document.add(Field(3), Value::str(doc.ext));
  return document;
}

}  // namespace korvane::bench
