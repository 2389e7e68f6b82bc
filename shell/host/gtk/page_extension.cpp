// The host's part inside WebKit's web process: it turns the host's user
// messages into ArrayBuffers in the page's context (see page_messages.h).
// WebKit loads it from the directory the host names; it links nothing of ours.
#include <dlfcn.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/host/gtk/gobject_callback.h"
#include "shell/host/gtk/page_messages.h"

namespace vc::host {
namespace {

// What one web page holds for its current document.
struct PageState {
  JSCContext* context = nullptr;                         // only of a document from the app's origin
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

// The memory of the page's large message buffers. Fresh memory costs a page
// fault per 4 KiB, which for a frame of the preview costs many times its copy
// (on a virtual machine, 20 ms against 0.4 ms): so a buffer's memory lies in
// whole huge pages, one fault per 2 MiB, and is kept once the page's engine has
// collected the buffer, for a later message's bytes. Nothing reads a block
// while a buffer over it lives. It comes from the engine's cage for buffer
// contents: a buffer over memory outside it would turn the cage off, which the
// web process forbids. Where the engine gives no cage allocator, each message
// gets a buffer of the engine's own.
class BufferMemory {
 public:
  // Never destroyed: a buffer may be collected as the process ends.
  static BufferMemory& instance() {
    static BufferMemory& memory = *new BufferMemory();
    return memory;
  }

  // A new ArrayBuffer of `context`'s with the first `size` bytes of memory file
  // `file`, or none when they cannot be read.
  JSCValue* read(JSCContext* context, int file, size_t size) {
    struct stat status {};
    if (fstat(file, &status) != 0 || static_cast<size_t>(status.st_size) < size) return nullptr;
    if (size < kSmallestKept || cage_malloc_ == nullptr || cage_free_ == nullptr) {
      return engine_buffer(context, file, size);
    }
    Block* block = take(size);
    if (block == nullptr) return nullptr;
    if (!read_all(file, block->data, size)) {
      give_back(block);
      return nullptr;
    }
    return jsc_value_new_array_buffer(context, block->data, size, &BufferMemory::collected, block);
  }

 private:
  struct Block {
    void* allocated;
    uint8_t* data;  // at a huge page's start
    size_t capacity;
  };

  // A collection frees many buffers at once, which a fresh block's cheap
  // faults make up for. A small buffer costs few faults, and is made fresh.
  static constexpr size_t kSpareBytes = size_t{64} << 20;
  static constexpr size_t kSpareBlocks = 16;
  static constexpr size_t kSmallestKept = size_t{512} << 10;
  static constexpr size_t kHugePage = size_t{2} << 20;
  // The engine's cage allocator, named as its library exports it.
  static constexpr int kPrimitiveCage = 0;
  using CageMalloc = void* (*)(int, size_t);
  using CageFree = void (*)(int, void*);

  BufferMemory()
      : cage_malloc_(
            reinterpret_cast<CageMalloc>(dlsym(RTLD_DEFAULT, "_ZN8Gigacage9tryMallocENS_4KindEm"))),
        cage_free_(
            reinterpret_cast<CageFree>(dlsym(RTLD_DEFAULT, "_ZN8Gigacage4freeENS_4KindEPv"))) {}

  static bool read_all(int file, void* into, size_t size) {
    size_t got = 0;
    while (got < size) {
      const ssize_t n =
          pread(file, static_cast<char*>(into) + got, size - got, static_cast<off_t>(got));
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  static JSCValue* engine_buffer(JSCContext* context, int file, size_t size) {
    JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
    JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE,
                                                  static_cast<double>(size), G_TYPE_NONE);
    g_object_unref(constructor);
    gsize made = 0;
    void* into = jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &made)
                                                   : nullptr;
    if (into == nullptr || made != size || !read_all(file, into, size)) g_clear_object(&buffer);
    return buffer;
  }

  // The smallest spare block that holds `size` bytes, or a new one.
  Block* take(size_t size) {
    {
      const std::lock_guard guard(mutex_);
      auto best = spare_.end();
      for (auto at = spare_.begin(); at != spare_.end(); ++at) {
        if ((*at)->capacity >= size &&
            (best == spare_.end() || (*at)->capacity < (*best)->capacity)) {
          best = at;
        }
      }
      if (best != spare_.end()) {
        Block* block = *best;
        spare_.erase(best);
        spare_bytes_ -= block->capacity;
        return block;
      }
    }
    return fresh_block(size);
  }

  static size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

  Block* fresh_block(size_t size) {
    const size_t capacity = round_up(size, kHugePage);
    void* allocated = cage_malloc_(kPrimitiveCage, capacity + kHugePage);
    if (allocated == nullptr) return nullptr;
    auto* data =
        reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(allocated), kHugePage));
    // Only a hint: where huge pages are off, the block fills 4 KiB at a time.
    (void)madvise(data, capacity, MADV_HUGEPAGE);
    return new Block{allocated, data, capacity};
  }

  // The block's buffer is gone: nothing can read the block any more. A
  // buffer may go on any thread that held it.
  void give_back(Block* block) {
    {
      const std::lock_guard guard(mutex_);
      if (spare_.size() < kSpareBlocks && spare_bytes_ + block->capacity <= kSpareBytes) {
        spare_.push_back(block);
        spare_bytes_ += block->capacity;
        return;
      }
    }
    cage_free_(kPrimitiveCage, block->allocated);
    delete block;
  }

  static void collected(void* block) { instance().give_back(static_cast<Block*>(block)); }

  const CageMalloc cage_malloc_;
  const CageFree cage_free_;
  std::mutex mutex_;
  std::vector<Block*> spare_;
  size_t spare_bytes_ = 0;
};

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
  JSCValue* buffer = BufferMemory::instance().read(context, given.file, given.size);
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
  JSCValue* buffer = BufferMemory::instance().read(state.context, given.file, given.size);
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
