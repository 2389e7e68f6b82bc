/*
 * Carries out the desktop requests with GTK and GIO. The clipboard is set within the call, whereas
 * dialogs and URI launches return at once and answer later from the main loop. For those, the
 * caller's callback is moved to the heap, passed through C as a plain pointer, and deleted by the
 * handler that runs it. exec comes back only with an error.
 */
#include "shell/plugins/gtk/gtk_desktop.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vc::host {
namespace {

// Erases the handler's signature for g_signal_connect. Nothing checks it afterwards, so the
// function must match what the signal passes.
template <class F>
GCallback callback(F* function) {
  return reinterpret_cast<GCallback>(reinterpret_cast<void (*)()>(function));
}

// "*.[mM][pP]4": file systems here tell case apart, cameras write "CLIP.MP4".
std::string any_case_pattern(std::string_view extension) {
  // Kept apart because "*.*" would hide names without a dot.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    // The character functions are undefined for negative values, which a plain char can hold in
    // non-ASCII names. Digits and dots are copied as they are, so "tar.gz" becomes
    // "*.[tT][aA][rR].[gG][zZ]".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) {
      pattern += {'[', static_cast<char>(std::tolower(byte)), static_cast<char>(std::toupper(byte)),
                  ']'};
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void start_at(GtkFileChooser* chooser, const DialogRequest& request) {
  if (!request.default_path) return;
  const std::filesystem::path start(*request.default_path);
  // Selects the overloads that do not throw; a path that cannot be examined counts as absent.
  std::error_code ignored;
  if (std::filesystem::is_directory(start, ignored)) {
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
    return;
  }
  // A bare name such as "clip.mp4" has no parent, and the chooser then keeps its own folder.
  if (start.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
  // A file to save need not exist yet, so its name is only filled in: "/home/ana/clip.mp4" opens
  // /home/ana with "clip.mp4" as the name. An open dialog can select only what is there.
  if (request.kind == DialogKind::Save) {
    gtk_file_chooser_set_current_name(chooser, start.filename().c_str());
  } else if (std::filesystem::exists(start, ignored)) {
    gtk_file_chooser_set_filename(chooser, start.c_str());
  }
}

// Made in choose_paths and owned by the signal connection until on_response deletes it.
struct PendingDialog {
  std::function<void(DialogAnswer)> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Stays empty unless the user accepts, so closing the dialog and pressing cancel both count as
  // cancelled.
  DialogAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    answer.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      answer->emplace_back(static_cast<char*>(item->data));
    }
    // The list and its strings belong to the caller; the paths were copied above.
    g_slist_free_full(files, g_free);
  }
  pending->answer(std::move(answer));
  delete pending;
  // Drops the reference held since choose_paths created the dialog; the answer has been delivered
  // by now.
  g_object_unref(dialog);
}

}  // namespace

std::expected<void, std::string> GtkDesktop::write_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The length is passed along and GTK keeps its own copy, so the text may go away after the call.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
}

void GtkDesktop::choose_paths(const DialogRequest& request,
                              std::function<void(DialogAnswer)> answer) {
  const bool save = request.kind == DialogKind::Save;
  // Saving wins over the directory flag, which matters only for open dialogs.
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = nullptr;
  // The default application may be missing or not a GTK one; the dialog then opens without a
  // parent.
  if (GApplication* app = g_application_get_default(); app != nullptr && GTK_IS_APPLICATION(app)) {
    parent = gtk_application_get_active_window(GTK_APPLICATION(app));
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : nullptr, parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, !save && request.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const DialogFilter& filter : request.filters.value_or(std::vector<DialogFilter>{})) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(file_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, file_filter);  // takes the floating reference
  }
  start_at(chooser, request);
  // Connected before the dialog is shown, so no response can be missed.
  g_signal_connect(dialog, "response", callback(&on_response),
                   new PendingDialog{std::move(answer)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDesktop::launch_uri(const std::string& uri,
                            std::function<void(std::expected<void, std::string>)> done) {
  using Done = std::function<void(std::expected<void, std::string>)>;
  // The lambda captures nothing, as it must convert to a C function pointer; the callback travels
  // in the last argument.
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* finish = static_cast<Done*>(data);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*finish)({});
        } else {
          (*finish)(std::unexpected(std::string(error->message)));
          // The message has been copied into a string by now, so the error can go.
          g_error_free(error);
        }
        delete finish;
      },
      new Done(std::move(done)));
}

std::string GtkDesktop::exec(const std::string& program, const std::vector<std::string>& arguments) {
  // Only pointers are stored, and the strings stay owned by the arguments. execv finds the end of
  // the list by the null pointer added last.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // Reached only when execv failed, since success replaces this program; errno still holds the
  // reason.
  return std::strerror(errno);
}

}  // namespace vc::host
