/*
 * Checks the label lookup, the two environment switches and the built menu's structure against a
 * fake host, with no window or installed menu. The label and switch tests call plain functions,
 * while the build tests each make their own MenuRun, so a refusal set in one does not reach
 * another. The environment is shared by the whole process, so the switch test unsets both
 * variables when done; the Help entries expected further down depend on that.
 */
#include "shell/menu/menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "shell/host/fake/fake_host.h"

namespace vc::menu {
namespace {

using host::MenuItem;
using Kind = MenuItem::Kind;

TEST(MenuLabels, BlankIsMissingAndTextIsUsedUntrimmed) {
  const Labels labels{{"exportVideo", " \t\n"}, {"saveAs", " Sichern "}, {"undo", "Rückgängig"}};
  EXPECT_EQ(menu_label(labels, "exportVideo"), std::nullopt);
  EXPECT_EQ(menu_label(labels, "saveAs"), " Sichern ");
  EXPECT_EQ(menu_label(labels, "file"), std::nullopt);
  EXPECT_EQ(menu_label_or_default(labels, "exportVideo"), "Export Video…");
  EXPECT_EQ(menu_label_or_default(labels, "saveAs"), " Sichern ");
  // A standard item's key has no built-in label: the host's own text serves.
  EXPECT_EQ(menu_label_or_default({}, "undo"), "");
  EXPECT_EQ(menu_label_or_default({}, "nope"), "");
}

// A repeated key makes the insert fail, and the message names it. The fixed count also catches a
// dropped row, so adding or removing a label means changing 29 here.
TEST(MenuLabels, TheBuiltInTableHasOneRowPerKey) {
  std::set<std::string_view> keys;
  for (const DefaultLabel& row : default_menu_labels()) {
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_FALSE(row.text.empty()) << row.key;
  }
  EXPECT_EQ(keys.size(), 29u);
  EXPECT_EQ(menu_label_or_default({}, "openProject"), "Open Project\u2026");
}

// The values change between calls in one process, so the test passes only if both functions read
// the environment afresh rather than keep the first answer. "nope" stays on although it begins
// with "no", since the whole trimmed word has to match, and an empty value counts as on.
TEST(MenuSwitches, OffForZeroNoOffOrFalseTrimmedInAnyCase) {
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  const Case cases[] = {{nullptr, true}, {"1", true},  {"", true},       {" OFF ", false},
                        {"No", false},   {"0", false}, {"FALSE", false}, {"nope", true}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv(kClipsVariable);
      ::unsetenv(kShortcutsHelpVariable);
    } else {
      ::setenv(kClipsVariable, c.value, 1);
      ::setenv(kShortcutsHelpVariable, c.value, 1);
    }
    const std::string shown = c.value == nullptr ? "(unset)" : c.value;
    EXPECT_EQ(shortcuts_help_enabled(), c.on) << shown;
    // Off takes away only clipCard, so three surfaces become two.
    EXPECT_EQ(view_menu_surfaces().size(), c.on ? 3u : 2u) << shown;
  }
  ::unsetenv(kClipsVariable);
  ::unsetenv(kShortcutsHelpVariable);
  EXPECT_EQ(view_menu_surfaces(),
            (std::vector<std::string_view>{"videoPreview", "clipCard", "chapterCard"}));
}

// `host` must stay declared before `app`, which is initialized from it; members are initialized in
// declaration order.
struct MenuRun {
  std::shared_ptr<host::FakeHost> host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
};

// Flattens one level into comparable text: "-" for a separator, the host's own text for a standard
// item, the id for anything else. A nested submenu would show as its id alone, without its
// entries.
std::vector<std::string> ids_and_kinds(const MenuItem& submenu) {
  std::vector<std::string> shown;
  for (const MenuItem& item : submenu.items) {
    shown.push_back(item.kind == Kind::Separator ? "-"
                    : item.kind == Kind::Standard
                        ? std::string(host::standard_item_text(item.standard))
                        : item.id);
  }
  return shown;
}

TEST(BuildAppMenu, SubmenusInOrderAndEachHelpGroupAfterASeparator) {
  MenuRun run;
  auto menu = build_app_menu(run.app, false, {});
  // An assert rather than an expect, since the lines below dereference the result.
  ASSERT_TRUE(menu) << menu.error();
  std::vector<std::string> titles;
  for (const MenuItem& submenu : menu->submenus) titles.push_back(submenu.id + " " + submenu.label);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"file-submenu File", "edit-submenu Edit", "view-submenu View",
                                      "window-submenu Window", "help-submenu Help"}));
  EXPECT_EQ(ids_and_kinds(menu->submenus[1]),
            (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(ids_and_kinds(menu->submenus[3]),
            (std::vector<std::string>{"Minimize", "Maximize", "Close Window"}));
  EXPECT_EQ(ids_and_kinds(menu->submenus[4]),
            (std::vector<std::string>{"About", "-", "check-updates", "-", "acknowledgements",
                                      "support:report-bug", "support:feedback", "support:question",
                                      "-", "shortcuts-help"}));
}

// The refused entry sits inside Help, the last submenu, so the build fails after much of the menu
// has been made, and the caller gets the error with no partial model.
TEST(BuildAppMenu, AnEntryTheHostRefusesEndsTheBuild) {
  MenuRun run;
  run.host->refuse_menu_entry("support:feedback");
  auto menu = build_app_menu(run.app, true, {});
  ASSERT_FALSE(menu);
  EXPECT_EQ(menu.error(), "the host refused menu entry support:feedback");
}

TEST(AppendToHelpMenu, FalseWithoutHelp) {
  MenuRun run;
  host::MenuModel menu;
  auto appended = append_to_help_menu(run.app, menu, {});
  // Two separate answers: the result holds a value because a missing Help is no error, and that
  // value is false because nothing was appended.
  ASSERT_TRUE(appended);
  EXPECT_FALSE(*appended);
}

}  // namespace
}  // namespace vc::menu
