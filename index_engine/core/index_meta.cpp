/*
 * Converts the meta file to an `IndexMeta` and back. Reading goes from bytes to checked UTF-8, to
 * a JSON value, to a plain record, and only a record that passed every check has its segments
 * tracked in the inventory. Writing checks the strings first, builds the whole text in memory,
 * syncs the folder and then replaces the file in one step. The readers and the writers must agree
 * on key names and on which keys may be absent, since the reader refuses keys it does not know.
 */
#include "index_engine/core/index_meta.h"

#include <array>

#include <fmt/format.h>

#include "common/debug_text.h"
#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "index_engine/core/record_field.h"
#include "index_engine/directory/directory.h"

namespace korvane {
namespace {

namespace json = quelto::json;
namespace log = quelto::log;
using Presence = json::FieldSpec::Presence;

// Each entry is tied to a member of the local `deletes`, so `read_known_record` fills the struct
// in place. The same pattern serves the other records here. The array form of a record has no
// keys, so the order of the entries tells its values apart.
json::Result<DeleteMeta> read_delete_meta(const json::Value& value) {
  DeleteMeta deletes;
  std::array<json::FieldSpec, 2> fields = {
      record_field("num_deleted_docs", Presence::Required, deletes.num_deleted_docs, json::read_u32),
      record_field("opstamp", Presence::Required, deletes.opstamp, json::read_u64),
  };
  if (auto read = read_known_record(value, {.name = "DeleteMeta"}, fields); !read) return std::unexpected(read.error());
  return deletes;
}

// Accepts a JSON string only, then parses it as an id. A parse failure is turned into a JSON error
// at this value, so the report can point to the place in the file.
json::Result<SegmentId> read_segment_id(const json::Value& value) {
  auto text = json::read_string(value);
  if (!text) return std::unexpected(text.error());
  auto id = SegmentId::parse(*text);
  if (!id) return std::unexpected(json::error_at(value, "UUID parsing failed: " + id.error()));
  return *id;
}

// Null is a good result that holds an empty optional, meaning no deletes. It differs from an
// absent key, which the `Required` entry in `read_segment` refuses before this reader is called.
json::Result<std::optional<DeleteMeta>> read_optional_deletes(const json::Value& value) {
  if (value.is_null()) return std::optional<DeleteMeta>();
  auto deletes = read_delete_meta(value);
  if (!deletes) return std::unexpected(deletes.error());
  return std::optional<DeleteMeta>(*deletes);
}

// Reads one entry of the segment list and checks its two counts against each other. With `max_doc`
// 10, 10 deleted documents pass and leave none live, while 11 are refused. A segment whose
// `deletes` is null skips the comparison.
json::Result<InnerSegmentMeta> read_segment(const json::Value& value) {
  InnerSegmentMeta meta;
  std::array<json::FieldSpec, 3> fields = {
      record_field("segment_id", Presence::Required, meta.segment_id, read_segment_id),
      record_field("max_doc", Presence::Required, meta.max_doc, json::read_u32),
      // Always written, null when there are none: a segment that names no
      // deletes lost them.
      record_field("deletes", Presence::Required, meta.deletes, read_optional_deletes),
  };
  if (auto read = read_known_record(value, {.name = "InnerSegmentMeta"}, fields); !read) {
    return std::unexpected(read.error());
  }
  // Such a segment would count fewer than zero live documents.
  if (meta.deletes && meta.deletes->num_deleted_docs > meta.max_doc) {
    return std::unexpected(json::error_at(value, fmt::format("num_deleted_docs {} is greater than max_doc {}",
                                                             meta.deletes->num_deleted_docs, meta.max_doc)));
  }
  return meta;
}

// The file's record before its segments are tracked.
struct UntrackedIndexMeta {
  // Keeps its default values when the file has no such key.
  IndexSettings index_settings;
  std::vector<InnerSegmentMeta> segments;
  // Optional only because it is empty until the reader fills it. The key is `Required`, so after a
  // successful read it holds a value and `load_metas` may dereference it.
  std::optional<Schema> schema;
  Opstamp opstamp = 0;
  std::optional<std::string> payload;
};

// Builds the whole record without touching an inventory, so a fault in a late key, say a bad
// opstamp after ten good segments, leaves nothing to undo.
json::Result<UntrackedIndexMeta> read_untracked(const json::Value& value) {
  UntrackedIndexMeta meta;
  // Appends to the list item by item, which keeps file order, and stops at the first bad segment.
  // It captures `meta` by reference and so must be used while that local lives.
  auto read_segments = [&meta](const json::Value& v) -> json::Status {
    return json::read_sequence(v, [&meta](const json::Value& item) -> json::Status {
      auto segment = read_segment(item);
      if (!segment) return std::unexpected(segment.error());
      meta.segments.push_back(std::move(*segment));
      return {};
    });
  };
  // Null and an absent key both mean no payload. An empty string is a payload of its own and is
  // kept as one.
  auto read_payload = [](const json::Value& v) -> json::Result<std::optional<std::string>> {
    if (v.is_null()) return std::optional<std::string>();
    auto text = json::read_string(v);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
  };
  auto read_schema = [](const json::Value& v) -> json::Result<std::optional<Schema>> {
    auto schema = Schema::from_json(v);
    if (!schema) return std::unexpected(schema.error());
    return std::optional<Schema>(std::move(*schema));
  };
  std::array<json::FieldSpec, 5> fields = {
      json::FieldSpec{"segments", Presence::Required, read_segments},
      record_field("index_settings", Presence::Optional, meta.index_settings, index_settings_from_json),
      record_field("schema", Presence::Required, meta.schema, read_schema),
      record_field("opstamp", Presence::Required, meta.opstamp, json::read_u64),
      record_field("payload", Presence::OptionalInObject, meta.payload, read_payload),
  };
  if (auto read = read_known_record(value, {.name = "UntrackedIndexMeta"}, fields); !read) {
    return std::unexpected(read.error());
  }
  return meta;
}

DataCorruption meta_corruption(std::string comment) { return DataCorruption{Path(kMetaFileName), std::move(comment)}; }

// The id is written in the hyphenated form, which `read_segment_id` must be able to parse back.
nlohmann::ordered_json segment_to_json(const SegmentMeta& segment) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["segment_id"] = segment.id().hyphenated_string();
  out["max_doc"] = segment.max_doc();
  if (const auto& deletes = segment.deletes()) {
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["num_deleted_docs"] = deletes->num_deleted_docs;
    d["opstamp"] = deletes->opstamp;
    out["deletes"] = std::move(d);
  } else {
    // Null has to be written out: leaving the key away would make `read_segment` refuse the file
    // at the next opening.
    out["deletes"] = nullptr;
  }
  return out;
}

}  // namespace

// The object type keeps keys in insertion order, so the order of these statements is the order in
// the file. The function does not check for UTF-8 itself; `save_metas` does that before calling
// it.
std::string index_meta_to_text(const IndexMeta& meta) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["index_settings"] = index_settings_to_json(meta.index_settings);
  nlohmann::ordered_json segments = nlohmann::ordered_json::array();
  for (const SegmentMeta& segment : meta.segments) segments.push_back(segment_to_json(segment));
  out["segments"] = std::move(segments);
  out["schema"] = meta.schema.to_json();
  out["opstamp"] = meta.opstamp;
  // An absent payload leaves the key out, while an empty one is written as an empty string, so the
  // two stay distinct after a reload.
  if (meta.payload) out["payload"] = *meta.payload;
  std::string text;
  text.reserve(128);
  text += json::write_pretty(out);
  text += '\n';
  return text;
}

// Failures come in two kinds: a failed read passes on the directory's error, and text that was
// read but does not fit is `DataCorruption` on the meta file.
Result<IndexMeta> load_metas(const Directory& directory, const SegmentMetaInventory& inventory) {
  auto bytes = directory.atomic_read(Path(kMetaFileName));
  if (!bytes) return std::unexpected(EngineError(bytes.error()));
  const std::string text(bytes->begin(), bytes->end());
  if (!json::is_valid_utf8(text)) {
    log::error("korvane::core::index", "Meta data is not valid utf8.");
    return std::unexpected(EngineError(meta_corruption("Meta file does not contain valid utf8 file.")));
  }
  // Shared by the syntax step and the record step, so both report the position and the full
  // content alike. It refers to `text`, which must outlive it.
  auto fault = [&text](const json::JsonError& error) {
    return EngineError(meta_corruption("Meta file cannot be deserialized. " + error.debug() +
                                       ". Content: " + quelto::common::debug_quote(text)));
  };
  auto value = json::parse(text);
  if (!value) return std::unexpected(fault(value.error()));
  auto untracked = read_untracked(*value);
  if (!untracked) return std::unexpected(fault(untracked.error()));

  IndexMeta meta{.index_settings = untracked->index_settings,
                 .segments = {},
                 .schema = std::move(*untracked->schema),
                 .opstamp = untracked->opstamp,
                 .payload = std::move(untracked->payload)};
  meta.segments.reserve(untracked->segments.size());
  // Reached only once the whole record has been accepted. Each segment is moved into the
  // inventory, and the tracked meta that comes back goes into the result, in file order.
  for (InnerSegmentMeta& segment : untracked->segments) {
    // Cleared before tracking, so the tracked meta starts out with the flag off; a segment from
    // `Index::new_segment` has it on.
    segment.include_temp_doc_store->store(false, std::memory_order_relaxed);
    meta.segments.push_back(inventory.track(std::move(segment)));
  }
  return meta;
}

Result<void> save_metas(const IndexMeta& meta, const Directory& directory) {
  log::info("korvane::indexer::segment_updater", "save metas");
  // The JSON writer would replace bytes that are not UTF-8, and the file
  // would then hold another text than the one committed.
  const bool payload_ok = !meta.payload || json::is_valid_utf8(*meta.payload);
  const auto& sort = meta.index_settings.sort_by_field;
  if (!payload_ok || (sort && !json::is_valid_utf8(sort->field))) {
    return std::unexpected(EngineError(IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8")));
  }
  const std::string text = index_meta_to_text(meta);
  // The sync comes first so that the folder entries of the segment files are on disk before a meta
  // file that names them. In the other order, a crash could leave a meta file listing files that
  // are gone. If the sync fails, the old meta file stays in place.
  if (auto synced = directory.sync_folder(); !synced) return std::unexpected(EngineError(synced.error()));
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  if (auto written = directory.atomic_write(Path(kMetaFileName), std::span(data, text.size())); !written) {
    return std::unexpected(EngineError(written.error()));
  }
  // Drops the final line feed from the log. The text always ends in one, so the subtraction cannot
  // go below zero.
  log::debug("korvane::indexer::segment_updater", "Saved metas {}",
             quelto::common::debug_quote(text.substr(0, text.size() - 1)));
  return {};
}

Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings, const Directory& directory) {
  const IndexMeta meta{.index_settings = settings, .segments = {}, .schema = schema, .opstamp = 0, .payload = {}};
  if (auto saved = save_metas(meta, directory); !saved) return saved;
  // The sync inside `save_metas` runs before the write, so it does not cover the new file's own
  // folder entry. This one does.
  if (auto synced = directory.sync_folder(); !synced) return std::unexpected(EngineError(synced.error()));
  return {};
}

}  // namespace korvane
