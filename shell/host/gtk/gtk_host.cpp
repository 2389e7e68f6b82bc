#include "shell/host/gtk/gtk_host.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "shell/host/page_shim.h"

namespace vc::host {
namespace {

// GObject signals take untyped callbacks; a cast through void(*)() says so.
template <class F>
GCallback callback(F* function) {
  return reinterpret_cast<GCallback>(reinterpret_cast<void (*)()>(function));
}

class GtkBackend final : public HostBackend {
 public:
  GtkBackend(GtkHostConfig config, const CommandTable* commands)
      : config_(std::move(config)), commands_(commands) {}

  std::expected<void, std::string> post_to_main(std::function<void()> work) override {
    if (!running_) return std::unexpected(std::string("the main loop is not running"));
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

  void emit(std::string_view event, std::string payload_json) override {
    auto posted = post_to_main([this, event = std::string(event),
                                payload = std::move(payload_json)] { deliver(event, payload); });
    if (!posted) fmt::print(stderr, "[host] event {} dropped: {}\n", event, posted.error());
  }

  std::expected<void, std::string> create_window(const WindowDefinition& definition) override {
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
      if (window == nullptr) return;
      switch (action) {
        case WindowAction::Show:
          gtk_widget_show_all(window);
          break;
        case WindowAction::Focus:
          gtk_window_present(GTK_WINDOW(window));
          break;
        case WindowAction::Close:
          gtk_window_close(GTK_WINDOW(window));
          break;
        case WindowAction::Destroy:
          gtk_widget_destroy(window);
          break;
      }
    });
  }

  int run(int argc, char** argv) {
    GtkApplication* app = gtk_application_new(kAppId.data(), G_APPLICATION_NON_UNIQUE);
    app_ = app;
    g_signal_connect(app, "activate", callback(&GtkBackend::on_activate), this);
    running_ = true;
    // The program's own switches are not GTK's.
    const int status = g_application_run(G_APPLICATION(app), argc > 0 ? 1 : 0, argv);
    running_ = false;
    g_object_unref(app);
    return status;
  }

 private:
  // Runs `work` now when on the main thread, else posts it.
  std::expected<void, std::string> on_main(std::function<void()> work) {
    if (g_main_context_is_owner(g_main_context_default())) {
      work();
      return {};
    }
    return post_to_main(std::move(work));
  }

  static void on_activate(GtkApplication*, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    self->context_ = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(self->context_, self->config_.sandbox);
    webkit_web_context_register_uri_scheme(self->context_, kAssetScheme.data(),
                                           &GtkBackend::on_asset_request, self, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme.data());
    if (self->config_.automation) {
      webkit_web_context_set_automation_allowed(self->context_, TRUE);
      g_signal_connect(self->context_, "automation-started",
                       callback(&GtkBackend::on_automation_started), self);
      // The driver asks for views; until then nothing else keeps the program up.
      g_application_hold(G_APPLICATION(self->app_));
      return;
    }
    for (const WindowDefinition& definition : self->config_.windows) {
      self->build_window(definition, self->new_view(), true);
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
    definition.label = fmt::format("{}-{}", definition.label, ++self->automation_views_);
    WebKitWebView* view = self->new_view();
    self->build_window(definition, view, false);
    return view;
  }

  WebKitWebView* new_view() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* shim =
        webkit_user_script_new(kPageShim.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, shim);
    webkit_user_script_unref(shim);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, kMessageHandler.data(), nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vc",
                     callback(&GtkBackend::on_message), this);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    return view;
  }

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
    if (!definition.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // A page that closes itself (and WebDriver's session end) takes its window.
    g_signal_connect_swapped(view, "close", callback(&gtk_widget_destroy), window);
    auto* label = new std::string(definition.label);
    g_signal_connect_data(
        window, "destroy", callback(&GtkBackend::on_window_destroyed), label,
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
        G_CONNECT_DEFAULT);
    g_object_set_data(G_OBJECT(window), "vc-backend", this);
    {
      const std::lock_guard guard(windows_mutex_);
      windows_[definition.label] = window;
    }
    views_.push_back(view);
    if (load) webkit_web_view_load_uri(view, definition.url.c_str());
    if (definition.visible) gtk_widget_show_all(window);
  }

  static void on_window_destroyed(GtkWidget* window, gpointer label) {
    auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window), "vc-backend"));
    const std::lock_guard guard(self->windows_mutex_);
    self->windows_.erase(*static_cast<std::string*>(label));
    std::erase_if(self->views_, [&](WebKitWebView* view) {
      return gtk_widget_get_toplevel(GTK_WIDGET(view)) == window;
    });
  }

  GtkWidget* find_window(const std::string& label) {
    const std::lock_guard guard(windows_mutex_);
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
  }

  void deliver(const std::string& event, const std::string& payload) {
    for (WebKitWebView* view : views_) {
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

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    if (!jsc_value_is_object(message)) {
      webkit_script_message_reply_return_error_message(reply, "the message is not an object");
      return TRUE;
    }
    const std::string name = string_property(message, "cmd");
    const std::string args = string_property(message, "args");
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    Resolver resolver(name, [self, context, reply](InvokeOutcome outcome) {
      auto answer = [context, reply, outcome = std::move(outcome)] {
        if (outcome) {
          JSCValue* value = jsc_value_new_string(context, outcome->c_str());
          webkit_script_message_reply_return_value(reply, value);
          g_object_unref(value);
        } else {
          webkit_script_message_reply_return_error_message(reply, outcome.error().c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      };
      if (!self->on_main(answer)) {
        // The main loop is gone: the page is gone with it.
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      }
    });
    self->commands_->dispatch(name, args, std::move(resolver));
    return TRUE;
  }

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self_pointer) {
    auto* self = static_cast<GtkBackend*>(self_pointer);
    const AssetResponse asset =
        serve_asset(self->config_.assets, webkit_uri_scheme_request_get_path(request));
    auto* bytes = new std::vector<uint8_t>(asset.bytes);
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(),
        [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status),
                                          asset.status == 200 ? "OK" : "Not Found");
    const char* type = asset.content_type.empty() ? "text/plain" : asset.content_type.c_str();
    webkit_uri_scheme_response_set_content_type(response, type);
    // The page's fetch sees only the headers given as such.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  GtkHostConfig config_;
  const CommandTable* commands_;
  std::atomic<bool> running_ = false;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  int automation_views_ = 0;
  std::mutex windows_mutex_;
  std::map<std::string, GtkWidget*> windows_;
  std::vector<WebKitWebView*> views_;  // main thread only
};

}  // namespace

int run_gtk_host(GtkHostConfig config, int argc, char** argv,
                 const std::function<CommandTable(AppHandle&)>& build) {
  CommandTable commands;
  auto backend = std::make_shared<GtkBackend>(std::move(config), &commands);
  AppHandle app(backend);
  commands = build(app);
  app.seal();
  return backend->run(argc, argv);
}

}  // namespace vc::host
