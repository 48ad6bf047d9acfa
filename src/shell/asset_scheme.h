// The program's own URI scheme "quelto": the web view asks
// "quelto://localhost/<path>" and gets the embedded asset that the path
// resolves to, decompressed in process. Nothing is read from disk or the
// network.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "src/shell/page_assets.h"

namespace quelto::shell {

inline constexpr const char* kAssetScheme = "quelto";

// The address the window opens for an entry such as "index.html".
std::string asset_url(std::string_view entry);

// Registers the scheme on `context` (a secure origin that may fetch its own
// modules); `table` must outlive the context. Every answer carries its media
// type and `policy` as its content security policy.
void register_asset_scheme(WebKitWebContext* context, AssetTable table, std::string policy);

}  // namespace quelto::shell
