/*
 * Answers the page's requests from a table of embedded files and builds the content security
 * policy for that page. A request goes through serve_asset: a path is resolved by trying
 * fallbacks, the stored stream is decompressed, and the media type is chosen from the resolved
 * path, not the requested one. Resolved assets only view the table's bytes, while a served asset
 * owns its decompressed copy.
 */
#include "src/shell/page_assets.h"

#include <algorithm>

#include "src/shell/brotli_stream.h"

QUELTO_DECLARE_EMBEDDED(page_assets)

namespace quelto::shell {
namespace {

// The page can ask for any path, however long; the fallback line names it
// twice, so a long one is cut (on a character boundary) and its length said.
constexpr size_t kShownPathBytes = 200;

std::string shown_path(std::string_view path) {
  if (path.size() <= kShownPathBytes) return std::string(path);
  // Steps back over UTF-8 continuation bytes. With a three-byte character at bytes 199 to 201,
  // byte 200 is a continuation, so the cut moves to 199 and the whole character is left out.
  size_t cut = kShownPathBytes;
  while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
  return std::string(path.substr(0, cut)) + "… (" + std::to_string(path.size()) + " bytes)";
}

}  // namespace

AssetTable embedded_page_assets() { return embedded::page_assets(); }

std::optional<std::string_view> find_stored_asset(AssetTable table, std::string_view path) {
  // Table paths have no leading slash, so "/app.js" and "app.js" find the same entry. Only one
  // slash is dropped.
  if (path.starts_with('/')) path.remove_prefix(1);
  const auto it = std::ranges::find(table, path, &common::EmbeddedFile::path);
  if (it == table.end()) return std::nullopt;
  return it->data;
}

std::optional<ResolvedAsset> resolve_asset(AssetTable table, std::string_view path, std::ostream& err) {
  const std::string requested = path.empty() ? std::string("index.html") : std::string(path);
  auto hit = [&](const std::string& candidate) -> std::optional<ResolvedAsset> {
    const auto stored = find_stored_asset(table, candidate);
    if (!stored) return std::nullopt;
    return ResolvedAsset{candidate.starts_with('/') ? candidate : "/" + candidate, *stored};
  };
  if (auto found = hit(requested)) return found;
  const std::string shown = shown_path(requested);
  // Written before the next lookup, so it appears even when the ".html" name is missing too. For
  // "/settings" the order is "/settings", "/settings.html", "/settings/index.html", "index.html".
  err << "Asset `" << shown << "` not found; fallback to " << shown << ".html\n" << std::flush;
  if (auto found = hit(requested + ".html")) return found;
  if (auto found = hit(requested + "/index.html")) return found;
  return hit("index.html");
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view media_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},     {".svg", "image/svg+xml"},
      {".png", "image/png"},   {".woff2", "font/woff2"},    {".json", "application/json"},
  };
  for (const auto& type : kTypes) {
    // Matches the end of the path and is case-sensitive; "data.json" does not match ".js".
    if (path.ends_with(type.extension)) return type.media_type;
  }
  return "application/octet-stream";
}

namespace {

// "https://host/api/*" as a source expression: the prefix "https://host/api/".
std::optional<std::string> policy_source(std::string_view entry) {
  if (!entry.starts_with("http://") && !entry.starts_with("https://")) return std::nullopt;
  if (entry.ends_with('*')) entry.remove_suffix(1);
  // A space, ';' or ',' would end the source, the directive or the policy, so an entry holding one
  // is dropped whole. An inner '*' is refused too, since only a trailing one was removed above.
  const auto plain = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f && c != ';' && c != ',' &&
           c != '\'' && c != '*';
  };
  if (!std::ranges::all_of(entry, plain)) return std::nullopt;
  return std::string(entry);
}

}  // namespace

std::string content_security_policy(std::string_view scheme, const std::vector<std::string>& http_scope) {
  const std::string own = std::string(scheme) + ":";
  std::string connect = own;
  for (const std::string& entry : http_scope)
    if (auto source = policy_source(entry)) connect += " " + *source;
  // default-src refuses the fetch kinds not named here; base-uri and form-action do not fall back
  // to it and must be spelled out.
  return "default-src 'none'; script-src " + own + "; style-src " + own + "; font-src " + own + "; img-src " + own +
         " data:; connect-src " + connect + "; base-uri 'none'; form-action 'none'";
}

std::expected<ServedAsset, std::string> serve_asset(AssetTable table, std::string_view path, std::ostream& err) {
  auto resolved = resolve_asset(table, path, err);
  if (!resolved) return std::unexpected("no page asset for " + shown_path(path));
  auto bytes = brotli_decompress(resolved->stored);
  if (!bytes) return std::unexpected("page asset " + resolved->path + " is damaged: " + bytes.error());
  // Must come before the next line, which moves the path away.
  const std::string type(content_type_for(resolved->path));
  return ServedAsset{std::move(resolved->path), type, std::move(*bytes)};
}

}  // namespace quelto::shell
