#include "src/platform/clipboard_gtk.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace quelto::platform {
namespace {

constexpr std::chrono::seconds kMainThreadWait{5};

}  // namespace

GtkClipboard::GtkClipboard(ClipboardRecorder& recorder)
    : recorder_(recorder), clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
  handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(owner_changed), this);
  recorder_.attach_writer(this);
}

GtkClipboard::~GtkClipboard() {
  recorder_.attach_writer(nullptr);
  g_signal_handler_disconnect(clipboard_, handler_);
}

void GtkClipboard::owner_changed(::GtkClipboard* clipboard, GdkEvent*, gpointer self) {
  // The recorder outlives every request: it is the program's, kept until exit.
  gtk_clipboard_request_text(
      clipboard,
      [](::GtkClipboard*, const gchar* text, gpointer recorder) {
        auto& r = *static_cast<ClipboardRecorder*>(recorder);
        if (text) r.record_text(text);
        else r.record_other();
      },
      &static_cast<GtkClipboard*>(self)->recorder_);
}

bool GtkClipboard::set_text(std::string_view text) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    gtk_clipboard_set_text(clipboard_, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard_);
    return true;
  }
  // Waits a bounded time: once the main loop has ended (the program is
  // closing) nothing would ever run the call.
  struct Call {
    GtkClipboard* self;
    std::string text;
    std::promise<bool> done;
  };
  auto call = std::make_shared<Call>(Call{this, std::string(text), {}});
  std::future<bool> done = call->done.get_future();
  auto* held = new std::shared_ptr<Call>(call);
  g_main_context_invoke_full(
      main, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        Call& c = **static_cast<std::shared_ptr<Call>*>(data);
        c.done.set_value(c.self->set_text(c.text));
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
  if (done.wait_for(kMainThreadWait) != std::future_status::ready) return false;
  return done.get();
}

}  // namespace quelto::platform
