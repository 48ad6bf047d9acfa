/*
 * Pins the text of meta.json in both directions: the exact bytes that saving writes, and which
 * texts loading accepts or refuses, with what message. Tests write through a real directory in a
 * temporary folder and read the file back, so encoding, file access and error wrapping are covered
 * together. Loaded segments are registered in an inventory, which must hold nothing after refused
 * texts. Several tests compare whole strings, so a change in spacing, member order or wording
 * shows up here.
 */
#include "index_engine/core/index_meta.h"

#include <gtest/gtest.h>

#include <string>

#include "common/debug_text.h"
#include "common/testing/temp_dir.h"
#include "index_engine/directory/mmap_directory.h"
#include "index_engine/tests/core/log_capture.h"

namespace korvane {
namespace {

using quelto::testing::read_file;
using quelto::testing::TempDir;
using quelto::testing::write_file;

Schema empty_schema() { return SchemaBuilder().build(); }

// Used as the expected output of saving and as the input of loading, so it must match the writer
// byte for byte: two-space indents, this member order and one newline at the end. A segment
// without deletes is written with an explicit null, but an absent payload leaves no member at all.
const char* const kTwoSegments = R"({
  "index_settings": {
    "sort_by_field": {
      "field": "size",
      "order": "Desc"
    },
    "docstore_compression": "lz4"
  },
  "segments": [
    {
      "segment_id": "0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f",
      "max_doc": 1500,
      "deletes": {
        "num_deleted_docs": 3,
        "opstamp": 1507
      }
    },
    {
      "segment_id": "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
      "max_doc": 20,
      "deletes": null
    }
  ],
  "schema": [],
  "opstamp": 1522
}
)";

class IndexMetaTest : public ::testing::Test {
 protected:
  // Writes the file directly, bypassing save_metas, so that texts the writer would never produce
  // can be loaded too.
  Result<IndexMeta> load(std::string_view text) {
    write_file(dir_ / "meta.json", text);
    return load_metas(directory_, inventory_);
  }
  // The comment of the `DataCorruption` that loading `text` gives.
  std::string corruption(std::string_view text) {
    auto meta = load(text);
    // The other outcomes also come back as text, so a failed comparison shows what happened
    // instead.
    if (meta) return "loaded";
    if (meta.error().kind() != ErrorKind::DataCorruption) return meta.error().debug();
    // The error names the path relative to the directory, not the full path in the temporary
    // folder.
    EXPECT_EQ(meta.error().data_corruption().filepath, std::optional<Path>("meta.json"));
    return meta.error().data_corruption().comment;
  }

  // Must stay above directory_: members are initialised in order of declaration, and the directory
  // opens this path.
  TempDir dir_;
  MmapDirectory directory_ = MmapDirectory::open(dir_.path()).value();
  SegmentMetaInventory inventory_;
};

TEST_F(IndexMetaTest, WritesTheDocumentedLayout) {
  // The values mirror kTwoSegments. DeleteMeta takes the number of deleted docs first and the
  // opstamp second, so {3, 1507} means three deletes at opstamp 1507.
  IndexMeta meta{.index_settings = {IndexSortByField{"size", Order::Desc}, Compressor::Lz4},
                 .segments = {inventory_.track(InnerSegmentMeta{
                                  SegmentId::parse("0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f").value(), 1500,
                                  DeleteMeta{3, 1507}}),
                              inventory_.track(InnerSegmentMeta{
                                  SegmentId::parse("7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d").value(), 20, {}})},
                 .schema = empty_schema(),
                 .opstamp = 1522,
                 .payload = {}};
  ASSERT_TRUE(save_metas(meta, directory_));
  EXPECT_EQ(read_file(dir_ / "meta.json"), kTwoSegments);

  // The second save goes over the first file and covers the other shapes: no sort field, an empty
  // segment list on one line, and a payload whose quotes need escaping. The compressor is written
  // even when it is the default.
  meta.payload = "a \"quoted\" note";
  meta.index_settings = IndexSettings{};
  meta.segments.clear();
  ASSERT_TRUE(save_metas(meta, directory_));
  EXPECT_EQ(read_file(dir_ / "meta.json"),
            "{\n  \"index_settings\": {\n    \"docstore_compression\": \"lz4\"\n  },\n  \"segments\": [],\n"
            "  \"schema\": [],\n  \"opstamp\": 1522,\n  \"payload\": \"a \\\"quoted\\\" note\"\n}\n");
}

// The default block size is left out, so that the text of an index that
// keeps it does not change; another is written and read back.
TEST_F(IndexMetaTest, StoreBlockSizeWrittenOnlyWhenNotTheDefault) {
  IndexMeta meta{.index_settings = {std::nullopt, Compressor::Lz4, 4096}, .segments = {}, .schema = empty_schema(),
                 .opstamp = 2, .payload = {}};
  ASSERT_TRUE(save_metas(meta, directory_));
  EXPECT_NE(read_file(dir_ / "meta.json").find("\"docstore_blocksize\": 4096"), std::string::npos);
  // load writes the same text back before reading it, so this is a full round trip.
  auto read = load(read_file(dir_ / "meta.json"));
  ASSERT_TRUE(read) << read.error().debug();
  EXPECT_EQ(read->index_settings.docstore_blocksize, 4096u);
  meta.index_settings.docstore_blocksize = kDefaultDocstoreBlocksize;
  ASSERT_TRUE(save_metas(meta, directory_));
  EXPECT_EQ(read_file(dir_ / "meta.json").find("docstore_blocksize"), std::string::npos);
}

TEST_F(IndexMetaTest, TextThatIsNotUtf8IsNeverWritten) {
  // A valid file has to exist first; otherwise the last check couldn't tell an untouched file from
  // one that was never written.
  ASSERT_TRUE(save_new_metas(empty_schema(), IndexSettings{}, directory_));
  const std::string before = read_file(dir_ / "meta.json");
  // Byte 0xFF never occurs in UTF-8, and 0xC3 alone is a sequence cut short. One sits in the
  // payload and the other in a field name, so both strings must be checked.
  IndexMeta with_payload{.index_settings = {}, .segments = {}, .schema = empty_schema(), .opstamp = 3,
                         .payload = std::string("bad \xff byte")};
  IndexMeta with_sort_field{.index_settings = {IndexSortByField{"\xc3", Order::Asc}, Compressor::Lz4},
                            .segments = {}, .schema = empty_schema(), .opstamp = 3, .payload = {}};
  for (const IndexMeta* meta : {&with_payload, &with_sort_field}) {
    auto saved = save_metas(*meta, directory_);
    ASSERT_FALSE(saved);
    ASSERT_EQ(saved.error().kind(), ErrorKind::IoError);
    EXPECT_EQ(saved.error().io_error().kind(), IoErrorKind::InvalidData);
  }
  // The refusal has to come before the file is replaced, or a failed save would cost the index its
  // last good metadata.
  EXPECT_EQ(read_file(dir_ / "meta.json"), before);
}

TEST_F(IndexMetaTest, ReadsBackWhatItWrites) {
  auto meta = load(kTwoSegments);
  ASSERT_TRUE(meta) << meta.error().debug();
  EXPECT_EQ(meta->index_settings, (IndexSettings{IndexSortByField{"size", Order::Desc}, Compressor::Lz4}));
  EXPECT_EQ(meta->opstamp, 1522u);
  EXPECT_EQ(meta->payload, std::nullopt);
  ASSERT_EQ(meta->segments.size(), 2u);
  // The file holds the id with hyphens; uuid_string gives the same digits without them.
  EXPECT_EQ(meta->segments[0].id().uuid_string(), "0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f");
  EXPECT_EQ(meta->segments[0].max_doc(), 1500u);
  EXPECT_EQ(meta->segments[0].deletes(), (DeleteMeta{3, 1507}));
  EXPECT_EQ(meta->segments[1].deletes(), std::nullopt);
  for (const SegmentMeta& segment : meta->segments) EXPECT_FALSE(segment.include_temp_doc_store());
  // Loading registers both segments, and they stay listed while meta holds them.
  EXPECT_EQ(inventory_.list().size(), 2u);
  // Writing the loaded value again must give the same bytes, so loading and saving an unchanged
  // index leaves its text alone.
  EXPECT_EQ(index_meta_to_text(*meta), kTwoSegments);
}

// Texts that read, each with what it reads as.
TEST_F(IndexMetaTest, AcceptedVariants) {
  struct Case {
    const char* name;
    std::string text;
    IndexSettings settings;
    std::optional<DeleteMeta> deletes;
    std::optional<std::string> payload;
  };
  // max_doc is the largest 32-bit value, so the cases also show that the upper limit itself is
  // accepted.
  const std::string seg =
      R"("segment_id": "0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f", "max_doc": 4294967295, "deletes": null)";
  // The default settings: no sort field, lz4 and the default block size. Cases that leave out
  // index_settings or its members must read as this.
  const IndexSettings lz4{};
  // Members may come in another order, and a record may be an array whose values go by position.
  // At the top the order is segments, index_settings, schema, opstamp, payload, so [2, 9] inside a
  // segment means two deletes at opstamp 9. A settings array may stop after two values, which
  // leaves the block size at its default; a third value sets it. An enum value is either a string
  // or an object with one null member, as in {"brotli": null}.
  const Case cases[] = {
      {"no index_settings", R"({"segments": [{)" + seg + R"(}], "schema": [], "opstamp": 1})", lz4, {}, {}},
      {"empty index_settings", R"({"index_settings": {}, "segments": [{)" + seg + R"(}], "schema": [], "opstamp": 1})",
       lz4, {}, {}},
      {"null sort field", R"({"index_settings": {"sort_by_field": null, "docstore_compression": "none"},)"
                          R"( "segments": [{)" + seg + R"(}], "schema": [], "opstamp": 1})",
       IndexSettings{std::nullopt, Compressor::None}, {}, {}},
      {"variant as object", R"({"index_settings": {"docstore_compression": {"brotli": null}, )"
                            R"("sort_by_field": {"order": {"Asc": null}, "field": "f"}}, )"
                            R"("segments": [{)" + seg + R"(}], "schema": [], "opstamp": 1})",
       IndexSettings{IndexSortByField{"f", Order::Asc}, Compressor::Brotli}, {}, {}},
      {"deletes in any place", R"({"segments": [{"deletes": {"opstamp": 9, "num_deleted_docs": 2}, "max_doc": )"
                               R"(4294967295, "segment_id": "0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f"}], "schema": [], )"
                               R"("opstamp": 1, "payload": null})",
       lz4, DeleteMeta{2, 9}, {}},
      {"records as arrays", R"([[["0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f", 4294967295, [2, 9]]], [null, "snappy"], [], 1, "p"])",
       IndexSettings{std::nullopt, Compressor::Snappy}, DeleteMeta{2, 9}, "p"},
      {"trailing white space", R"({"segments": [{)" + seg + R"(}], "schema": [], "opstamp": 1})" + "\n \t\r\n",
       lz4, {}, {}},
      {"payload", R"({"segments": [{)" + seg + R"(}], "schema": [], "opstamp": 1, "payload": "p"})", lz4, {}, "p"},
      {"store block size", R"({"index_settings": {"docstore_blocksize": 4096}, "segments": [{)" + seg +
                               R"(}], "schema": [], "opstamp": 1})",
       IndexSettings{std::nullopt, Compressor::Lz4, 4096}, {}, {}},
      {"store block size in an array", R"([[["0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f", 4294967295, null]], [null, "lz4", 512], [], 1, null])",
       IndexSettings{std::nullopt, Compressor::Lz4, 512}, {}, {}},
  };
  for (const Case& c : cases) {
    auto meta = load(c.text);
    ASSERT_TRUE(meta) << c.name << ": " << meta.error().debug();
    EXPECT_EQ(meta->index_settings, c.settings) << c.name;
    ASSERT_EQ(meta->segments.size(), 1u) << c.name;
    EXPECT_EQ(meta->segments[0].max_doc(), 4294967295u) << c.name;
    EXPECT_EQ(meta->segments[0].deletes(), c.deletes) << c.name;
    EXPECT_EQ(meta->opstamp, 1u) << c.name;
    EXPECT_EQ(meta->payload, c.payload) << c.name;
  }
}

TEST_F(IndexMetaTest, SegmentIdForms) {
  // Upper case, a urn prefix and missing hyphens all lead to the same id, which prints in lower
  // case with hyphens.
  for (const char* id : {"0D9F3C1E-5B2A-4C7D-9E8F-1A2B3C4D5E6F", "urn:uuid:0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f",
                         "0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f"}) {
    auto meta = load(std::string(R"({"segments": [{"segment_id": ")") + id +
                     R"(", "max_doc": 1, "deletes": null}], "schema": [], "opstamp": 0})");
    ASSERT_TRUE(meta) << id << ": " << meta.error().debug();
    EXPECT_EQ(meta->segments[0].id().hyphenated_string(), "0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f");
  }
}

// Each refused text with the fault (and its position) that the comment names.
TEST_F(IndexMetaTest, RefusedTexts) {
  struct Case {
    std::string text;
    std::string fault;
  };
  // Takes columns 16 to 63 when it follows {"segments": [{ on the line, which helps in working out
  // the columns below.
  const std::string seg = R"("segment_id": "0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f")";
  // A column is where the reader stood when it noticed the fault. A missing member shows only at
  // the closing brace: column 30 in the first text. A repeated key is noticed at its closing
  // quote, column 54 in the second. 4294967296, one above the 32-bit limit, is reported at its
  // last digit, column 86. Delete counts are compared with max_doc once the segment is complete,
  // hence column 128 at its brace. In the nested arrays the limit is hit at the 128th opening
  // bracket.
  const Case cases[] = {
      {R"({"segments": [], "schema": []})", R"(Error("missing field `opstamp`", line: 1, column: 30))"},
      {R"({"segments": [], "schema": [], "opstamp": 1, "opstamp": 2})",
       R"(Error("duplicate field `opstamp`", line: 1, column: 54))"},
      {R"({"segments": [], "schema": [], "opstamp": 1} {})", R"(Error("trailing characters", line: 1, column: 46))"},
      {R"({"segments": [], "schema": [], "opstamp": 1}x)", R"(Error("trailing characters", line: 1, column: 45))"},
      {R"({"segments": [{)" + seg + R"(, "max_doc": 4294967296}], "schema": [], "opstamp": 1})",
       R"(Error("invalid value: integer `4294967296`, expected u32", line: 1, column: 86))"},
      {R"({"segments": [{)" + seg + R"(, "max_doc": -1}], "schema": [], "opstamp": 1})",
       R"(Error("invalid value: integer `-1`, expected u32", line: 1, column: 78))"},
      {R"({"segments": [{"segment_id": "0d9f", "max_doc": 1, "deletes": null}], "schema": [], "opstamp": 1})",
       R"(Error("UUID parsing failed: invalid length: expected length 32 for simple format, found 4", line: 1, column: 35))"},
      // Damaged keys: each would otherwise read as a missing member with a
      // default (no deletes, no payload, the default compressor).
      {R"({"segments": [{)" + seg + R"(, "max_doc": 2, "del\u007ftes": {"num_deleted_docs": 1, "opstamp": 1}}], )"
       R"("schema": [], "opstamp": 1})",
       R"(Error("unknown field `del\u{7f}tes`, expected one of `segment_id`, `max_doc`, `deletes`", line: 1, column: 93))"},
      {R"({"segments": [{)" + seg + R"(, "max_doc": 2}], "schema": [], "opstamp": 1})",
       R"(Error("missing field `deletes`", line: 1, column: 78))"},
      {R"({"segments": [], "schema": [], "opstamp": 1, "paylo\u0000d": "p"})",
       R"(Error("unknown field `paylo\0d`, expected one of `segments`, `index_settings`, `schema`, `opstamp`, `payload`", line: 1, column: 59))"},
      {R"({"index_settings": {"docstore_compresxion": "none"}, "segments": [], "schema": [], "opstamp": 1})",
       R"(Error("unknown field `docstore_compresxion`, expected one of `sort_by_field`, `docstore_compression`, `docstore_blocksize`", line: 1, column: 42))"},
      {R"({"segments": [{)" + seg + R"(, "max_doc": 2, "deletes": {"num_deleted_docs": 1, "opstamp": 1, "x": 0}}], )"
       R"("schema": [], "opstamp": 1})",
       R"(Error("unknown field `x`, expected `num_deleted_docs` or `opstamp`", line: 1, column: 131))"},
      {R"({"index_settings": {"docstore_compression": "zstd"}, "segments": [], "schema": [], "opstamp": 1})",
       R"(Error("unknown variant `zstd`, expected one of `none`, `lz4`, `brotli`, `snappy`", line: 1, column: 50))"},
      {R"({"index_settings": {"sort_by_field": {"field": "f", "order": "Up"}}, "segments": [], "schema": [], "opstamp": 1})",
       R"(Error("unknown variant `Up`, expected `Asc` or `Desc`", line: 1, column: 65))"},
      {R"([[], {}, []])", R"(Error("invalid length 3, expected struct UntrackedIndexMeta with 5 elements", line: 1, column: 12))"},
      {R"({"segments": [[")" + std::string("0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f") + R"(", 1]], "schema": [], "opstamp": 1})",
       R"(Error("invalid length 2, expected struct InnerSegmentMeta with 3 elements", line: 1, column: 53))"},
      {R"({"segments": [{)" + seg + R"(, "max_doc": 1, "deletes": {"opstamp": 1}}], "schema": [], "opstamp": 1})",
       R"(Error("missing field `num_deleted_docs`", line: 1, column: 104))"},
      {R"({"segments": [{)" + seg + R"(, "max_doc": 2, "deletes": {"num_deleted_docs": 3, "opstamp": 1}}], "schema": [], "opstamp": 1})",
       R"(Error("num_deleted_docs 3 is greater than max_doc 2", line: 1, column: 128))"},
      {std::string(200, '[') + std::string(200, ']'), R"(Error("recursion limit exceeded", line: 1, column: 128))"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The comment quotes the entire text after the fault, so a damaged file can be examined from
    // the error alone.
    EXPECT_EQ(corruption(text), "Meta file cannot be deserialized. " + c.fault + ". Content: " +
                                    quelto::common::debug_quote(text))
        << text;
  }
  // A segment that parsed well must not stay registered when a later part of its text is refused.
  EXPECT_TRUE(inventory_.list().empty());
}

TEST_F(IndexMetaTest, RefusesTextThatIsNotUtf8) {
  // Has to exist before the load, so that it captures the line the load logs.
  testing::LogCapture log;
  // Unlike the parse faults, this comment carries neither a position nor the content.
  EXPECT_EQ(corruption("{\"segments\": [], \"schema\": [], \"opstamp\": 1, \"payload\": \"\xff\"}"),
            "Meta file does not contain valid utf8 file.");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR korvane::core::index Meta data is not valid utf8."});
}

TEST_F(IndexMetaTest, MissingFileIsAnOpenReadError) {
  // Calls load_metas directly because the fixture's load would create the file. Each test gets a
  // fresh fixture, so the folder is still empty.
  auto meta = load_metas(directory_, inventory_);
  ASSERT_FALSE(meta);
  ASSERT_EQ(meta.error().kind(), ErrorKind::OpenReadError);
  // A missing file keeps its own error kind, apart from DataCorruption, so callers can tell an
  // absent index from a damaged one.
  EXPECT_EQ(meta.error().open_read_error(), OpenReadError(OpenReadError::FileDoesNotExist{"meta.json"}));
}

TEST_F(IndexMetaTest, NewMetasOfAnEmptyIndex) {
  testing::LogCapture log;
  ASSERT_TRUE(save_new_metas(empty_schema(), IndexSettings{}, directory_));
  // Kept without the final newline because the two uses differ: the file ends with one, but the
  // logged text does not. A new index starts at opstamp 0 with no segments.
  const std::string text =
      "{\n  \"index_settings\": {\n    \"docstore_compression\": \"lz4\"\n  },\n  \"segments\": [],\n"
      "  \"schema\": [],\n  \"opstamp\": 0\n}";
  EXPECT_EQ(read_file(dir_ / "meta.json"), text + "\n");
  // Only this target's lines are compared, so messages logged elsewhere during the save don't
  // matter. The order counts: the INFO line comes before the DEBUG line with the text.
  EXPECT_EQ(log.lines_of("korvane::indexer::segment_updater"),
            (std::vector<std::string>{
                             "INFO korvane::indexer::segment_updater save metas",
                             "DEBUG korvane::indexer::segment_updater Saved metas " + quelto::common::debug_quote(text),
                         }));
}

}  // namespace
}  // namespace korvane
