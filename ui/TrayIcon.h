// The program's icon in the desktop's notification area: an image, a hint shown over it and a
// popup menu on a right click.
//
// A desktop without a notification area (no tray host running, or the offscreen platform) has
// no place for the icon: Available() and Show() answer false and the program goes on without
// it. A notification area that comes later takes an icon that was asked to show.
#pragma once

#include <memory>

#include "platform/Components.h"
#include "platform/Strings.h"
#include "ui/Graphics.h"
#include "ui/Menus.h"
#include "ui/Types.h"

namespace vantrel {

class TTrayIcon;

// The toolkit side of one icon (TWidgetSet::CreateTrayIconPeer).
class TTrayIconPeer {
 public:
  virtual ~TTrayIconPeer() = default;
  // The icon is going away: the peer stops calling it.
  virtual void Detach() = 0;
  virtual bool Available() = 0;
  virtual void SetImage(const TBitmap& image) = 0;
  virtual void SetHint(const String& hint) = 0;
  virtual void SetVisible(bool visible) = 0;
};

// Whether the desktop has a notification area now.
bool TrayIconAvailable();

class TTrayIcon : public TComponent {
 public:
  TTrayIcon();
  void BeforeDestruction() noexcept override;

  // The image (copied; the toolkit scales it to the notification area's size).
  void SetIcon(const TBitmap& image);
  const TBitmap& Icon() const { return FIcon; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& hint);
  // The menu a right click pops up (not owned; nullptr: none; a menu freed first is dropped).
  TPopupMenu* PopupMenu() const { return FPopupMenu.Get(); }
  void SetPopupMenu(TPopupMenu* menu) { FPopupMenu = menu; }

  // Puts the icon into the notification area; false when the desktop has none.
  bool Show();
  // Takes the icon out (freeing the icon does too).
  void Hide();
  // Asked to show (Show without Hide since).
  bool Visible() const { return FVisible; }
  bool Available();

  // A right click on the icon at the screen point `at` (the toolkit calls it): pops up the menu.
  void ContextPopup(TPoint at);

 private:
  TTrayIconPeer* Peer();
  TBitmap FIcon;
  String FHint;
  TWeakRef<TPopupMenu> FPopupMenu;
  bool FVisible = false;
  bool FPeerAsked = false;
  std::unique_ptr<TTrayIconPeer> FPeer;
};

}  // namespace vantrel
