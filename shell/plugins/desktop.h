// What the plug-ins ask of the desktop: the clipboard, file dialogs, the
// user's default application for a URL, and replacing the process. GTK gives
// it in the program (shell/plugins/gtk), a recording fake in tests.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace vc::host {

// A file type a dialog offers: its name and its extensions, without the dot
// ("*" for every file).
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const DialogFilter&) const = default;
};

enum class DialogKind : uint8_t { Open, Save };

// The page's arguments of dialog.open and dialog.save.
struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::optional<std::string> title;
  std::optional<std::vector<DialogFilter>> filters;
  // A folder to start in, or a file to start at.
  std::optional<std::string> default_path;
  bool directory = false;  // open only
  bool multiple = false;   // open only
  bool operator==(const DialogRequest&) const = default;
};

// The paths chosen, none when the dialog was cancelled.
using DialogAnswer = std::optional<std::vector<std::string>>;

class Desktop {
 public:
  virtual ~Desktop() = default;
  [[nodiscard]] virtual std::expected<void, std::string> write_clipboard_text(
      const std::string& text) = 0;
  // Shows the dialog; `answer` runs once, on the main thread.
  virtual void choose_paths(const DialogRequest& request,
                            std::function<void(DialogAnswer)> answer) = 0;
  // Hands the URI to the user's default application; `done` runs once.
  virtual void launch_uri(const std::string& uri,
                          std::function<void(std::expected<void, std::string>)> done) = 0;
  // Replaces the process with `program`; returns only when that failed, with why.
  virtual std::string exec(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

template <class = void>
constexpr auto json_record(RecordTag<DialogFilter>) {
  return record<DialogFilter>("DialogFilter", field("name", &DialogFilter::name),
                              field("extensions", &DialogFilter::extensions));
}

// The kind is the command's, not an argument.
template <class = void>
constexpr auto json_record(RecordTag<DialogRequest>) {
  return record<DialogRequest>(
      "DialogRequest", field("title", &DialogRequest::title, Absent::Omit),
      field("filters", &DialogRequest::filters, Absent::Omit),
      field("defaultPath", &DialogRequest::default_path, Absent::Omit),
      defaulted_field("directory", &DialogRequest::directory, false, Absent::OmitDefault),
      defaulted_field("multiple", &DialogRequest::multiple, false, Absent::OmitDefault));
}

}  // namespace vc::host
