// A window's system scroll bars: a QScrollBar in the frame of the window's widget. The bar does
// not move by itself: its actions become WM_VSCROLL / WM_HSCROLL messages, and the position the
// window sets afterwards is what the bar shows (the thumb follows the mouse while dragged).
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include "ui/qt/QtPeers.h"
#include "ui/qt/QtWidgetSet.h"

namespace vantrel {

namespace {

// A QScrollBar that turns its actions into scroll messages to the window. FSyncing silences that
// while the position is set from the window's state, and FTracking records a thumb drag until the
// mouse is released.
class TBarWidget : public QScrollBar {
 public:
  TBarWidget(HWND window, int32_t bar, QWidget* parent)
      : QScrollBar(bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, parent), FWindow(window), FBar(bar) {
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { Action(action); });
  }
  // Clearing the handle makes Action and mouseReleaseEvent send nothing afterwards.
  void Detach() { FWindow = 0; }
  bool Syncing() const { return FSyncing; }
  void SetSyncing(bool v) { FSyncing = v; }

 protected:
  // The wheel belongs to the window (it scrolls as it likes).
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
  // The tracking flag is read before the base class handles the release. A left release after a
  // drag sends SB_THUMBPOSITION with the final position, and every left release then sends
  // SB_ENDSCROLL and shows the window's position.
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool tracking = FTracking;
    QScrollBar::mouseReleaseEvent(e);
    if (!FWindow || e->button() != Qt::LeftButton) return;
    if (tracking) {
      FTracking = false;
      const int pos = sliderPosition();
      if (TWindowScrollBars* bars = Bars()) bars->SetTracking(FBar, false, pos);
      Send(SB_THUMBPOSITION, pos);
    }
    Send(SB_ENDSCROLL, 0);
    ShowWindowPosition();
  }

 private:
  // The control is found by its handle each time, giving null once it is gone.
  TWindowScrollBars* Bars() {
    TWinControl* w = TWinControl::FindControl(FWindow);
    return w ? w->ScrollBarsState() : nullptr;
  }
  void Send(uint16_t code, int32_t pos) {
    const HWND window = FWindow;
    const uint32_t msg = FBar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    // GuardQt keeps any exception raised by the window's handler from reaching Qt.
    GuardQt([&] { SendMessage(window, msg, MakeScrollWParam(code, pos), 0); });
  }
  void ShowWindowPosition() {
    if (TWindowScrollBars* bars = Bars()) {
      FSyncing = true;
      setSliderPosition(bars->Bar(FBar).Pos);
      FSyncing = false;
    }
  }
  void Action(int action) {
    if (FSyncing || !FWindow) return;
    uint16_t code = SB_ENDSCROLL;
    switch (action) {
      case SliderSingleStepAdd: code = SB_LINEDOWN; break;
      case SliderSingleStepSub: code = SB_LINEUP; break;
      case SliderPageStepAdd: code = SB_PAGEDOWN; break;
      case SliderPageStepSub: code = SB_PAGEUP; break;
      case SliderToMinimum: code = SB_TOP; break;
      case SliderToMaximum: code = SB_BOTTOM; break;
      case SliderMove:
        // Only a thumb held by the mouse counts as tracking; other slider moves send nothing.
        if (!isSliderDown()) return;
        FTracking = true;
        if (TWindowScrollBars* bars = Bars()) bars->SetTracking(FBar, true, sliderPosition());
        Send(SB_THUMBTRACK, sliderPosition());
        return;  // the thumb stays where the mouse put it
      default: return;
    }
    Send(code, 0);
    // Resets the bar to the position the window chose in its handler.
    ShowWindowPosition();
  }

  HWND FWindow;
  int32_t FBar;
  bool FTracking = false;
  bool FSyncing = false;
};

class TQtScrollBarPeer : public TScrollBarPeer {
 public:
  TQtScrollBarPeer(TWinControl& control, int32_t bar, QWidget* parent)
      : FWidget(new TBarWidget(control.HandleValue(), bar, parent)) {}
  // Detached first so nothing reaches the window during teardown, and the deletion is left to the
  // event loop.
  ~TQtScrollBarPeer() override {
    if (FWidget) {
      FWidget->Detach();
      FWidget->hide();
      FWidget->deleteLater();
    }
  }
  void Detach() override {
    if (FWidget) FWidget->Detach();
  }
  void SetBounds(const TRect& r) override {
    if (FWidget) FWidget->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  }
  void SetVisible(bool visible) override {
    if (FWidget) FWidget->setVisible(visible);
  }
  // Qt's maximum is the last thumb position, so Max minus Page - 1 is used: Min 0, Max 99, Page 10
  // gives the range 0 to 90 with a page step of 10. Page 0 counts as 1 and keeps 99. Taking the
  // larger with Min stops the range from inverting when the page exceeds the span. The value is
  // left alone while the thumb is held, so it stays under the mouse.
  void SetState(const TScrollInfo& info, bool enabled) override {
    if (!FWidget) return;
    const int page = std::max<int>(static_cast<int>(info.Page), 1);
    FWidget->SetSyncing(true);
    FWidget->setRange(info.Min, std::max(info.Min, info.Max - (info.Page > 0 ? page - 1 : 0)));
    FWidget->setPageStep(page);
    FWidget->setSingleStep(1);
    if (!FWidget->isSliderDown()) FWidget->setValue(info.Pos);
    FWidget->setEnabled(enabled);
    FWidget->SetSyncing(false);
  }
  void PaintInto(TCanvas& canvas, const TRect& r) override { PaintWidgetInto(FWidget, canvas, r); }

 private:
  QPointer<TBarWidget> FWidget;
};

}  // namespace

// Answers null when the control has no Qt widget to hold the bar.
std::unique_ptr<TScrollBarPeer> CreateQtScrollBarPeer(TWinControl& control, int32_t bar) {
  QWidget* parent = PeerWidget(control);
  if (!parent) return nullptr;
  return std::make_unique<TQtScrollBarPeer>(control, bar, parent);
}

}  // namespace vantrel
