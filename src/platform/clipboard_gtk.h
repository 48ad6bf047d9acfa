// The desktop clipboard through GTK: feeds the clipboard recorder with every
// change of the CLIPBOARD selection while the program runs, and writes text
// to it. Created on the main thread after GTK is initialised; `set_text`
// may be called from any thread (it runs on the main thread and waits a
// few seconds at most, so a call while the program closes cannot hang it).
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "src/platform/clipboard_recorder.h"

namespace quelto::platform {

class GtkClipboard final : public ClipboardWriter {
 public:
  explicit GtkClipboard(ClipboardRecorder& recorder);
  ~GtkClipboard() override;
  GtkClipboard(const GtkClipboard&) = delete;
  GtkClipboard& operator=(const GtkClipboard&) = delete;

  bool set_text(std::string_view text) override;

 private:
  static void owner_changed(::GtkClipboard* clipboard, GdkEvent* event, gpointer self);

  ClipboardRecorder& recorder_;
  ::GtkClipboard* clipboard_;
  gulong handler_ = 0;
};

}  // namespace quelto::platform
