/*
 * Binds accelerators through keybinder and reports each key press to one callback. Whether the
 * display is X11 is decided once, in the constructor, and add() refuses new bindings where it is
 * not. Each binding is a heap object that keybinder gets as user data and the map keeps for the
 * destructor to release.
 */
#include "src/shell/global_shortcut.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <gtk/gtk.h>
#include <keybinder.h>

#include "common/log.h"
#include "src/shell/page_bridge.h"

namespace quelto::shell {
namespace {

constexpr std::string_view kGlobalShortcutLog = "app::shell";

bool on_x11() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  // Without an open display this is false, so GTK has to be initialised before a GlobalShortcuts
  // is constructed.
  return display && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(std::function<void(const std::string&)> fired) : fired_(std::move(fired)) {
  available_ = on_x11();
  if (available_) keybinder_init();
  else
    log::warn(kGlobalShortcutLog, "global shortcuts are unavailable outside X11; the tray shows and hides the window");
}

GlobalShortcuts::~GlobalShortcuts() {
  for (auto& [accelerator, binding] : bindings_) {
    // Unbinding comes before the delete: a key press would otherwise reach the handler with a
    // freed binding.
    keybinder_unbind_all(binding->keystring.c_str());
    delete binding;
  }
}

std::expected<void, std::string> GlobalShortcuts::add(const std::string& accelerator) {
  // A second bind of the same accelerator would make one key press fire twice.
  if (bindings_.contains(accelerator)) return {};
  if (!available_)
    return std::unexpected("the shortcut " + accelerator + " cannot be registered: this display has no global shortcuts");
  auto* binding = new Binding{this, accelerator, x11_accelerator(accelerator)};
  // A lambda without captures converts to the plain function pointer that keybinder takes; the
  // owner and the accelerator travel in the binding.
  const auto handler = +[](const char*, void* data) {
    auto* b = static_cast<Binding*>(data);
    b->owner->fired_(b->accelerator);
  };
  guint key = 0;
  GdkModifierType modifiers{};
  // A text that cannot be parsed leaves key at 0, which skips the bind and selects the "names no
  // key" message.
  gtk_accelerator_parse(binding->keystring.c_str(), &key, &modifiers);
  if (key == 0 || !keybinder_bind(binding->keystring.c_str(), handler, binding)) {
    delete binding;
    // The page shows this text to the user, who is left without the key.
    const std::string problem = "the shortcut " + accelerator + " cannot be registered: " +
                                (key == 0 ? "it names no key" : "another program, often the window manager, already uses it");
    log::warn(kGlobalShortcutLog, "{}", problem);
    return std::unexpected(problem);
  }
  bindings_[accelerator] = binding;
  log::info(kGlobalShortcutLog, "shortcut {} registered", accelerator);
  return {};
}

}  // namespace quelto::shell
