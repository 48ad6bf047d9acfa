/*
 * Carries clipboard changes from GTK to the recorder and text from the recorder back to GTK. An
 * owner change starts a chain of asynchronous requests, for the targets, the hint when offered and
 * then the text, and one heap-allocated Reading passes from callback to callback until the last
 * one frees it. In the other direction, set_text writes directly when its thread owns the main
 * context; otherwise it queues a call to itself there and waits for the answer.
 */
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
  // Without this, a later owner change would call owner_changed with a pointer to the destroyed
  // object.
  g_signal_handler_disconnect(clipboard_, handler_);
}

namespace {

// One owner change on its way to the recorder: the owner's targets first,
// the password manager's hint when offered, then the text.
struct Reading {
  ClipboardRecorder* recorder;
  ClipboardHints hints{};
};

void read_text(::GtkClipboard* clipboard, Reading* reading) {
  gtk_clipboard_request_text(
      clipboard,
      [](::GtkClipboard*, const gchar* text, gpointer data) {
        // Takes ownership at the end of the chain, so the Reading is freed on both branches. Null
        // text means the content could not be had as text, and it is recorded as an entry without
        // any.
        std::unique_ptr<Reading> done(static_cast<Reading*>(data));
        if (text) done->recorder->record_text(text, done->hints);
        else done->recorder->record_other(done->hints);
      },
      reading);
}

}  // namespace

void GtkClipboard::owner_changed(::GtkClipboard* clipboard, GdkEvent*, gpointer self) {
  // The recorder outlives every request: it is the program's, kept until exit.
  auto* reading = new Reading{&static_cast<GtkClipboard*>(self)->recorder_};
  gtk_clipboard_request_targets(
      clipboard,
      [](::GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
        auto* reading = static_cast<Reading*>(data);
        const GdkAtom hint = gdk_atom_intern_static_string(kPasswordManagerHintTarget);
        bool offered = false;
        // A count of zero or less skips the loop, and the text is then read without a hint.
        for (gint i = 0; i < count && !offered; ++i) offered = targets[i] == hint;
        if (!offered) return read_text(clipboard, reading);
        gtk_clipboard_request_contents(
            clipboard, hint,
            [](::GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
              auto* reading = static_cast<Reading*>(data);
              const gint length = gtk_selection_data_get_length(selection);
              const guchar* bytes = gtk_selection_data_get_data(selection);
              if (length >= 0 && bytes)
                reading->hints.password_manager_hint =
                    std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
              read_text(clipboard, reading);
            },
            reading);
      },
      reading);
}

bool GtkClipboard::set_text(std::string_view text) {
  GMainContext* main = g_main_context_default();
  // The owning thread must not wait below: it would be waiting for itself. The queued callback
  // also takes this branch when it calls set_text again.
  if (g_main_context_is_owner(main)) {
    gtk_clipboard_set_text(clipboard_, text.data(), static_cast<gint>(text.size()));
    // Asks for the text to be kept by a clipboard manager, so that it can outlast the program.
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
  // Shared between this caller and the queued callback, because the caller may give up first. The
  // text is copied for the same reason: the view may be gone by the time the callback runs.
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
  // False here only means that no answer came in time; a callback still queued may write the text
  // later.
  if (done.wait_for(kMainThreadWait) != std::future_status::ready) return false;
  return done.get();
}

}  // namespace quelto::platform
