// Pop-up menus on Qt, seen from outside (no Qt header here): pictures of a menu for tools, and
// the open menu for tests.
#pragma once

#include <vector>

#include "ui/Menus.h"

namespace vantrel {

// Renders the items of `root` as the menu would show them, `active` (an index among the shown
// entries, -1 for none) highlighted. False when the toolkit cannot.
bool RenderPopupMenu(TMenuItem& root, bool rightToLeft, int32_t active, TBitmap& out);

// The innermost open pop-up menu: one line per entry, as shown: "-" for a separator, else the
// caption (accelerator marks kept), then "\t" and the shortcut when it has one, then " [x]" when
// checked, " [o]" for a checked radio item, " [disabled]", " >" for a sub-menu. Empty when no
// menu is open.
std::vector<String> QtOpenMenuLines();
// The screen rectangle of entry `index` of the innermost open menu (empty when none).
TRect QtOpenMenuItemRect(int32_t index);
// Closes every open pop-up menu (nothing chosen).
void QtCloseOpenMenus();

}  // namespace vantrel
