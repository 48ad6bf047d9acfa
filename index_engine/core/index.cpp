/*
 * Opens an index folder, or starts a new one, and hands back an `Index` tied to that folder. Both
 * paths map the folder and wrap it in a managed directory. Opening then reads the meta file, while
 * creation writes a first one, and both end in `create_from_metas`. The meta file is read again on
 * each `load_metas` call, so segment lists come from disk and not from a copy kept in the index.
 */
#include "index_engine/core/index.h"

#include "index_engine/core/segment.h"
#include "index_engine/directory/mmap_directory.h"

namespace korvane {

std::expected<bool, OpenReadError> Index::exists(const Directory& directory) {
  return directory.exists(Path(kMetaFileName));
}

// Takes only the settings and schema from `metas`; its segments are not looked at. Pass the
// inventory they were tracked in, as `open_in_dir` does.
Index Index::create_from_metas(ManagedDirectory directory, const IndexMeta& metas, SegmentMetaInventory inventory) {
  return Index(metas.index_settings, std::move(directory), metas.schema, std::move(inventory));
}

Result<Index> Index::open_in_dir(const Path& directory_path) {
  auto mmap = MmapDirectory::open(directory_path);
  if (!mmap) return std::unexpected(EngineError(mmap.error()));
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(std::move(*mmap)));
  if (!managed) return std::unexpected(std::move(managed.error()));
  SegmentMetaInventory inventory;
  auto metas = korvane::load_metas(*managed, inventory);
  if (!metas) return std::unexpected(std::move(metas.error()));
  return create_from_metas(std::move(*managed), *metas, std::move(inventory));
}

// The qualifier is needed: inside the class the plain name finds this method and hides the free
// function.
Result<IndexMeta> Index::load_metas() const { return korvane::load_metas(directory_, inventory_); }

Result<std::vector<SegmentMeta>> Index::searchable_segment_metas() const {
  auto metas = load_metas();
  if (!metas) return std::unexpected(std::move(metas.error()));
  return std::move(metas->segments);
}

Segment Index::new_segment() const {
  return Segment(*this, inventory_.new_segment_meta(SegmentId::generate_random(), 0));
}

IndexBuilder& IndexBuilder::settings(IndexSettings settings) {
  settings_ = std::move(settings);
  return *this;
}

IndexBuilder& IndexBuilder::schema(Schema schema) {
  schema_ = std::move(schema);
  return *this;
}

Result<Schema> IndexBuilder::get_schema() const {
  if (!schema_) return std::unexpected(EngineError::index_builder_missing_argument("schema"));
  return *schema_;
}

Result<Index> IndexBuilder::create_in_dir(const Path& directory_path) const {
  auto mmap = MmapDirectory::open(directory_path);
  if (!mmap) return std::unexpected(EngineError(mmap.error()));
  // Checked before the managed directory is wrapped and before the write, so a folder that already
  // has an index returns here.
  auto exists = Index::exists(*mmap);
  if (!exists) return std::unexpected(EngineError(exists.error()));
  if (*exists) return std::unexpected(EngineError::index_already_exists());
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(std::move(*mmap)));
  if (!managed) return std::unexpected(std::move(managed.error()));
  auto schema = get_schema();
  if (!schema) return std::unexpected(std::move(schema.error()));
  if (auto saved = save_new_metas(*schema, settings_, *managed); !saved) return std::unexpected(saved.error());
  // Mirrors what `save_new_metas` has just written, which spares reading the file back.
  const IndexMeta metas{.index_settings = settings_, .segments = {}, .schema = *schema, .opstamp = 0, .payload = {}};
  return Index::create_from_metas(std::move(*managed), metas, SegmentMetaInventory());
}

}  // namespace korvane
