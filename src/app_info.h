// The program's identity, compiled in: product name, version, bundle
// identifier, and the release name that crash reports carry.
#pragma once

#include <string>
#include <string_view>

namespace quelto {

std::string_view product_name();  // "quelto"
std::string_view app_version();   // "0.0.28"
std::string_view app_identifier();  // "com.quelto.dev"
std::string_view window_title();  // "Quelto"

// "app@0.0.28": the package name, "@", the version. Built once, on first
// use, safely under concurrent first use.
const std::string& release_name();

}  // namespace quelto
