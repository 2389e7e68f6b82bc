// What the menu's two halves share: the labels in force and whether Projects
// is shown (each behind its own mutex, written by the state half and read by
// the build), and the Open Recent refill of a menu about to be installed.
#pragma once

#include "shell/menu/menu.h"

namespace vc::menu::internal {

// Whether the labels changed: equal labels (same keys, same texts) are kept.
bool replace_labels_in_force(const Labels& labels);
bool projects_item_shown();
// Whether this call showed it: false when it was shown already.
bool show_projects_item();

// Fills the menu's Open Recent submenu from the recent projects.
void fill_open_recent(const host::AppHandle& app, host::MenuModel& menu, const Labels& labels);

}  // namespace vc::menu::internal
