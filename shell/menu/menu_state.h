// The menu's process-wide state and what changes it: the labels in force, the
// project-open flag, whether Projects is shown and the front-end's last View
// state, each behind its own mutex, held only to read, compare or replace the
// value and never while a menu is built or installed. A change of the first
// three rebuilds and reinstalls the whole menu at once; the View state is set
// on the installed items in place. Clicks go to the page as "menu://" events.
//
// Everything here runs on the main thread: callers on other threads post
// their call there. No failure reaches the caller: each one is logged as a
// "[shell menu]" line, and the installed menu stays whole.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/host/app.h"
#include "shell/menu/menu.h"

namespace vc::menu {

// By bare surface id ("videoPreview").
using ViewChecks = std::map<std::string, bool>;

// Caches the labels for the language (the cache may refuse them), then
// applies them whatever the cache said.
void set_menu_labels(const host::AppHandle& app, std::string_view language, const Labels& labels);
// Applies the cached labels of a non-English interface, if any.
void restore_cached_menu_labels(const host::AppHandle& app);
// Makes the labels the ones in force and rebuilds; equal labels change nothing.
void apply_menu_labels(const host::AppHandle& app, const Labels& labels);
void set_menu_project_open(const host::AppHandle& app, bool project_open);
// Shows Projects in File for the rest of the process; only the first call rebuilds.
void enable_projects_menu_item(const host::AppHandle& app);
// Builds, installs, refills Open Recent and, with a project open, applies the
// stored View state.
void rebuild_app_menu(const host::AppHandle& app, bool project_open);
// Keeps the front-end's View state and applies it at once.
void store_view_menu_state(const host::AppHandle& app, bool enabled, const ViewChecks& checked);
// Each View item takes its tick from `checked`, and is enabled only when its
// surface is there and `enabled` holds; a surface not in `checked` keeps its
// tick and is disabled.
void apply_view_menu_state(const host::AppHandle& app, bool enabled, const ViewChecks& checked);
// The menu-event handler: the click of `id` as its "menu://" event, or nothing.
void emit_menu_event(const host::AppHandle& app, std::string_view id);

}  // namespace vc::menu
