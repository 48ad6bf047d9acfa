#include "src/shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "common/log.h"
#include "src/app/http_client.h"
#include "src/app/instance_guard.h"
#include "src/app/settings.h"
#include "src/app/shell_config.h"
#include "src/app/task_pool.h"
#include "src/app_info.h"
#include "src/platform/clipboard_gtk.h"
#include "src/platform/executable_path.h"
#include "src/platform/file_replace.h"
#include "src/platform/opener_failures.h"
#include "src/platform/private_files.h"
#include "src/platform/session_bus.h"
#include "src/shell/asset_scheme.h"
#include "src/shell/global_shortcut.h"
#include "src/shell/page_assets.h"
#include "src/shell/page_bridge.h"
#include "src/shell/page_store.h"
#include "src/shell/reload_backoff.h"
#include "src/shell/tray_icon.h"
#include "src/shell/updater.h"
#include "src/shell/window_handlers.h"

// Last: X11's macros (None, Status, Success) would reach the headers above.
#ifdef GDK_WINDOWING_X11
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#endif

namespace quelto::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kGtkShellLog = "app::shell";
constexpr const char* kMessageHandler = "quelto";
constexpr const char* kTrayIconAsset = "assets/Quelto.df0cabb8.svg";
// Test support: a script file added to the page after the page's own, so a
// test can drive the bridge from inside the real web view.
constexpr const char* kPageTestScript = "QUELTO_PAGE_TEST_SCRIPT";

// The page announces when it has drawn the screen the user is to meet (its
// event "quelto-first-screen"); two animation frames later that screen is
// painted, and the bridge hears of it. The window is shown then, not before,
// so it never appears as an empty box or with a screen about to be replaced.
constexpr const char* kFirstScreenNotice = R"(addEventListener("quelto-first-screen", () =>
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const host = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quelto;
    if (host) host.postMessage({ channel: "shell", op: "painted" }).catch(() => {});
  })), { once: true });)";

void on_main_thread(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The page's view of the deployment's settings; null where none is set.
nlohmann::ordered_json page_settings() {
  const auto setting = [](const char* name) -> nlohmann::ordered_json {
    auto value = app::settings::get(name);
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["analyticsAddress"] = setting(app::settings::kAnalyticsUrl);
  out["analyticsToken"] = setting(app::settings::kAnalyticsToken);
  out["makerServiceUrl"] = setting(app::settings::kUpdateServiceUrl);
  out["suggestionServiceUrl"] = setting(app::settings::kSuggestionServiceUrl);
  return out;
}

std::vector<std::string> page_http_scope(const app::ShellConfig& config) {
  std::vector<std::string> scope = config.http_scope;
  if (auto analytics = app::settings::get(app::settings::kAnalyticsUrl))
    scope.push_back(app::join_url(*analytics, "/*"));
  return scope;
}

// The tray's icon, written where AppIndicator can find it by name.
std::string write_tray_icon(const fs::path& dir) {
  std::ostringstream ignored;
  auto icon = serve_asset(embedded_page_assets(), kTrayIconAsset, ignored);
  if (!icon) return {};
  if (platform::create_private_folders(dir)) return {};
  if (!platform::replace_file(dir / "quelto.svg", icon->bytes)) return {};
  return (dir / "quelto.svg").string();
}

#ifdef GDK_WINDOWING_X11
// A change of the keyboard focus of one X window, as the X server sent it.
struct XFocusChange {
  bool in;
  bool to_grab;  // a focus out to a keyboard grab taken, e.g. by a global shortcut's key
};

// The major opcode of XInput 2 where GDK reads the devices through it, and
// focus changes then come as its generic events; -1 where GDK reads the
// core events.
int xinput2_opcode(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  if (!keyboard) return -1;
  GObject* manager = nullptr;
  g_object_get(keyboard, "device-manager", &manager, nullptr);
  int opcode = -1;
  if (manager && g_object_class_find_property(G_OBJECT_GET_CLASS(manager), "opcode"))
    g_object_get(manager, "opcode", &opcode, nullptr);
  if (manager) g_object_unref(manager);
  return opcode;
}

// The focus change `event` tells of, in either protocol; none for other
// events and for those GDK does not count as the window's own (the focus
// moving within it, or only the pointer's).
std::optional<XFocusChange> x_focus_change(const XEvent& event, int xinput2) {
  const auto counted = [](int detail) {
    return detail == NotifyAncestor || detail == NotifyVirtual || detail == NotifyNonlinear ||
           detail == NotifyNonlinearVirtual;
  };
  if (event.type == FocusIn || event.type == FocusOut) {
    if (!counted(event.xfocus.detail)) return std::nullopt;
    return XFocusChange{event.type == FocusIn, event.type == FocusOut && event.xfocus.mode == NotifyGrab};
  }
  const XGenericEventCookie& cookie = event.xcookie;
  if (event.type != GenericEvent || cookie.extension != xinput2 || !cookie.data) return std::nullopt;
  if (cookie.evtype != XI_FocusIn && cookie.evtype != XI_FocusOut) return std::nullopt;
  // GDK has fetched the event's data for its filters.
  const auto* focus = static_cast<const XIFocusOutEvent*>(cookie.data);
  if (!counted(focus->detail)) return std::nullopt;
  const bool in = cookie.evtype == XI_FocusIn;
  return XFocusChange{in, !in && (focus->mode == XINotifyGrab || focus->mode == XINotifyPassiveGrab)};
}
#endif

void add_user_script(WebKitUserContentManager* manager, const std::string& source, WebKitUserScriptInjectionTime when) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

struct GtkShell::Parts {
  std::unique_ptr<app::TaskPool> workers;
  std::unique_ptr<PageStore> store;
  std::unique_ptr<Updater> updater;
  std::unique_ptr<GlobalShortcuts> shortcuts;
  std::unique_ptr<platform::GtkClipboard> clipboard;
  std::unique_ptr<TrayIcon> tray;
  std::unique_ptr<PageBridge> bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool show_after_shortcut = false;
  WindowAtShortcut at_shortcut;
  int xinput2_opcode = -1;
  bool show_at_first_screen = false;  // the configuration's visible window, shown once the page is drawn
  bool focus_at_first_screen = false;
  ReloadBackoff reload_backoff;
  guint reload_source = 0;  // the pending reload of a crashed page
  platform::OpenFailures::Listening open_failures;  // to the page, while the window lives

  ~Parts() {
    if (reload_source != 0) g_source_remove(reload_source);
    // The workers first: what they still run reaches the other parts.
    workers.reset();
    if (window) gtk_widget_destroy(window);
  }
};

GtkShell::GtkShell(GtkShellOptions options) : options_(std::move(options)) {}

GtkShell::~GtkShell() = default;

bool GtkShell::display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

bool GtkShell::session_bus_configured() { return platform::desktop_session_bus_given(); }

void GtkShell::prepare_process() {
  if (!session_bus_configured()) setenv("NO_AT_BRIDGE", "1", /*overwrite=*/0);
  // The pixbuf type is registered here, while this is the only thread: the
  // installed-apps thread would otherwise register it (with its interfaces)
  // while GTK's start-up holds the class lock and waits for that same type,
  // and both wait for good.
  g_type_ensure(GDK_TYPE_PIXBUF);
}

std::string_view GtkShell::identifier() const { return app_identifier(); }

std::expected<void, std::string> GtkShell::run(app::ShellContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  build(context);
  // The setup step: the window "main" exists from here on.
  if (!parts_->window) return std::unexpected(std::string("the window main does not exist"));
  log::info(kGtkShellLog, "{} {} window built {:.1f} ms after start; shown once the page is drawn",
            context.config.product_name, context.config.version, milliseconds_since(options_.started));
  if (!stop_requested_.load()) gtk_main();
  log::info(kGtkShellLog, "stopping");
  parts_.reset();
  return {};
}

void GtkShell::request_stop() {
  stop_requested_.store(true);
  on_main_thread([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkShell::on_second_instance(const app::SecondInstance& later, std::ostream& out) {
  on_main_thread([this, later, &out] {
    if (auto sent = shell::on_second_instance(*this, out, later); !sent)
      log::error(kGtkShellLog, "the single-instance notice failed: {}", sent.error());
  });
}

void GtkShell::build(app::ShellContext& context) {
  const app::ShellConfig& config = context.config;
  const fs::path data_dir = options_.data_dir;
  parts_ = std::make_unique<Parts>();
  Parts& p = *parts_;

  p.workers = std::make_unique<app::TaskPool>(app::TaskPool::default_size());
  // Read on the store's own thread while the window is built; the store logs
  // what it read, or why it starts empty.
  p.store = std::make_unique<PageStore>(data_dir / kPageStoreFile);
  auto program = platform::current_executable_path();
  p.updater = std::make_unique<Updater>(UpdaterOptions{.endpoints = config.updater.endpoints,
                                                       .public_key = config.updater.public_key,
                                                       .current_version = config.version,
                                                       .install_target = program ? fs::path(*program) : fs::path()});
  p.shortcuts = std::make_unique<GlobalShortcuts>([this](const std::string& accelerator) { shortcut_fired(accelerator); });
  p.clipboard = std::make_unique<platform::GtkClipboard>(platform::clipboard_recorder());

  const std::string icon = write_tray_icon(data_dir / "icons");
  p.tray = std::make_unique<TrayIcon>(config.tray_menu, session_bus_configured(), (data_dir / "icons").string(), "quelto",
                                      [this](const std::string& id) {
                                        if (auto done = on_tray_item(*this, id); !done)
                                          log::error(kGtkShellLog, "the tray handler failed: {}", done.error());
                                      });

  p.bridge = std::make_unique<PageBridge>(BridgeParts{
      .dispatcher = context.dispatcher,
      .app = *this,
      .window = *this,
      .store = *p.store,
      .updater = *p.updater,
      .on_worker = [workers = p.workers.get()](Task task) { workers->submit(std::move(task)); },
      .on_main = [](Task task) { on_main_thread(std::move(task)); },
      .register_shortcut = [&p](const std::string& accelerator) { return p.shortcuts->add(accelerator); },
      .write_clipboard = [&p](const std::string& text) { return p.clipboard->set_text(text); },
      .relaunch = [this] { relaunch(); },
      .page_painted = [this] { first_screen_painted(); },
      .version = config.version,
      .page_settings = page_settings(),
      .http_scope = page_http_scope(config),
  });

  p.open_failures = platform::open_failures().listen([this](const platform::OpenFailure& failure) {
    on_main_thread([this, payload = platform::open_failure_payload(failure)] { emit(platform::kOpenFailedEvent, payload); });
  });

  // The window "main".
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  p.window = window;
  gtk_widget_set_name(window, config.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), config.window.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window), config.window.resizable);
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  if (config.window.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.window.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.window.always_on_top);
  if (!icon.empty()) gtk_window_set_icon_from_file(GTK_WINDOW(window), icon.c_str(), nullptr);
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (config.window.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  // Closing hides: the program keeps its one window for good.
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  const auto focus_changed = +[](GtkWidget* widget, GdkEventFocus* event, gpointer self) -> gboolean {
    // The focus a window loses by being hidden is no news to the page, and
    // arriving late it would hide the window again after a quick re-show.
    if (!event->in && !gtk_widget_get_visible(widget)) return FALSE;
    nlohmann::ordered_json payload = {{"focused", event->in != 0}};
    static_cast<GtkShell*>(self)->emit("focus-changed", payload);
    return FALSE;
  };
  g_signal_connect(window, "focus-in-event", G_CALLBACK(focus_changed), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(focus_changed), this);
  g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                           static_cast<GtkShell*>(self)->window_drawn();
                           return FALSE;
                         }),
                         this);

  // The web view, its own origin and the bridge.
  // Its cookies and storage are the user's alone, also where the web
  // engine's processes create them with modes of their own.
  if (std::error_code kept = platform::keep_tree_private(data_dir / "webview"))
    log::warn(kGtkShellLog, "the web view's data may be readable by others: {}", kept.message());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (data_dir / "webview" / "data").c_str(), "base-cache-directory",
      (data_dir / "webview" / "cache").c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_asset_scheme(web_context, embedded_page_assets(),
                        content_security_policy(kAssetScheme, page_http_scope(config)));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  const auto message = +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) -> gboolean {
    char* json = jsc_value_to_json(value, 0);
    const std::string text = json ? json : "null";
    g_free(json);
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    static_cast<GtkShell*>(self)->parts_->bridge->handle(text, [reply, js](BridgeReply answer) {
      if (answer) {
        JSCValue* result = jsc_value_new_from_json(js, json_text(*answer).c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
    return TRUE;
  };
  g_signal_connect(content, std::string("script-message-with-reply-received::").append(kMessageHandler).c_str(),
                   G_CALLBACK(message), this);
  add_user_script(content, kFirstScreenNotice, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  if (const char* test_script = std::getenv(kPageTestScript); test_script && *test_script) {
    if (auto source = platform::read_whole_file(test_script))
      add_user_script(content, *source, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  }

  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  p.view = view;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Without a compositing manager there is nothing to composite with; the
  // web process then paints in software, which also needs no GL at all.
  if (!gdk_screen_is_composited(screen))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_widget_set_size_request(GTK_WIDGET(view), config.window.width, config.window.height);

  // The page stays on its own origin: other addresses never load in the window.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (uri && std::string_view(uri).starts_with(std::string(kAssetScheme) + "://")) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED)
                       log::info(kGtkShellLog, "page loaded: {}", webkit_web_view_get_uri(v));
                   }),
                   nullptr);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) -> gboolean {
                     log::error(kGtkShellLog, "the page failed to load from {}: {}", uri, error ? error->message : "");
                     return FALSE;
                   }),
                   nullptr);
  // A crashed page would leave an empty window for good: load it again,
  // after a wait that grows while the page keeps crashing.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<GtkShell*>(self)->page_ended(static_cast<int>(reason));
                   }),
                   this);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The web view paints only while it is mapped: it is mapped inside the
  // window while the window is still hidden, so the page's first screen is
  // painted before the window appears with it.
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);
#ifdef GDK_WINDOWING_X11
  // The focus a global shortcut's key grab takes is told apart from other
  // losses only by the X event's mode, which GDK's focus events leave out.
  if (GdkWindow* x_window = gtk_widget_get_window(window); x_window && GDK_IS_X11_WINDOW(x_window)) {
    p.xinput2_opcode = xinput2_opcode(gdk_window_get_display(x_window));
    const auto focus_filter = +[](GdkXEvent* native, GdkEvent*, gpointer data) -> GdkFilterReturn {
      Parts& parts = *static_cast<Parts*>(data);
      const auto change = x_focus_change(*static_cast<const XEvent*>(native), parts.xinput2_opcode);
      if (!change) return GDK_FILTER_CONTINUE;
      if (change->in) parts.at_shortcut.focus_in();
      else parts.at_shortcut.focus_out(change->to_grab, gtk_widget_get_visible(parts.window));
      return GDK_FILTER_CONTINUE;
    };
    gdk_window_add_filter(x_window, focus_filter, &p);
  }
#endif
  gtk_widget_map(GTK_WIDGET(view));
  p.show_at_first_screen = config.window.visible;
  p.focus_at_first_screen = config.window.focus;
  webkit_web_view_load_uri(view, asset_url(config.window.url).c_str());
}

void GtkShell::first_screen_painted() {
  Parts& p = *parts_;
  if (!painted_) {
    painted_ = true;
    log::info(kGtkShellLog, "page painted {:.1f} ms after start", milliseconds_since(options_.started));
  }
  // A page loaded again after a crash paints again: the window stays as the
  // user has it.
  if (!p.show_at_first_screen) return;
  p.show_at_first_screen = false;
  gtk_widget_show(p.window);
  if (p.focus_at_first_screen) gtk_window_present(GTK_WINDOW(p.window));
  // Later shows leave the focus alone; the tray and the page ask for it.
  gtk_window_set_focus_on_map(GTK_WINDOW(p.window), FALSE);
  log::info(kGtkShellLog, "window shown {:.1f} ms after start", milliseconds_since(options_.started));
}

std::expected<bool, std::string> GtkShell::is_visible() {
  if (!parts_ || !parts_->window) return std::unexpected(std::string("the window main does not exist"));
  return gtk_widget_get_visible(parts_->window) != 0;
}

bool GtkShell::show() {
  if (!parts_ || !parts_->window) return false;
  parts_->show_after_shortcut = shortcut_at_.has_value();
  gtk_widget_show(parts_->window);
  return true;
}

bool GtkShell::hide() {
  if (!parts_ || !parts_->window) return false;
  shortcut_at_.reset();
  parts_->show_after_shortcut = false;
  gtk_widget_hide(parts_->window);
  return true;
}

bool GtkShell::focus() {
  if (!parts_ || !parts_->window) return false;
  guint32 time = keybinder_get_current_event_time();
  if (time == 0) time = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
  // Asked for by no event of ours (a later start hands over through a
  // socket): the X server's present time, so the window manager takes the
  // request as new rather than as one from before the user's last action.
  GdkWindow* x_window = gtk_widget_get_window(parts_->window);
  if (time == 0 && x_window && GDK_IS_X11_WINDOW(x_window)) time = gdk_x11_get_server_time(x_window);
#endif
  gtk_window_present_with_time(GTK_WINDOW(parts_->window), time);
  return true;
}

bool GtkShell::set_toggle_title(std::string_view title) {
  return parts_ && parts_->tray && parts_->tray->set_title(std::string(kToggleItem), std::string(title));
}

std::expected<void, std::string> GtkShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  if (!parts_ || !parts_->view) return std::unexpected(std::string("the window main does not exist"));
  const std::string script = "window.__queltoNative && window.__queltoNative.emit(" +
                             json_text(nlohmann::ordered_json(event)) + ", " + json_text(payload) + ");";
  webkit_web_view_evaluate_javascript(parts_->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

void GtkShell::exit_now(int code) {
  // The page's last save is written before the process ends.
  if (parts_ && parts_->store) parts_->store->flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

void GtkShell::shortcut_fired(const std::string& accelerator) {
  shortcut_at_ = Clock::now();
  if (auto sent = on_shortcut(*this, parts_->at_shortcut, accelerator); !sent)
    log::error(kGtkShellLog, "the shortcut's event failed: {}", sent.error());
}

void GtkShell::window_drawn() {
  if (!parts_->show_after_shortcut || !shortcut_at_) return;
  log::info(kGtkShellLog, "window shown {:.1f} ms after the shortcut", milliseconds_since(*shortcut_at_));
  parts_->show_after_shortcut = false;
  shortcut_at_.reset();
}

void GtkShell::page_ended(int reason) {
  Parts& p = *parts_;
  if (p.reload_source != 0) return;  // a reload is already on its way
  const auto wait = p.reload_backoff.after_crash(Clock::now());
  log::error(kGtkShellLog, "the page's web process ended ({}); loading the page again in {} s", reason,
             std::chrono::duration<double>(wait).count());
  p.reload_source = g_timeout_add(
      static_cast<guint>(wait.count()),
      +[](gpointer self) -> gboolean {
        Parts& parts = *static_cast<GtkShell*>(self)->parts_;
        parts.reload_source = 0;
        webkit_web_view_reload(parts.view);
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::relaunch() {
  auto program = platform::current_executable_path();
  if (!program) {
    log::error(kGtkShellLog, "cannot relaunch: {}", program.error().display());
    return;
  }
  std::vector<char*> argv;
  for (std::string& arg : options_.args) argv.push_back(arg.data());
  if (argv.empty()) argv.push_back(program->data());
  argv.push_back(nullptr);
  log::info(kGtkShellLog, "relaunching");
  if (parts_ && parts_->store) parts_->store->flush();
  log::flush();
  std::fflush(nullptr);
  // Every descriptor of ours is close-on-exec, the single-instance lock too,
  // so the new program starts as the only copy.
  execv(program->c_str(), argv.data());
  log::error(kGtkShellLog, "cannot relaunch {}: {}", *program, std::strerror(errno));
}

}  // namespace quelto::shell
