/*
 * Binds the window layer to Qt Widgets. TQtWidgetSet creates one TPeerWidget for each window
 * control and wraps it in a TQtPeer that the control holds; it also provides timers, clipboard,
 * screen metrics, the event loop and the main-thread queue pump. Each widget turns Qt's paint,
 * mouse, key, move, resize, activation and close events into calls on its control. Every such call
 * goes through Guard, so exceptions reach Application().HandleException instead of Qt. Back
 * pointers to the control are cleared by Detach, and the peer watches its widget through a
 * QPointer. Keys convert between Qt codes and virtual keys through digit, letter and F-key ranges
 * plus the kKeys table.
 */
#include "ui/qt/QtWidgetSet.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <atomic>
#include <map>
#include <utility>

#include "platform/MainQueue.h"
#include "ui/Forms.h"
#include "ui/Timers.h"
#include "ui/qt/QtApplication.h"
#include "ui/qt/QtCanvas.h"
#include "ui/qt/QtFonts.h"
#include "ui/qt/QtPeers.h"
#include "ui/qt/QtPrinter.h"
#include "ui/qt/QtTray.h"

namespace vantrel {

namespace {

// ---- keys ------------------------------------------------------------------------------------

struct KeyPair {
  int qt;
  uint16_t vk;
};

// Both lookups scan this table from the top and take the first match. Several Qt keys share one
// virtual key, so the reverse direction gives the earlier entry: VK_TAB yields Key_Tab, not
// Key_Backtab. The shifted punctuation keys map to the digit or OEM key they share.
// VirtualKeyToQtKey('1') is settled by the digit range first, so it returns Key_1, never
// Key_Exclam.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Select, VK_SELECT},
    {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, VK_HELP},
    {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Menu, VK_APPS},
    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD},
    {Qt::Key_Slash, VK_OEM_2},
    {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Colon, VK_OEM_1},
    {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_AsciiTilde, VK_OEM_3},
    {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_BraceRight, VK_OEM_6},
    {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
};

// ---- peers -----------------------------------------------------------------------------------

class TPeerWidget;

// Declared here because TQtPeer, which it needs, is defined only after TPeerWidget.
TPeerWidget* WidgetOf(TWinControl& control);

// The Qt widget behind one window control. Its event handlers forward to the control while
// FControl is set and do nothing after Detach.
class TPeerWidget : public QWidget {
 public:
  TPeerWidget(TWinControl& control, QWidget* parent, Qt::WindowFlags flags, bool noActivate)
      : QWidget(parent, flags), FControl(&control), FNoActivate(noActivate) {
    // The control paints every pixel of its window, so Qt neither clears nor fills the background
    // before paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Lets input-method composition (for example, for scripts typed through a composer) deliver
    // its text to this widget.
    setAttribute(Qt::WA_InputMethodEnabled);
    // Move events arrive without a button held, so hover and cursor changes reach the control.
    setMouseTracking(true);
    if (noActivate) setAttribute(Qt::WA_ShowWithoutActivating);
    // Keys reach the top-level window; it hands them to its form's focused control.
    setFocusPolicy(parent || noActivate ? Qt::NoFocus : Qt::StrongFocus);
  }
  void Detach() { FControl = nullptr; }
  TWinControl* Control() const { return FControl; }
  bool NoActivate() const { return FNoActivate; }

 protected:
  // Tab never reaches Qt's focus chain, which would otherwise consume it in QWidget::event before
  // keyPressEvent. A ShortcutOverride for Tab is left to the default handling.
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride: {
        // Tab and Backtab go to the controls, not to Qt's focus chain.
        auto* key = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::KeyPress && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
          keyPressEvent(key);
          return true;
        }
        break;
      }
      case QEvent::Move:
      case QEvent::Resize:
        // Only top-level geometry that the window system changed spontaneously (a user drag or
        // resize) is reported. Geometry set through SetBounds is not echoed back to the control.
        if (isWindow() && FControl && e->spontaneous()) {
          const QRect g = geometry();
          Guard([&] { FControl->BoundsChangedByToolkit(Bounds(g.x(), g.y(), g.width(), g.height())); });
        }
        break;
      case QEvent::WindowActivate:
        Guard([&] {
          if (auto* form = dynamic_cast<TCustomForm*>(FControl)) Screen().SetActiveForm(form);
        });
        break;
      case QEvent::WindowDeactivate:
        // The active form is cleared only if it is still this form. A deactivation that arrives
        // after another form's activation must not undo it.
        Guard([&] {
          auto* form = dynamic_cast<TCustomForm*>(FControl);
          if (form && Screen().ActiveForm() == form) Screen().SetActiveForm(nullptr);
        });
        break;
      default: break;
    }
    return QWidget::event(e);
  }

  // The control draws its frame, background, client area and windowless children onto one canvas,
  // in widget coordinates starting at the origin.
  void paintEvent(QPaintEvent* e) override {
    if (!FControl) return;
    QPainter painter(this);
    TQtCanvas canvas(painter, size());
    // Only the part to repaint: the control's GetClipBox answers it.
    const TRegion update = QtRegionToRegion(e->region());
    canvas.SetUpdateRegion(&update);
    Guard([&] { FControl->PaintWindowParts(canvas, {0, 0}); });
  }

  void leaveEvent(QEvent* e) override {
    QWidget::leaveEvent(e);
    if (FControl) Guard([&] { DeliverMouseLeave(*FControl); });
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, miDown); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, miUp); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, miDoubleClick); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, miMove); }
  // The y angle delta is the vertical wheel, positive away from the user. mbLeft is only a filler,
  // since a wheel event has no button of its own.
  void wheelEvent(QWheelEvent* e) override {
    if (!FControl) return;
    const QPoint p = e->position().toPoint();
    const int delta = e->angleDelta().y();
    // A wheel event has no key of its own, so 0 is passed as the event key.
    QtRefreshModifierKeys(e->modifiers(), 0);
    Guard([&] {
      DeliverMouse(*FControl, miWheel, mbLeft, {p.x(), p.y()}, Buttons(e->buttons(), e->modifiers()), delta);
    });
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }
  // Qt is never allowed to close or hide the window itself. The control gets WM_CLOSE and decides,
  // for example through its form's close handling.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (FControl) Guard([&] { FControl->Perform(WM_CLOSE); });
  }

 private:
  // Runs a call into the control with every exception caught and passed to the application's
  // handler. The exception must not unwind through Qt's event dispatch.
  template <class F>
  void Guard(F&& f) {
    try {
      f();
    } catch (...) {
      Application().HandleException(std::current_exception());
    }
  }

  // Builds the MK_ flags from the held buttons and modifiers. For example, left button with Shift
  // gives MK_LBUTTON | MK_SHIFT. Alt has no flag here.
  static WPARAM Buttons(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
  }

  // A move event reports Qt::NoButton, so the button stays mbLeft. Presses, releases and double
  // clicks of any other button (such as the side buttons) are dropped.
  void Mouse(QMouseEvent* e, TMouseInputKind kind) {
    // Accepting first keeps the event from going on to the parent widget, even when it is dropped
    // below.
    e->accept();
    if (!FControl) return;
    TMouseButton button = mbLeft;
    if (e->button() == Qt::RightButton) button = mbRight;
    if (e->button() == Qt::MiddleButton) button = mbMiddle;
    if (kind != miMove && e->button() != Qt::LeftButton && e->button() != Qt::RightButton &&
        e->button() != Qt::MiddleButton)
      return;
    const QPoint p = e->position().toPoint();
    const WPARAM flags = Buttons(e->buttons(), e->modifiers());
    QtRefreshModifierKeys(e->modifiers(), 0);
    // The control may go away while it handles the event: keep this widget's pointer only.
    Guard([&] { DeliverMouse(*FControl, kind, button, {p.x(), p.y()}, flags); });
  }

  // A key with no virtual key that still types text goes out as VK_PACKET. One with neither goes
  // out as 0. Only a press carries text; a release always has empty text.
  void Key(QKeyEvent* e, bool press) {
    e->accept();
    if (!FControl) return;
    const uint16_t vk = QtKeyEventToVirtualKey(*e);
    QtRefreshModifierKeys(e->modifiers(), vk);
    const std::u16string typed = QtKeyText(*e);
    const std::u16string text = press ? typed : std::u16string();
    // Keys typed into a window that never takes the focus belong to the active form.
    TWinControl* target = FControl;
    // Such a widget never has Qt's focus, so its key events go to the active form, if there is
    // one.
    if (FNoActivate && Screen().ActiveForm()) target = Screen().ActiveForm();
    Guard([&] {
      DeliverKey(*target, press, vk ? vk : (typed.empty() ? 0 : VK_PACKET), text, e->isAutoRepeat());
    });
  }

  TWinControl* FControl;
  bool FNoActivate;
};

// Joins a control to its widget. The control holds this peer, and the peer reaches the widget
// through a QPointer that Qt nulls when it deletes the widget, for example along with a deleted
// parent.
class TQtPeer : public TWindowPeer {
 public:
  TQtPeer(TWinControl& control, TPeerWidget* widget) : FControl(&control), FWidget(widget) {}
  // The widget is detached and hidden at once but deleted later by the event loop. A widget whose
  // own handler is still running, for instance one that frees the control, is not deleted under
  // it.
  ~TQtPeer() override {
    if (FWidget) {
      FWidget->Detach();
      FWidget->hide();
      FWidget->deleteLater();
    }
  }
  TPeerWidget* Widget() const { return FWidget; }
  // Afterwards the widget stays on screen but forwards nothing to the control.
  void Detach() override {
    FControl = nullptr;
    if (FWidget) FWidget->Detach();
  }
  void SetBounds(const TRect& r) override {
    if (FWidget) FWidget->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  }
  // Only top-level windows are raised and activated. A widget created as never activating is shown
  // without taking focus even when activate is true.
  void SetVisible(bool visible, bool activate) override {
    if (!FWidget) return;
    if (!visible) {
      FWidget->hide();
      return;
    }
    FWidget->show();
    if (FWidget->isWindow()) {
      if (QGuiApplication::platformName() != QLatin1String("offscreen")) FWidget->raise();
      if (activate && !FWidget->NoActivate()) Activate();
    }
  }
  // A null rectangle invalidates the whole widget. Either way Qt repaints later, through
  // paintEvent, with the update region.
  void Invalidate(const TRect* r) override {
    if (!FWidget) return;
    if (r)
      FWidget->update(r->Left, r->Top, r->Width(), r->Height());
    else
      FWidget->update();
  }
  // Paints at once rather than later, but only while the widget is visible.
  void Update() override {
    if (FWidget && FWidget->isVisible()) FWidget->repaint();
  }
  void SetCaption(const String& caption) override {
    if (FWidget) FWidget->setWindowTitle(QString::fromStdU16String(caption));
  }
  // Any cursor not in the table, crDefault included, becomes the arrow. The cursor is set only
  // when the shape changes, so repeated calls during mouse moves cost nothing.
  void SetCursorShape(int32_t cursor) override {
    if (!FWidget) return;
    static constexpr struct {
      int32_t cursor;
      Qt::CursorShape shape;
    } kShapes[] = {{crNone, Qt::BlankCursor},
                   {crCross, Qt::CrossCursor},
                   {crIBeam, Qt::IBeamCursor},
                   {crSizeNESW, Qt::SizeBDiagCursor},
                   {crSizeNS, Qt::SizeVerCursor},
                   {crSizeNWSE, Qt::SizeFDiagCursor},
                   {crSizeWE, Qt::SizeHorCursor},
                   {crUpArrow, Qt::UpArrowCursor},
                   {crHourGlass, Qt::WaitCursor},
                   {crDrag, Qt::DragMoveCursor},
                   {crNoDrop, Qt::ForbiddenCursor},
                   {crHSplit, Qt::SplitHCursor},
                   {crVSplit, Qt::SplitVCursor},
                   {crMultiDrag, Qt::DragCopyCursor},
                   {crSQLWait, Qt::BusyCursor},
                   {crNo, Qt::ForbiddenCursor},
                   {crAppStart, Qt::BusyCursor},
                   {crHelp, Qt::WhatsThisCursor},
                   {crHandPoint, Qt::PointingHandCursor},
                   {crSizeAll, Qt::SizeAllCursor}};
    Qt::CursorShape shape = Qt::ArrowCursor;
    for (const auto& entry : kShapes)
      if (entry.cursor == cursor) shape = entry.shape;
    if (FWidget->cursor().shape() != shape) FWidget->setCursor(shape);
  }
  void SetToolTip(const String& text) override {
    if (FWidget) FWidget->setToolTip(QString::fromStdU16String(text));
  }
  void BringToFront() override {
    if (FWidget && QGuiApplication::platformName() != QLatin1String("offscreen")) FWidget->raise();
  }
  void Activate() override {
    if (!FWidget || FWidget->NoActivate()) return;
    QWidget* top = FWidget->window();
    top->activateWindow();
    top->setFocus(Qt::ActiveWindowFocusReason);
  }
  bool IsActiveWindow() override { return FWidget && FWidget->isActiveWindow(); }
  bool IsVisible() override { return FWidget && FWidget->isVisible(); }
  TPoint ScreenOrigin() override {
    if (!FWidget) return {};
    const QPoint p = FWidget->mapToGlobal(QPoint(0, 0));
    return {p.x(), p.y()};
  }
  void Scroll(int32_t dx, int32_t dy, const TRect& r) override {
    if (FWidget) FWidget->scroll(dx, dy, QRect(r.Left, r.Top, r.Width(), r.Height()));
  }
  // winId forces a native window for both widgets so that windowHandle is non-null. A null owner,
  // or one that is not a Qt peer, clears the transient parent. A child widget is left alone.
  void SetTransientParent(TWindowPeer* owner) override {
    auto* other = dynamic_cast<TQtPeer*>(owner);
    if (!FWidget || !FWidget->isWindow()) return;
    FWidget->winId();  // the native window the window system keeps in front
    QWindow* parent = nullptr;
    if (other && other->FWidget) {
      other->FWidget->winId();
      parent = other->FWidget->windowHandle();
    }
    if (QWindow* window = FWidget->windowHandle()) window->setTransientParent(parent);
  }

 private:
  TWinControl* FControl;
  QPointer<TPeerWidget> FWidget;
};

// Null when the control has no peer, or its peer is not a Qt one.
TPeerWidget* WidgetOf(TWinControl& control) {
  auto* peer = dynamic_cast<TQtPeer*>(control.Peer());
  return peer ? peer->Widget() : nullptr;
}

// ---- timers ----------------------------------------------------------------------------------

class TQtTimerHost : public TTimerHost {
 public:
  // Deleted directly here, since no timeout of this host can still be running at its destruction.
  ~TQtTimerHost() override {
    for (auto& entry : FTimers) delete entry.second;
  }
  // One QTimer for each (control, id) pair. Setting an existing pair keeps its connection and
  // restarts it with the new interval, so a timer is never duplicated.
  void SetTimer(TWinControl& control, uintptr_t id, uint32_t intervalMs) override {
    const auto key = std::make_pair(&control, id);
    QTimer*& timer = FTimers[key];
    if (!timer) {
      timer = new QTimer();
      TWinControl* target = &control;
      // The lambda captures the control by pointer. KillTimer or KillTimers must run before the
      // control is destroyed.
      QObject::connect(timer, &QTimer::timeout, [target, id] {
        try {
          target->Perform(WM_TIMER, id, 0);
        } catch (...) {
          Application().HandleException(std::current_exception());
        }
      });
    }
    timer->start(static_cast<int>(intervalMs));
  }
  bool KillTimer(TWinControl& control, uintptr_t id) override {
    auto it = FTimers.find(std::make_pair(&control, id));
    if (it == FTimers.end()) return false;
    it->second->stop();
    // deleteLater lets a timer be killed from inside its own timeout handler without deleting the
    // object that is emitting.
    it->second->deleteLater();
    FTimers.erase(it);
    return true;
  }
  void KillTimers(TWinControl& control) override {
    // map::erase returns the next iterator, which keeps the loop valid while entries are removed.
    for (auto it = FTimers.begin(); it != FTimers.end();) {
      if (it->first.first == &control) {
        it->second->stop();
        it->second->deleteLater();
        it = FTimers.erase(it);
      } else {
        ++it;
      }
    }
  }
  bool HasTimer(TWinControl& control, uintptr_t id) override {
    return FTimers.count(std::make_pair(&control, id)) != 0;
  }

 private:
  std::map<std::pair<TWinControl*, uintptr_t>, QTimer*> FTimers;
};

// ---- the main-thread queue in the Qt loop ----------------------------------------------------

// A queued call wakes the loop (a queued invocation on the pump object); the next delayed call
// is a single-shot timer.
class TQueuePump {
 public:
  // The first Wake services anything that was queued before the pump existed.
  TQueuePump() {
    FTimer.setSingleShot(true);
    // FContext is the receiver, so the connection dies with the pump.
    QObject::connect(&FTimer, &QTimer::timeout, &FContext, [this] { Service(); });
    // The hook may be called from any thread. The queued invocation always runs Service on the
    // thread that owns FContext.
    SetMainQueueWakeHook([this] { Wake(); });
    Wake();
  }
  // Removed first, so no wake can reach a pump that is being destroyed.
  ~TQueuePump() { SetMainQueueWakeHook(nullptr); }
  void Wake() {
    // Coalesces wakes: while one invocation is queued, further Wake calls add nothing.
    if (FWakePending.exchange(true)) return;
    QMetaObject::invokeMethod(
        &FContext, [this] { Service(); }, Qt::QueuedConnection);
  }

 private:
  void Service() {
    // Cleared before servicing, so a call queued while CheckSynchronize runs schedules a fresh
    // wake instead of being lost.
    FWakePending = false;
    try {
      CheckSynchronize(0);
    } catch (...) {
      Application().HandleException(std::current_exception());
    }
    // A wait of 0 services again on the next pass. A positive wait arms the single-shot timer for
    // that many milliseconds. A negative wait stops the timer, leaving only Wake to resume.
    const int32_t wait = MainQueueWaitTime();
    if (wait == 0)
      Wake();
    else if (wait > 0)
      FTimer.start(wait);
    else
      FTimer.stop();
  }

  QObject FContext;
  QTimer FTimer;
  std::atomic<bool> FWakePending{false};
};

// ---- the toolkit -----------------------------------------------------------------------------

class TQtWidgetSet : public TWidgetSet {
 public:
  // A child widget is made only for WS_CHILD with a parent that has a Qt widget; otherwise the
  // control becomes a top-level window. For example, WS_POPUP with no WS_CAPTION gives a frameless
  // window. Adding WS_EX_TOOLWINDOW or WS_EX_NOACTIVATE makes it never activating, with tool-tip
  // flags. WS_POPUP | WS_CAPTION stays a framed Qt::Window.
  std::unique_ptr<TWindowPeer> CreatePeer(TWinControl& control) override {
    const TCreateParams params = control.GetCreateParams();
    QWidget* parent = nullptr;
    if ((params.Style & WS_CHILD) && control.Parent()) parent = WidgetOf(*control.Parent());
    Qt::WindowFlags flags;
    bool noActivate = false;
    if (!parent) {
      const bool popup = (params.Style & WS_POPUP) && !(params.Style & WS_CAPTION);
      flags = (params.ExStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
      if (popup) flags |= Qt::FramelessWindowHint;
      if (params.ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
      noActivate = popup && (params.ExStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE));
      // A pop-up that never takes the focus is a tool tip to the window system: placed exactly
      // where asked, left alone by the window manager, never activated (not even by platforms
      // that activate every window they show).
      if (noActivate)
        flags =
            Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    }
    // A child widget also belongs to its parent widget. The QPointer in TQtPeer covers the case
    // where the parent's deletion takes this widget with it.
    auto* widget = new TPeerWidget(control, parent, flags, noActivate);
    widget->setWindowTitle(QString::fromStdU16String(params.Caption));
    if (params.ExStyle & WS_EX_RIGHT) widget->setLayoutDirection(Qt::RightToLeft);
    return std::make_unique<TQtPeer>(control, widget);
  }
  std::unique_ptr<TCanvas> CreateBitmapCanvas(TBitmap& bitmap) override {
    return CreateQtBitmapCanvas(bitmap);
  }
  std::unique_ptr<TCanvas> CreateScreenCanvas() override {
    // A one-pixel image: text is measured the way the windows draw it.
    return std::make_unique<TScreenCanvas>();
  }
  TTimerHost& DefaultTimerHost() override { return FTimers; }

  // Both rectangles come from the primary screen only, in Qt's device-independent pixels.
  TRect ScreenRect() override { return FromQRect(QGuiApplication::primaryScreen()->geometry()); }
  TRect WorkAreaRect() override { return FromQRect(QGuiApplication::primaryScreen()->availableGeometry()); }
  TPoint CursorPos() override {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
  }

  // QClipboard takes ownership of the QMimeData. An empty list sets empty data, which clears
  // whatever the clipboard held.
  void SetClipboard(const std::vector<std::pair<std::string, TBytes>>& items) override {
    auto* data = new QMimeData();
    for (const auto& [mime, bytes] : items)
      data->setData(QString::fromStdString(mime), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);
  }
  bool ClipboardHas(const std::string& mimeType) override {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QString::fromStdString(mimeType));
  }
  // A format that is missing gives an empty byte array, so this returns empty bytes, just as when
  // there is no data at all.
  TBytes ClipboardData(const std::string& mimeType) override {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return {};
    const QByteArray bytes = data->data(QString::fromStdString(mimeType));
    return TBytes(bytes.begin(), bytes.end());
  }

  TPrintSystem* Printing() override { return &QtPrintSystem(); }
  std::unique_ptr<TTrayIconPeer> CreateTrayIconPeer(TTrayIcon& icon) override {
    return CreateQtTrayIconPeer(icon);
  }

  void Run() override { QApplication::exec(); }
  void Quit() override { QCoreApplication::exit(0); }
  // Posted events, such as deleteLater and queued calls, are flushed first, then all pending
  // window-system events.
  void ProcessMessages() override {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Blocks in the event loop until the predicate holds or the application is terminating. The
  // predicate is checked again after each batch of events.
  void RunModal(const std::function<bool()>& done) override {
    while (!done() && !Application().Terminated())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  void Beep() override { QApplication::beep(); }
  bool AddFontFile(const String& fileName) override { return QtAddFontFile(fileName); }
  std::unique_ptr<TEditorPeer> CreateEditorPeer(TCustomEdit& edit, const TCreateParams& params) override {
    return CreateQtEditorPeer(edit, params);
  }
  std::unique_ptr<TScrollBarPeer> CreateScrollBarPeer(TWinControl& control, int32_t bar) override {
    return CreateQtScrollBarPeer(control, bar);
  }
  TMenuItem* TrackPopupMenu(TMenuItem& root, TPoint screenPos, int32_t align, bool rightToLeft) override {
    return QtTrackPopupMenu(root, screenPos, align, rightToLeft);
  }
  bool ExecuteDialog(TCommonDialog& dialog) override { return QtExecuteDialog(dialog); }
  void CancelPopupMenu(TMenuItem& root) override { QtCancelPopupMenu(root); }

 private:
  // QImage is listed first as a base so that it is constructed before TQtCanvas, which is handed a
  // reference to it.
  class TScreenCanvas : private QImage, public TQtCanvas {
   public:
    TScreenCanvas() : QImage(1, 1, QImage::Format_RGB32), TQtCanvas(static_cast<QImage&>(*this)) {}
  };
  static TRect FromQRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

  // The timers are constructed before the pump and destroyed after it.
  TQtTimerHost FTimers;
  TQueuePump FPump;
};

// Between InstallQtWidgetSet and RemoveQtWidgetSet; the holder is never destroyed (no exit-time
// destructor).
std::unique_ptr<TQtWidgetSet>& WidgetSetHolder() {
  static auto* holder = new std::unique_ptr<TQtWidgetSet>();  // leaked on purpose
  return *holder;
}

}  // namespace

QWidget* PeerWidget(TWinControl& control) { return WidgetOf(control); }

// Finds the top-level widget whose native window is this control's transient parent. Returns null
// when there is no parent or the parent is not one of our widgets.
TWinControl* QtTransientParent(TWinControl& control) {
  QWidget* widget = WidgetOf(control);
  QWindow* window = widget ? widget->windowHandle() : nullptr;
  QWindow* parent = window ? window->transientParent() : nullptr;
  if (!parent) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->windowHandle() == parent)
      if (auto* peer = dynamic_cast<TPeerWidget*>(top)) return peer->Control();
  return nullptr;
}

// The Ctrl case works from the key's place on the keyboard. For example, Ctrl+Z gives 'Z' - 'A' +
// 1 = 26 (U+001A). When Ctrl is combined with Alt, or a non-letter key is pressed, Qt's own text
// is kept.
std::u16string QtKeyText(const QKeyEvent& e) {
  const Qt::KeyboardModifiers m = e.modifiers();
  if ((m & Qt::ControlModifier) && !(m & Qt::AltModifier)) {
    // The letter of the key's place, whatever the layout types there.
    const uint16_t vk = QtKeyEventToVirtualKey(e);
    if (vk >= 'A' && vk <= 'Z') return std::u16string(1, static_cast<char16_t>(vk - 'A' + 1));
  }
  return e.text().toStdU16String();
}

// Qt's digit and letter codes equal their ASCII values, which are the virtual keys for those keys.
// F-keys are offset: Key_F5 gives VK_F1 + 4.
uint16_t QtKeyToVirtualKey(int qtKey) {
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
    return static_cast<uint16_t>(qtKey);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
  for (const KeyPair& k : kKeys)
    if (k.qt == qtKey) return k.vk;
  return 0;
}

int VirtualKeyToQtKey(uint16_t key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return key;
  if (key >= VK_F1 && key <= VK_F24) return Qt::Key_F1 + (key - VK_F1);
  for (const KeyPair& k : kKeys)
    if (k.vk == key) return k.qt;
  return Qt::Key_unknown;
}

// The widget set is created before it is registered, and the application-state watch is installed
// before both.
void InstallQtWidgetSet() {
  QtWatchApplicationState();
  WidgetSetHolder() = std::make_unique<TQtWidgetSet>();
  SetWidgetSet(WidgetSetHolder().get());
}

// Unregistered before it is destroyed, so nothing reaches a widget set that is half torn down.
void RemoveQtWidgetSet() {
  SetWidgetSet(nullptr);
  WidgetSetHolder().reset();
}

}  // namespace vantrel
