/*
 * Checks the footer that FooterWriter appends on finish() and that Footer::extract takes off
 * again. A file is the body, a JSON record, then two little-endian 32-bit numbers, the record's
 * length and the magic number, so the record can only be found from the end of the file. The
 * checksum is gathered while the body is written; extract returns it without comparing, and
 * crc_matches compares when asked. Some tests write through an in-memory writer that notes its
 * calls in a shared log, others build the file by hand to get a bad trailer.
 */
#include "index_engine/directory/footer.h"

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "index_engine/common/vint.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

using testing::MemoryWriter;
using testing::WriterLog;

// A file made of `body`, `json` and the trailer (with `json_length` unless given).
FileSlice file_with_footer(std::string_view body, std::string_view json, std::optional<uint32_t> json_length = {},
                           uint32_t magic = kFooterMagicNumber) {
  std::vector<uint8_t> bytes(body.begin(), body.end());
  bytes.insert(bytes.end(), json.begin(), json.end());
  // A json_length that differs from the real size makes a trailer that misstates its record, which
  // the length tests need.
  write_u32_le(json_length.value_or(static_cast<uint32_t>(json.size())), bytes);
  write_u32_le(magic, bytes);
  return FileSlice::from_vec(std::move(bytes));
}

std::string footer_json(uint32_t format, uint32_t crc) { return Footer{{0, 17, 0, format}, crc}.to_json(); }

IoError extract_error(const FileSlice& file) {
  auto extracted = Footer::extract(file);
  EXPECT_FALSE(extracted);
  return extracted ? IoError(IoErrorKind::Other, "no error") : extracted.error();
}

TEST(FooterWriterTest, AppendsJsonLengthAndMagicAfterTheBody) {
  auto log = std::make_shared<WriterLog>();
  FooterWriter writer(std::make_unique<MemoryWriter>(log));
  ASSERT_TRUE(writer.write_all("hello"));
  ASSERT_TRUE(writer.finish());
  const uint32_t crc = quelto::common::crc32("hello");
  const std::string json = R"({"version":{"major":0,"minor":17,"patch":0,"index_format_version":4},"crc":)" +
                           std::to_string(crc) + "}";
  // The record has 76 fixed characters, and only the digits of the checksum vary, so a checksum of
  // 0 gives 77.
  EXPECT_EQ(json.size(), 76 + std::to_string(crc).size());
  std::vector<uint8_t> trailer;
  write_u32_le(static_cast<uint32_t>(json.size()), trailer);
  write_u32_le(1337, trailer);
  EXPECT_EQ(log->text(), "hello" + json + std::string(trailer.begin(), trailer.end()));
  // The writer is still in scope here, so it is finish() that lets go of the inner writer, and
  // only after finishing it.
  EXPECT_EQ(log->calls.back(), "dropped");
  EXPECT_EQ(log->calls[log->calls.size() - 2], "finish");
}

TEST(FooterWriterTest, EmptyBodyHasCrcZeroAndReadsBackEmpty) {
  auto log = std::make_shared<WriterLog>();
  FooterWriter writer(std::make_unique<MemoryWriter>(log));
  ASSERT_TRUE(writer.finish());
  // 77 characters of JSON, as the checksum of no bytes is the single digit 0, and 8 bytes of
  // trailer.
  EXPECT_EQ(log->bytes.size(), 77u + 8u);
  auto extracted = Footer::extract(FileSlice::from_vec(log->bytes));
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->first, Footer::for_crc(0));
  EXPECT_TRUE(extracted->second.is_empty());
}

TEST(FooterWriterTest, CrcCoversOnlyTheBytesTheInnerWriterTook) {
  auto log = std::make_shared<WriterLog>();
  FooterWriter writer(std::make_unique<MemoryWriter>(log));
  // The inner writer takes 3 of the 6 bytes offered, and the next write fails and adds none. A
  // checksum over the bytes offered instead of those taken would not match the file, so it has to
  // be that of "abc".
  log->max_per_write = 3;
  EXPECT_EQ(writer.write(testing::as_bytes("abcdef")), 3u);
  log->fail_next_write = IoError(IoErrorKind::Other, "boom");
  EXPECT_FALSE(writer.write(testing::as_bytes("zzz")));
  log->max_per_write.reset();
  ASSERT_TRUE(writer.finish());
  auto extracted = Footer::extract(FileSlice::from_vec(log->bytes));
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->first.crc, quelto::common::crc32("abc"));
}

TEST(FooterWriterTest, FailedFooterWriteLeavesTheInnerWriterUnfinished) {
  auto log = std::make_shared<WriterLog>();
  FooterWriter writer(std::make_unique<MemoryWriter>(log));
  log->fail_next_write = IoError(IoErrorKind::StorageFull, "full");
  EXPECT_FALSE(writer.finish());
  // Finishing the inner writer would present a file without a footer as complete, so the log may
  // hold the drop but no "finish".
  EXPECT_EQ(log->calls, std::vector<std::string>{"dropped"});
}

TEST(FooterExtractTest, ShortFilesAndBadTrailers) {
  // Fewer than 4 bytes cannot hold even one of the two trailer numbers; this case has its own
  // message, which gives the length.
  for (int n = 0; n < 4; ++n) {
    const IoError e = extract_error(FileSlice::from_vec(std::vector<uint8_t>(static_cast<size_t>(n), 1)));
    EXPECT_EQ(e.kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(e.message(), "File corrupted. The file is smaller than 4 bytes (len=" + std::to_string(n) + ").");
  }
  // From 4 to 7 bytes there is room for one number but not for both. The bytes do not form the
  // magic number either, yet the short read is what gets reported.
  for (int n = 4; n < 8; ++n) {
    EXPECT_EQ(extract_error(FileSlice::from_vec(std::vector<uint8_t>(static_cast<size_t>(n), 1))),
              IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
  }
  // Body and record are well formed here; only the magic number is off by one from 1337.
  EXPECT_EQ(extract_error(file_with_footer("body", footer_json(4, 0), {}, 1338)),
            IoError(IoErrorKind::InvalidData,
                    "Footer magic byte mismatch. File corrupted or index was created using old an korvane version "
                    "which is not supported anymore. Please use korvane 0.15 or above to recreate the index."));
}

TEST(FooterExtractTest, FooterLengthLimits) {
  // The limit is checked before the file size: this file has just its 8 trailer bytes, yet 50001
  // gives the limit error and not the one for a short file. The 50008 expected below is the
  // claimed 50000 plus the 8 trailer bytes.
  EXPECT_EQ(extract_error(file_with_footer("", "", 50001)),
            IoError(IoErrorKind::InvalidData,
                    "Footer seems invalid as it suggests a footer len of 50001. File is corrupted, or the index was "
                    "created with a different & old version of korvane."));
  // 50000 passes the length check; this file is too short for it.
  EXPECT_EQ(extract_error(file_with_footer("", "", 50000)),
            IoError(IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than it's footer bytes (len=50008)."));
  // A footer of exactly 50000 bytes (white space may follow the record) and nothing before it.
  std::string padded = footer_json(4, 7);
  padded.resize(50000, ' ');
  auto extracted = Footer::extract(file_with_footer("", padded));
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->first.crc, 7u);
  EXPECT_TRUE(extracted->second.is_empty());
}

TEST(FooterExtractTest, BodyIsTheSliceBeforeTheFooter) {
  const FileSlice file = file_with_footer("the body", footer_json(5, 1));
  auto extracted = Footer::extract(file.slice(0, file.len()));
  ASSERT_TRUE(extracted);
  // Format 5 comes back unjudged. Extraction only parses the version; ManagedDirectory::open_read
  // is what refuses a format it cannot use.
  EXPECT_EQ(extracted->first.version, (Version{0, 17, 0, 5}));
  EXPECT_EQ(extracted->second.read_bytes()->as_string_view(), "the body");
}

TEST(FooterExtractTest, FooterJsonForms) {
  struct Case {
    std::string json;
    std::optional<IoError> error;
  };
  // The first two records are accepted: fields may come in another order with unknown ones among
  // them, and arrays may replace objects if the values keep the field order. In the others the
  // column tells where parsing stopped. The complete record with checksum 3 has 77 characters, so
  // the stray "x" is column 78, and 4294967296 is one more than a 32-bit number can hold.
  const std::vector<Case> cases = {
      {R"({"crc":3,"extra":[1],"version":{"index_format_version":4,"patch":0,"minor":1,"major":0}})", {}},
      {R"([[0,17,0,4],3])", {}},
      {R"({"version":{"major":0,"minor":17,"patch":0,"index_format_version":4},"crc":3}x)",
       IoError(IoErrorKind::InvalidData, "trailing characters at line 1 column 78")},
      {R"({"version":{"major":0,"minor":17,"patch":0,"index_format_version":4}})",
       IoError(IoErrorKind::InvalidData, "missing field `crc` at line 1 column 69")},
      {R"({"version":{"major":0,"minor":17,"patch":0,"index_format_version":4},"crc":4294967296})",
       IoError(IoErrorKind::InvalidData, "invalid value: integer `4294967296`, expected u32 at line 1 column 85")},
      {R"({"version":[0,17,0],"crc":3})",
       IoError(IoErrorKind::InvalidData, "invalid length 3, expected struct Version with 4 elements at line 1 column 19")},
      {R"({"version":{"major":0)", IoError(IoErrorKind::UnexpectedEof, "EOF while parsing an object at line 1 column 21")},
  };
  for (const Case& c : cases) {
    auto extracted = Footer::extract(file_with_footer("b", c.json));
    if (!c.error) {
      ASSERT_TRUE(extracted) << c.json << ": " << extracted.error().message();
      EXPECT_EQ(extracted->first.crc, 3u);
      EXPECT_EQ(extracted->first.version.index_format_version, 4u);
    } else {
      ASSERT_FALSE(extracted) << c.json;
      EXPECT_EQ(extracted.error(), *c.error) << c.json << ": " << extracted.error().message();
    }
  }
}

TEST(FooterCrcTest, CrcIsCheckedOnlyOnRequest) {
  auto log = std::make_shared<WriterLog>();
  FooterWriter writer(std::make_unique<MemoryWriter>(log));
  ASSERT_TRUE(writer.write_all("payload"));
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(crc_matches(FileSlice::from_vec(log->bytes)), true);
  // Byte 2 lies in the body "payload", so the footer still parses and only the checksum comparison
  // can notice the change.
  log->bytes[2] ^= 0xFF;
  const FileSlice damaged = FileSlice::from_vec(log->bytes);
  EXPECT_TRUE(Footer::extract(damaged));
  EXPECT_EQ(crc_matches(damaged), false);
}

}  // namespace
}  // namespace korvane
