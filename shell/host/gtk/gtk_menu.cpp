/*
 * Turns a MenuModel into GTK widgets and carries clicks back out. set() stores the model first and
 * then builds one widget per entry, because each clickable widget keeps a pointer to its entry
 * inside model_. A click, whether the user's or one made by activate(), arrives in on_activate(),
 * which runs standard items here and hands the id of other items to the click callback. update()
 * changes the model and the widget together, with updating_ raised so that the change does not
 * count as a click. read_back() walks the widgets in the same order as the model, so both must
 * keep the same shape.
 */
#include "shell/host/gtk/gtk_menu.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cstdio>

namespace vc::host {
namespace {

// A null result means the item is no editing command of the web view, and act() then handles it as
// a window or application action.
const char* editing_command(StandardItem item) {
  switch (item) {
    case StandardItem::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardItem::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case StandardItem::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case StandardItem::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case StandardItem::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardItem::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

struct ModifierRow {
  std::string_view name;
  GdkModifierType modifier;
};

// Several spellings map to one mask, so "CmdOrCtrl" and "Control" give the same shortcut. Names
// are compared exactly: "ctrl+S" matches no row and is rejected as a whole.
constexpr std::array kModifierRows{
    ModifierRow{"CmdOrCtrl", GDK_CONTROL_MASK}, ModifierRow{"CommandOrControl", GDK_CONTROL_MASK},
    ModifierRow{"Ctrl", GDK_CONTROL_MASK},      ModifierRow{"Control", GDK_CONTROL_MASK},
    ModifierRow{"Shift", GDK_SHIFT_MASK},       ModifierRow{"Alt", GDK_MOD1_MASK},
    ModifierRow{"Super", GDK_SUPER_MASK},
};

}  // namespace

// Takes one part per turn: each part with text after it must be a modifier, and the last part is
// the key. "CmdOrCtrl+Shift+S" adds the control mask, then the shift mask, then takes "S" as the
// key. Callers must test key and not modifiers, since "Ctrl+Nonsense" comes back with the control
// mask set and a key of 0.
Accelerator parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  while (!text.empty()) {
    // A trailing "+" is the key itself ("CmdOrCtrl++").
    size_t plus = text.size() > 1 ? text.find('+', 1) : std::string_view::npos;
    const std::string_view part = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    if (!text.empty()) {
      bool known = false;
      for (const ModifierRow& row : kModifierRows) {
        if (row.name == part) {
          accelerator.modifiers = GdkModifierType(accelerator.modifiers | row.modifier);
          known = true;
        }
      }
      if (!known) return {};
      continue;
    }
    // A single character is lowered first, so "S" and "s" name the same key and Shift counts only
    // when it is written out. Longer parts such as "F5" go by GDK's own key names.
    if (part.size() == 1) {
      accelerator.key = gdk_unicode_to_keyval(
          static_cast<guint32>(std::tolower(static_cast<unsigned char>(part.front()))));
    } else {
      accelerator.key = gdk_keyval_from_name(std::string(part).c_str());
      if (accelerator.key == GDK_KEY_VoidSymbol) accelerator.key = 0;
    }
  }
  return accelerator;
}

WindowMenu::WindowMenu(GtkWindow* window, GtkBox* box, WebKitWebView* view,
                       std::function<void(const std::string&)> click)
    : window_(window),
      box_(box),
      view_(view),
      click_(std::move(click)),
      accelerators_(gtk_accel_group_new()) {
  // Attaching the group to the window lets the shortcuts work while no menu is open.
  gtk_window_add_accel_group(window_, accelerators_);
}

WindowMenu::~WindowMenu() {
  // Gives up the reference that gtk_accel_group_new() returned to this object.
  g_object_unref(accelerators_);
}

void WindowMenu::set(MenuModel model) {
  if (bar_ == nullptr) {
    bar_ = gtk_menu_bar_new();
    gtk_box_pack_start(box_, bar_, FALSE, FALSE, 0);
  }
  // The same bar keeps its place; only its entries are made anew.
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar_));
  // The old widgets must go before model_ is replaced below, since their "vc-item" pointers lead
  // into the old model. by_id_ is emptied for the same reason: it holds plain pointers to these
  // widgets.
  for (GList* child = children; child != nullptr; child = child->next) {
    gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  by_id_.clear();
  model_ = std::move(model);
  updating_ = true;
  for (const MenuItem& submenu : model_.submenus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar_), build(submenu));
  }
  updating_ = false;
  gtk_widget_show_all(bar_);
}

// Builds the widget for one entry and, for a submenu, its children by recursion. `item` must be an
// entry of model_ itself and not a copy, because its address is stored on the widget.
GtkWidget* WindowMenu::build(const MenuItem& item) {
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case MenuItem::Kind::Separator:
      // Separators leave before the id is recorded, so update() and activate() do not find them.
      return gtk_separator_menu_item_new();
    case MenuItem::Kind::Check:
      widget = gtk_check_menu_item_new_with_label(item.label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      break;
    case MenuItem::Kind::Standard:
      // A standard item without a label of its own gets the default text. The temporary string
      // lives until the call has returned.
      widget = gtk_menu_item_new_with_label(
          item.label.empty() ? std::string(standard_item_text(item.standard)).c_str()
                             : item.label.c_str());
      break;
    case MenuItem::Kind::Command:
    case MenuItem::Kind::Submenu:
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      break;
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  if (!item.id.empty()) {
    // If an id occurs twice, the widget built last is the one found under it.
    by_id_.insert_or_assign(item.id, widget);
    gtk_widget_set_name(widget, item.id.c_str());
  }
  if (item.kind == MenuItem::Kind::Submenu) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators_);
    for (const MenuItem& child : item.items)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build(child));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
    // A submenu returns before the handler is connected, so opening it reports no click.
    return widget;
  }
  if (const Accelerator accelerator = parse_accelerator(item.accelerator); accelerator.key != 0) {
    gtk_widget_add_accelerator(widget, "activate", accelerators_, accelerator.key,
                               accelerator.modifiers, GTK_ACCEL_VISIBLE);
  } else if (!item.accelerator.empty()) {
    fmt::print(stderr, "[host] menu item {}: accelerator {} not understood\n", item.id,
               item.accelerator);
  }
  // The item's entry in the model outlives the widget: both go on the next set().
  g_object_set_data(G_OBJECT(widget), "vc-item", const_cast<MenuItem*>(&item));
  g_signal_connect(widget, "activate", G_CALLBACK(&WindowMenu::on_activate), this);
  return widget;
}

void WindowMenu::on_activate(GtkMenuItem* widget, gpointer self_pointer) {
  auto* self = static_cast<WindowMenu*>(self_pointer);
  // GTK emits "activate" when a check item's state is set from code too, and this line keeps
  // update() from reporting its own change as a click.
  if (self->updating_) return;
  const auto* item = static_cast<const MenuItem*>(g_object_get_data(G_OBJECT(widget), "vc-item"));
  if (item->kind == MenuItem::Kind::Standard) return self->act(item->standard);
  if (self->click_) self->click_(item->id);
}

void WindowMenu::act(StandardItem standard) {
  // Editing commands go to the web view, which applies them to its own focus and selection.
  if (const char* command = editing_command(standard)) {
    webkit_web_view_execute_editing_command(view_, command);
    return;
  }
  switch (standard) {
    case StandardItem::Minimize:
      gtk_window_iconify(window_);
      break;
    case StandardItem::Maximize:
      if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
      break;
    case StandardItem::CloseWindow:
      gtk_window_close(window_);
      break;
    case StandardItem::Quit: {
      // Every window is asked to close, so that each listener may hold its own.
      GList* windows = gtk_application_get_windows(gtk_window_get_application(window_));
      // The list belongs to the application and may change as windows go, so the loop walks a copy
      // and frees only that.
      GList* copy = g_list_copy(windows);
      for (GList* window = copy; window != nullptr; window = window->next) {
        gtk_window_close(GTK_WINDOW(window->data));
      }
      g_list_free(copy);
      break;
    }
    case StandardItem::About:
      show_about();
      break;
    default:
      break;
  }
}

void WindowMenu::show_about() {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), std::string(kAppName).c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), std::string(package_version()).c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), window_);
  // The dialog is not kept anywhere; its own response, such as the close button, destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(&gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

std::expected<void, std::string> WindowMenu::update(std::string_view id,
                                                    const MenuItemUpdate& update) {
  const auto found = by_id_.find(id);
  // The lookup comes first, so an unknown id leaves the model untouched. Fields that are not set
  // in `update` leave the widget as it is.
  if (found == by_id_.end() || !update_menu_model(model_, id, update)) {
    return std::unexpected(fmt::format("no menu item {}", id));
  }
  GtkWidget* widget = found->second;
  updating_ = true;
  if (update.label) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), update.label->c_str());
  if (update.enabled) gtk_widget_set_sensitive(widget, *update.enabled);
  if (update.checked && GTK_IS_CHECK_MENU_ITEM(widget)) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *update.checked);
  }
  updating_ = false;
  return {};
}

std::expected<void, std::string> WindowMenu::activate(std::string_view id) {
  const auto found = by_id_.find(id);
  if (found == by_id_.end()) return std::unexpected(fmt::format("no menu item {}", id));
  if (!gtk_widget_is_sensitive(found->second)) {
    return std::unexpected(fmt::format("menu item {} is disabled", id));
  }
  // Emits the same signal as a real click, so a check item toggles and on_activate() runs as it
  // would for the user.
  gtk_menu_item_activate(GTK_MENU_ITEM(found->second));
  return {};
}

namespace {

// The entries of `shell` beside the model's, read into `items`.
void read_entries(GtkWidget* shell, std::vector<MenuItem>& items) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GList* child = children;
  for (MenuItem& item : items) {
    if (child == nullptr) break;
    GtkWidget* widget = GTK_WIDGET(child->data);
    child = child->next;
    // The widget pointer has already moved on, so skipping a separator keeps both walks in step.
    if (item.kind == MenuItem::Kind::Separator) continue;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    item.label = label != nullptr ? label : "";
    item.enabled = gtk_widget_get_sensitive(widget);
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      item.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    }
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
      read_entries(submenu, item.items);
    }
  }
  g_list_free(children);
}

}  // namespace

MenuModel WindowMenu::read_back() const {
  // The copy supplies what is not read from the widgets, such as ids and kinds. Before the first
  // set() there is no bar, and the model returned is empty.
  MenuModel model = model_;
  if (bar_ != nullptr) read_entries(bar_, model.submenus);
  return model;
}

}  // namespace vc::host
