// Controls: TControl (a rectangle in its parent that takes messages), TWinControl (a control
// with a window: children, non-client frame, focus, timers), TCustomControl (a window that paints
// itself on a canvas) and TGraphicControl (a windowless control painted by its parent).
//
// Messages: Perform(msg, wParam, lParam) runs WndProc, which handles what the class knows and
// passes the rest on (the default handler answers like the window system's default procedure).
// A control's window (its peer in the toolkit) is made on demand, like a window handle, and is
// destroyed before the control, children first. Handle() numbers a window for its whole life
// (a number is never reused); PostMessage to a number whose control is gone does nothing.
//
// Input: the toolkit hands raw input to DeliverMouse and DeliverKey, which turn it into the
// window messages in the order the controls expect: hit test, non-client or client messages,
// capture (moves keep coming to the capturing control, release brings WM_CAPTURECHANGED), key
// down before its characters, dialog keys (Tab, arrows) unless WM_GETDLGCODE wants them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Components.h"
#include "platform/Sets.h"
#include "platform/Strings.h"
#include "ui/Graphics.h"
#include "ui/Keys.h"
#include "ui/Messages.h"
#include "ui/Types.h"

namespace vantrel {

class TWinControl;
class TCustomForm;
class TWindowPeer;
class TWindowScrollBars;
class TPopupMenu;

enum TControlStyleItem {
  csAcceptsControls,
  csCaptureMouse,
  csClickEvents,
  csSetCaption,
  csOpaque,
  csDoubleClicks
};
using TControlStyle = TSet<TControlStyleItem, 16>;
enum TControlStateItem { csLButtonDown, csClicked, csFocusing, csDestroyingHandle };
using TControlState = TSet<TControlStateItem, 16>;
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
// Where a child sits in its parent's client area: docked to an edge (in child order: the top ones,
// then bottom, left, right, and the client one in what is left), or placed by its bounds and
// anchors (alNone, alCustom).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
// The parent's edges a child keeps its distance to when the parent's client area changes size
// (both left and right: it stretches; neither: it keeps its place relative to the middle).
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind, 4>;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
// What an owner-drawn item is painted as (list boxes, combo boxes, menus).
enum TOwnerDrawStateItem {
  odSelected,
  odGrayed,
  odDisabled,
  odChecked,
  odFocused,
  odDefault,
  odHotLight,
  odInactive,
  odNoAccel,
  odNoFocusRect,
  odReserved1,
  odReserved2,
  odComboBoxEdit
};
using TOwnerDrawState = TSet<TOwnerDrawStateItem, 16>;

// Window styles (TCreateParams).
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CHILD = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr uint32_t WS_HSCROLL = 0x00100000u;
inline constexpr uint32_t WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
inline constexpr uint32_t WS_EX_RIGHT = 0x00001000u;
inline constexpr uint32_t WS_EX_RTLREADING = 0x00002000u;
inline constexpr uint32_t WS_EX_LEFTSCROLLBAR = 0x00004000u;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000u;
inline constexpr uint32_t CS_VREDRAW = 0x0001u;
inline constexpr uint32_t CS_HREDRAW = 0x0002u;
inline constexpr uint32_t CS_DBLCLKS = 0x0008u;
inline constexpr uint32_t CS_SAVEBITS = 0x0800u;

// What a window is made with. A window without WS_CHILD is top-level; a top-level WS_POPUP
// window with WS_EX_TOOLWINDOW or WS_EX_NOACTIVATE never takes the focus nor activates.
struct TCreateParams {
  String Caption;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  uint32_t WindowClassStyle = 0;
  TRect Bounds;
  HWND WndParent = 0;
};

// The mouse pointer's shapes (the window system's numbers). A control's Cursor shows over its
// client area (WM_SETCURSOR: a control that leaves it at crDefault lets its parent decide;
// the arrow at the top).
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// In-process drag and drop (no cursor feedback): the source starts it (BeginDrag, or a left press
// on a control with DragMode dmAutomatic), holds the mouse meanwhile, the control under the
// mouse is asked whether it accepts (DragOver), a left release over an accepting control drops
// (DragDrop), Esc cancels; the source hears EndDrag with the target (nullptr: no drop).
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
using TStartDragEvent = std::function<void(TObject* sender)>;
using TDragOverEvent = std::function<void(TObject* sender, TObject* source, int32_t x, int32_t y,
                                          TDragState state, bool& accept)>;
using TDragDropEvent = std::function<void(TObject* sender, TObject* source, int32_t x, int32_t y)>;
using TEndDragEvent = std::function<void(TObject* sender, TObject* target, int32_t x, int32_t y)>;

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, Char& key)>;

class TControl : public TComponent {
 public:
  TControl();
  ~TControl() override;
  void BeforeDestruction() noexcept override;

  // Runs WndProc with a message record; answers its Result.
  LRESULT Perform(uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual void WndProc(TMessage& message);
  // What is left unhandled: the window system's default answers.
  virtual void DefaultHandler(TMessage& message);

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* parent);

  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int32_t v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int32_t v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int32_t v) { SetBounds(FLeft, FTop, FWidth, v); }
  // In the parent's client coordinates (screen coordinates for a top-level window).
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The client area, with (0,0) at its top-left corner.
  virtual TRect ClientRect();
  int32_t ClientWidth() { return ClientRect().Width(); }
  int32_t ClientHeight() { return ClientRect().Height(); }
  // The screen position of the client area's top-left corner.
  virtual TPoint ClientOrigin();
  TPoint ClientToScreen(TPoint p);
  TPoint ScreenToClient(TPoint p);

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so are all parents (a top-level window: shown on the screen).
  virtual bool Showing();
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool enabled);

  const String& Text() const { return FText; }
  void SetText(const String& text);
  const String& Caption() const { return FText; }
  void SetCaption(const String& text) { SetText(text); }

  TFont& Font() { return FFont; }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool value);
  TColor Color() const { return FColor; }
  // Setting a colour ends ParentColor.
  void SetColor(TColor color);
  // The control takes its parent's colour (and follows it) while true; false by default.
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool value);
  // The tool tip the window shows while the mouse rests on it, when ShowHint is true.
  const String& Hint() const { return FHint; }
  void SetHint(const String& value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool value);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode mode);
  bool ParentBiDiMode() const { return FParentBiDiMode; }
  void SetParentBiDiMode(bool value);
  bool UseRightToLeftAlignment() const { return FBiDiMode == bdRightToLeft; }
  bool UseRightToLeftReading() const { return FBiDiMode != bdLeftToRight; }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign value);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors value);

  TControlStyle& ControlStyle() { return FControlStyle; }
  TControlState& ControlState() { return FControlState; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t tag) { FTag = tag; }

  bool MouseCapture();
  void SetMouseCapture(bool capture);

  // Marks the control for repainting; Update paints what is marked now.
  virtual void Invalidate();
  virtual void Update();
  void Refresh() { Repaint(); }
  void Repaint() {
    Invalidate();
    Update();
  }

  virtual void Click();
  virtual void DblClick();
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor value) { FCursor = value; }
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode value) { FDragMode = value; }
  // Starts a drag with this control as its source: at once, or once the mouse moved `threshold`
  // pixels (negative: 5) with the left button down. One drag at a time.
  void BeginDrag(bool immediate, int32_t threshold = -1);
  bool Dragging() const;
  // Ends the drag: drops on the control under the mouse when `drop` and it accepts.
  void EndDrag(bool drop);
  TStartDragEvent OnStartDrag;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;

  // Scales the control by multiplier / divisor: bounds, a font of its own, children (ChangeScale).
  void ScaleBy(int32_t multiplier, int32_t divisor);
  // Frees the control later, from the main-thread queue (CM_RELEASE): the way for a handler to
  // free its own control or the control's form. CM_RELEASE hides the control, destroys its
  // window and frees it when an owner component or its parent window holds it; a control held by
  // an Owned<T> stays with its holder (hidden). Main thread only.
  void Release();
  // The form holding the control (nullptr when none).
  TCustomForm* ParentForm();

  // The menu a right click, the menu key or Shift+F10 shows when DoContextPopup leaves it
  // unhandled (nullptr: none; the request then goes on to the parent). Not owned.
  TPopupMenu* PopupMenu() const { return FPopupMenu.Get(); }
  void SetPopupMenu(TPopupMenu* menu);
  // The point in client coordinates, (-1, -1) from the keyboard; setting `handled` keeps the
  // menu from showing.
  std::function<void(TObject* sender, TPoint mousePos, bool& handled)> OnContextPopup;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

 protected:
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  // Answers whether the wheel was used; when not, the parent gets the message. The base adds the
  // deltas up and calls DoMouseWheelDown/Up once per WHEEL_DELTA (a part of a notch answers what
  // the last whole one did).
  virtual bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos);
  virtual bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
    (void)shift;
    (void)mousePos;
    return false;
  }
  virtual bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
    (void)shift;
    (void)mousePos;
    return false;
  }
  // Called when the bounds changed.
  virtual void Resize() {}
  // WM_CONTEXTMENU arrived: the base runs OnContextPopup.
  virtual void DoContextPopup(TPoint mousePos, bool& handled);
  virtual void DoStartDrag();
  // `accept` comes in true when OnDragOver is assigned, false otherwise.
  virtual void DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept);
  virtual void DragDrop(TObject* source, int32_t x, int32_t y);
  virtual void DoEndDrag(TObject* target, int32_t x, int32_t y);
  // ScaleBy's work: the bounds (left and top too unless `isDpiChange` is false for a top-level
  // window), the font height unless it follows the parent; a window scales its children after.
  virtual void ChangeScale(int32_t multiplier, int32_t divisor, bool isDpiChange);
  // WM_LBUTTONDOWN or WM_LBUTTONDBLCLK handled as always (csLButtonDown, capture, MouseDown) but
  // without starting the automatic drag: for a control that decides itself when to BeginDrag.
  void PressWithoutAutoDrag(TMessage& message);

  TControlStyle FControlStyle;
  TControlState FControlState;

 private:
  friend class TWinControl;
  // `autoDrag`: a press of the left button starts the automatic drag (DragMode dmAutomatic).
  void MouseButton(TMessage& m, TMouseButton button, bool down, bool doubleClick, bool autoDrag = true);
  // A drag in progress: the mouse at a screen point (moved, or released with `drop`).
  void DragMouse(TPoint screen);
  void ContextMenu(TMessage& m);
  // The bounds and the parent's client size the anchors keep distances from.
  void RememberAnchorBase();
  TAlign FAlign = alNone;
  TAnchors FAnchors{akLeft, akTop};
  TRect FAnchorBounds;
  TSize FAnchorParentSize;
  TWeakRef<TPopupMenu> FPopupMenu;
  void ParentFontChanged();
  void ParentColorChanged();
  void ReleaseNow();  // CM_RELEASE
  void ToolTipChanged();

  TWinControl* FParent = nullptr;
  int32_t FLeft = 0;
  int32_t FTop = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  String FText;
  TFont FFont;
  bool FParentFont = true;
  bool FSettingParentFont = false;
  TColor FColor = clWindow;
  TDragMode FDragMode = dmManual;
  TCursor FCursor = crDefault;
  int32_t FWheelAccumulator = 0;
  bool FWheelClaimed = false;
  bool FParentColor = false;
  bool FSettingParentColor = false;
  String FHint;
  bool FShowHint = false;
  TBiDiMode FBiDiMode = bdLeftToRight;
  bool FParentBiDiMode = true;
  int32_t FTag = 0;
  bool FHeldByParent = false;  // handed over with TWinControl::Add: the parent window frees it
  bool FLetGo = false;         // its parent window went: no window of its own until a new parent
};

class TWinControl : public TControl {
 public:
  TWinControl();
  ~TWinControl() override;
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;
  void WndProc(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;

  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  TControl* Controls(int32_t index) const { return FControls[static_cast<size_t>(index)]; }
  // Makes `control` a child of this window and hands it over: the window frees it with itself
  // (and a posted release frees it). A child with an owner component is only let go when its
  // parent goes: it stays hidden and parentless until it gets a parent again.
  template <class T>
  T* Add(Owned<T> control) {
    T* raw = control.get();
    raw->SetParent(this);
    static_cast<TControl*>(raw)->FHeldByParent = true;
    (void)control.release();  // the new owner is this window: BeforeDestruction frees it
    return raw;
  }

  // The window's number; makes the window when it does not exist yet.
  HWND Handle();
  // The number without making the window.
  HWND HandleValue() const { return FHandle; }
  bool HandleAllocated() const { return FPeer != nullptr; }
  void HandleNeeded();
  // Destroys the window (children first); it is made again on demand.
  void DestroyHandle();
  TWindowPeer* Peer() const { return FPeer.get(); }
  // The live control with this number, or nullptr.
  static TWinControl* FindControl(HWND handle);
  TCreateParams GetCreateParams();
  bool IsTopLevel() const { return Parent() == nullptr; }

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetVisible(bool visible) override;
  bool Showing() override;
  // CM_SHOWINGCHANGED goes to this window and every descendant window whose Showing changed.
  // Shows (SW_SHOW, SW_SHOWNORMAL, SW_SHOWNOACTIVATE) or hides (SW_HIDE) the window.
  void ShowWindow(int32_t command);
  TRect ClientRect() override;
  TPoint ClientOrigin() override;
  // The client area in window coordinates (the window's top-left corner is 0,0), as the last
  // WM_NCCALCSIZE answered.
  TRect ClientRectInWindow() const { return FClientInWindow; }
  // The screen position of the window's top-left corner.
  TPoint WindowOrigin();
  // Asks the control for its frame again (WM_NCCALCSIZE) and repaints the whole window.
  void RecalcFrame();
  // The toolkit moved or sized a top-level window (a window manager did): the control takes
  // the new bounds without moving its window again.
  void BoundsChangedByToolkit(const TRect& bounds);

  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool value) { FTabStop = value; }
  int32_t TabOrder();
  void SetTabOrder(int32_t order);
  bool CanFocus();
  bool Focused();
  virtual void SetFocus();
  // The focusable descendants in tab order (depth first).
  void GetTabOrderList(std::vector<TWinControl*>& list);
  TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop);
  void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);
  // The windowless child (or this) under a point of the client area.
  TControl* ControlAtPos(TPoint clientPoint);

  void Invalidate() override;
  // A rectangle of the client area (nullptr: the whole window).
  void InvalidateRect(const TRect* clientRect);
  void Update() override;

  // Paints this window (frame, background, client, windowless children) with its top-left
  // corner at device point `at` of `canvas`; the backend calls it when the window paints.
  void PaintWindowParts(TCanvas& canvas, TPoint at);
  // Paints this window and every child window into `canvas` at (x, y) (window captures).
  void PaintTo(TCanvas& canvas, int32_t x, int32_t y);
  // The canvas of the whole window while WM_NCPAINT runs (device origin at the window's
  // top-left corner, clipped to the frame); nullptr otherwise.
  TCanvas* WindowCanvas() const { return FWindowCanvas; }

  // Window timers (see ui/Timers.h).
  void SetTimer(uintptr_t id, uint32_t intervalMs);
  bool KillTimer(uintptr_t id);

  // The window's system scroll bars (see ui/ScrollBars.h); nullptr until a bar is first used.
  TWindowScrollBars* ScrollBarsState() const { return FScrollBars.get(); }
  TWindowScrollBars& NeedScrollBarsState();

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

 protected:
  virtual void CreateParams(TCreateParams& params);
  // Makes the window (its peer) and lays out what lives in its frame; overrides call the
  // inherited one first and then set up what lives with the window. Children come after.
  virtual void CreateWnd();
  // Destroys the window (children are gone already); overrides tear down first, then call it.
  virtual void DestroyWnd();
  // The client area moved or changed size within the window (ClientRectInWindow is new).
  virtual void ClientRectChanged() {}
  // Lays the children out: anchored ones keep their distances (once the window exists; before,
  // a new client size only becomes the size they measure from), docked ones fill their edges.
  // Runs when the client area changes size and when a docked child changes.
  void Realign();
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(Char& key);
  virtual void DoEnter();
  virtual void DoExit();
  void ChangeScale(int32_t multiplier, int32_t divisor, bool isDpiChange) override;
  // WM_PAINT: the windowless children; TCustomControl paints itself first.
  virtual void PaintHandler(TCanvas& canvas);
  void PaintControls(TCanvas& canvas);

 private:
  friend class TControl;
  friend class TCustomForm;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void UpdateClientRect();
  void UpdatePeerBounds();
  void CreateHandle();
  void NotifyShowing();
  bool FLastShowing = false;

  std::vector<TControl*> FControls;    // bottom first
  std::vector<TWinControl*> FTabList;  // child windows in tab order
  std::unique_ptr<TWindowPeer> FPeer;
  HWND FHandle = 0;
  TRect FClientInWindow;
  bool FTabStop = false;
  bool FShowActivates = true;
  TCanvas* FWindowCanvas = nullptr;
  std::unique_ptr<TWindowScrollBars> FScrollBars;
  bool FAligning = false;
};

// A window control that paints itself: Canvas() is valid while Paint runs.
class TCustomControl : public TWinControl {
 public:
  TCustomControl();
  // The canvas of the current paint; outside painting, a canvas that measures text only.
  TCanvas& Canvas();

 protected:
  virtual void Paint() {}
  void PaintHandler(TCanvas& canvas) override;

 private:
  TCanvas* FCanvas = nullptr;
  std::unique_ptr<TCanvas> FMeasureCanvas;
};

// A control without a window, painted by its parent.
class TGraphicControl : public TControl {
 public:
  TGraphicControl();
  void WndProc(TMessage& message) override;
  TCanvas& Canvas();

 protected:
  virtual void Paint() {}

 private:
  TCanvas* FCanvas = nullptr;
  std::unique_ptr<TCanvas> FMeasureCanvas;
};

// ---- messages between windows ----------------------------------------------------------------
// Hands the message to the window's control later, on the main thread (from any thread). It
// never runs when the control is gone by then.
void PostMessage(HWND window, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Runs the message now; 0 when no such window.
LRESULT SendMessage(HWND window, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

// ---- mouse capture ---------------------------------------------------------------------------
// The control that gets every mouse message while it holds the capture. Taking it from another
// control sends that control WM_CAPTURECHANGED (LParam: the new holder's window number or 0).
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
void ReleaseCapture();

// ---- raw input from the toolkit --------------------------------------------------------------
enum TMouseInputKind { miMove, miDown, miUp, miDoubleClick, miWheel };
// `windowPos`: in `window`'s window coordinates; `buttons`: the MK_ flags after the event.
// The control under the mouse gets CM_MOUSEENTER when the mouse comes over it and CM_MOUSELEAVE
// when it goes to another control or leaves the window (DeliverMouseLeave).
void DeliverMouse(TWinControl& window, TMouseInputKind kind, TMouseButton button, TPoint windowPos,
                  WPARAM buttons, int32_t wheelDelta = 0);
// The mouse left the window `window` (and every child of it).
void DeliverMouseLeave(TWinControl& window);
// The control the mouse is over (the last CM_MOUSEENTER), or nullptr.
TControl* MouseControl();
// Cancels the drag in progress (Esc does it); nothing without one.
void CancelDrag();
// The control a screen point is over among the shown forms, deepest first (nullptr: none).
TControl* FindDragTarget(TPoint screen);
// A key press or release reaching the top-level window `window`: `key` its virtual key (0 when
// the key has none), `text` the characters it types (UTF-16). The key goes to the focused
// control of the window's form (or the window itself).
void DeliverKey(TWinControl& window, bool press, uint16_t key, const String& text, bool autoRepeat = false);

}  // namespace vantrel
