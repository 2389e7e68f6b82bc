/*
 * Runs the application's windows in GTK, each with a WebKit view, and carries traffic between
 * their pages and the commands. An invoke arrives in on_message, is dispatched with a Resolver,
 * and its answer comes back to the main thread, where give_answer replies or parks raw bytes for
 * the page to read. Channel messages travel by memory file through pass_next, pass and
 * on_channel_message_taken. Each document has a page key, renewed at every navigation, by which
 * late raw replies and channel messages are told from current ones. Calls from other threads are
 * posted to the main loop; a mutex guards the window map and the menu handler. A backend needs its
 * configuration and commands before run().
 */
#include "shell/host/gtk/gtk_host.h"

#include <fmt/format.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/env.h"
#include "shell/host/gtk/gobject_callback.h"
#include "shell/host/gtk/gtk_menu.h"
#include "shell/host/gtk/memory_files.h"
#include "shell/host/gtk/page_messages.h"
#include "shell/host/page_shim.h"

namespace vc::host {
namespace {

// The key of the document a view holds now; a navigation gives a new one.
PageKey page_of(WebKitWebView* view) {
  // The key is stored in the pointer itself, not behind it, so there is nothing to free. A view
  // that was never given one reads as 0.
  return static_cast<PageKey>(
      reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(view), "vc-page")));
}

void set_page(WebKitWebView* view, PageKey page) {
  // The braces refuse a narrowing conversion, so this stops compiling if PageKey ever becomes
  // wider than a pointer.
  g_object_set_data(G_OBJECT(view), "vc-page", reinterpret_cast<gpointer>(uintptr_t{page}));
}

void finish_request(WebKitURISchemeRequest* request, int status, const char* type,
                    std::vector<uint8_t> bytes) {
  // The bytes move to the heap because WebKit reads the stream after this function has returned.
  // The GBytes owns the vector and deletes it with its last reference, which the stream and the
  // response hold once ours are dropped below.
  auto* owned = new std::vector<uint8_t>(std::move(bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  const char* reason = status == 200 ? "OK" : "Not Found";
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, type);
  // The page's fetch sees only the headers given as such.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  // The response takes the headers over, so they are not released here as the other objects are.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// A dropped URI list's paths; a name that is not UTF-8 keeps its bytes.
std::vector<DroppedPath> dropped_paths(char** uris) {
  // A null list gives no paths, which on_drag_data relies on when the selection holds no URIs.
  std::vector<DroppedPath> paths;
  for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    char* name = g_filename_from_uri(*uri, nullptr, nullptr);
    // A URI that is not a local file, such as an http one, has no file name and is left out; the
    // rest of the list still counts.
    if (name == nullptr) continue;
    const std::string_view bytes(name);
    if (g_utf8_validate(name, -1, nullptr)) {
      paths.emplace_back(std::string(bytes));
    } else {
      paths.emplace_back(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    g_free(name);
  }
  return paths;
}

// `bytes` random bytes from the kernel as hexadecimal digits.
std::string random_hex(size_t bytes) {
  // getrandom may give fewer bytes than asked for, or none when interrupted, so the loop asks for
  // the remainder until the buffer is full. Two digits a byte, with leading zeros kept, make the
  // length fixed: 16 bytes give 32 digits.
  std::vector<uint8_t> bits(bytes);
  size_t got = 0;
  while (got < bits.size()) {
    const ssize_t n = getrandom(bits.data() + got, bits.size() - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  return fmt::format("{:02x}", fmt::join(bits, ""));
}

// The directory of the web-process extension: the nearest
// lib/vellumcast/web-extensions above the program, as in the build tree and
// an installed tree alike.
std::optional<std::filesystem::path> page_extension_directory() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return std::nullopt;
  // For a program at /usr/bin/app this looks below /usr/bin and then below /usr. The root has no
  // relative path, so the loop ends there without looking in it.
  for (std::filesystem::path at = program.parent_path(); at.has_relative_path();
       at = at.parent_path()) {
    std::filesystem::path directory = at / "lib" / "vellumcast" / "web-extensions";
    if (std::filesystem::exists(directory / kPageExtensionFile, failed)) return directory;
  }
  return std::nullopt;
}

// A user message with `name` and (s key, t size), its bytes in `file`: the
// message itself stays small, and the page reads the file.
WebKitUserMessage* bytes_message(std::string_view name, const std::string& key,
                                 const MemoryFile& file) {
  // The list is released once the message holds it. `name` is passed on as a C string and so must
  // be terminated, as a literal is.
  GUnixFDList* files = g_unix_fd_list_new();
  // A copy of the file goes with the message; ours is kept for the next one.
  g_unix_fd_list_append(files, file.file, nullptr);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      name.data(), g_variant_new("(st)", key.c_str(), guint64{file.size}), files);
  g_object_unref(files);
  return message;
}

// Whether the view shows a document from the app's origin.
bool shows_app(WebKitWebView* view) {
  // A view that has loaded nothing yet has no address and does not count as showing the app.
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && from_app_origin(uri);
}

}  // namespace

// The host on GTK. Its public methods may find themselves on another thread than the main one:
// they check the label under the mutex, then run or post the work, and the work looks the window
// up again, because it may have gone in between. Success from another thread therefore means that
// the work was queued, not that it was done.
class GtkBackend final : public HostBackend {
 public:
  GtkBackend(GtkHostConfig config, const CommandTable* commands)
      : config_(std::move(config)), commands_(commands) {}

  // Completes a backend that was made before its configuration was known. The command table is
  // kept by address, so it has to outlive the run. app_handle_ is set here alone; a backend
  // without it calls neither the setup hook nor the run-event hook.
  void configure(GtkHostConfig config, const CommandTable* commands, AppHandle app) {
    config_ = std::move(config);
    commands_ = commands;
    app_handle_ = std::move(app);
  }

  std::expected<void, std::string> post_to_main(std::function<void()> work) override {
    // Outside run() nothing would dispatch the work, so the caller is told instead of waiting for
    // an effect that never comes.
    if (!running_) return std::unexpected(std::string("the main loop is not running"));
    // All posted work has this one priority, so it runs in the order it was posted; pass() and
    // deliver() depend on that for the order of messages and events. GLib calls the second
    // function when the source goes, whether or not the work ran, so the heap copy is freed either
    // way.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return {};
  }

  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
    // Posted even from the main thread, so an event never reaches a page in the middle of the
    // caller's work, and events keep their order whichever thread they come from. The strings are
    // owned by the closure, as the caller's view may be gone when it runs.
    return post_to_main([this, event = std::string(event), payload = std::move(payload_json)] {
      deliver(event, payload);
    });
  }

  std::expected<void, std::string> create_window(const WindowDefinition& definition) override {
    // has_window has released the mutex when it returns. It must not be held across on_main, since
    // build_window takes it again and it is not recursive.
    if (has_window(definition.label)) {
      return std::unexpected(fmt::format("a window labelled {} exists already", definition.label));
    }
    return on_main([this, definition] { build_window(definition, new_view(), true); });
  }

  bool has_window(std::string_view label) override {
    const std::lock_guard guard(windows_mutex_);
    return windows_.contains(std::string(label));
  }

  std::expected<void, std::string> window_action(std::string_view label,
                                                 WindowAction action) override {
    if (!has_window(label)) return std::unexpected(fmt::format("no window labelled {}", label));
    return on_main([this, label = std::string(label), action] {
      GtkWidget* window = find_window(label);
      // The window may have been destroyed between the check above and this work.
      if (window == nullptr) return;
      switch (action) {
        case WindowAction::Show:
          gtk_widget_show_all(window);
          break;
        case WindowAction::Focus:
          gtk_window_present(GTK_WINDOW(window));
          break;
        case WindowAction::Close:
          // Close goes through "delete-event", so the window's listener can hold it; Destroy below
          // does not ask.
          gtk_window_close(GTK_WINDOW(window));
          break;
        case WindowAction::Destroy:
          gtk_widget_destroy(window);
          break;
      }
    });
  }

  std::expected<void, std::string> set_window_listener(std::string_view label,
                                                       WindowListener listener) override {
    if (!has_window(label)) return std::unexpected(fmt::format("no window labelled {}", label));
    return on_main([this, label = std::string(label), listener = std::move(listener)] {
      // An empty listener removes the entry, so that on_delete finds none and lets the window
      // close at once.
      if (listener) {
        listeners_.insert_or_assign(label, listener);
      } else {
        listeners_.erase(label);
      }
    });
  }

  std::expected<void, std::string> set_menu(std::string_view label, MenuModel model) override {
    if (!has_window(label)) return std::unexpected(fmt::format("no window labelled {}", label));
    return on_main([this, label = std::string(label), model = std::move(model)]() mutable {
      if (WindowMenu* menu = menu_of(label)) menu->set(std::move(model));
    });
  }

  std::expected<void, std::string> update_menu_item(std::string_view label, std::string id,
                                                    MenuItemUpdate update) override {
    if (!has_window(label)) return std::unexpected(fmt::format("no window labelled {}", label));
    // Here the menu's own result can be returned, an unknown id included. From another thread only
    // the posting is reported, and the result of the update is dropped.
    if (g_main_context_is_owner(g_main_context_default())) {
      WindowMenu* menu = menu_of(std::string(label));
      if (menu == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
      return menu->update(id, update);
    }
    return post_to_main([this, label = std::string(label), id = std::move(id), update] {
      if (WindowMenu* menu = menu_of(label)) (void)menu->update(id, update);
    });
  }

  std::optional<MenuModel> menu(std::string_view label) override {
    // GTK's widgets may be read on the main thread only, and this call does not wait for it, so
    // another thread gets no menu.
    if (!g_main_context_is_owner(g_main_context_default())) return std::nullopt;
    WindowMenu* menu = menu_of(std::string(label));
    if (menu == nullptr) return std::nullopt;
    return menu->read_back();
  }

  std::expected<void, std::string> activate_menu_item(std::string_view label,
                                                      std::string_view id) override {
    if (!g_main_context_is_owner(g_main_context_default())) {
      // The same method again, this time on the main thread, where it takes the path below.
      return post_to_main([this, label = std::string(label), id = std::string(id)] {
        (void)activate_menu_item(label, id);
      });
    }
    WindowMenu* menu = menu_of(std::string(label));
    if (menu == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
    return menu->activate(id);
  }

  void set_menu_handler(MenuHandler handler) override {
    const std::lock_guard guard(windows_mutex_);
    // The handler is replaced as a whole and never changed in place, so a click that has already
    // taken the old one finishes with it.
    menu_handler_ = std::make_shared<MenuHandler>(std::move(handler));
  }

  void keep_window_placements(std::shared_ptr<WindowPlacementKeeper> keeper) override {
    // Has to come before the windows are built: track_placement connects nothing for a window
    // built while there is no keeper.
    keeper_ = std::move(keeper);
  }

  std::expected<void, std::string> exit(int code) override {
    if (!running_) return std::unexpected(std::string("the main loop is not running"));
    // Stored before the exit is requested, so that run() finds it when the loop has ended.
    exit_code_ = code;
    request_exit();
    return {};
  }

  void request_exit() override {
    // Posted, so that a command asking for it answers before its page goes.
    auto posted = post_to_main([this] {
      // Announced first, while the windows still exist for the hook to use.
      exit_requested();
      // Destroying a window runs on_window_destroyed, which takes the mutex and erases from
      // windows_. The widgets are therefore copied out and destroyed after the lock is released;
      // doing it inside the loop over the map would deadlock.
      std::vector<GtkWidget*> windows;
      {
        const std::lock_guard guard(windows_mutex_);
        for (const auto& [label, window] : windows_) windows.push_back(window);
      }
      for (GtkWidget* window : windows) gtk_widget_destroy(window);
      // Destroying the windows is not enough under automation, where on_activate may hold the
      // application open.
      g_application_quit(G_APPLICATION(app_));
    });
    if (!posted) fmt::print(stderr, "[host] exit not requested: {}\n", posted.error());
  }

  int run(int argc, char** argv) {
    // Non-unique, so a second start is a process of its own and does not activate the first.
    GtkApplication* app = gtk_application_new(kAppId.data(), G_APPLICATION_NON_UNIQUE);
    app_ = app;
    g_signal_connect(app, "activate", callback(&GtkBackend::on_activate), this);
    g_signal_connect(app, "window-removed", callback(&GtkBackend::on_window_removed), this);
    // Set before the loop starts, because "activate" is emitted inside g_application_run and the
    // setup hook may already post work.
    running_ = true;
    // The program's own switches are not GTK's.
    const int status = g_application_run(G_APPLICATION(app), argc > 0 ? 1 : 0, argv);
    // Cleared before the Exit event, so whatever its hook tries to post is refused and not queued
    // for a loop that has ended.
    running_ = false;
    g_object_unref(app);
    run_event(RunEvent::Exit);
    // A failure reported by GApplication wins over the code given to exit().
    return status != 0 ? status : exit_code_.load();
  }

 private:
  // Runs `work` now when on the main thread, else posts it.
  std::expected<void, std::string> on_main(std::function<void()> work) {
    // True only for the thread that runs the main loop. A caller on it sees the effect when the
    // call returns. Before and after the run nobody owns the context, so the work goes to
    // post_to_main, which refuses it.
    if (g_main_context_is_owner(g_main_context_default())) {
      work();
      return {};
    }
    return post_to_main(std::move(work));
  }

  static void on_activate(GtkApplication*, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    // The context is set up completely before the first view is made from it: new_view reads
    // context_, and the sandbox setting and the extension directory have to be in place before a
    // web process starts.
    self->context_ = webkit_web_context_new();
    if (const auto extensions = page_extension_directory()) {
      webkit_web_context_set_web_extensions_directory(self->context_, extensions->c_str());
    } else {
      fmt::print(stderr, "[host] channels and raw replies unavailable: no {} above the program\n",
                 kPageExtensionFile);
    }
    webkit_web_context_set_sandbox_enabled(self->context_, self->config_.sandbox);
    webkit_web_context_register_uri_scheme(self->context_, kAssetScheme.data(),
                                           &GtkBackend::on_asset_request, self, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->context_);
    // Pages of the app's scheme then count as secure contexts, and cross-origin requests to it are
    // allowed under the CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme.data());
    if (self->config_.automation) {
      webkit_web_context_set_automation_allowed(self->context_, TRUE);
      g_signal_connect(self->context_, "automation-started",
                       callback(&GtkBackend::on_automation_started), self);
      if (!self->config_.automation_windows_at_start) {
        // The driver asks for views; until then nothing else keeps the program up.
        g_application_hold(G_APPLICATION(self->app_));
        // No windows and no setup hook on this path; the views come from on_create_web_view when
        // the driver asks for them.
        return;
      }
    }
    for (const WindowDefinition& definition : self->config_.windows) {
      self->build_window(definition, self->new_view(), true);
    }
    // After the windows, so that the hook finds them by their labels.
    if (self->app_handle_) run_setup_hook(self->config_.setup, *self->app_handle_);
  }

  void run_event(RunEvent event) {
    if (app_handle_ && config_.on_run_event) config_.on_run_event(*app_handle_, event);
  }

  // Once per exit: asked for, or the last window gone.
  void exit_requested() {
    // request_exit calls this and then destroys the windows, and the last of them brings
    // on_window_removed here a second time; the exchange lets the first call through alone.
    if (exit_announced_.exchange(true)) return;
    run_event(RunEvent::ExitRequested);
  }

  static void on_window_removed(GtkApplication* app, GtkWindow*, gpointer self) {
    if (gtk_application_get_windows(app) == nullptr) {
      static_cast<GtkBackend*>(self)->exit_requested();
    }
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    g_signal_connect(session, "create-web-view", callback(&GtkBackend::on_create_web_view), self);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    WindowDefinition definition;
    definition.label = "main";
    if (!self->config_.windows.empty()) definition = self->config_.windows.front();
    // The window built at start serves the first session, so the driver gets its view and no
    // second window opens. The count goes up even if that window has gone already.
    if (self->config_.automation_windows_at_start && self->automation_views_ == 0) {
      ++self->automation_views_;
      if (GtkWidget* window = self->find_window(definition.label)) {
        if (WebKitWebView* view = self->view_in(window)) return view;
      }
    }
    // The first view is the window itself, so that what is kept of it by its
    // label is found again in the next session.
    if (self->automation_views_++ > 0) {
      // The counter was raised in the condition: with "main" as the label, the first view keeps it
      // and the second finds 1, makes it 2 and becomes "main-2". Labels must differ, because
      // windows_, menus_ and placements_ are kept by them.
      definition.label = fmt::format("{}-{}", definition.label, self->automation_views_);
    }
    WebKitWebView* view = self->new_view();
    // Nothing is loaded here; the driver sends the view to its page.
    self->build_window(definition, view, false);
    return view;
  }

  // Makes a view that belongs to no window yet. The reference returned is floating, and the box in
  // build_window takes it.
  WebKitWebView* new_view() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string source(kPageShim);
    WebKitUserScript* shim =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, shim);
    webkit_user_script_unref(shim);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, kMessageHandler.data(), nullptr);
    // The detail after the two colons is the name the handler was registered under, so
    // kMessageHandler and this string have to agree.
    g_signal_connect(content, "script-message-with-reply-received::vc",
                     callback(&GtkBackend::on_message), this);
    // The page's canvases are written whole with putImageData, a preview frame
    // at a time, which a CPU canvas takes without a texture upload. With the
    // GPU canvas, WebKitGTK 2.50's web process now and then ended during
    // playback on a release assertion in Skia's GPU resource cache, on the
    // main thread and on the compositor's.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "settings", settings, "is-controlled-by-automation",
                     config_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    // Each view has a content manager of its own, which names the view to messages.
    g_object_set_data(G_OBJECT(content), "vc-view", view);
    g_signal_connect(view, "user-message-received", callback(&GtkBackend::on_page_message), this);
    // The view keeps its own reference, so the content manager lives on with it.
    g_object_unref(content);
    return view;
  }

  // Builds the window around a view and enters it in the maps. Handlers, label and page key come
  // first and the load after them, so that the page's first message already finds its label and a
  // key. Runs on the main thread only.
  void build_window(const WindowDefinition& definition, WebKitWebView* view, bool load) {
    GtkWidget* window = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(window), definition.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), definition.size.width, definition.size.height);
    if (definition.min_size) {
      gtk_widget_set_size_request(window, definition.min_size->width, definition.min_size->height);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), definition.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), definition.decorated);
    gtk_window_set_keep_above(GTK_WINDOW(window), definition.always_on_top);
    // After the default size above, so that a kept size replaces the one in the definition.
    track_placement(GTK_WINDOW(window), definition.label);
    if (definition.file_drop) {
      connect_drop(view, definition.label);
    } else {
      gtk_drag_dest_unset(GTK_WIDGET(view));
    }
    // The menu bar, once set, sits above the view.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    menus_.insert_or_assign(definition.label, std::make_unique<WindowMenu>(
                                                  GTK_WINDOW(window), GTK_BOX(box), view,
                                                  [this](const std::string& id) { click(id); }));
    // Each handler owns a copy of the label, freed with its connection, because the definition may
    // be gone long before the window is.
    g_signal_connect_data(
        window, "delete-event", callback(&GtkBackend::on_delete), new std::string(definition.label),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
        G_CONNECT_DEFAULT);
    g_object_set_data_full(G_OBJECT(view), "vc-label", g_strdup(definition.label.c_str()), g_free);
    // A first key, so that the view never works under 0; the start of the first load replaces it.
    set_page(view, next_page_key());
    g_signal_connect(view, "load-changed", callback(&GtkBackend::on_load_changed), this);
    // A page that closes itself (and WebDriver's session end) takes its window.
    g_signal_connect_swapped(view, "close", callback(&gtk_widget_destroy), window);
    auto* label = new std::string(definition.label);
    g_signal_connect_data(
        window, "destroy", callback(&GtkBackend::on_window_destroyed), label,
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
        G_CONNECT_DEFAULT);
    g_object_set_data(G_OBJECT(window), "vc-backend", this);
    {
      // Held for the map alone: other threads look labels up here, while views_ below is the main
      // thread's own.
      const std::lock_guard guard(windows_mutex_);
      windows_[definition.label] = window;
    }
    views_.push_back(view);
    if (load) webkit_web_view_load_uri(view, definition.url.c_str());
    if (definition.visible) gtk_widget_show_all(window);
  }

  // Restores what the keeper holds of the window, and follows its moves,
  // sizes and maximised state from then on.
  void track_placement(GtkWindow* window, const std::string& label) {
    // Without a keeper no placement is ever entered, and on_window_destroyed then has nothing to
    // report.
    if (!keeper_) return;
    // label_of reads this from the window, so it must be set before the handlers below are
    // connected.
    g_object_set_data_full(G_OBJECT(window), "vc-label", g_strdup(label.c_str()), g_free);
    if (const std::optional<WindowPlacement> placement = keeper_->placement_for(label)) {
      gtk_window_set_default_size(window, placement->size.width, placement->size.height);
      if (on_a_monitor(*placement)) gtk_window_move(window, placement->x, placement->y);
      // The normal size was set first, so a maximised window returns to it when it is restored.
      if (placement->maximized) gtk_window_maximize(window);
      // Entered at once, so that a window that is never shown hands its old placement back when it
      // closes.
      placements_[label] = *placement;
    }
    // A window mapped where it asked to be gets no configure event.
    g_signal_connect(window, "map-event", callback(&GtkBackend::on_configure), this);
    g_signal_connect(window, "configure-event", callback(&GtkBackend::on_configure), this);
    g_signal_connect(window, "window-state-event", callback(&GtkBackend::on_window_state), this);
  }

  // A window kept on a monitor that has gone since is left where the desktop puts it.
  static bool on_a_monitor(const WindowPlacement& placement) {
    GdkDisplay* display = gdk_display_get_default();
    const GdkRectangle window{placement.x, placement.y, placement.size.width,
                              placement.size.height};
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle monitor;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &monitor);
      // Any overlap is enough. With one monitor 1920 wide at 0, a window at x 1900 still shows 20
      // columns and is moved there; at x 1920 it shows none.
      if (gdk_rectangle_intersect(&window, &monitor, nullptr)) return true;
    }
    return false;
  }

  static std::string label_of(GtkWidget* window) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(window), "vc-label"));
  }

  // The size and position kept are those of the window while neither
  // maximised nor full screen.
  static gboolean on_configure(GtkWidget* window, GdkEvent*, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    // Creates the entry for a window the keeper knew nothing of. A maximised one then keeps the
    // zero size or the earlier one, since only the normal state is written below.
    WindowPlacement& placement = self->placements_[label_of(window)];
    const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(window));
    if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0) {
      gtk_window_get_position(GTK_WINDOW(window), &placement.x, &placement.y);
      gtk_window_get_size(GTK_WINDOW(window), &placement.size.width, &placement.size.height);
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget* window, GdkEventWindowState* event,
                                  gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    // Only the flag changes here; position and size keep their last normal values for the day the
    // window is restored.
    self->placements_[label_of(window)].maximized =
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
  }

  static void on_window_destroyed(GtkWidget* window, gpointer label_pointer) {
    auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window), "vc-backend"));
    const std::string& label = *static_cast<std::string*>(label_pointer);
    // The keeper is told before the mutex is taken below, so it may ask the host about its windows
    // without a deadlock.
    if (const auto placed = self->placements_.find(label); placed != self->placements_.end()) {
      // A window never on screen has no placement of its own.
      if (placed->second.size.width > 0) self->keeper_->window_closed(label, placed->second);
      self->placements_.erase(placed);
    }
    self->listeners_.erase(label);
    self->menus_.erase(label);
    const std::lock_guard guard(self->windows_mutex_);
    self->windows_.erase(label);
    // The handler runs before GTK takes the window's children away, so the toplevel still tells
    // which views are its own. Their pages are forgotten in the same pass, as no later navigation
    // will do it.
    std::erase_if(self->views_, [&](WebKitWebView* view) {
      if (gtk_widget_get_toplevel(GTK_WIDGET(view)) != window) return false;
      self->forget_page(page_of(view));
      return true;
    });
  }

  // A navigation starts a new document: the old one's channels and raw replies go.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_pointer) {
    if (event == WEBKIT_LOAD_FINISHED) return bench_loaded(view);
    if (event != WEBKIT_LOAD_STARTED) return;
    // The old key has to be read before the new one is set. Work still on its way for the old
    // document carries that key and is recognised by shows_page.
    static_cast<GtkBackend*>(self_pointer)->forget_page(page_of(view));
    set_page(view, next_page_key());
  }

  // For the start-up benchmark: with VC_HOST_BENCH_LOADED naming a window, the
  // process ends at once when that window's page has loaded.
  static void bench_loaded(WebKitWebView* view) {
    // Read once for the process; every later load compares with the same value.
    static const std::optional<std::string_view> wanted = env_value("VC_HOST_BENCH_LOADED");
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "vc-label"));
    if (!wanted || label == nullptr || *wanted != label) return;
    fmt::print("loaded: {}\n", label);
    // _Exit runs no destructors and flushes no streams, so without this the line could be lost in
    // the buffer.
    std::fflush(stdout);
    std::_Exit(0);
  }

  // The page's raw replies still parked go with its document in the web process.
  void forget_page(PageKey page) {
    ChannelRegistry::instance().close_page(page);
    memory_files_.forget(page);
  }

  // The page has read `file`; a page gone since keeps none.
  void read_by_page(WebKitWebView* view, PageKey page, MemoryFile file) {
    // The descriptor has one owner at each moment. While the page lives, its file goes back to be
    // filled again; after forget() has run for the page, nobody would collect it, so it is closed
    // here.
    if (shows_page(view, page)) {
      memory_files_.give_back(page, file);
    } else {
      close(file.file);
    }
  }

  // Whether `view` still shows the document `page`.
  bool shows_page(WebKitWebView* view, PageKey page) {
    // The membership test comes first for a reason: `view` may point to a widget destroyed
    // meanwhile, and page_of may be called only once the pointer is known to be in views_.
    return std::ranges::find(views_, view) != views_.end() && page_of(view) == page;
  }

  // The page made a channel: its messages go to it in order, at most
  // kMessagesInFlight not yet taken.
  static gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message,
                                  gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // The type is checked before g_variant_get, which must not be given a format that does not
    // match. FALSE leaves other messages to WebKit's default handling.
    if (std::string_view(webkit_user_message_get_name(message)) != kChannelOpened ||
        parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
      return FALSE;
    }
    const char* id = nullptr;
    // The ampersand borrows the text from the message instead of copying it; pass_next makes its
    // own copies for whatever outlives this call.
    g_variant_get(parameters, "(&s)", &id);
    if (shows_app(view) && is_channel_id(id)) self->pass_next(view, page_of(view), id);
    return TRUE;
  }

  // What on_channel_message_taken needs when the page has replied. It is allocated for each
  // message sent, and that callback deletes it. The view is only a pointer to compare, as it may
  // be gone by then.
  struct Passing {
    GtkBackend* backend;
    WebKitWebView* view;
    PageKey page;
    std::string id;
    MemoryFile file;
  };

  // Two messages of a channel may be on their way to the page at once, so that
  // the main loop fills the next one's memory file while the web process reads
  // the one before. The channel is asked for one message at a time, which keeps
  // their order.
  static constexpr int kMessagesInFlight = 2;
  // How far a channel has come: `asking` while a receive is outstanding, `in_flight` for messages
  // sent and not yet taken. The first message clears asking, makes in_flight 1 and asks again; the
  // second makes it 2, and pass_next stops at the limit. When the page takes one, the count falls
  // to 1 and the third is asked for. A missing entry means that the flow has ended.
  struct ChannelFlow {
    int in_flight = 0;
    bool asking = false;
  };

  // A channel bound to another page is left alone.
  void pass_next(WebKitWebView* view, PageKey page, const std::string& id) {
    // Creates the entry on the first call. A page that announces the same channel twice finds
    // asking set, so no second receive starts beside the first.
    ChannelFlow& flow = flows_[id];
    if (flow.asking || flow.in_flight >= kMessagesInFlight) return;
    flow.asking = true;
    const bool ours = ChannelRegistry::instance().receive(
        id, page, [this, view, page, id](std::optional<std::vector<uint8_t>> next) {
          // The receive may run on the sender's thread, the view only on the main loop.
          (void)post_to_main(
              [this, view, page, id, next = std::move(next)] { pass(view, page, id, next); });
        });
    if (!ours) flows_.erase(id);
  }

  void pass(WebKitWebView* view, PageKey page, const std::string& id,
            const std::optional<std::vector<uint8_t>>& next) {
    const auto flow = flows_.find(id);
    // The flow may have ended while this message was waiting in the main loop; the message is then
    // dropped.
    if (flow == flows_.end()) return;
    // No message means that the channel has closed. Messages still in flight then find no flow and
    // ask for nothing more.
    if (!next || !shows_page(view, page)) return (void)flows_.erase(flow);
    flow->second.asking = false;
    auto file = memory_files_.fill(page, *next);
    if (!file) {
      fmt::print(stderr, "[host] channel closed: {}\n", file.error());
      // The message is lost, and going on with the next would leave a gap the page cannot see, so
      // the whole channel closes.
      flows_.erase(flow);
      return ChannelRegistry::instance().close_channel(id);
    }
    // Counted before pass_next below, which reads the number to decide whether a second message
    // may follow.
    ++flow->second.in_flight;
    webkit_web_view_send_message_to_page(view, bytes_message(kChannelMessage, id, *file), nullptr,
                                         &GtkBackend::on_channel_message_taken,
                                         new Passing{this, view, page, id, *file});
    // Asks for the next message without waiting for the page to take this one.
    pass_next(view, page, id);
  }

  static void on_channel_message_taken(GObject* view, GAsyncResult* result, gpointer passing) {
    // Owns the record from here on, so each return below frees it.
    const std::unique_ptr<Passing> taken(static_cast<Passing*>(passing));
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
    GtkBackend& backend = *taken->backend;
    // Asked once, before the file is handed back, so that the file and the flow are judged by the
    // same state of the page.
    const bool shown = backend.shows_page(taken->view, taken->page);
    backend.read_by_page(taken->view, taken->page, taken->file);
    const auto flow = backend.flows_.find(taken->id);
    if (reply == nullptr) {
      // A page that went has closed its channels already.
      if (shown) {
        fmt::print(stderr, "[host] channel closed: the page did not take a message: {}\n",
                   error->message);
      }
      g_error_free(error);
      if (flow != backend.flows_.end()) backend.flows_.erase(flow);
      return ChannelRegistry::instance().close_channel(taken->id);
    }
    g_object_unref(reply);
    // Another message of the channel failed, or the channel closed, while this one was on its way.
    if (flow == backend.flows_.end()) return;
    // The page went: its channels have closed, and so ends their flow.
    if (!shown) return (void)backend.flows_.erase(flow);
    // One place is free again, and the call after it fills the place if the channel has more.
    --flow->second.in_flight;
    backend.pass_next(taken->view, taken->page, taken->id);
  }

  // The close goes to the window's listener with a request it may hold.
  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer label_pointer) {
    const std::string& label = *static_cast<std::string*>(label_pointer);
    auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window), "vc-backend"));
    const auto listener = self->listeners_.find(label);
    // FALSE lets GTK go on and destroy the window; TRUE at the end keeps it open until the request
    // is carried out.
    if (listener == self->listeners_.end()) return FALSE;
    // Copied, because the listener may destroy its own window, which erases the entry in
    // listeners_ while the call is still running. The request likewise holds its own copy of the
    // label, since the handler's copy goes with the window.
    const WindowListener listen = listener->second;
    listen({WindowEventKind::CloseRequested, {}, CloseRequest([self, label] {
              (void)self->on_main([self, label] {
                // Looked up again, as the window may have gone while the listener held the
                // request.
                if (GtkWidget* closing = self->find_window(label)) gtk_widget_destroy(closing);
              });
            })});
    return TRUE;
  }

  void click(const std::string& id) {
    std::shared_ptr<MenuHandler> handler;
    {
      const std::lock_guard guard(windows_mutex_);
      handler = menu_handler_;
    }
    // Called without the mutex, so that the handler may use the host, whose methods take it.
    if (handler && *handler) (*handler)(id);
  }

  WindowMenu* menu_of(const std::string& label) {
    const auto found = menus_.find(label);
    return found == menus_.end() ? nullptr : found->second.get();
  }

  void window_event(const std::string& label, WindowEvent event) {
    const auto listener = listeners_.find(label);
    if (listener == listeners_.end()) return;
    // Copied for the same reason as in on_delete: the call may remove the entry it came from.
    const WindowListener listen = listener->second;
    listen(event);
  }

  // Drops of a URI list are claimed before WebKit sees them, so that the page
  // never navigates to a dropped file; other drags go on to WebKit.
  struct DropState {
    GtkBackend* backend;
    std::string label;
    // `inside` is set from the first motion until a leave is confirmed or a drop happens, and
    // tells DragEnter from DragOver. `dropping` marks data that on_drag_drop asked for.
    // leave_source is the pending leave, or 0.
    bool inside = false;
    bool dropping = false;
    guint leave_source = 0;
  };

  static bool offers_uri_list(GdkDragContext* context) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
      // Atoms are interned, so equal names are equal pointers and no text is compared.
      if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
    }
    return false;
  }

  void connect_drop(WebKitWebView* view, const std::string& label) {
    auto* state = new DropState{this, label};
    // The view owns the state and deletes it when it is destroyed itself.
    g_object_set_data_full(G_OBJECT(view), "vc-drop", state,
                           [](gpointer data) { delete static_cast<DropState*>(data); });
    g_signal_connect(view, "drag-motion", callback(&GtkBackend::on_drag_motion), state);
    g_signal_connect(view, "drag-leave", callback(&GtkBackend::on_drag_leave), state);
    g_signal_connect(view, "drag-drop", callback(&GtkBackend::on_drag_drop), state);
    g_signal_connect(view, "drag-data-received", callback(&GtkBackend::on_drag_data), state);
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 DropState* state) {
    if (!offers_uri_list(context)) return FALSE;
    // Our handler runs before the view's own, so stopping the emission is what keeps WebKit from
    // seeing the drag.
    g_signal_stop_emission_by_name(widget, "drag-motion");
    if (state->leave_source != 0) {
      // A leave followed by motion in the same dispatch is no leave.
      g_source_remove(state->leave_source);
      state->leave_source = 0;
    }
    // The first motion over the view gives DragEnter and those after it DragOver, until a leave or
    // a drop starts afresh.
    const bool entering = !state->inside;
    state->inside = true;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    state->backend->window_event(
        state->label, {entering ? WindowEventKind::DragEnter : WindowEventKind::DragOver, {}, {}});
    return TRUE;
  }

  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, DropState* state) {
    // A leave without a motion of ours before it belongs to a drag that WebKit is handling.
    if (!state->inside || !offers_uri_list(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave just before each drop: it counts only when no drop follows.
    state->leave_source = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* dropped = static_cast<DropState*>(data);
          dropped->leave_source = 0;
          dropped->inside = false;
          dropped->backend->window_event(dropped->label, {WindowEventKind::DragLeave, {}, {}});
          return G_SOURCE_REMOVE;
        },
        state);
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                               DropState* state) {
    if (!offers_uri_list(context)) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-drop");
    // This is the leave sent just before the drop. Removing it in time means that the listener
    // hears Drop and no DragLeave.
    if (state->leave_source != 0) {
      g_source_remove(state->leave_source);
      state->leave_source = 0;
    }
    // The drop ends the visit, so the next drag begins with DragEnter again.
    state->inside = false;
    state->dropping = true;
    // The data comes later, in on_drag_data; until then the drag stays unfinished.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, DropState* state) {
    // Data that WebKit asked for, for another kind of drag, arrives by the same signal and is left
    // to it.
    if (!state->dropping) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    state->dropping = false;
    char** uris = gtk_selection_data_get_uris(data);
    WindowEvent event{WindowEventKind::Drop, dropped_paths(uris), {}};
    g_strfreev(uris);
    // The drag is finished before the listener hears of it, so a slow listener does not keep the
    // source waiting. FALSE tells the source to delete nothing, as the drop is a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    state->backend->window_event(state->label, event);
  }

  WebKitWebView* view_in(GtkWidget* window) {
    for (WebKitWebView* view : views_) {
      if (gtk_widget_get_toplevel(GTK_WIDGET(view)) == window) return view;
    }
    return nullptr;
  }

  GtkWidget* find_window(const std::string& label) {
    const std::lock_guard guard(windows_mutex_);
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
  }

  void deliver(const std::string& event, const std::string& payload) {
    for (WebKitWebView* view : views_) {
      // A new builder for each view, because ending it uses it up. The event and the payload go in
      // as named arguments of the function, not as part of its source, so quotes and backslashes
      // in them need no escaping.
      GVariantBuilder arguments;
      g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
      g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
      webkit_web_view_call_async_javascript_function(
          view, kDispatchEvent.data(), static_cast<gssize>(kDispatchEvent.size()),
          g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  static std::string string_property(JSCValue* object, const char* name) {
    // A property that is missing comes back as undefined, and so, like a number or an object,
    // gives an empty string.
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::string text;
    if (jsc_value_is_string(property)) {
      char* chars = jsc_value_to_string(property);
      text = chars;
      g_free(chars);
    }
    g_object_unref(property);
    return text;
  }

  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    if (!jsc_value_is_object(message)) {
      webkit_script_message_reply_return_error_message(reply, "the message is not an object");
      return TRUE;
    }
    auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(content), "vc-view"));
    if (view == nullptr) {
      webkit_script_message_reply_return_error_message(reply, "the message has no page");
      return TRUE;
    }
    const PageKey page = page_of(view);
    const std::string name = string_property(message, "cmd");
    // The command may answer long after this handler has returned and from another thread, so the
    // context and the reply are both kept by a reference. Exactly one branch of the resolver's
    // callback below releases them.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "vc-label"));
    Resolver resolver(
        name,
        [self, view, context, reply, page](InvokeAnswer answer) {
          // The page key was taken when the invoke came in, so give_answer can tell whether the
          // document that asked is still shown.
          auto give = [self, view, context, reply, page, answer = std::move(answer)]() mutable {
            self->give_answer(view, context, reply, page, std::move(answer));
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
          };
          // on_main gets a copy of `give`. When it refuses, that copy is dropped without being
          // called, so the references have to be released here.
          if (!self->on_main(give)) {
            // The main loop is gone: the page is gone with it.
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
          }
        },
        label != nullptr ? label : "");
    JSCValue* bytes = jsc_value_object_get_property(message, "bytes");
    // Only a true boolean counts; a missing property or a truthy string takes the JSON path.
    const bool bytes_payload = jsc_value_is_boolean(bytes) && jsc_value_to_boolean(bytes);
    g_object_unref(bytes);
    if (bytes_payload) {
      self->commands_->dispatch_bytes(name, std::move(resolver));
    } else {
      self->commands_->dispatch(name, string_property(message, "args"), std::move(resolver), page);
    }
    return TRUE;
  }

  // Runs on the main thread and borrows the references of its caller, which drops them as soon as
  // this returns. An error rejects with its text, and a value goes over as its JSON text in a
  // string. A JsonRejection travels as a normal reply {reject: text}, since WebKit's error reply
  // carries only a message.
  void give_answer(WebKitWebView* view, JSCContext* context, WebKitScriptMessageReply* reply,
                   PageKey page, InvokeAnswer answer) {
    if (auto* outcome = std::get_if<InvokeOutcome>(&answer)) {
      if (!*outcome) {
        webkit_script_message_reply_return_error_message(reply, outcome->error().c_str());
        return;
      }
      JSCValue* value = jsc_value_new_string(context, (*outcome)->c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      return;
    }
    if (auto* raw = std::get_if<RawReply>(&answer)) return park(view, context, reply, page, raw);
    return_object(context, reply, "reject", std::get<JsonRejection>(answer).json_text);
  }

  // The reply {key: text}.
  static void return_object(JSCContext* context, WebKitScriptMessageReply* reply, const char* key,
                            const std::string& text) {
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    jsc_value_object_set_property(object, key, value);
    webkit_script_message_reply_return_value(reply, object);
    // The object holds the value by itself, so both of our references can go.
    g_object_unref(value);
    g_object_unref(object);
  }

  // Keeps what is needed to answer once the page has the bytes. It owns one reference to the reply
  // and one to the context, which its destructor drops, so each way out of on_parked releases
  // them.
  struct Parking {
    GtkBackend* backend;
    WebKitWebView* view;
    PageKey page;
    MemoryFile file;
    JSCContext* context;
    WebKitScriptMessageReply* reply;
    std::string token;
    ~Parking() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };

  // A raw reply's bytes go to the page first, under a one-shot token; the
  // invoke answers with the token once they are there.
  void park(WebKitWebView* view, JSCContext* context, WebKitScriptMessageReply* reply, PageKey page,
            const RawReply* raw) {
    // The command may have taken its time: the page that asked can have navigated or closed, and
    // the bytes must not go to the document that followed it.
    if (!shows_page(view, page) || !shows_app(view)) {
      webkit_script_message_reply_return_error_message(reply, "the raw reply is gone");
      return;
    }
    auto file = memory_files_.fill(page, raw->bytes);
    if (!file) {
      webkit_script_message_reply_return_error_message(reply, file.error().c_str());
      return;
    }
    std::string token = random_hex(16);
    WebKitUserMessage* message = bytes_message(kParkBytes, token, *file);
    // References of its own for Parking, because the caller drops its pair when park returns,
    // before the page has replied.
    webkit_script_message_reply_ref(reply);
    webkit_web_view_send_message_to_page(
        view, message, nullptr, &GtkBackend::on_parked,
        new Parking{this, view, page, *file, JSC_CONTEXT(g_object_ref(context)), reply,
                    std::move(token)});
  }

  static void on_parked(GObject* view, GAsyncResult* result, gpointer parking_pointer) {
    // Deleted at every return, which also releases the reply and the context, so the reply has to
    // be answered before that.
    const std::unique_ptr<Parking> parking(static_cast<Parking*>(parking_pointer));
    WebKitUserMessage* parked =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    // The page has finished with the file whether the message arrived or failed, so it goes back
    // in both cases.
    parking->backend->read_by_page(parking->view, parking->page, parking->file);
    if (parked == nullptr) {
      webkit_script_message_reply_return_error_message(parking->reply, "the raw reply is gone");
      return;
    }
    g_object_unref(parked);
    // Sent only now, so that the bytes are already there when the page comes with the token.
    return_object(parking->context, parking->reply, "bytes", parking->token);
  }

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    AssetResponse asset = serve_asset(self->config_.assets, path);
    // A response without a type of its own is sent as plain text.
    const std::string type = asset.content_type.empty() ? "text/plain" : asset.content_type;
    finish_request(request, asset.status, type.c_str(), std::move(asset.bytes));
  }

  GtkHostConfig config_;
  const CommandTable* commands_;
  std::optional<AppHandle> app_handle_;
  // Atomic because post_to_main reads it on whichever thread calls, while run() writes it on the
  // main one.
  std::atomic<bool> running_ = false;
  std::atomic<int> exit_code_ = 0;
  std::atomic<bool> exit_announced_ = false;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  int automation_views_ = 0;
  // Guards windows_ and menu_handler_, which other threads read. It is held for a lookup or a
  // change and not while hooks, listeners or menu handlers run, as those may call the host.
  std::mutex windows_mutex_;
  std::map<std::string, GtkWidget*> windows_;
  std::shared_ptr<MenuHandler> menu_handler_;  // under windows_mutex_
  // Main thread only:
  MemoryFiles memory_files_;
  std::map<std::string, ChannelFlow, std::less<>> flows_;  // by channel id
  // A view is in this list from build_window until its window is destroyed, so being listed is the
  // sign that a pointer kept by a pending callback may still be used.
  std::vector<WebKitWebView*> views_;
  std::map<std::string, WindowListener> listeners_;
  std::map<std::string, std::unique_ptr<WindowMenu>> menus_;
  std::shared_ptr<WindowPlacementKeeper> keeper_;
  std::map<std::string, WindowPlacement> placements_;
};

// The backend gets the table's address while the table is still empty, because build() needs a
// handle and the handle needs the backend. The assignment fills that same object. Nothing
// dispatches before run(), and the table, declared first, outlives the backend's use of it.
int run_gtk_host(GtkHostConfig config, int argc, char** argv,
                 const std::function<CommandTable(AppHandle&)>& build) {
  CommandTable commands;
  auto backend = std::make_shared<GtkBackend>(std::move(config), &commands);
  AppHandle app(backend);
  commands = build(app);
  app.seal();
  return backend->run(argc, argv);
}

// The handle is made from the backend, so the backend has to be initialised first. It has no
// commands until build() is called, and so must not run before that.
GtkHost::GtkHost()
    : backend_(std::make_shared<GtkBackend>(GtkHostConfig{}, nullptr)), app_(backend_) {}

GtkHost::~GtkHost() = default;

std::expected<void, std::string> GtkHost::build(GtkHostConfig config,
                                                const CommandTable& commands) {
  // Unlike gtk_init, this returns when there is no display, so the caller gets an error and the
  // process does not end. With DISPLAY set to :7 and nothing there, the text is "cannot open
  // display: :7".
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(
        fmt::format("cannot open display: {}", display != nullptr ? display : ""));
  }
  // Keeps the address of the caller's table, which must therefore stay in place until run() has
  // returned.
  backend_->configure(std::move(config), &commands, app_);
  app_.seal();
  return {};
}

int GtkHost::run(int argc, char** argv) {
  return backend_->run(argc, argv);
}

}  // namespace vc::host
