// A window's native menu bar on GTK: built from a MenuModel above the web
// view, rebuilt in place, changed item by item, and read back from the
// widgets themselves. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <map>
#include <string>

#include "shell/host/app.h"

namespace vc::host {

// GDK's key and modifiers of an accelerator such as "CmdOrCtrl+Shift+S"; a
// key of 0 when the text names none.
struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};
Accelerator parse_accelerator(std::string_view text);

class WindowMenu {
 public:
  WindowMenu(GtkWindow* window, GtkBox* box, WebKitWebView* view,
             std::function<void(const std::string&)> click);
  WindowMenu(const WindowMenu&) = delete;
  WindowMenu& operator=(const WindowMenu&) = delete;
  ~WindowMenu();

  void set(MenuModel model);
  [[nodiscard]] std::expected<void, std::string> update(std::string_view id,
                                                        const MenuItemUpdate& update);
  [[nodiscard]] std::expected<void, std::string> activate(std::string_view id);
  // The model with each label, enabled and checked state as GTK holds it.
  MenuModel read_back() const;

 private:
  GtkWidget* build(const MenuItem& item);
  static void on_activate(GtkMenuItem* widget, gpointer self);
  void act(StandardItem standard);
  void show_about();

  GtkWindow* window_;
  GtkBox* box_;
  WebKitWebView* view_;
  std::function<void(const std::string&)> click_;
  GtkAccelGroup* accelerators_;
  GtkWidget* bar_ = nullptr;
  MenuModel model_;
  std::map<std::string, GtkWidget*, std::less<>> by_id_;
  bool updating_ = false;  // a change made here is no click
};

}  // namespace vc::host
