// The desktop through GTK 3 and GIO: the CLIPBOARD selection, native file
// choosers (GtkFileChooserNative, over the desktop portal where there is one),
// the default application for a URI, and execv. Called on the main thread.
#pragma once

#include "shell/plugins/desktop.h"

namespace vc::host {

class GtkDesktop final : public Desktop {
 public:
  std::expected<void, std::string> write_clipboard_text(const std::string& text) override;
  void choose_paths(const DialogRequest& request, std::function<void(DialogAnswer)> answer) override;
  void launch_uri(const std::string& uri,
                  std::function<void(std::expected<void, std::string>)> done) override;
  std::string exec(const std::string& program, const std::vector<std::string>& arguments) override;
};

}  // namespace vc::host
