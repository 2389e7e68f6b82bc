// The host's part inside WebKit's web process: it turns the host's user
// messages into ArrayBuffers in the page's context (see page_messages.h).
// WebKit loads it from the directory the host names; it links nothing of ours.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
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
  JSCValue* receiver = nullptr;                    // the shim's function(id, buffer)
  std::map<std::string, int, std::less<>> parked;  // memory files by token

  PageState() = default;
  PageState(const PageState&) = delete;
  PageState& operator=(const PageState&) = delete;
  ~PageState() { reset(); }

  void reset() {
    g_clear_object(&receiver);
    for (auto& [token, file] : parked) close(file);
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

// A new ArrayBuffer of the page's own with the bytes of memory file `file`,
// or none when they cannot be read. The buffer is made by the page's engine:
// one over memory of ours would need the engine's memory cage off, which the
// web process forbids.
JSCValue* array_buffer(JSCContext* context, int file) {
  struct stat status {};
  if (fstat(file, &status) != 0) return nullptr;
  const auto size = static_cast<size_t>(status.st_size);
  JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
  JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE,
                                                static_cast<double>(size), G_TYPE_NONE);
  g_object_unref(constructor);
  gsize made = 0;
  void* into =
      jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &made) : nullptr;
  void* mapped = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0) : nullptr;
  const bool read = made == size && (size == 0 || (into != nullptr && mapped != MAP_FAILED));
  if (read && size > 0) std::memcpy(into, mapped, size);
  if (size > 0 && mapped != MAP_FAILED) munmap(mapped, size);
  if (!read) g_clear_object(&buffer);
  return buffer;
}

// The message's key and its memory file, which the caller closes.
std::optional<std::pair<std::string, int>> key_and_file(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")) ||
      files == nullptr || g_unix_fd_list_get_length(files) != 1) {
    return std::nullopt;
  }
  const int file = g_unix_fd_list_get(files, 0, nullptr);
  if (file < 0) return std::nullopt;
  const char* key = nullptr;
  g_variant_get(parameters, "(&s)", &key);
  return std::pair<std::string, int>(key, file);
}

void reply_empty(WebKitUserMessage* message) {
  WebKitUserMessage* reply =
      webkit_user_message_new(webkit_user_message_get_name(message), nullptr);
  webkit_user_message_send_reply(message, reply);
}

// False when the message could not be read.
bool deliver_channel_message(WebKitWebPage* page, const std::string& id, int file) {
  PageState& state = state_of(page);
  if (state.receiver == nullptr) return true;
  JSCContext* context = jsc_value_get_context(state.receiver);
  JSCValue* buffer = array_buffer(context, file);
  if (buffer == nullptr) return false;
  JSCValue* result = jsc_value_function_call(state.receiver, G_TYPE_STRING, id.c_str(),
                                             JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
  g_object_unref(result);
  g_object_unref(buffer);
  // A throwing onmessage is the page's own fault; it takes the next message all the same.
  jsc_context_clear_exception(context);
  return true;
}

// Held as the message gave them, until the page takes them.
void park_bytes(WebKitWebPage* page, const std::string& token, int file) {
  PageState& state = state_of(page);
  if (const auto found = state.parked.find(token); found != state.parked.end()) {
    close(found->second);
    state.parked.erase(found);
  }
  state.parked.emplace(token, dup(file));
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const std::string_view name = webkit_user_message_get_name(message);
  if (name != kChannelMessage && name != kParkBytes) return FALSE;
  const auto given = key_and_file(message);
  if (!given) return FALSE;
  bool taken = true;
  if (name == kChannelMessage) {
    taken = deliver_channel_message(page, given->first, given->second);
  } else {
    park_bytes(page, given->first, given->second);
  }
  close(given->second);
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
  const int file = found->second;
  state.parked.erase(found);
  JSCValue* buffer = array_buffer(context, file);
  close(file);
  return buffer != nullptr ? buffer : jsc_value_new_undefined(context);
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
  state_of(page).reset();
  if (!from_app(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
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
