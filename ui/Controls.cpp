/*
 * Implements the control tree: windowless controls (TControl) and window controls (TWinControl),
 * with their layout, painting, mouse, keyboard, focus and drag-and-drop. Raw input from the widget
 * set enters through DeliverMouse and DeliverKey. These pick a target (the capture, the control
 * under the pointer or the form's active control) and turn the input into messages that each
 * control's WndProc dispatches to virtual handlers. The capture, the control under the mouse, the
 * drag in progress and the last mouse point are file-wide UI-thread state; each control clears its
 * own entries in BeforeDestruction. Handlers may free controls, so most steps that call one check
 * a weak reference before going on.
 */
#include "ui/Controls.h"

#include <algorithm>
#include <unordered_map>

#include "platform/Exceptions.h"
#include "platform/MainQueue.h"
#include "platform/Scope.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/ScrollBars.h"
#include "ui/Timers.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

// Window numbers of live controls (UI thread only). Numbers are never reused.
std::unordered_map<HWND, TWinControl*>& Windows() {
  // Maps window numbers to their controls, so messages addressed by number (PostMessage,
  // SendMessage, WM_SETCURSOR) only reach controls still in the map.
  static auto& windows =
      *new std::unordered_map<HWND, TWinControl*>();  // leaked on purpose: no exit-time destructor
  return windows;
}
// Each TWinControl takes the next number in its constructor: the first gets 0x10000 and the next
// 0x10001.
HWND gNextHandle = 0x10000;

// The control that gets all mouse input while it is set (DeliverMouse checks it first). It changes
// only through SetCaptureControl, which tells the previous holder.
TControl* gCapture = nullptr;
TControl* gMouseControl = nullptr;  // the control the mouse is over (cleared when it goes)
// The drag in progress: its source, whether it started (else it waits for the threshold), where
// the press was, the control last asked and whether it accepted.
struct TDragInfo {
  TControl* Source = nullptr;
  bool Started = false;
  // A waiting drag starts once the pointer has moved this many pixels from Start on either axis.
  // Start is the screen point where BeginDrag ran, and Last is the latest screen point seen.
  int32_t Threshold = 5;
  TPoint Start;
  TControl* Target = nullptr;
  bool Accepted = false;
  TPoint Last;
};
TDragInfo gDrag;
TPoint gLastMouse;  // the screen point of the last mouse input

// Answers 0 for a windowless control, which is then what WM_CAPTURECHANGED carries.
HWND HandleOf(TControl* control) {
  auto* w = dynamic_cast<TWinControl*>(control);
  return w ? w->HandleValue() : 0;
}

}  // namespace

// ---- TControl --------------------------------------------------------------------------------

TControl::TControl() {
  // The default styles: a left press takes the capture, a press followed by a release becomes
  // Click, and double clicks call DblClick.
  FControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  // Any font change that does not come from ParentFontChanged stops the control following its
  // parent's font. The control is then told through CM_FONTCHANGED, which repaints it and, for a
  // window, passes CM_PARENTFONTCHANGED to its children.
  FFont.OnChange = [this] {
    if (!FSettingParentFont) FParentFont = false;
    Perform(CM_FONTCHANGED);
  };
}

TControl::~TControl() = default;

// Clears every file-wide reference to the control before it goes, so no later input, drag step or
// queued release reaches it. A raise from the parent's RemoveControl is swallowed so destruction
// goes on.
void TControl::BeforeDestruction() noexcept {
  RemoveQueuedEvents(this);  // a pending release
  if (gCapture == this) gCapture = nullptr;
  if (gMouseControl == this) gMouseControl = nullptr;
  if (gDrag.Source == this) gDrag = TDragInfo{};  // the drag ends with its source, silently
  if (gDrag.Target == this) gDrag.Target = nullptr, gDrag.Accepted = false;
  // The font's handler captures this, so it is dropped and a font change during the rest of
  // destruction calls nothing.
  FFont.OnChange = nullptr;
  if (FParent) {
    try {
      FParent->RemoveControl(this);
    } catch (...) {
      // The parent's handler of the change raised: the control goes all the same.
    }
  }
  FParent = nullptr;
  TComponent::BeforeDestruction();
}

// Runs the message through WndProc on the calling thread and answers the Result the handlers left,
// which is 0 unless one of them set it.
LRESULT TControl::Perform(uint32_t msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

// A left press that never begins an automatic drag; a WM_LBUTTONDBLCLK message counts as the
// double click.
void TControl::PressWithoutAutoDrag(TMessage& m) {
  MouseButton(m, mbLeft, true, m.Msg == WM_LBUTTONDBLCLK, false);
}

// Turns one button message into events. A left release by the drag source ends the drag instead of
// clicking. A left press takes the capture and sets csClicked, and a later left release inside the
// client rect with csClicked still set fires Click before MouseUp. Any handler may free the
// control, so a weak reference is checked after DblClick, MouseDown and Click.
void TControl::MouseButton(TMessage& m, TMouseButton button, bool down, bool doubleClick, bool autoDrag) {
  const TPoint p = LParamToPoint(m.LParam);
  TShiftState shift = MouseFlagsToShiftState(m.WParam);
  if (!down && button == mbLeft && gDrag.Source == this) {
    // the release ends the drag (a drop over an accepting control) instead of a click
    const bool started = gDrag.Started;
    if (started) {
      FControlState.Exclude(csClicked);
      FControlState.Exclude(csLButtonDown);
      DragMouse(ClientToScreen(p));
      EndDrag(true);
      return;
    }
    gDrag = TDragInfo{};  // never passed the threshold: a plain click
  }
  if (down) {
    if (button == mbLeft) {
      if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
      if (FControlStyle.Contains(csClickEvents)) FControlState.Include(csClicked);
      FControlState.Include(csLButtonDown);
    }
    if (doubleClick) {
      shift.Include(ssDouble);
      if (button == mbLeft && FControlStyle.Contains(csDoubleClicks)) {
        const TWeakRef<TControl> alive(this);
        DblClick();
        if (!alive) return;  // freed by its own handler
      }
    }
    const TWeakRef<TControl> alive(this);
    MouseDown(button, shift, p.X, p.Y);
    // An automatic drag starts only after MouseDown, only for a single left press, and only when
    // this control is not dragging already. BeginDrag(false) then waits for the threshold.
    if (alive && autoDrag && button == mbLeft && !doubleClick && FDragMode == dmAutomatic && !Dragging())
      BeginDrag(false);
  } else {
    bool clicked = false;
    if (button == mbLeft) {
      clicked = FControlState.Contains(csClicked);
      FControlState.Exclude(csClicked);
      FControlState.Exclude(csLButtonDown);
      if (MouseCapture()) SetMouseCapture(false);
      // A release outside the client area, or one whose press a cancel cleared from csClicked, is
      // not a click.
      if (clicked && ClientRect().Contains(p)) {
        const TWeakRef<TControl> alive(this);
        Click();
        if (!alive) return;  // freed by its own handler
      }
    }
    MouseUp(button, shift, p.X, p.Y);
  }
}

// Dispatches the base mouse, cursor, change and release messages to their handlers. Anything not
// handled here goes to DefaultHandler, which answers 0 for a plain control.
void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN: MouseButton(m, mbLeft, true, false); return;
    case WM_LBUTTONDBLCLK: MouseButton(m, mbLeft, true, true); return;
    case WM_LBUTTONUP: MouseButton(m, mbLeft, false, false); return;
    case WM_RBUTTONDOWN: MouseButton(m, mbRight, true, false); return;
    case WM_RBUTTONDBLCLK: MouseButton(m, mbRight, true, true); return;
    case WM_RBUTTONUP: {
      const TWeakRef<TControl> alive(this);
      MouseButton(m, mbRight, false, false);
      // as the window system does after a right button's release: the context-menu request
      if (alive) Perform(WM_CONTEXTMENU, 0, PointToLParam(ClientToScreen(LParamToPoint(m.LParam))));
      return;
    }
    case WM_CONTEXTMENU: ContextMenu(m); return;
    case WM_MBUTTONDOWN: MouseButton(m, mbMiddle, true, false); return;
    case WM_MBUTTONDBLCLK: MouseButton(m, mbMiddle, true, true); return;
    case WM_MBUTTONUP: MouseButton(m, mbMiddle, false, false); return;
    case WM_MOUSEMOVE: {
      const TPoint p = LParamToPoint(m.LParam);
      if (gDrag.Source == this) {
        const TWeakRef<TControl> alive(this);
        DragMouse(ClientToScreen(p));
        if (!alive) return;
      }
      MouseMove(MouseFlagsToShiftState(m.WParam), p.X, p.Y);
      return;
    }
    case WM_MOUSEWHEEL: {
      // The delta is the signed high word of WParam: a high word of 0xFF88 reads as -120, one
      // notch down. The low word holds the key and button flags.
      const int32_t delta = static_cast<int16_t>(HiWord(m.WParam));
      if (DoMouseWheel(MouseFlagsToShiftState(LoWord(m.WParam)), delta, LParamToPoint(m.LParam))) {
        m.Result = 1;
      } else if (FParent) {
        // A wheel the control does not use goes up to the parent, and the parent's answer becomes
        // this message's Result.
        m.Result = FParent->Perform(m.Msg, m.WParam, m.LParam);
      }
      return;
    }
    case WM_CANCELMODE:
    case CM_CANCELMODE:
      // A cancel ends a pending click and gives up the capture if this control holds it.
      FControlState.Exclude(csClicked);
      FControlState.Exclude(csLButtonDown);
      if (MouseCapture()) SetMouseCapture(false);
      return;
    case CM_PARENTFONTCHANGED: ParentFontChanged(); return;
    case CM_PARENTCOLORCHANGED: ParentColorChanged(); return;
    case WM_SETCURSOR:
      // a cursor of the control's own, else the nearest parent's (Result 1: set)
      if (FCursor != crDefault && LoWord(static_cast<WPARAM>(m.LParam)) == HTCLIENT) {
        if (TWinControl* window = TWinControl::FindControl(static_cast<HWND>(m.WParam));
            window && window->Peer())
          window->Peer()->SetCursorShape(FCursor);
        m.Result = 1;
        return;
      }
      // Without a cursor of its own the control asks up the parent chain. A chain that ends with
      // no cursor answers 0, and DeliverMouse then sets the default shape.
      m.Result = FParent ? FParent->Perform(WM_SETCURSOR, m.WParam, m.LParam) : 0;
      return;
    // CM_RELEASE arrives from the queue that Release posted to, after the handlers running at the
    // time have returned.
    case CM_RELEASE: ReleaseNow(); return;
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case CM_COLORCHANGED:
    case CM_ENABLEDCHANGED:
    // These changes only need a repaint of the control's bounds in the parent.
    case CM_BIDIMODECHANGED: Invalidate(); return;
    default: break;
  }
  DefaultHandler(m);
}

void TControl::DefaultHandler(TMessage& m) { m.Result = 0; }

void TControl::SetPopupMenu(TPopupMenu* menu) { FPopupMenu = menu; }

void TControl::DoContextPopup(TPoint mousePos, bool& handled) {
  if (OnContextPopup) OnContextPopup(this, mousePos, handled);
}

// From the keyboard the point is (-1, -1) and a menu shows at the client area's corner. Left
// unhandled and without a menu, the request goes on to the parent.
void TControl::ContextMenu(TMessage& m) {
  // A keyboard request carries an LParam of -1; DeliverKey sends it this way for the menu key and
  // for Shift+F10.
  const bool keyboard = m.LParam == -1;
  const TPoint screen = keyboard ? ClientToScreen({0, 0}) : LParamToPoint(m.LParam);
  const TWeakRef<TControl> alive(this);
  bool handled = false;
  DoContextPopup(keyboard ? TPoint{-1, -1} : ScreenToClient(screen), handled);
  // Result 1 means handled. It stays 1 when OnContextPopup took the request or freed the control.
  m.Result = 1;
  if (!alive || handled) return;
  if (TPopupMenu* menu = PopupMenu()) {
    menu->Popup(screen.X, screen.Y);
    return;
  }
  if (FParent) {
    m.Result = FParent->Perform(WM_CONTEXTMENU, m.WParam, m.LParam);
    return;
  }
  m.Result = 0;
}

// Moves the control between parents. The old parent loses it and realigns if the control is
// aligned; the new one gains it, the anchor base is measured against the new parent, and parent
// font, color and bidi mode are taken over when followed. A window control loses its peer and gets
// a new one only when the new parent has a window and the control is visible.
void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (parent == this) throw EInvalidOperation(u"A control cannot be its own parent");
  // A control its parent holds may move to another parent, but it cannot be left without one.
  if (!parent && FHeldByParent)
    throw EInvalidOperation(u"A control its parent holds cannot be left without one");
  TWinControl* old = FParent;
  if (FParent) FParent->RemoveControl(this);
  FParent = nullptr;
  if (old && FAlign != alNone && FAlign != alCustom) old->Realign();
  if (parent) {
    parent->InsertControl(this);
    FParent = parent;
    RememberAnchorBase();
    if (FAlign != alNone && FAlign != alCustom) parent->Realign();
    // FLetGo matters only while the control has no parent (TWinControl::SetVisible); a control
    // placed again is no longer treated as let go.
    FLetGo = false;
    if (FParentFont) ParentFontChanged();
    if (FParentColor) ParentColorChanged();
    if (FParentBiDiMode) FBiDiMode = parent->BiDiMode();
  }
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    // A window changes its parent by being made anew.
    self->DestroyHandle();
    if (parent && parent->HandleAllocated() && FVisible) self->HandleNeeded();
    // Tells this window and its child windows when the move changed whether they show.
    self->NotifyShowing();
  } else {
    Invalidate();
  }
}

// Negative sizes become 0, and an unchanged rectangle does nothing. The parent repaints all of its
// window before the change, and Invalidate repaints the new area after it.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  if (FParent && FVisible) FParent->InvalidateRect(nullptr);
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  Invalidate();
  // a window resizes once its client area is new (TWinControl::SetBounds)
  if (!dynamic_cast<TWinControl*>(this)) Resize();
  // A move that the parent makes while aligning (FAligning) neither resets the anchor base nor
  // starts another Realign. A move made from anywhere else makes the new bounds the anchor base.
  if (FParent && !FParent->FAligning) {
    RememberAnchorBase();
    if (FAlign != alNone && FAlign != alCustom) FParent->Realign();
  }
}

// The anchor base is the bounds and the parent's client size that Realign later measures growth
// from.
void TControl::RememberAnchorBase() {
  FAnchorBounds = BoundsRect();
  if (FParent) FAnchorParentSize = {FParent->ClientWidth(), FParent->ClientHeight()};
}

void TControl::SetAlign(TAlign value) {
  if (value == FAlign) return;
  FAlign = value;
  if (FParent) FParent->Realign();
}

void TControl::SetAnchors(TAnchors value) {
  if (value == FAnchors) return;
  FAnchors = value;
  // Changing anchors starts from the current place, so the next Realign causes no jump.
  RememberAnchorBase();
}

TRect TControl::ClientRect() { return Rect(0, 0, FWidth, FHeight); }

// The client origin is the control's Left and Top added to the parent's client origin, up the
// chain. For example, a parent client origin of (100, 50) and a control at (10, 20) give (110,
// 70), so ClientToScreen((5, 5)) is (115, 75). A top-level control's Left and Top are taken as
// screen coordinates.
TPoint TControl::ClientOrigin() {
  if (!FParent) return {FLeft, FTop};
  const TPoint p = FParent->ClientOrigin();
  return {p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint p) {
  const TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) {
  const TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

void TControl::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  Perform(CM_VISIBLECHANGED, visible ? 1 : 0);
  // Showing or hiding repaints the whole parent. An aligned control also makes the parent lay out
  // again, because hidden aligned controls take no room.
  if (FParent) FParent->InvalidateRect(nullptr);
  if (FParent && FAlign != alNone && FAlign != alCustom) FParent->Realign();
}

// A windowless control without a parent never shows.
bool TControl::Showing() { return FVisible && FParent && FParent->Showing(); }

void TControl::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  Perform(CM_ENABLEDCHANGED);
}

void TControl::SetText(const String& text) {
  if (text == FText) return;
  FText = text;
  Perform(CM_TEXTCHANGED);
}

void TControl::SetParentFont(bool value) {
  if (value == FParentFont) return;
  FParentFont = value;
  if (value) ParentFontChanged();
}

// FSettingParentFont keeps the font's OnChange from clearing FParentFont while the parent's font
// is copied in. The scope guard resets the flag even when Assign raises.
void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  FSettingParentFont = true;
  auto settled = OnScopeExit([this]() noexcept { FSettingParentFont = false; });
  FFont.Assign(FParent->Font());
}

void TControl::SetColor(TColor color) {
  // Any SetColor not made by ParentColorChanged stops following the parent's color, even when the
  // color itself is unchanged.
  if (!FSettingParentColor) FParentColor = false;
  if (color == FColor) return;
  FColor = color;
  Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool value) {
  if (value == FParentColor) return;
  FParentColor = value;
  if (value) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  if (!FParentColor || !FParent) return;
  FSettingParentColor = true;
  auto settled = OnScopeExit([this]() noexcept { FSettingParentColor = false; });
  SetColor(FParent->Color());
}

void TControl::SetHint(const String& value) {
  if (value == FHint) return;
  FHint = value;
  ToolTipChanged();
}

void TControl::SetShowHint(bool value) {
  if (value == FShowHint) return;
  FShowHint = value;
  ToolTipChanged();
}

void TControl::ToolTipChanged() {
  // Only a window with a peer gets a tooltip, and it gets an empty one while ShowHint is off.
  if (auto* self = dynamic_cast<TWinControl*>(this); self && self->Peer())
    self->Peer()->SetToolTip(FShowHint ? FHint : String());
}

void TControl::ScaleBy(int32_t multiplier, int32_t divisor) {
  // Scaling by equal numbers or by a zero divisor does nothing.
  if (multiplier == divisor || divisor == 0) return;
  ChangeScale(multiplier, divisor, false);
}

// Scales position, size and font height by m/d through MulDiv; the font is left alone while it
// follows the parent. At 150% (3, 2), a control at (10, 20) sized 80×30 goes to (15, 30) sized
// 120×45.
void TControl::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
  if (d == 0) return;
  // A top-level window keeps its place on the screen unless the screen's density changed.
  const bool moves = FParent || isDpiChange;
  const int32_t left = moves ? MulDiv(FLeft, m, d) : FLeft;
  const int32_t top = moves ? MulDiv(FTop, m, d) : FTop;
  SetBounds(left, top, MulDiv(FWidth, m, d), MulDiv(FHeight, m, d));
  if (!FParentFont) FFont.SetHeight(MulDiv(FFont.Height(), m, d));
}

// Setting a mode directly stops following the parent. A window passes the mode to each child that
// follows, and sets the child's flag back after the child's own SetBiDiMode cleared it.
void TControl::SetBiDiMode(TBiDiMode mode) {
  FParentBiDiMode = false;
  if (mode == FBiDiMode) return;
  FBiDiMode = mode;
  Perform(CM_BIDIMODECHANGED);
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    self->RecalcFrame();
    for (int32_t i = 0; i < self->ControlCount(); ++i) {
      TControl* child = self->Controls(i);
      if (child->FParentBiDiMode && child->FBiDiMode != mode) {
        child->SetBiDiMode(mode);
        child->FParentBiDiMode = true;
      }
    }
  }
}

void TControl::SetParentBiDiMode(bool value) {
  FParentBiDiMode = value;
  if (value && FParent) {
    SetBiDiMode(FParent->BiDiMode());
    // SetBiDiMode cleared the flag, so it is set again after the parent's mode is taken.
    FParentBiDiMode = true;
  }
}

bool TControl::MouseCapture() { return gCapture == this; }

// Releasing drops the capture only when this control holds it, so it never takes away another
// control's capture.
void TControl::SetMouseCapture(bool capture) {
  if (capture)
    SetCaptureControl(this);
  else if (gCapture == this)
    SetCaptureControl(nullptr);
}

// A windowless control repaints through its parent's window, in the parent's client coordinates. A
// control that is hidden or has no parent repaints nothing.
void TControl::Invalidate() {
  if (FParent && FVisible) {
    const TRect r = BoundsRect();
    FParent->InvalidateRect(&r);
  }
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::Release() {
  // The weak reference keeps the call from a control freed meanwhile (its BeforeDestruction also
  // withdraws it).
  ForceQueue(
      [self = TWeakRef<TControl>(this)] {
        if (TControl* control = self.Get()) control->Perform(CM_RELEASE);
      },
      this);
}

// Hides the control and drops its window before anyone frees it.
void TControl::ReleaseNow() {
  Hide();
  if (auto* self = dynamic_cast<TWinControl*>(this)) self->DestroyHandle();
  // Whoever holds the control frees it: its owner component or its parent window; a control
  // held by an Owned<T> stays with its holder.
  if (Owner() || FHeldByParent) FreeObject(this);  // leaves its owner and parent on the way
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

// Answers the top of the parent chain when that is a form, else nullptr.
TCustomForm* TControl::ParentForm() {
  TControl* c = this;
  while (c->FParent) c = c->FParent;
  return dynamic_cast<TCustomForm*>(c);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

// ---- drag and drop ---------------------------------------------------------------------------

void TControl::BeginDrag(bool immediate, int32_t threshold) {
  if (gDrag.Source) return;  // one drag at a time
  gDrag = TDragInfo{};
  gDrag.Source = this;
  // A negative threshold means the default of 5 pixels; a threshold of 0 starts the drag on the
  // first move.
  gDrag.Threshold = threshold < 0 ? 5 : threshold;
  // The drag starts from gLastMouse, the screen point of the last mouse input; when MouseButton
  // calls this, that is the press.
  gDrag.Start = gLastMouse;
  gDrag.Last = gDrag.Start;
  // The capture keeps moves and the release coming to the source while the pointer is over other
  // controls.
  SetMouseCapture(true);
  if (immediate) {
    gDrag.Started = true;
    DoStartDrag();
  }
}

bool TControl::Dragging() const { return gDrag.Source == this && gDrag.Started; }

void TControl::DoStartDrag() {
  if (OnStartDrag) OnStartDrag(this);
}

void TControl::DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept) {
  // A control without an OnDragOver handler refuses every drop. With a handler, accept starts as
  // true and the handler may refuse.
  accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TObject* source, int32_t x, int32_t y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TObject* target, int32_t x, int32_t y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

// Moves the drag to a screen point. Before the start it waits until the pointer is Threshold away
// on either axis: with 5, a move of (4, 4) waits and (5, 0) starts. Then it finds the control
// under the point and sends dsDragLeave to the one left, dsDragEnter to a new one or dsDragMove to
// the same one, keeping whether the last answer accepted. Any handler may free the source or end
// the drag, so each step checks both.
void TControl::DragMouse(TPoint screen) {
  const TWeakRef<TControl> alive(this);
  gDrag.Last = screen;
  if (!gDrag.Started) {
    if (std::abs(screen.X - gDrag.Start.X) < gDrag.Threshold &&
        std::abs(screen.Y - gDrag.Start.Y) < gDrag.Threshold)
      return;
    gDrag.Started = true;
    DoStartDrag();
    if (!alive || gDrag.Source != this) return;
  }
  TControl* target = FindDragTarget(screen);
  if (target != gDrag.Target) {
    if (TControl* old = gDrag.Target) {
      bool ignored = false;
      const TPoint p = old->ScreenToClient(screen);
      old->DragOver(this, p.X, p.Y, dsDragLeave, ignored);
      if (!alive || gDrag.Source != this) return;
    }
    gDrag.Target = target;
    gDrag.Accepted = false;
    if (target) {
      const TWeakRef<TControl> targetAlive(target);
      bool accept = false;
      const TPoint p = target->ScreenToClient(screen);
      target->DragOver(this, p.X, p.Y, dsDragEnter, accept);
      if (!alive || gDrag.Source != this) return;
      // An acceptance from a target that its own handler freed does not count.
      gDrag.Accepted = targetAlive && accept;
    }
    return;
  }
  if (target) {
    const TWeakRef<TControl> targetAlive(target);
    bool accept = false;
    const TPoint p = target->ScreenToClient(screen);
    target->DragOver(this, p.X, p.Y, dsDragMove, accept);
    if (!alive || gDrag.Source != this) return;
    gDrag.Accepted = targetAlive && accept;
  }
}

// Clears the drag first, so the handlers called below see no drag and a nested EndDrag does
// nothing. A drag that never started only gives up the capture. A drop counts only over a control
// that accepted on its last DragOver; otherwise that control hears dsDragLeave. OnEndDrag gets the
// target, or nullptr when refused or freed, and the point in the target's client coordinates, else
// in screen coordinates.
void TControl::EndDrag(bool drop) {
  if (gDrag.Source != this) return;
  const TDragInfo drag = gDrag;
  gDrag = TDragInfo{};
  if (MouseCapture()) SetMouseCapture(false);
  if (!drag.Started) return;
  const TWeakRef<TControl> alive(this);
  TControl* target = drop && drag.Accepted ? drag.Target : nullptr;
  TControl* leaving = drag.Target && !target ? drag.Target : nullptr;
  if (leaving) {  // the last control asked hears the drag go
    bool ignored = false;
    const TPoint p = leaving->ScreenToClient(drag.Last);
    leaving->DragOver(this, p.X, p.Y, dsDragLeave, ignored);
    if (!alive) return;
  }
  TPoint at = drag.Last;
  if (target) {
    const TWeakRef<TControl> targetAlive(target);
    at = target->ScreenToClient(drag.Last);
    target->DragDrop(this, at.X, at.Y);
    if (!alive) return;
    if (!targetAlive) target = nullptr;
  }
  DoEndDrag(target, at.X, at.Y);
}

void CancelDrag() {
  // DeliverKey calls this for Esc: the source ends the drag without a drop.
  if (TControl* source = gDrag.Source) source->EndDrag(false);
}

namespace {
// Searches the children from the last inserted to the first, skipping hidden ones. A child window
// whose client area holds the point is searched in turn. A windowless child, or a window hit only
// on its frame, is the answer. When no child is hit, the answer is the window itself.
TControl* DeepestAt(TWinControl& window, TPoint screen) {
  for (int32_t i = window.ControlCount() - 1; i >= 0; --i) {
    TControl* child = window.Controls(i);
    if (!child->Visible()) continue;
    const TPoint o = child->ClientOrigin();
    const TRect r = child->ClientRect();
    const TPoint local{screen.X - o.X, screen.Y - o.Y};
    // a window's frame counts as the window
    const TPoint origin =
        dynamic_cast<TWinControl*>(child) ? static_cast<TWinControl*>(child)->WindowOrigin() : o;
    const TRect bounds = Bounds(origin.X, origin.Y, child->Width(), child->Height());
    if (!bounds.Contains(screen)) continue;
    if (auto* w = dynamic_cast<TWinControl*>(child); w && r.Contains(local)) return DeepestAt(*w, screen);
    return child;
  }
  return &window;
}
}  // namespace

// Asks the active form first, then the other forms in the Screen's order. The first form that
// shows, is enabled and has the point inside its window rectangle decides, even when DeepestAt
// answers the form itself. No such form gives nullptr.
TControl* FindDragTarget(TPoint screen) {
  // the front form first: the active one, then the others
  std::vector<TCustomForm*> forms;
  if (TCustomForm* active = Screen().ActiveForm()) forms.push_back(active);
  for (int32_t i = 0; i < Screen().FormCount(); ++i)
    if (Screen().Forms(i) != Screen().ActiveForm()) forms.push_back(Screen().Forms(i));
  for (TCustomForm* form : forms) {
    if (!form->Showing() || !form->Enabled()) continue;
    const TPoint o = form->WindowOrigin();
    if (!Bounds(o.X, o.Y, form->Width(), form->Height()).Contains(screen)) continue;
    return DeepestAt(*form, screen);
  }
  return nullptr;
}

// Adds wheel input up into whole notches of WHEEL_DELTA and keeps the rest: with WHEEL_DELTA at
// 120, deltas of 40, 40 and 50 step once on the third and keep 10. A part notch answers what the
// last step answered, so a wheel the control used is not passed to the parent partway through a
// notch.
bool TControl::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) {
  // Fine-grained wheels send parts of a notch: they add up to one before a step.
  FWheelAccumulator += wheelDelta;
  const int32_t notches = FWheelAccumulator / WHEEL_DELTA;
  if (notches == 0) return FWheelClaimed;
  FWheelAccumulator -= notches * WHEEL_DELTA;
  const TWeakRef<TControl> alive(this);
  bool handled = false;
  // Each notch calls the down or up handler once. handled is true when any call handled it, and
  // the loop stops if a handler freed the control.
  for (int32_t i = 0; i < std::abs(notches) && alive; ++i)
    handled = (notches < 0 ? DoMouseWheelDown(shift, mousePos) : DoMouseWheelUp(shift, mousePos)) || handled;
  if (alive) FWheelClaimed = handled;
  return handled;
}

// ---- TWinControl -----------------------------------------------------------------------------

TWinControl::TWinControl() {
  // The number exists from construction, before any peer, so FindControl and HandleValue work
  // before a window is made.
  FHandle = gNextHandle++;
  Windows()[FHandle] = this;
}

TWinControl::~TWinControl() {
  // Normally done in BeforeDestruction; a control destroyed without it must not stay findable.
  Windows().erase(FHandle);
}

void TWinControl::AfterConstruction() {
  TControl::AfterConstruction();
  // The client rect is worked out once construction is complete, so WM_NCCALCSIZE reaches the
  // derived classes' handlers.
  UpdateClientRect();
}

// Takes the window out of the timers, the queue and its form's focus, and drops its peer. It then
// empties its children: children it holds are freed, and the others are unhooked, marked let go
// and hidden. Last, its number leaves the map.
void TWinControl::BeforeDestruction() noexcept {
  TTimerHost::ForgetControl(*this);
  RemoveQueuedEvents(this);
  if (TCustomForm* form = ParentForm()) form->FocusLost(this);
  DestroyHandle();
  // Children handed over to this window go with it; the others (their owner frees them) are let
  // go hidden, so showing one again never makes it a stray top-level window.
  while (!FControls.empty()) {
    TControl* child = FControls.back();
    if (child->FHeldByParent) {
      FreeObject(child);  // leaves FControls in its BeforeDestruction
      // A child's own BeforeDestruction normally takes it out through RemoveControl; the pop keeps
      // the loop moving when it did not.
      if (!FControls.empty() && FControls.back() == child) FControls.pop_back();
      continue;
    }
    FControls.pop_back();
    // FParent is cleared before SetVisible, so hiding the child neither repaints nor realigns this
    // parent as it goes.
    child->FParent = nullptr;
    child->FLetGo = true;
    try {
      child->SetVisible(false);
    } catch (...) {
      // A handler of the change raised: the child stays let go all the same.
    }
  }
  FTabList.clear();
  Windows().erase(FHandle);
  TControl::BeforeDestruction();
}

TWinControl* TWinControl::FindControl(HWND handle) {
  auto it = Windows().find(handle);
  return it == Windows().end() ? nullptr : it->second;
}

// A window child also joins the end of the tab list. CM_CONTROLCHANGE carries the control in
// WParam, with 1 for inserted and 0 for removed.
void TWinControl::InsertControl(TControl* control) {
  FControls.push_back(control);
  if (auto* w = dynamic_cast<TWinControl*>(control)) FTabList.push_back(w);
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 1);
}

// A window child first gives up its form's focus. While this window is being destroyed, no change
// message or repaint follows.
void TWinControl::RemoveControl(TControl* control) {
  if (auto* w = dynamic_cast<TWinControl*>(control)) {
    if (TCustomForm* form = ParentForm()) form->FocusLost(w);
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
  }
  FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
  if (!Destroying()) {
    Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 0);
    InvalidateRect(nullptr);
  }
}

HWND TWinControl::Handle() {
  // Asking for Handle makes the peer first, parents included; the number itself exists from
  // construction.
  HandleNeeded();
  return FHandle;
}

void TWinControl::HandleNeeded() {
  if (FPeer) return;
  if (Destroying()) throw EInvalidOperation(u"Cannot make a window for a control being destroyed");
  // Parents get their peers first, so a child's peer is made inside its parent's.
  if (Parent()) Parent()->HandleNeeded();
  CreateHandle();
}

TCreateParams TWinControl::GetCreateParams() {
  TCreateParams params;
  CreateParams(params);
  return params;
}

void TWinControl::CreateParams(TCreateParams& params) {
  params.Caption = Text();
  // A control with a parent is a child window, and one without a parent is a popup. WndParent is
  // the parent's number, or 0 at top level.
  params.Style = (Parent() ? WS_CHILD : WS_POPUP) | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (FTabStop) params.Style |= WS_TABSTOP;
  if (UseRightToLeftReading()) params.ExStyle |= WS_EX_RTLREADING;
  if (UseRightToLeftAlignment()) params.ExStyle |= WS_EX_RIGHT;
  // a right-to-left window keeps its vertical scroll bar on the left
  if (BiDiMode() == bdRightToLeft || BiDiMode() == bdRightToLeftNoAlign)
    params.ExStyle |= WS_EX_LEFTSCROLLBAR;
  params.WindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  params.Bounds = BoundsRect();
  params.WndParent = Parent() ? Parent()->HandleValue() : 0;
}

void TWinControl::CreateHandle() {
  CreateWnd();
  // Child windows that are visible get their windows with their parent.
  const std::vector<TWinControl*> children = FTabList;
  for (TWinControl* child : children)
    if (child->Visible()) child->HandleNeeded();
  // A child shows together with its new peer; a top-level window is shown by SetVisible or
  // ShowWindow.
  if (Visible() && Parent()) FPeer->SetVisible(true, false);
}

void TWinControl::CreateWnd() {
  FPeer = WidgetSet().CreatePeer(*this);
  if (ShowHint() && !Hint().empty()) FPeer->SetToolTip(Hint());
  // The client rect and bounds go to the peer after it exists, so the peer starts where the
  // control is.
  UpdateClientRect();
  UpdatePeerBounds();
  if (FScrollBars) FScrollBars->WindowCreated(*this);
}

// Children lose their peers before this window, and csDestroyingHandle marks this control
// meanwhile.
void TWinControl::DestroyHandle() {
  if (!FPeer) return;
  FControlState.Include(csDestroyingHandle);
  for (TWinControl* child : FTabList) child->DestroyHandle();
  auto destroyed = OnScopeExit([this]() noexcept { FControlState.Exclude(csDestroyingHandle); });
  DestroyWnd();
}

void TWinControl::DestroyWnd() {
  if (FScrollBars) FScrollBars->WindowDestroyed();
  // The peer is moved out before Detach, so FPeer is already empty while the peer goes.
  std::unique_ptr<TWindowPeer> peer = std::move(FPeer);
  if (!peer) return;
  peer->Detach();
  peer.reset();
}

TWindowScrollBars& TWinControl::NeedScrollBarsState() {
  if (!FScrollBars) FScrollBars = std::make_unique<TWindowScrollBars>();
  return *FScrollBars;
}

// A peer is placed in its parent's window coordinates: a child at (10, 10) in a parent whose
// client area starts at (2, 20) of its window goes to (12, 30).
void TWinControl::UpdatePeerBounds() {
  if (!FPeer) return;
  TRect r = BoundsRect();
  if (Parent()) {
    const TRect client = Parent()->ClientRectInWindow();
    r = OffsetRect(r, client.Left, client.Top);
  }
  FPeer->SetBounds(r);
}

// Asks WM_NCCALCSIZE how much of the window is client area: Rgrc[0] starts as the bounds and the
// handlers shrink it. The result is kept relative to the window's top-left, with a size of at
// least 0. A moved client area re-places the child peers and calls ClientRectChanged; a resized
// one lays the children out again.
void TWinControl::UpdateClientRect() {
  TNCCalcSizeParams params;
  params.Rgrc[0] = BoundsRect();
  params.Rgrc[1] = params.Rgrc[0];
  params.Rgrc[2] = params.Rgrc[0];
  Perform(WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&params));
  TRect client = OffsetRect(params.Rgrc[0], -Left(), -Top());
  if (client.Right < client.Left) client.Right = client.Left;
  if (client.Bottom < client.Top) client.Bottom = client.Top;
  const bool moved = !(client == FClientInWindow);
  const bool sized = client.Width() != FClientInWindow.Width() || client.Height() != FClientInWindow.Height();
  FClientInWindow = client;
  if (FScrollBars) FScrollBars->FrameChanged(*this);
  if (moved) {
    for (TWinControl* child : FTabList) child->UpdatePeerBounds();
    ClientRectChanged();
  }
  if (sized) Realign();
}

// Lays the children out in two passes; FAligning guards against re-entry from the SetBounds calls
// it makes. First, each unaligned or custom child with anchors other than left and top follows the
// client size's growth since its anchor base. Anchored right, it widens with the parent, or only
// moves without left; anchored neither left nor right, it moves by half the growth. Then the
// visible aligned children take strips of what is left, in the order top, bottom, left, right,
// client.
void TWinControl::Realign() {
  if (FAligning) return;
  FAligning = true;
  auto done = OnScopeExit([this]() noexcept { FAligning = false; });
  const TSize size{ClientWidth(), ClientHeight()};
  for (TControl* child : FControls) {
    if (child->FAlign != alNone && child->FAlign != alCustom) continue;
    const TAnchors anchors = child->FAnchors;
    // Until the window has a peer, and for left-top anchoring, the current bounds simply become
    // the anchor base.
    if (!HandleAllocated() || anchors == TAnchors{akLeft, akTop}) {
      child->RememberAnchorBase();
      continue;
    }
    const int32_t dw = size.cx - child->FAnchorParentSize.cx;
    const int32_t dh = size.cy - child->FAnchorParentSize.cy;
    TRect r = child->FAnchorBounds;
    if (anchors.Contains(akRight)) {
      r.Right += dw;
      if (!anchors.Contains(akLeft)) r.Left += dw;
    } else if (!anchors.Contains(akLeft)) {
      // For example, when the width grew by 40, a child anchored neither left nor right moves 20
      // to the right and keeps its width.
      r = OffsetRect(r, dw / 2, 0);
    }
    if (anchors.Contains(akBottom)) {
      r.Bottom += dh;
      if (!anchors.Contains(akTop)) r.Top += dh;
    } else if (!anchors.Contains(akTop)) {
      r = OffsetRect(r, 0, dh / 2);
    }
    child->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
  TRect rest = ClientRect();
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* child : FControls) {
      if (child->FAlign != kind || !child->Visible()) continue;
      // w and h are the child's size cut to what is left, never below 0. alTop and alLeft still
      // give the child its own height or width; only the strip taken from rest is cut.
      const int32_t w = std::min(child->Width(), std::max(rest.Width(), 0));
      const int32_t h = std::min(child->Height(), std::max(rest.Height(), 0));
      switch (kind) {
        case alTop:
          child->SetBounds(rest.Left, rest.Top, rest.Width(), child->Height());
          rest.Top += h;
          break;
        case alBottom:
          child->SetBounds(rest.Left, rest.Bottom - h, rest.Width(), h);
          rest.Bottom -= h;
          break;
        case alLeft:
          child->SetBounds(rest.Left, rest.Top, child->Width(), rest.Height());
          rest.Left += w;
          break;
        case alRight:
          child->SetBounds(rest.Right - w, rest.Top, w, rest.Height());
          rest.Right -= w;
          break;
        default: child->SetBounds(rest.Left, rest.Top, rest.Width(), rest.Height()); break;
      }
    }
  }
}

void TWinControl::RecalcFrame() {
  UpdateClientRect();
  if (FPeer) FPeer->Invalidate(nullptr);
}

// Bounds the toolkit reports go through TControl::SetBounds, so they are not sent back to the peer
// and Resize is not called here.
void TWinControl::BoundsChangedByToolkit(const TRect& bounds) {
  if (bounds == BoundsRect()) return;
  const bool sized = bounds.Width() != Width() || bounds.Height() != Height();
  TControl::SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  if (sized) UpdateClientRect();
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Sizes are compared after clamping to 0, as TControl::SetBounds stores them, so a width of -5
  // against a current width of 0 is no change.
  const bool sized = std::max(width, 0) != Width() || std::max(height, 0) != Height();
  const bool changed = sized || left != Left() || top != Top();
  TControl::SetBounds(left, top, width, height);
  if (sized) UpdateClientRect();
  UpdatePeerBounds();
  // Resize comes after the client area and the peer are up to date, for a move as well as for a
  // resize.
  if (changed) Resize();
}

TRect TWinControl::ClientRect() { return Rect(0, 0, FClientInWindow.Width(), FClientInWindow.Height()); }

TPoint TWinControl::WindowOrigin() {
  // Answers the window's top-left on the screen, frame included. ClientOrigin adds the client
  // area's offset inside the window.
  if (!Parent()) return {Left(), Top()};
  const TPoint p = Parent()->ClientOrigin();
  return {p.X + Left(), p.Y + Top()};
}

TPoint TWinControl::ClientOrigin() {
  const TPoint w = WindowOrigin();
  return {w.X + FClientInWindow.Left, w.Y + FClientInWindow.Top};
}

// Sends CM_SHOWINGCHANGED only when Showing differs from the last value sent. It then walks a copy
// of the tab list, skipping children that left the list meanwhile, and stops if a handler freed
// this window.
void TWinControl::NotifyShowing() {
  const TWeakRef<TWinControl> alive(this);
  const bool now = Showing();
  if (now != FLastShowing) {
    FLastShowing = now;
    Perform(CM_SHOWINGCHANGED);
    if (!alive) return;
  }
  const std::vector<TWinControl*> children = FTabList;
  for (TWinControl* child : children) {
    if (!alive) return;
    if (std::find(FTabList.begin(), FTabList.end(), child) != FTabList.end()) child->NotifyShowing();
  }
}

void TWinControl::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
  FAligning = true;  // the children are scaled themselves, not laid out again meanwhile
  {
    auto done = OnScopeExit([this]() noexcept { FAligning = false; });
    TControl::ChangeScale(m, d, isDpiChange);
    const std::vector<TControl*> children = FControls;
    for (TControl* child : children) child->ChangeScale(m, d, isDpiChange);
  }
  // The anchor bases are taken again after scaling, so the next Realign measures from the scaled
  // layout.
  for (TControl* child : FControls) child->RememberAnchorBase();
}

void TWinControl::SetVisible(bool visible) {
  if (visible == Visible()) return;
  const TWeakRef<TWinControl> alive(this);
  TControl::SetVisible(visible);
  if (visible) {
    // A child window let go by its parent shows with its next parent, never as a window of its own.
    if (Parent() ? Parent()->HandleAllocated() : !FLetGo) {
      HandleNeeded();
      // Only a top-level window may be activated, and only when ShowWindow did not ask for
      // SW_SHOWNOACTIVATE.
      FPeer->SetVisible(true, !Parent() && FShowActivates);
    }
  } else if (FPeer) {
    // A window that hides gives up the mouse capture.
    if (gCapture == this) SetCaptureControl(nullptr);
    FPeer->SetVisible(false, false);
  }
  if (alive) NotifyShowing();
}

bool TWinControl::Showing() {
  if (!Visible()) return false;
  if (Parent()) return Parent()->Showing();
  // A top-level window shows only when its peer reports itself visible, so Visible alone is not
  // enough.
  return FPeer && FPeer->IsVisible();
}

void TWinControl::ShowWindow(int32_t command) {
  if (command == SW_HIDE) {
    SetVisible(false);
    return;
  }
  // FShowActivates holds only for this call: SetVisible reads it, and it is set back to true
  // afterwards.
  FShowActivates = command != SW_SHOWNOACTIVATE;
  if (Visible() && FPeer) {
    FPeer->SetVisible(true, !Parent() && FShowActivates);
  } else {
    SetVisible(true);
  }
  FShowActivates = true;
}

int32_t TWinControl::TabOrder() {
  if (!Parent()) return -1;
  const auto& list = Parent()->FTabList;
  return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int32_t order) {
  if (!Parent()) return;
  auto& list = Parent()->FTabList;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The order is clamped into the list: 99 in a list of three others puts the control last, and -1
  // puts it first.
  order = std::clamp<int32_t>(order, 0, static_cast<int32_t>(list.size()));
  list.insert(list.begin() + order, this);
}

bool TWinControl::CanFocus() {
  // The control can take focus only when it and every parent are visible and enabled, and the
  // chain ends in a form.
  for (TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return ParentForm() != nullptr;
}

bool TWinControl::Focused() {
  TCustomForm* form = ParentForm();
  return form && form->ActiveControl() == this;
}

void TWinControl::SetFocus() {
  TCustomForm* form = ParentForm();
  if (!form) throw EInvalidOperation(u"Cannot focus a control that is on no form");
  if (!CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
  // Focusing the form itself clears its active control.
  form->SetActiveControl(this == form ? nullptr : this);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
  // Depth first: each child, then that child's own children, in tab order.
  for (TWinControl* child : FTabList) {
    list.push_back(child);
    child->GetTabOrderList(list);
  }
}

// Walks the flattened tab list round from the current control, once at most. It answers the first
// control that can take focus and, when asked, has TabStop. When current is not in the list,
// forward starts at the first entry and backward at the last. No other candidate gives nullptr.
TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const auto n = static_cast<int64_t>(list.size());
  int64_t start = std::find(list.begin(), list.end(), current) - list.begin();
  if (start == n) start = goForward ? n - 1 : 0;
  int64_t i = start;
  for (int64_t step = 0; step < n; ++step) {
    i = goForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c == current) break;
    if (c->CanFocus() && (!checkTabStop || c->TabStop())) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
  if (TWinControl* next = FindNextControl(current, goForward, checkTabStop)) next->SetFocus();
}

TControl* TWinControl::ControlAtPos(TPoint p) {
  // Child windows are skipped, so the answer is a windowless child, searched from front to back,
  // or else this window.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    if (c->BoundsRect().Contains(p)) return c;
  }
  return this;
}

void TWinControl::Invalidate() { InvalidateRect(nullptr); }

void TWinControl::InvalidateRect(const TRect* clientRect) {
  if (!FPeer) return;
  if (!clientRect) {
    FPeer->Invalidate(nullptr);
    return;
  }
  // Held to the window: a rectangle reaching to the int32 extremes ("to the end") stays valid.
  TRect r = OffsetRectClamped(*clientRect, FClientInWindow.Left, FClientInWindow.Top);
  // The rectangle is cut to the window, and one wholly outside it repaints nothing.
  if (!IntersectRect(r, r, Rect(0, 0, Width(), Height()))) return;
  FPeer->Invalidate(&r);
}

void TWinControl::Update() {
  if (FPeer) FPeer->Update();
}

// Paints the frame (everything outside the client area) through WM_NCPAINT while FWindowCanvas is
// set. It then erases and paints the client area with the origin at the client's top-left. Origin
// and clip are set again before WM_PAINT, so what WM_ERASEBKGND left on the canvas does not carry
// over.
void TWinControl::PaintWindowParts(TCanvas& canvas, TPoint at) {
  const TRect window = Bounds(at.X, at.Y, Width(), Height());
  const TRect client = OffsetRect(FClientInWindow, at.X, at.Y);
  // The frame: everything outside the client area.
  if (!(client == window)) {
    TRegion frame(window);
    frame.Subtract(client);
    canvas.SetDeviceOrigin(at);
    canvas.SetBaseClip(&frame);
    FWindowCanvas = &canvas;
    {
      auto detach = OnScopeExit([this]() noexcept { FWindowCanvas = nullptr; });
      Perform(WM_NCPAINT, 1, 0);
    }
    // The system scroll bars sit in the frame: their corner, and the bars themselves when the
    // window is painted into a picture (on the screen they are windows of their own).
    if (FScrollBars) FScrollBars->PaintFrame(canvas);
  }
  TRegion clientArea(client);
  canvas.SetDeviceOrigin(client.TopLeft());
  canvas.SetBaseClip(&clientArea);
  Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&canvas), 0);
  canvas.SetDeviceOrigin(client.TopLeft());
  canvas.SetBaseClip(&clientArea);
  Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 0);
}

void TWinControl::PaintTo(TCanvas& canvas, int32_t x, int32_t y) {
  PaintWindowParts(canvas, {x, y});
  // Child windows paint at their place inside this client area; windowless children are painted by
  // this window's WM_PAINT (PaintControls).
  for (TWinControl* child : FTabList) {
    if (!child->Visible()) continue;
    child->PaintTo(canvas, x + FClientInWindow.Left + child->Left(), y + FClientInWindow.Top + child->Top());
  }
}

void TWinControl::PaintHandler(TCanvas& canvas) { PaintControls(canvas); }

void TWinControl::PaintControls(TCanvas& canvas) {
  // Each visible windowless child paints with the canvas clipped to its bounds and the origin at
  // its top-left, then the canvas is restored, so each child paints in its own coordinates.
  for (TControl* c : FControls) {
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    const int32_t saved = canvas.SaveDC();
    canvas.IntersectClipRect(c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
    canvas.MoveOrigin(c->Left(), c->Top());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&canvas), 0);
    canvas.RestoreDC(saved);
  }
}

void TWinControl::SetTimer(uintptr_t id, uint32_t intervalMs) { TimerHost().SetTimer(*this, id, intervalMs); }

bool TWinControl::KillTimer(uintptr_t id) { return TimerHost().KillTimer(*this, id); }

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(Char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      const TWeakRef<TControl> alive(this);
      KeyDown(key, KeyDataToShiftState(m.LParam));
      m.WParam = key;  // the default handling sees the key as the handlers left it
      // A control freed by its handler has nothing left to do: the key counts as handled.
      m.Result = key == 0 || !alive ? 1 : 0;
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      KeyUp(key, KeyDataToShiftState(m.LParam));
      return;
    }
    case WM_CHAR: {
      Char c = static_cast<Char>(m.WParam);
      const TWeakRef<TControl> alive(this);
      KeyPress(c);
      m.WParam = c;  // a handler may change the character the default handling types
      m.Result = c == 0 || !alive ? 1 : 0;
      return;
    }
    case CM_ENTER: DoEnter(); return;
    case CM_EXIT: DoExit(); return;
    case CM_BORDERCHANGED: RecalcFrame(); return;
    case WM_PAINT: {
      if (auto* canvas = reinterpret_cast<TCanvas*>(m.WParam)) PaintHandler(*canvas);
      return;
    }
    case CM_FONTCHANGED:
      TControl::WndProc(m);
      // A window's font change also tells each child, and a child that follows the parent takes
      // the font again.
      for (TControl* child : FControls) child->Perform(CM_PARENTFONTCHANGED);
      return;
    case CM_COLORCHANGED: {
      TControl::WndProc(m);
      // The children are told from a copy, so a handler that changes FControls does not disturb
      // the loop.
      const std::vector<TControl*> children = FControls;
      for (TControl* child : children) child->Perform(CM_PARENTCOLORCHANGED);
      return;
    }
    default: break;
  }
  TControl::WndProc(m);
}

void TWinControl::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    // Sorts a screen point, in window coordinates, into the client area, a system scroll bar part,
    // the rest of the window as border, or nowhere outside it.
    case WM_NCHITTEST: {
      const TPoint screen = LParamToPoint(m.LParam);
      const TPoint origin = WindowOrigin();
      const TPoint p{screen.X - origin.X, screen.Y - origin.Y};
      if (FClientInWindow.Contains(p))
        m.Result = HTCLIENT;
      else if (const LRESULT bar = FScrollBars ? FScrollBars->HitTest(p) : HTNOWHERE; bar != HTNOWHERE)
        m.Result = bar;
      else if (Rect(0, 0, Width(), Height()).Contains(p))
        m.Result = HTBORDER;
      else
        m.Result = HTNOWHERE;
      return;
    }
    case WM_ERASEBKGND: {
      if (auto* canvas = reinterpret_cast<TCanvas*>(m.WParam)) {
        canvas->Brush().SetColor(Color());
        canvas->Brush().SetStyle(bsSolid);
        canvas->FillRect(ClientRect());
      }
      m.Result = 1;
      return;
    }
    // By default a window activates on a press; DeliverMouse acts on this answer.
    case WM_MOUSEACTIVATE: m.Result = MA_ACTIVATE; return;
    case WM_NCCALCSIZE:
      // No frame of its own: the client area is the window less the system scroll bars.
      if (FScrollBars) FScrollBars->CalcSize(*this, reinterpret_cast<TNCCalcSizeParams*>(m.LParam)->Rgrc[0]);
      m.Result = 0;
      return;
    default: m.Result = 0; return;
  }
}

// ---- TCustomControl / TGraphicControl ---------------------------------------------------------

TCustomControl::TCustomControl() = default;

// Outside Paint, the canvas is a screen canvas for measuring. It is made once and given the
// control's font on each call.
TCanvas& TCustomControl::Canvas() {
  if (FCanvas) return *FCanvas;
  if (!FMeasureCanvas) FMeasureCanvas = WidgetSet().CreateScreenCanvas();
  FMeasureCanvas->Font().Assign(Font());
  return *FMeasureCanvas;
}

// Paint draws on the given canvas, with FCanvas set only for that call, and then the windowless
// children paint over it.
void TCustomControl::PaintHandler(TCanvas& canvas) {
  canvas.Font().Assign(Font());
  canvas.Brush().SetColor(Color());
  canvas.Brush().SetStyle(bsSolid);
  {
    auto restore = SaveAndRestore(FCanvas, &canvas);
    Paint();
  }
  PaintControls(canvas);
}

TGraphicControl::TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas() {
  if (FCanvas) return *FCanvas;
  if (!FMeasureCanvas) FMeasureCanvas = WidgetSet().CreateScreenCanvas();
  FMeasureCanvas->Font().Assign(Font());
  return *FMeasureCanvas;
}

void TGraphicControl::WndProc(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    if (auto* canvas = reinterpret_cast<TCanvas*>(m.WParam)) {
      canvas->Font().Assign(Font());
      auto restore = SaveAndRestore(FCanvas, canvas);
      Paint();
    }
    return;
  }
  TControl::WndProc(m);
}

// ---- messages between windows ----------------------------------------------------------------

void PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  // The owner lets a freed control's calls be withdrawn; the look-up by number keeps a call
  // that was still on its way from reaching a freed control.
  const void* owner = nullptr;
  // The owner is looked up only on the main thread, where the window map lives. From another
  // thread the call has no owner, and only the look-up at delivery keeps it from a freed control.
  if (IsMainThread()) owner = TWinControl::FindControl(window);
  ForceQueue(
      [window, msg, wParam, lParam] {
        if (TWinControl* control = TWinControl::FindControl(window)) control->Perform(msg, wParam, lParam);
      },
      owner);
}

LRESULT SendMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  // Runs at once on the calling thread; answers 0 when no control in the map has the number.
  TWinControl* control = TWinControl::FindControl(window);
  return control ? control->Perform(msg, wParam, lParam) : 0;
}

// ---- capture ---------------------------------------------------------------------------------

TControl* GetCaptureControl() { return gCapture; }

void SetCaptureControl(TControl* control) {
  TControl* previous = gCapture;
  if (previous == control) return;
  gCapture = control;
  // The previous holder is told after the change, with the new holder's window number, or 0 for
  // none or a windowless control.
  if (previous) previous->Perform(WM_CAPTURECHANGED, 0, static_cast<LPARAM>(HandleOf(control)));
}

void ReleaseCapture() { SetCaptureControl(nullptr); }

// ---- raw input -------------------------------------------------------------------------------

namespace {

uint32_t ClientMessage(TMouseInputKind kind, TMouseButton button) {
  static constexpr uint32_t down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr uint32_t up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static constexpr uint32_t dbl[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  switch (kind) {
    case miDown: return down[button];
    case miUp: return up[button];
    case miDoubleClick: return dbl[button];
    // Any other kind, move or wheel, gives WM_MOUSEMOVE; DeliverMouse handles the wheel before it
    // gets here.
    default: return WM_MOUSEMOVE;
  }
}

uint32_t NonClientMessage(TMouseInputKind kind, TMouseButton button) {
  if (kind == miMove) return WM_NCMOUSEMOVE;
  if (button == mbRight) return kind == miUp ? WM_NCRBUTTONUP : WM_NCRBUTTONDOWN;
  // There is no non-client middle button message: 0 tells DeliverMouse to send nothing, and a
  // right double click is sent as a right press.
  if (button == mbMiddle) return 0;
  return kind == miUp ? WM_NCLBUTTONUP : kind == miDoubleClick ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN;
}

// The mouse came over `control` (nullptr: over none of ours).
void SetMouseControl(TControl* control) {
  // Leave goes to the old control before enter goes to the new one. A leave handler that frees the
  // new control, or moves the mouse control elsewhere, stops the enter.
  if (control == gMouseControl) return;
  TControl* previous = gMouseControl;
  gMouseControl = control;
  const TWeakRef<TControl> alive(control);
  if (previous) previous->Perform(CM_MOUSELEAVE);
  if (alive && gMouseControl == control && control) control->Perform(CM_MOUSEENTER);
}

// The top-level window holding `control`.
TWinControl* TopLevel(TWinControl& control) {
  TWinControl* w = &control;
  while (w->Parent()) w = w->Parent();
  return w;
}

}  // namespace

// Routes one mouse input given in the window's own coordinates. The wheel goes by focus to the
// top-level form's active control, else to this window. With a capture, everything goes to the
// capture in its client coordinates. Otherwise a press may first activate the top-level window;
// outside the client area the input becomes a non-client message, and inside it goes to the
// windowless child under the point, or the window, after the mouse-over control and the cursor are
// updated.
void DeliverMouse(TWinControl& window, TMouseInputKind kind, TMouseButton button, TPoint windowPos,
                  WPARAM buttons, int32_t wheelDelta) {
  const TPoint origin = window.WindowOrigin();
  const TPoint screen{origin.X + windowPos.X, origin.Y + windowPos.Y};
  // Every input but the wheel records its screen point for BeginDrag.
  if (kind != miWheel) gLastMouse = screen;
  if (IsKeyDown(VK_SHIFT)) buttons |= MK_SHIFT;
  if (IsKeyDown(VK_CONTROL)) buttons |= MK_CONTROL;
  if (kind == miWheel) {
    TWinControl* top = TopLevel(window);
    if (!top->Enabled()) return;  // disabled by a modal form
    TControl* target = &window;
    if (auto* form = dynamic_cast<TCustomForm*>(top); form && form->ActiveControl())
      target = form->ActiveControl();
    // The capture does not take wheel input.
    const WPARAM w = (buttons & 0xFFFF) | (static_cast<WPARAM>(static_cast<uint16_t>(wheelDelta)) << 16);
    target->Perform(WM_MOUSEWHEEL, w, PointToLParam(screen));
    return;
  }
  // The capture gets input even while its top-level window is disabled, because this check runs
  // before the Enabled test.
  if (TControl* capture = GetCaptureControl()) {
    const TPoint p = capture->ScreenToClient(screen);
    capture->Perform(ClientMessage(kind, button), buttons, PointToLParam(p));
    return;
  }
  // A disabled top-level window (one a modal form disabled) takes no input.
  if (!TopLevel(window)->Enabled()) return;
  const TWeakRef<TWinControl> alive(&window);
  const LRESULT hit = window.Perform(WM_NCHITTEST, 0, PointToLParam(screen));
  if (kind == miDown || kind == miDoubleClick) {
    TWinControl* top = TopLevel(window);
    const TWeakRef<TWinControl> topAlive(top);
    const LRESULT activate =
        window.Perform(WM_MOUSEACTIVATE, static_cast<WPARAM>(top->HandleValue()), static_cast<LPARAM>(hit));
    if (!alive || !topAlive) return;  // freed by a handler
    // The top-level window is activated only when it is not active already and has neither
    // WS_EX_NOACTIVATE nor WS_EX_TOOLWINDOW. The EAT answers then swallow the press.
    if ((activate == MA_ACTIVATE || activate == MA_ACTIVATEANDEAT) && top->Peer() &&
        !top->Peer()->IsActiveWindow() &&
        !(top->GetCreateParams().ExStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)))
      top->Peer()->Activate();
    if (activate == MA_ACTIVATEANDEAT || activate == MA_NOACTIVATEANDEAT) return;
  }
  if (hit != HTCLIENT) {
    if (kind == miMove) {
      SetMouseControl(&window);
      if (!alive) return;
    }
    if (const uint32_t msg = NonClientMessage(kind, button))
      window.Perform(msg, static_cast<WPARAM>(hit), PointToLParam(screen));
    return;
  }
  const TRect client = window.ClientRectInWindow();
  const TPoint p{windowPos.X - client.Left, windowPos.Y - client.Top};
  TControl* target = window.ControlAtPos(p);
  // A windowless child gets its own client coordinates: client point (30, 40) over a child at (10,
  // 10) arrives as (20, 30).
  const TPoint local = target == &window ? p : TPoint{p.X - target->Left(), p.Y - target->Top()};
  const TWeakRef<TControl> targetAlive(target);
  SetMouseControl(target);
  if (!targetAlive) return;  // freed by its CM_MOUSEENTER or the other's CM_MOUSELEAVE
  if (kind == miMove) {
    // the pointer's shape: the control's own, else its parents', else the arrow
    const LPARAM code = HTCLIENT | (static_cast<LPARAM>(WM_MOUSEMOVE) << 16);
    // An answer of 0 means no control up the chain set a shape, so the window's peer shows the
    // default cursor.
    if (target->Perform(WM_SETCURSOR, static_cast<WPARAM>(window.HandleValue()), code) == 0 && alive &&
        window.Peer())
      window.Peer()->SetCursorShape(crDefault);
    if (!targetAlive) return;
  }
  target->Perform(ClientMessage(kind, button), buttons, PointToLParam(local));
}

void DeliverMouseLeave(TWinControl& window) {
  // The window itself or a windowless child of it: a child window has its own leave.
  TControl* over = gMouseControl;
  if (over && (over == &window || (over->Parent() == &window && !dynamic_cast<TWinControl*>(over))))
    SetMouseControl(nullptr);
}

TControl* MouseControl() { return gMouseControl; }

// Sends one key press or release, with its text, to the top-level form's active control, else to
// the top-level window. A release only updates the key state and sends key-up, and Esc during a
// started drag only cancels it. Dialog keys go to the form unless the control claims them through
// WM_GETDLGCODE. Then comes the key-down, and each character of the text is sent to whichever
// control has focus by then.
void DeliverKey(TWinControl& window, bool press, uint16_t key, const String& text, bool autoRepeat) {
  TWinControl* top = TopLevel(window);
  TWinControl* target = top;
  auto* form = dynamic_cast<TCustomForm*>(top);
  if (form && form->ActiveControl()) target = form->ActiveControl();
  const bool altDown = IsKeyDown(VK_MENU);
  // A handler may free the control, its form or the window: each step looks first.
  const TWeakRef<TWinControl> topAlive(top);
  if (!top->Enabled()) {  // disabled by a modal form: no input, only the key state follows
    // While input is blocked, releases still update the key state, so a key let go meanwhile is
    // not seen as held afterwards.
    if (!press && key) SetKeyDown(key, false);
    return;
  }
  if (!press) {
    if (key) {
      SetKeyDown(key, false);
      target->Perform(altDown ? WM_SYSKEYUP : WM_KEYUP, key, MakeKeyData(altDown, true, true));
    }
    return;
  }
  if (key == VK_ESCAPE && gDrag.Source && gDrag.Started) {  // Esc cancels a drag, and does nothing else
    SetKeyDown(key, true);
    CancelDrag();
    return;
  }
  const bool wasDown = key && IsKeyDown(key);
  if (key) SetKeyDown(key, true);
  // A key already down, or a repeat the toolkit reported, is marked as a repeat in the key data.
  const LPARAM data = MakeKeyData(altDown, wasDown || autoRepeat, false);
  if (key) {
    // Dialog keys go to the form unless the focused control wants them.
    const bool dialogKey =
        key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    if (dialogKey && form) {
      const LRESULT code = target->Perform(WM_GETDLGCODE, key, 0);
      const bool wanted = (code & DLGC_WANTALLKEYS) ||
                          (key == VK_TAB ? (code & DLGC_WANTTAB) != 0 : (code & DLGC_WANTARROWS) != 0);
      // A dialog key the form handled (CM_DIALOGKEY answered non-zero) goes no further: neither
      // key-down nor text follows.
      if (!topAlive || (!wanted && form->Perform(CM_DIALOGKEY, key, data) != 0)) return;
    }
    const TWeakRef<TWinControl> targetAlive(target);
    const LRESULT handled = target->Perform(altDown ? WM_SYSKEYDOWN : WM_KEYDOWN, key, data);
    // the menu key and Shift+F10 ask for the context menu, as the window system's default does
    const bool menuKey =
        key == VK_APPS || (key == VK_F1 + 9 && IsKeyDown(VK_SHIFT) && !IsKeyDown(VK_CONTROL));
    // Only a key-down that went unhandled (Result 0) opens the context menu, which is sent as a
    // keyboard request with LParam -1.
    if (menuKey && !handled && targetAlive) target->Perform(WM_CONTEXTMENU, 0, -1);
  }
  for (Char c : text) {
    if (!topAlive) return;
    // The target may have changed focus while handling the key.
    TWinControl* charTarget = form && form->ActiveControl() ? form->ActiveControl() : top;
    charTarget->Perform(altDown ? WM_SYSCHAR : WM_CHAR, c, data);
  }
}

}  // namespace vantrel
