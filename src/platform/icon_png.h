// Drawing an icon file (PNG, SVG, XPM or any image format the image loader
// knows) into a square PNG image of a given size: scaled to fit with its
// proportions kept, centred on a transparent square, alpha kept.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quelto::platform {

inline constexpr int kIconSize = 64;

// The PNG bytes, or the loader's error text.
std::expected<std::vector<uint8_t>, std::string> icon_png(const std::filesystem::path& file, int size = kIconSize);

// A fully transparent square PNG, for applications without any icon.
std::vector<uint8_t> blank_icon_png(int size = kIconSize);

struct ImageSize {
  int width = 0, height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size of an encoded image (any format the loader knows), or nothing
// when the bytes are no image.
std::optional<ImageSize> decoded_image_size(const std::vector<uint8_t>& bytes);

}  // namespace quelto::platform
