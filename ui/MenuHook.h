// IPopupMenu: a menu that a toolkit object pops up at a screen point (the tray icon on a right
// click). The popup menus of the window layer implement it; its owner frees it.
#pragma once

#include <cstdint>

namespace vantrel {

class IPopupMenu {
 public:
  virtual ~IPopupMenu() = default;
  // Shows the menu with its top-left corner at the screen point (x, y).
  virtual void Popup(int32_t x, int32_t y) = 0;
};

}  // namespace vantrel
