// What the window layer needs of a window toolkit. The Qt backend (ui/qt) installs one at
// start; the layer itself never names the toolkit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Strings.h"
#include "ui/Graphics.h"
#include "ui/Types.h"

namespace vantrel {

class TWinControl;
class TTimerHost;
class TPrintSystem;
class TTrayIcon;
class TTrayIconPeer;
class TCustomEdit;
class TEditorPeer;
class TScrollBarPeer;
class TMenuItem;
class TCommonDialog;
struct TCreateParams;

// The toolkit side of one window. Coordinates: a child window's bounds are in its parent's
// client coordinates, a top-level window's in screen coordinates; invalidated rectangles are in
// window coordinates (the window's top-left corner is 0,0).
class TWindowPeer {
 public:
  virtual ~TWindowPeer() = default;
  // The control is going away: the peer stops calling it.
  virtual void Detach() = 0;
  virtual void SetBounds(const TRect& bounds) = 0;
  // Shows or hides; `activate` gives a shown top-level window the focus and makes it active.
  virtual void SetVisible(bool visible, bool activate) = 0;
  virtual void Invalidate(const TRect* r) = 0;
  // Paints what is invalid now.
  virtual void Update() = 0;
  virtual void SetCaption(const String& caption) = 0;
  virtual void BringToFront() = 0;
  // Makes the top-level window holding this peer the active window with the keyboard focus.
  virtual void Activate() = 0;
  virtual bool IsActiveWindow() = 0;
  virtual bool IsVisible() = 0;
  // The window's top-left corner on the screen.
  virtual TPoint ScreenOrigin() = 0;
  // The mouse pointer's shape over the window (a TCursor; crDefault: the arrow).
  virtual void SetCursorShape(int32_t cursor) { (void)cursor; }
  // The tool tip shown while the mouse rests on the window ("": none).
  virtual void SetToolTip(const String& text) { (void)text; }
  // A top-level window: the window it stays in front of (nullptr: none).
  virtual void SetTransientParent(TWindowPeer* owner) { (void)owner; }
  // Moves the pixels of `r` (window coordinates) by dx, dy and repaints what was uncovered.
  virtual void Scroll(int32_t dx, int32_t dy, const TRect& r) {
    (void)dx;
    (void)dy;
    Invalidate(&r);
  }
};

class TWidgetSet {
 public:
  virtual ~TWidgetSet() = default;

  virtual std::unique_ptr<TWindowPeer> CreatePeer(TWinControl& control) = 0;
  virtual std::unique_ptr<TCanvas> CreateBitmapCanvas(TBitmap& bitmap) = 0;
  // A canvas for measuring text without a window (the screen's).
  virtual std::unique_ptr<TCanvas> CreateScreenCanvas() = 0;
  virtual TTimerHost& DefaultTimerHost() = 0;

  virtual TRect ScreenRect() = 0;
  virtual TRect WorkAreaRect() = 0;
  virtual TPoint CursorPos() = 0;

  // The clipboard as MIME type and bytes.
  virtual void SetClipboard(const std::vector<std::pair<std::string, TBytes>>& items) = 0;
  virtual bool ClipboardHas(const std::string& mimeType) = 0;
  virtual TBytes ClipboardData(const std::string& mimeType) = 0;

  // The event loop: Run until Quit; ProcessMessages handles what is pending and returns;
  // RunModal runs a nested loop until `done()` is true.
  virtual void Run() = 0;
  virtual void Quit() = 0;
  virtual void ProcessMessages() = 0;
  virtual void RunModal(const std::function<bool()>& done) = 0;
  virtual void Beep() {}
  // Adds a font file for this process alone; false when it cannot (a toolkit without fonts).
  virtual bool AddFontFile(const String& fileName) {
    (void)fileName;
    return false;
  }

  // Printing (ui/Printers.h); nullptr when the toolkit cannot print.
  virtual TPrintSystem* Printing();
  // The notification-area side of a tray icon (ui/TrayIcon.h); nullptr when the toolkit has none.
  virtual std::unique_ptr<TTrayIconPeer> CreateTrayIconPeer(TTrayIcon& icon);
  // Edits, scroll bars, menus and common dialogs (ui/Edits.h, ui/ScrollBars.h, ui/Menus.h,
  // ui/Dialogs.h). A toolkit without them answers nullptr, nothing chosen, or cancelled.
  // The text editor in the client area of `edit`'s window, made as `params` say.
  virtual std::unique_ptr<TEditorPeer> CreateEditorPeer(TCustomEdit& edit, const TCreateParams& params);
  // A system scroll bar (SB_HORZ or SB_VERT) in the frame of `control`'s window.
  virtual std::unique_ptr<TScrollBarPeer> CreateScrollBarPeer(TWinControl& control, int32_t bar);
  // Shows the items of `root` as a pop-up menu at a screen point and waits until it closes;
  // answers the chosen item (nullptr: none). `align`: the point is the menu's left edge (0), its
  // right edge (1) or its middle (2).
  virtual TMenuItem* TrackPopupMenu(TMenuItem& root, TPoint screenPos, int32_t align, bool rightToLeft);
  // Runs the toolkit's dialog for `dialog` modally; true when the user accepted.
  virtual bool ExecuteDialog(TCommonDialog& dialog);
  // Closes the pop-up menu TrackPopupMenu shows for `root` (its menu is going away): that
  // TrackPopupMenu returns nullptr and never looks at `root` again.
  virtual void CancelPopupMenu(TMenuItem& root) { (void)root; }
};

// The system sound of an alert (`type`: the MB_ICON kind, 0 for the default beep) through the
// installed toolkit; nothing without one. The observer (tests count beeps with it) runs on every
// call; nullptr removes it.
inline constexpr uint32_t MB_OK = 0x00000000;
void MessageBeep(uint32_t type = MB_OK);
using TBeepObserver = void (*)(uint32_t type);
void SetBeepObserver(TBeepObserver observer);

// Adds the font file for this process alone through the installed toolkit, its families then
// usable by name; false without a toolkit or when the file cannot be read or holds no font.
bool AddPrivateFontFile(const String& fileName);

// The installed toolkit; WidgetSet() raises EInvalidOperation when none is installed.
void SetWidgetSet(TWidgetSet* widgetSet);
TWidgetSet* CurrentWidgetSet();
TWidgetSet& WidgetSet();

}  // namespace vantrel
