/*
 * Writing, the footer writer sums the body as it passes through and appends a JSON record, its
 * length and a magic number at the end. Reading goes backwards: the fixed trailer at the end gives
 * the JSON's length, which gives the end of the body. The body is handed out as a slice without
 * being read; only the checksum comparison reads it.
 */
#include "index_engine/directory/footer.h"

#include <fmt/format.h>

#include <array>

#include "common/json/reader.h"
#include "common/json/record.h"
#include "index_engine/common/fatal.h"
#include "index_engine/common/json_io_error.h"
#include "index_engine/common/vint.h"

namespace korvane {
namespace {

namespace json = quelto::json;

constexpr uint64_t kTrailerLength = 8;  // JSON length and magic number

// The returned spec keeps a reference to `out`, so the target must outlive the reading of the
// record.
json::FieldSpec u32_field(std::string_view key, uint32_t& out) {
  return {key, json::FieldSpec::Presence::Required, [&out](const json::Value& v) -> json::Status {
            auto n = json::read_u32(v);
            if (!n) return std::unexpected(n.error());
            out = *n;
            return {};
          }};
}

json::Status read_version(const json::Value& v, Version& out) {
  std::array<json::FieldSpec, 4> fields = {u32_field("major", out.major), u32_field("minor", out.minor),
                                           u32_field("patch", out.patch),
                                           u32_field("index_format_version", out.index_format_version)};
  return json::read_record(v, {.name = "Version"}, fields);
}

IoResult<Footer> parse_footer(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(io_error_from_json(value.error()));
  Footer footer;
  std::array<json::FieldSpec, 2> fields = {
      json::FieldSpec{"version", json::FieldSpec::Presence::Required,
                      [&footer](const json::Value& v) { return read_version(v, footer.version); }},
      u32_field("crc", footer.crc)};
  if (auto read = json::read_record(*value, {.name = "Footer"}, fields); !read) {
    return std::unexpected(io_error_from_json(read.error()));
  }
  return footer;
}

IoError invalid_data(std::string message) { return IoError(IoErrorKind::InvalidData, std::move(message)); }

}  // namespace

std::string Footer::to_json() const {
  // Doubled braces are the format library's escape for single ones. Numbers are the only values
  // filled in, so nothing needs JSON quoting.
  return fmt::format(R"({{"version":{{"major":{},"minor":{},"patch":{},"index_format_version":{}}},"crc":{}}})",
                     version.major, version.minor, version.patch, version.index_format_version, crc);
}

IoResult<std::pair<Footer, FileSlice>> Footer::extract(const FileSlice& file) {
  const uint64_t n = file.len();
  if (n < 4) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof,
                                   fmt::format("File corrupted. The file is smaller than 4 bytes (len={}).", n)));
  }
  if (n < kTrailerLength) return std::unexpected(unexpected_eof());
  auto trailer = file.read_bytes(n - kTrailerLength, n);
  if (!trailer) return std::unexpected(trailer.error());
  const uint32_t magic = load_u32_le(trailer->data() + 4);
  // The magic number is tested before the length, since without it the other four bytes need not
  // be a length at all.
  if (magic != kFooterMagicNumber) {
    return std::unexpected(invalid_data(
        "Footer magic byte mismatch. File corrupted or index was created using old an korvane version which is "
        "not supported anymore. Please use korvane 0.15 or above to recreate the index."));
  }
  const uint32_t json_length = load_u32_le(trailer->data());
  // The cap bounds how much a damaged length can make the next read fetch.
  if (json_length > kFooterMaxJsonLength) {
    return std::unexpected(invalid_data(fmt::format(
        "Footer seems invalid as it suggests a footer len of {}. File is corrupted, or the index was created with "
        "a different & old version of korvane.",
        json_length)));
  }
  // The sum is taken in 64 bits and cannot wrap. With a file of 200 bytes and a JSON length of 90,
  // the footer takes 98 bytes: the body is 0..102, the JSON 102..192 and the trailer 192..200.
  const uint64_t footer_length = json_length + kTrailerLength;
  if (n < footer_length) {
    return std::unexpected(IoError(
        IoErrorKind::UnexpectedEof,
        fmt::format("File corrupted. The file is smaller than it's footer bytes (len={}).", footer_length)));
  }
  const uint64_t body_length = n - footer_length;
  auto json_bytes = file.read_bytes(body_length, n - kTrailerLength);
  if (!json_bytes) return std::unexpected(json_bytes.error());
  auto footer = parse_footer(json_bytes->as_string_view());
  if (!footer) return std::unexpected(footer.error());
  return std::pair{*footer, file.slice_to(body_length)};
}

// An unreadable footer or body is an error, while false means that both were read and the sums
// differ. The format version is not looked at, so files of another version can be compared too.
IoResult<bool> crc_matches(const FileSlice& file) {
  auto extracted = Footer::extract(file);
  if (!extracted) return std::unexpected(extracted.error());
  auto body = extracted->second.read_bytes();
  if (!body) return std::unexpected(body.error());
  return quelto::common::crc32(body->as_slice()) == extracted->first.crc;
}

IoResult<size_t> FooterWriter::write(std::span<const uint8_t> bytes) {
  auto taken = inner_->write(bytes);
  // The inner writer may take fewer bytes than offered. Only those it took are summed, because the
  // caller offers the rest again.
  if (taken) crc_->update(bytes.first(*taken));
  return taken;
}

IoResult<void> FooterWriter::finish() {
  check(crc_.has_value(), "the footer of this file was written already");
  const Footer footer = Footer::for_crc(crc_->value());
  // An empty checksum marks the footer as written, which makes a second `finish` stop at the check
  // above.
  crc_.reset();
  std::vector<uint8_t> tail;
  const std::string json = footer.to_json();
  tail.insert(tail.end(), json.begin(), json.end());
  write_u32_le(static_cast<uint32_t>(json.size()), tail);
  write_u32_le(kFooterMagicNumber, tail);
  std::unique_ptr<FinishableWriter> inner = std::move(inner_);
  // The tail goes straight to the inner writer, not through `write`, as the checksum covers the
  // body alone.
  if (auto written = inner->write_all(tail); !written) return written;
  return inner->finish();
}

}  // namespace korvane
