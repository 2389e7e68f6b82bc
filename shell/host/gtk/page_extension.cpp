// The host's part inside WebKit's web process: it turns the host's user
// messages into ArrayBuffers in the page's context (see page_messages.h).
// WebKit loads it from the directory the host names; it links nothing of ours.
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/host/gtk/gobject_callback.h"
#include "shell/host/gtk/page_messages.h"

namespace vc::host {
namespace {

// What one web page holds for its current document.
struct PageState {
  JSCContext* context = nullptr;  // only of a document from the app's origin
  JSCValue* receiver = nullptr;                          // the shim's function(id, buffer)
  std::map<std::string, JSCValue*, std::less<>> parked;  // raw replies by token

  PageState() = default;
  PageState(const PageState&) = delete;
  PageState& operator=(const PageState&) = delete;
  ~PageState() { reset(); }

  void reset() {
    g_clear_object(&receiver);
    g_clear_object(&context);
    for (auto& [token, buffer] : parked) g_object_unref(buffer);
    parked.clear();
  }
};

PageState& state_of(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), "vc-state"));
  if (state == nullptr) {
    state = new PageState();
    g_object_set_data_full(G_OBJECT(page), "vc-state", state,
                           [](gpointer data) { delete static_cast<PageState*>(data); });
  }
  return *state;
}

bool from_app(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  return uri != nullptr && from_app_origin(uri);
}

// A new ArrayBuffer of the page's own with the first `size` bytes of memory
// file `file`, or none when they cannot be read. The buffer is made by the
// page's engine: one over memory of ours would need the engine's memory cage
// off, which the web process forbids.
JSCValue* array_buffer(JSCContext* context, int file, size_t size) {
  struct stat status {};
  if (fstat(file, &status) != 0 || static_cast<size_t>(status.st_size) < size) return nullptr;
  JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
  JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE,
                                                static_cast<double>(size), G_TYPE_NONE);
  g_object_unref(constructor);
  gsize made = 0;
  void* into =
      jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &made) : nullptr;
  size_t got = 0;
  while (into != nullptr && made == size && got < size) {
    const ssize_t n =
        pread(file, static_cast<char*>(into) + got, size - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (made != size || got != size) g_clear_object(&buffer);
  return buffer;
}

// What a bytes message gives: its key, and the size and memory file of its
// bytes, which the caller closes.
struct Given {
  std::string key;
  size_t size;
  int file;
};

std::optional<Given> given_of(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)")) ||
      files == nullptr || g_unix_fd_list_get_length(files) != 1) {
    return std::nullopt;
  }
  const int file = g_unix_fd_list_get(files, 0, nullptr);
  if (file < 0) return std::nullopt;
  const char* key = nullptr;
  guint64 size = 0;
  g_variant_get(parameters, "(&st)", &key, &size);
  return Given{key, static_cast<size_t>(size), file};
}

void reply_empty(WebKitUserMessage* message) {
  WebKitUserMessage* reply =
      webkit_user_message_new(webkit_user_message_get_name(message), nullptr);
  webkit_user_message_send_reply(message, reply);
}

// False when the message could not be read.
bool deliver_channel_message(WebKitWebPage* page, const Given& given) {
  PageState& state = state_of(page);
  if (state.receiver == nullptr) return true;
  JSCContext* context = jsc_value_get_context(state.receiver);
  JSCValue* buffer = array_buffer(context, given.file, given.size);
  if (buffer == nullptr) return false;
  JSCValue* result = jsc_value_function_call(state.receiver, G_TYPE_STRING, given.key.c_str(),
                                             JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
  g_object_unref(result);
  g_object_unref(buffer);
  // A throwing onmessage is the page's own fault; it takes the next message all the same.
  jsc_context_clear_exception(context);
  return true;
}

// Read at once, so that the host may use the file again; false when it
// cannot be read or the page is none of the app's.
bool park_bytes(WebKitWebPage* page, const Given& given) {
  PageState& state = state_of(page);
  if (state.context == nullptr) return false;
  JSCValue* buffer = array_buffer(state.context, given.file, given.size);
  if (buffer == nullptr) return false;
  if (const auto found = state.parked.find(given.key); found != state.parked.end()) {
    g_object_unref(found->second);
    state.parked.erase(found);
  }
  state.parked.emplace(given.key, buffer);
  return true;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const std::string_view name = webkit_user_message_get_name(message);
  if (name != kChannelMessage && name != kParkBytes) return FALSE;
  const std::optional<Given> given = given_of(message);
  if (!given) return FALSE;
  const bool taken =
      name == kChannelMessage ? deliver_channel_message(page, *given) : park_bytes(page, *given);
  close(given->file);
  // Unhandled, the message fails on the host's side.
  if (taken) reply_empty(message);
  return taken ? TRUE : FALSE;
}

// native.take(token): the raw reply's bytes as an ArrayBuffer once, then undefined.
JSCValue* take_bytes(const char* token, WebKitWebPage* page) {
  JSCContext* context = jsc_context_get_current();
  PageState& state = state_of(page);
  const auto found =
      token == nullptr ? state.parked.end() : state.parked.find(std::string_view(token));
  if (found == state.parked.end()) return jsc_value_new_undefined(context);
  JSCValue* buffer = found->second;
  state.parked.erase(found);
  return buffer;
}

// native.listen(receiver): the function that gets each channel message.
void listen_channels(JSCValue* receiver, WebKitWebPage* page) {
  PageState& state = state_of(page);
  g_clear_object(&state.receiver);
  if (jsc_value_is_function(receiver)) state.receiver = JSC_VALUE(g_object_ref(receiver));
}

// native.opened(id): the page made channel `id`.
void channel_opened(const char* id, WebKitWebPage* page) {
  if (id == nullptr) return;
  WebKitUserMessage* message =
      webkit_user_message_new(kChannelOpened.data(), g_variant_new("(s)", id));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void add_function(JSCContext* context, JSCValue* object, const char* name, GCallback function,
                  WebKitWebPage* page, GType result, GType parameter) {
  JSCValue* value =
      jsc_value_new_function(context, name, function, page, nullptr, result, 1, parameter);
  jsc_value_object_set_property(object, name, value);
  g_object_unref(value);
}

// A new document: what the old one held goes, and the app's own gets the native object.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  PageState& state = state_of(page);
  state.reset();
  if (!from_app(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  state.context = JSC_CONTEXT(g_object_ref(context));
  JSCValue* native = jsc_value_new_object(context, nullptr, nullptr);
  add_function(context, native, "take", callback(&take_bytes), page, JSC_TYPE_VALUE, G_TYPE_STRING);
  add_function(context, native, "listen", callback(&listen_channels), page, G_TYPE_NONE,
               JSC_TYPE_VALUE);
  add_function(context, native, "opened", callback(&channel_opened), page, G_TYPE_NONE,
               G_TYPE_STRING);
  jsc_context_set_value(context, kNativeGlobal.data(), native);
  g_object_unref(native);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", callback(&on_user_message), nullptr);
}

}  // namespace
}  // namespace vc::host

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  using namespace vc::host;
  g_signal_connect(extension, "page-created", callback(&on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   callback(&on_window_object_cleared), nullptr);
}
