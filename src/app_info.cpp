/*
 * Answers fixed identity texts; `release_name` joins two of them into a function-local static, so
 * the reference it returns stays valid until static destruction.
 */
#include "src/app_info.h"

#include <string>

namespace quelto {
namespace {

constexpr std::string_view kPackageName = "app";

}  // namespace

std::string_view product_name() { return "quelto"; }
std::string_view app_version() { return "0.0.28"; }
std::string_view app_identifier() { return "com.quelto.dev"; }
std::string_view window_title() { return "Quelto"; }

const std::string& release_name() {
  static const std::string name = std::string(kPackageName) + "@" + std::string(app_version());
  return name;
}

}  // namespace quelto
