// The page the window shows, carried inside the program: every asset stored
// as one Brotli stream under its absolute path. A request path is resolved
// to an asset with fallbacks, so a wrong path inside the page still gets the
// entry document; the stored stream is decompressed when it is served.
#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/embedded.h"

namespace quelto::shell {

using AssetTable = std::span<const common::EmbeddedFile>;

// The assets compiled into the program; paths without their leading "/".
AssetTable embedded_page_assets();

// Exact lookup of a path; a leading "/" is added where it lacks one.
std::optional<std::string_view> find_stored_asset(AssetTable table, std::string_view path);

struct ResolvedAsset {
  std::string path;  // the asset's absolute path
  std::string_view stored;
};

// First hit wins: an empty path is "index.html"; the path itself; the path
// with ".html" (announced on `err`); the path with "/index.html";
// "index.html". Nothing only when the table has no entry document.
std::optional<ResolvedAsset> resolve_asset(AssetTable table, std::string_view path, std::ostream& err);

// The media type of an asset by its file name's extension.
std::string_view content_type_for(std::string_view path);

// The page's content security policy: scripts, styles, fonts and images
// only from the page's own scheme `scheme` (images also as data: addresses,
// which the application icons are), requests to that scheme and to the
// addresses of `http_scope` (entries such as "https://host/api/*"; an entry
// that is no plain http or https address is left out), nothing else.
std::string content_security_policy(std::string_view scheme, const std::vector<std::string>& http_scope);

struct ServedAsset {
  std::string path;
  std::string content_type;
  std::string bytes;
};

// Resolves and decompresses; an error text when nothing resolves or the
// stored stream cannot be decompressed.
std::expected<ServedAsset, std::string> serve_asset(AssetTable table, std::string_view path, std::ostream& err);

}  // namespace quelto::shell
