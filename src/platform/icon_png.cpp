/*
 * Renders image files into square PNG bytes with gdk-pixbuf and measures encoded images. An icon
 * is loaded at its target scale, given an alpha channel, copied onto a transparent canvas and
 * encoded; a blank icon is just the encoded canvas. Pixbuf and Loader own their GObject references
 * and drop them on return, while errors and the encoder's buffer are freed by hand.
 */
#include "src/platform/icon_png.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace quelto::platform {
namespace {

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;
using Loader = std::unique_ptr<GdkPixbufLoader, Unref>;

// Takes over the error: the text is copied out before the free, so callers must not touch the
// error afterwards.
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown image error";
  if (error) g_error_free(error);
  return message;
}

Pixbuf transparent_square(int size) {
  Pixbuf canvas(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
  // A new pixbuf's memory is uninitialised; filling it with 0 makes each pixel transparent black.
  gdk_pixbuf_fill(canvas.get(), 0);
  return canvas;
}

std::expected<std::vector<uint8_t>, std::string> encode_png(GdkPixbuf* image) {
  gchar* buffer = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &length, "png", &error, nullptr))
    return std::unexpected(take_message(error));
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer) + length);
  g_free(buffer);
  return bytes;
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> icon_png(const std::filesystem::path& file, int size) {
  GError* error = nullptr;
  Pixbuf loaded(gdk_pixbuf_new_from_file_at_scale(file.c_str(), size, size, TRUE, &error));
  if (!loaded) return std::unexpected(take_message(error));
  Pixbuf with_alpha(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  if (!with_alpha) return std::unexpected(std::string("the icon cannot be converted"));
  // The copied rectangle must lie inside both images, hence the cap at the canvas size. A 128x64
  // source at size 64 loads as 64x32 and lands at offset (0, 16).
  const int width = std::min(gdk_pixbuf_get_width(with_alpha.get()), size);
  const int height = std::min(gdk_pixbuf_get_height(with_alpha.get()), size);
  Pixbuf canvas = transparent_square(size);
  gdk_pixbuf_copy_area(with_alpha.get(), 0, 0, width, height, canvas.get(), (size - width) / 2, (size - height) / 2);
  return encode_png(canvas.get());
}

std::vector<uint8_t> blank_icon_png(int size) { return encode_png(transparent_square(size).get()).value_or(std::vector<uint8_t>{}); }

std::optional<ImageSize> decoded_image_size(const std::vector<uint8_t>& bytes) {
  Loader loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  // The loader has to be closed before its last reference goes, even after a failed write. An
  // error that is already set must not be passed again, so close gets a null pointer then. Closing
  // also reports data that ended too early.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (error) g_error_free(error);
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || !image) return std::nullopt;
  return ImageSize{gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image)};
}

}  // namespace quelto::platform
