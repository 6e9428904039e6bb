/*
 * Holds the shared base for the custom controls here: caption buttons, nested update blocks with a
 * status band, a non-client frame (border, side button, label and caption), scrolling over row and
 * column indexes, the layout and painting of tree or list nodes, a form base, and anchor mirroring
 * for right-to-left layouts. TzelCustomControl shrinks the client area in NCCalcSize, paints the
 * frame and caption buttons on WM_NCPAINT, and answers hit tests with its own codes, which the
 * button-up handler decodes back into a button index. TzelCustomScrollControl keeps FTopIndex and
 * FLeftIndex clamped and mirrors them to the bars, scaling the vertical bar when rows exceed the
 * 16-bit range. TzelPaintNode splits a row rectangle into lines strip, check box, image and text
 * from the leading edge, and uses that same split for painting and hit testing.
 */
#include "controls/base/zelControls.h"

#include <algorithm>

#include "controls/base/zelTextUtils.h"
#include "engine/zelEngines_controls.h"
#include "framework/desktop/zelUtilsDesktop.h"
#include "platform/MainQueue.h"
#include "ui/WidgetSet.h"

namespace vantrel {

// ---- TzelCaptionBtn ----------------------------------------------------------------------------

TzelCaptionBtn::TzelCaptionBtn(TzelCustomControl& control, TImageList* images, int32_t imageIndex,
                               TNotifyEvent onClick)
    : FControl(control), FImages(images), FImageIndex(imageIndex), FOnClick(std::move(onClick)) {}

TzelCaptionBtn::~TzelCaptionBtn() = default;

TzelCaptionBtn* TzelCaptionBtn::Create(TzelCustomControl& control, TImageList* images, int32_t imageIndex,
                                       TNotifyEvent onClick) {
  // The control's CaptionBtns list takes the owned pointer, so the raw pointer handed back stays
  // valid only while that list holds the button.
  auto button = New<TzelCaptionBtn>(control, images, imageIndex, std::move(onClick));
  TzelCaptionBtn* raw = button.get();
  control.CaptionBtns().Add(std::move(button));
  return raw;
}

void TzelCaptionBtn::Paint(TCanvas& canvas, const TRect& r) {
  // The image list is reached through FImages.Get(), so a button whose list is gone paints nothing
  // rather than failing.
  if (TImageList* images = FImages.Get()) images->DrawCentered(canvas, r, FImageIndex, true);
}

void TzelCaptionBtn::Execute() {
  if (FOnClick) FOnClick(this);
}

// ---- TzelCustomControl -------------------------------------------------------------------------

TzelCaptionBtns::~TzelCaptionBtns() = default;

TzelCustomControl::TzelCustomControl() {
  // The window is flagged to capture the mouse, get click and double-click events and take its
  // caption from its text.
  FControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetParentColor(false);
  FBorderInfo.SkinStyle = sknFlat;
  FBorderInfo.ButtonStyle = ebsNone;
  FBorderInfo.ButtonWidth = 13;
  FBorderInfo.LabelStyle = elsNone;
  FBorderInfo.LabelAlign = rlaDefault;
  FBorderInfo.LabelAlignment = taLeftJustify;
  FBorderInfo.LabelLayout = dtlCenter;
  FBorderInfo.LabelWidth = 60;
  FBorderInfo.LabelMargin = 2;
  FBorderInfo.LabelTextColor = clBlack;
  FBorderInfo.LabelColor = 0xFFFFF0;
  FBorderInfo.BorderColor = 0xEBCE87;
  FBorderInfo.LabelLTR = false;
  // The caption-button list is made here, before any path that calls Count() or GetItem() on
  // FCaptionBtns.
  FCaptionBtns = New<TzelCaptionBtns>();
  SetTabStop(true);
}

TzelCustomControl::~TzelCustomControl() = default;

void TzelCustomControl::AfterConstruction() {
  TCustomControl::AfterConstruction();
  // The font height is measured before InitControl, so a caption height derived from it is ready
  // for the first layout.
  CalcFontHeight();
  if (IsPopup()) SetVisible(false);  // a top-level window of its own (see CreateParams)
  if (!IsDesigning(this)) InitControl();
}

void TzelCustomControl::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  if (IsPopup()) {
    // A popup keeps only the bidi extended-style bits of the base parameters, so right-to-left
    // reading and scroll bar side survive while every other style becomes a topmost tool window.
    const uint32_t bidi = params.ExStyle & (WS_EX_RIGHT | WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR);
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | bidi;
  }
  params.WindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
}

// ---- update blocks -----------------------------------------------------------------------------

void TzelCustomControl::BeginUpdate() {
  // Only the outermost BeginUpdate reports the state change; nested calls just raise the counter.
  if (++FUpdateCount == 1) UpdateStateChanged(true);
}

void TzelCustomControl::BeginUpdate(const String& text) {
  // A repeated call with the same text does not repaint the band again, and an empty text clears
  // it without painting.
  if (text != FUpdateText) {
    FUpdateText = text;
    // Painted at once: the band is the last thing every paint draws while the text is set.
    if (!text.empty() && HandleAllocated()) {
      const TRect band = StatusBandRect();
      InvalidateRect(&band);
      // Update() paints the invalidated band at once, so the message shows even when the caller
      // then blocks the UI thread.
      Update();
    }
  }
  BeginUpdate();
}

void TzelCustomControl::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the counter never goes below zero.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount > 0) return;
  UpdateStateChanged(false);
  // The status text is dropped and the whole control invalidated, so the next paint no longer
  // draws the band.
  FUpdateText.clear();
  Invalidate();
}

// Counting a control being destroyed as updating makes DoRefresh and DoInvalidateRect do nothing
// during teardown.
bool TzelCustomControl::IsUpdating() { return FUpdateCount > 0 || Destroying(); }

void TzelCustomControl::DoRefresh() {
  if (!IsUpdating()) Refresh();
}

void TzelCustomControl::DoInvalidateRect(const TRect& r) {
  if (IsUpdating() || r.IsEmpty()) return;
  InvalidateRect(&r);
}

TRect TzelCustomControl::StatusBandRect() {
  TRect band = ClientRect();
  // The band is the bottom 50 pixels of the client area, or all of it when shorter: a client 30
  // high gives Top = max(0, 30 - 50) = 0.
  band.Top = std::max(band.Top, band.Bottom - 50);
  return band;
}

void TzelCustomControl::PaintHandler(TCanvas& canvas) {
  TCustomControl::PaintHandler(canvas);
  // The band is drawn after the base paint, so it lies on top of whatever the control painted.
  if (!FUpdateText.empty()) PaintStatusBand(canvas);
}

void TzelCustomControl::PaintStatusBand(TCanvas& canvas) {
  const TRect band = StatusBandRect();
  if (band.IsEmpty()) return;
  // The band is drawn into a bitmap first, then laid onto the canvas in one Draw call with the 180
  // value.
  TBitmap bitmap(band.Width(), band.Height(), pf24bit);
  bitmap.SetTransparent(false);
  TCanvas& c = bitmap.Canvas();
  c.Brush().SetColor(0xB48246);
  c.Brush().SetStyle(bsSolid);
  c.Pen().SetColor(clBlue);
  c.Rectangle(0, 0, band.Width(), band.Height());
  c.Font().Assign(Font());
  c.Font().SetName(u"Sakkal Majalla");
  c.Font().SetColor(clWhite);
  c.Font().SetSize(28);
  TTextFlags flags{txtCenter, txtMiddle, txtSingleLine, txtClear};
  // Right-to-left reading is added only for right-to-left controls; the text stays centred both
  // ways.
  if (UseRightToLeftAlignment()) flags += txtRtlReading;
  DrawTextRect(c, FUpdateText, Rect(0, 0, band.Width(), band.Height()), flags);
  bitmap.ReleaseCanvas();
  canvas.Draw(band.Left, band.Top, bitmap, 180);
}

// ---- line height -------------------------------------------------------------------------------

void TzelCustomControl::CalcFontHeight() {
  FFontHeight = 0;
  // The height starts at 0 so an override of DoCalcFontHeight that adds to it does not build on an
  // old value.
  DoCalcFontHeight(FFontHeight);
}

void TzelCustomControl::DoCalcFontHeight(int32_t& height) {
  std::unique_ptr<TCanvas> screen = WidgetSet().CreateScreenCanvas();
  int32_t textHeight = 0;
  if (screen) {
    screen->Font().Assign(Font());
    textHeight = screen->GetTextMetrics().tmHeight;
  }
  // Without a screen canvas, or when its metrics give 0 or less, the font's own height stands,
  // taken as absolute since it may be negative.
  if (textHeight <= 0) textHeight = std::abs(Font().Height());
  height = textHeight + PointsToPixels(2);
}

int32_t TzelCustomControl::GetCaptionHeight() {
  // Layer pixels are 96-ppi pixels: the unscaled height stands as it is.
  if (FCaptionHeight != 0) return FCaptionHeight;
  // An explicit caption height wins; at 0 the height follows the font: FFontHeight, which already
  // holds 2 points of padding, plus 2 points more.
  return FFontHeight + PointsToPixels(2);
}

// ---- context menu ------------------------------------------------------------------------------

bool TzelCustomControl::ShowContextPopup() { return ShowContextPopup(ScreenToClient(Screen().CursorPos())); }

bool TzelCustomControl::ShowContextPopup(int32_t x, int32_t y) { return ShowContextPopup(TPoint{x, y}); }

bool TzelCustomControl::ShowContextPopup(const TPoint& mousePos) {
  bool handled = false;
  // DoBuildMenu and the OnBuildMenu handler may free the control, so each later step checks the
  // weak reference first.
  const TWeakRef<TzelCustomControl> alive(this);
  DoBuildMenu(mousePos, handled);
  if (!alive) return handled;
  if (OnBuildMenu) OnBuildMenu(mousePos, handled);
  if (handled && alive) PopupAt(mousePos);
  return handled;
}

void TzelCustomControl::DoBuildMenu(const TPoint&, bool& handled) { handled = false; }

void TzelCustomControl::DoContextPopup(TPoint mousePos, bool& handled) {
  TCustomControl::DoContextPopup(mousePos, handled);
  // The base handler runs first; only a control with no PopupMenu builds its own menu through
  // ShowContextPopup, whose result replaces handled.
  if (!PopupMenu()) handled = ShowContextPopup(mousePos);
}

// ---- frame -------------------------------------------------------------------------------------

void TzelCustomControl::RefreshBorder() { Perform(CM_BORDERCHANGED); }

void TzelCustomControl::SetSkinStyle(TSkinStyle v) { SetBorderValue(FBorderInfo.SkinStyle, v); }
void TzelCustomControl::SetButtonStyle(TButtonStyle v) { SetBorderValue(FBorderInfo.ButtonStyle, v); }
void TzelCustomControl::SetButtonWidth(int32_t v) { SetBorderValue(FBorderInfo.ButtonWidth, v); }
void TzelCustomControl::SetLabelStyle(TLabelStyle v) { SetBorderValue(FBorderInfo.LabelStyle, v); }
void TzelCustomControl::SetLabelAlign(TzelLabelAlign v) { SetBorderValue(FBorderInfo.LabelAlign, v); }
void TzelCustomControl::SetLabelAlignment(TAlignment v) { SetBorderValue(FBorderInfo.LabelAlignment, v); }
void TzelCustomControl::SetLabelLayout(TzelTextLayout v) { SetBorderValue(FBorderInfo.LabelLayout, v); }
void TzelCustomControl::SetLabelText(const String& v) { SetBorderValue(FBorderInfo.LabelText, v); }
void TzelCustomControl::SetLabelWidth(int32_t v) { SetBorderValue(FBorderInfo.LabelWidth, v); }
void TzelCustomControl::SetLabelMargin(int32_t v) { SetBorderValue(FBorderInfo.LabelMargin, v); }
void TzelCustomControl::SetLabelTextColor(TColor v) { SetBorderValue(FBorderInfo.LabelTextColor, v); }
void TzelCustomControl::SetLabelColor(TColor v) { SetBorderValue(FBorderInfo.LabelColor, v); }
void TzelCustomControl::SetBorderColor(TColor v) { SetBorderValue(FBorderInfo.BorderColor, v); }
void TzelCustomControl::SetCaptionHeight(int32_t v) { SetBorderValue(FCaptionHeight, v); }

void TzelCustomControl::SetShowCaption(bool value) {
  if (value == FShowCaption) return;
  FShowCaption = value;
  ShowCaptionChanged(value);
  RefreshBorder();
}

int32_t TzelCustomControl::GetBorderWidth() { return SkinBorderWidth(FBorderInfo.SkinStyle); }

void TzelCustomControl::NCCalcSize(TMessage& m) {
  // The base handler has already set the proposed rectangle; this trims it further: the border on
  // all sides, then the button, label and caption.
  TRect& r = reinterpret_cast<TNCCalcSizeParams*>(m.LParam)->Rgrc[0];
  const int32_t border = GetBorderWidth();
  r = InflateRect(r, -border, -border);
  if (FBorderInfo.ButtonStyle != ebsNone) {
    // The button sits on the left for right-to-left reading and on the right otherwise; with width
    // 13 and a 100-wide rectangle, LTR leaves Right = 87.
    if (UseRightToLeftReading())
      r.Left += FBorderInfo.ButtonWidth;
    else
      r.Right -= FBorderInfo.ButtonWidth;
  }
  if (FBorderInfo.LabelStyle != elsNone) {
    // The label goes to the right when asked explicitly, or by default when the control aligns
    // right-to-left.
    const bool right = FBorderInfo.LabelAlign == rlaRight ||
                       (FBorderInfo.LabelAlign == rlaDefault && UseRightToLeftAlignment());
    if (right)
      r.Right -= FBorderInfo.LabelWidth;
    else
      r.Left += FBorderInfo.LabelWidth;
  }
  // The caption sits above the client area, so client y below 0 is the caption (see WM_NCHITTEST).
  if (FShowCaption) r.Top += GetCaptionHeight();
  // A frame wider than the window leaves an empty client area, never a reversed one.
  r.Right = std::max(r.Right, r.Left);
  r.Bottom = std::max(r.Bottom, r.Top);
}

void TzelCustomControl::PaintNCBorder() {
  // The info is refilled on every paint, since colour, direction, caption text and enabled state
  // can change between paints.
  FBorderInfo.Color = Color();
  FBorderInfo.RTL = UseRightToLeftAlignment();
  FBorderInfo.Caption = GetCaptionText();
  FBorderInfo.CaptionHeight = FShowCaption ? GetCaptionHeight() : 0;
  FBorderInfo.Enabled = Enabled();
  PaintNCBorderInfo(*this, FBorderInfo);
  // Buttons are painted after the frame so they sit on top of the caption PaintNCBorderInfo draws.
  PaintCaptionBtns(FBorderInfo);
}

void TzelCustomControl::PaintCaptionBtns(const TNCBorderInfo& info) {
  TCanvas* canvas = WindowCanvas();
  if (!canvas || FCaptionBtns->Count() == 0 || info.CaptionRect.IsEmpty()) return;
  // Each button gets a square as tall as the caption, laid from the leading edge: an LTR caption
  // Left 4, height 20 gives squares 4..24, 24..44 and so on; RTL starts at the right and steps
  // left.
  const int32_t side = info.CaptionRect.Height();
  TRect square = info.RTL ? Rect(info.CaptionRect.Right - side, info.CaptionRect.Top, info.CaptionRect.Right,
                                 info.CaptionRect.Bottom)
                          : Rect(info.CaptionRect.Left, info.CaptionRect.Top, info.CaptionRect.Left + side,
                                 info.CaptionRect.Bottom);
  for (TListIndex i = 0; i < FCaptionBtns->Count(); ++i) {
    FCaptionBtns->GetItem(i)->Paint(*canvas, square);
    square = OffsetRect(square, info.RTL ? -side : side, 0);
  }
}

TRect TzelCustomControl::GetCaptionBtnRect(int32_t index) {
  // An index out of range gets an empty rectangle, which Contains never matches.
  if (index < 0 || index >= FCaptionBtns->Count()) return {};
  const int32_t side = GetCaptionHeight();
  // Client coordinates: the caption band runs from -side to 0. With side 20 and client width 200,
  // index 1 is 20..40 in LTR and 160..180 in RTL.
  const int32_t top = -side;
  if (UseRightToLeftAlignment()) {
    const int32_t right = ClientWidth() - index * side;
    return Rect(right - side, top, right, 0);
  }
  return Rect(index * side, top, (index + 1) * side, 0);
}

// ---- messages ----------------------------------------------------------------------------------

void TzelCustomControl::WndProc(TMessage& m) {
  // Handlers that call the base first and return skip the shared base call at the end; cases that
  // break reach it once.
  switch (m.Msg) {
    case WM_NCCALCSIZE:
      TCustomControl::WndProc(m);
      NCCalcSize(m);
      return;
    case WM_NCPAINT:
      TCustomControl::WndProc(m);
      PaintNCBorder();
      return;
    case WM_NCHITTEST: {
      if (FShowCaption) {
        const TPoint p = ScreenToClient(LParamToPoint(m.LParam));
        if (p.Y < 0) {
          // Hit codes above HTZELCAPTIONBTN carry the button index (HTZELCAPTIONBTN + i), which
          // the button messages read back from WParam.
          m.Result = HTZELCAPTION;
          for (int32_t i = 0; i < FCaptionBtns->Count(); ++i)
            if (GetCaptionBtnRect(i).Contains(p)) {
              m.Result = HTZELCAPTIONBTN + i;
              break;
            }
          return;
        }
      }
      TCustomControl::WndProc(m);
      return;
    }
    case WM_NCLBUTTONDOWN: {
      const TWeakRef<TzelCustomControl> alive(this);
      TCustomControl::WndProc(m);
      const auto hit = static_cast<LRESULT>(m.WParam);
      // A press on a caption button only runs the base handler; the button acts on release, in
      // WM_NCLBUTTONUP.
      const bool onButton = hit >= HTZELCAPTIONBTN && hit - HTZELCAPTIONBTN < FCaptionBtns->Count();
      if (!alive || onButton || IsDesigning(this)) return;
      CaptionMouseDown();
      // The weak reference is checked again because CaptionMouseDown may free the control.
      if (alive && OnCaptionMouseDown) OnCaptionMouseDown(this);
      return;
    }
    case WM_NCLBUTTONUP: {
      const TWeakRef<TzelCustomControl> alive(this);
      TCustomControl::WndProc(m);
      const auto hit = static_cast<LRESULT>(m.WParam);
      if (!alive || IsDesigning(this)) return;
      if (hit >= HTZELCAPTIONBTN && hit - HTZELCAPTIONBTN < FCaptionBtns->Count())
        FCaptionBtns->GetItem(static_cast<TListIndex>(hit - HTZELCAPTIONBTN))->Execute();
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The press never starts the automatic drag here: a descendant calls BeginDrag itself
      // (a press on a child control reaches that child, not this window).
      if (DragMode() == dmAutomatic && !Dragging() && !IsDesigning(this)) {
        // The press goes to PressWithoutAutoDrag, and the base handler is not reached for it.
        PressWithoutAutoDrag(m);
        return;
      }
      break;
    // Reporting the background as erased stops the system erase; the paint path draws the client
    // area.
    case WM_ERASEBKGND: m.Result = 1; return;
    // Arrow keys and characters are kept by the control rather than used for dialog navigation.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_MOUSEACTIVATE:
      if (IsPopup()) {
        // Clicking a popup does not activate it, so the window that opened it keeps activation.
        m.Result = MA_NOACTIVATE;
        return;
      }
      break;
    case CM_FONTCHANGED:
      TCustomControl::WndProc(m);
      // The cached line height follows each font change, so the caption height derived from it
      // does too.
      CalcFontHeight();
      return;
    case CM_TEXTCHANGED:
      TCustomControl::WndProc(m);
      // The caption shows the control's text, so the frame is repainted only when a caption is
      // shown.
      if (FShowCaption) RefreshBorder();
      return;
    default: break;
  }
  TCustomControl::WndProc(m);
}

void TzelCustomControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  const TWeakRef<TzelCustomControl> alive(this);
  TCustomControl::MouseDown(button, shift, x, y);
  // A click focuses the control unless it is a popup or cannot take focus, and not if the base
  // handler freed it.
  if (alive && !IsPopup() && CanFocus()) SetFocus();
}

void TzelCustomControl::Loaded() {
  if (!IsDesigning(this)) SetParentFont(true);
}

void TzelCustomControl::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
  TCustomControl::ChangeScale(m, d, isDpiChange);
  // Label width and explicit caption height scale with the ratio: going from 96 to 144 turns a
  // label width of 60 into 90; a caption height of 0 stays 0 and keeps following the font.
  FBorderInfo.LabelWidth = MulDiv(FBorderInfo.LabelWidth, m, d);
  FCaptionHeight = MulDiv(FCaptionHeight, m, d);
  CalcFontHeight();
  if (FShowCaption) {
    // Queued with a weak reference (and withdrawn when the control goes): a control freed
    // before the call runs is never touched.
    ForceQueue(
        [self = TWeakRef<TzelCustomControl>(this)] {
          // The refresh is queued rather than run now, after the scaling work has finished.
          if (TzelCustomControl* control = self.Get()) control->RefreshBorder();
        },
        this);
  }
}

// ---- TzelCustomScrollControl -------------------------------------------------------------------

namespace {
// The highest value a bar range uses; larger row counts are scaled onto 0..32767.
constexpr int32_t kMaxBarRange = 32767;

// The row of a thumb position on a bar of 0..kMaxBarRange: MulDiv(rows + page - 1, pos, range),
// in 64 bits, as rows + page overflows near the int32 end.
int32_t ThumbRow(int32_t rows, int32_t page, int32_t pos) {
  const int64_t span = int64_t{rows} + std::max(page, 0) - 1;
  // Adding half the range rounds to nearest: rows 100000, page 20, pos 16384 gives (100019 * 16384
  // + 16383) / 32767 = 50011.
  const int64_t row = (span * pos + kMaxBarRange / 2) / kMaxBarRange;
  return static_cast<int32_t>(std::clamp<int64_t>(row, 0, INT32_MAX));
}
}  // namespace

TzelCustomScrollControl::TzelCustomScrollControl() = default;
TzelCustomScrollControl::~TzelCustomScrollControl() = default;

bool TzelCustomScrollControl::NeedHorzBar() {
  if (FScrollBars != ssHorizontal && FScrollBars != ssBoth) return false;
  // With automatic bars, a bar shows only when the content exceeds the page: 10 columns in a
  // 12-column page give no horizontal bar.
  return !FAutoScrollBars || GetColCount() > GetPageCols();
}

bool TzelCustomScrollControl::NeedVertBar() {
  if (FScrollBars != ssVertical && FScrollBars != ssBoth) return false;
  return !FAutoScrollBars || GetRowCount() > GetPageRows();
}

void TzelCustomScrollControl::ApplyBars() {
  const bool vert = NeedVertBar();
  const bool horz = NeedHorzBar();
  // ShowScrollBar is called only when the wanted state differs from the one last applied, so
  // repeated updates do not toggle the bars.
  if (vert != FVertShown) {
    FVertShown = vert;
    ShowScrollBar(*this, SB_VERT, vert);
  }
  if (horz != FHorzShown) {
    FHorzShown = horz;
    ShowScrollBar(*this, SB_HORZ, horz);
  }
}

void TzelCustomScrollControl::UpdateScrollBars() {
  // Nothing is set during an update block or before the window exists; UpdateStateChanged and
  // CreateWnd call back here afterwards.
  if (FScrollBars == ssNone || IsUpdating() || !HandleAllocated()) return;
  ApplyBars();
  if (FHorzShown) {
    TScrollInfo info;
    info.Mask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.Min = 0;
    info.Max = std::max(GetPageCols(), 0);
    info.Page = 1;
    // In right-to-left layout the position is measured from the other end, matching the mirror
    // HScroll applies to thumb positions.
    info.Pos = UseRightToLeftAlignment() ? GetPageCols() - GetLeftIndex() : GetLeftIndex();
    SetScrollInfo(*this, SB_HORZ, info, true);
  }
  if (FVertShown) {
    TScrollInfo info;
    info.Mask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    const int32_t rows = GetRowCount();
    const int32_t page = std::max(GetPageRows(), 0);
    info.Min = 0;
    // Up to 32767 rows the bar counts rows directly; beyond that range, page and position are
    // scaled into 0..32767: with 131068 rows, page 40 and top row 40000, the bar gets page 10 and
    // position 10000.
    if (rows <= kMaxBarRange) {
      info.Max = std::max(rows - 1, 0);
      info.Page = static_cast<uint32_t>(page);
      info.Pos = FTopIndex;
    } else {
      info.Max = kMaxBarRange;
      info.Page = static_cast<uint32_t>(MulDiv(kMaxBarRange, page, rows));
      info.Pos = MulDiv(kMaxBarRange, FTopIndex, rows);
    }
    SetScrollInfo(*this, SB_VERT, info, true);
  }
}

void TzelCustomScrollControl::SetTopIndex(int32_t value) {
  // The top row stays within 0..rows - page: with 100 rows and a page of 20, 95 becomes 80; with
  // fewer rows than the page the only top is 0.
  const int32_t v = value <= 0 ? 0 : std::min(value, std::max(GetRowCount() - GetPageRows(), 0));
  if (v == FTopIndex) return;
  const int32_t old = FTopIndex;
  FTopIndex = v;
  const TWeakRef<TzelCustomScrollControl> alive(this);
  // The change passes as old minus new, so moving from row 10 to 13 reports -3; the handler may
  // free the control, hence the weak check.
  TopIndexChanged(old - v);
  if (alive) UpdateScrollBars();
}

void TzelCustomScrollControl::SetLeftIndex(int32_t value) {
  const int32_t cols = GetColCount();
  int32_t v = value;
  // The left index stays within the columns: with 5 columns, 9 becomes 4.
  if (value <= 0)
    v = 0;
  else if (value >= cols)
    v = std::max(cols - 1, 0);  // no columns: 0, never -1
  if (v == FLeftIndex) return;
  const int32_t old = FLeftIndex;
  FLeftIndex = v;
  const TWeakRef<TzelCustomScrollControl> alive(this);
  LeftIndexChanged(old - v);
  if (alive) UpdateScrollBars();
}

void TzelCustomScrollControl::SetScrollBars(TScrollStyle value) {
  if (value == FScrollBars) return;
  FScrollBars = value;
  // Before the window exists only the setting is stored; CreateWnd applies it.
  if (HandleAllocated()) ApplyBars();
}

void TzelCustomScrollControl::SetAutoScrollBars(bool value) {
  if (value == FAutoScrollBars) return;
  FAutoScrollBars = value;
  if (HandleAllocated()) ApplyBars();
}

bool TzelCustomScrollControl::ScrollRows(TShiftState, const TPoint&, int32_t delta) {
  // Out-of-range targets are left to SetTopIndex's clamp, so the wheel at either end does nothing
  // more; every wheel step is reported as handled.
  SetTopIndex(FTopIndex + delta);
  return true;
}

bool TzelCustomScrollControl::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  return ScrollRows(shift, mousePos, 1);
}

bool TzelCustomScrollControl::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  return ScrollRows(shift, mousePos, -1);
}

void TzelCustomScrollControl::VScroll(uint16_t code, int32_t pos) {
  switch (code) {
    case SB_LINEUP: SetTopIndex(FTopIndex - 1); break;
    case SB_LINEDOWN: SetTopIndex(FTopIndex + 1); break;
    case SB_PAGEUP: SetTopIndex(FTopIndex - GetPageRows()); break;
    case SB_PAGEDOWN: SetTopIndex(FTopIndex + GetPageRows()); break;
    case SB_THUMBPOSITION:
    // The position comes from the high word of WParam, so it never exceeds 65535; above 32767 rows
    // the bar was scaled and ThumbRow maps it back to a row.
    case SB_THUMBTRACK: {
      const int32_t rows = GetRowCount();
      if (rows <= kMaxBarRange)
        SetTopIndex(pos);
      else
        SetTopIndex(ThumbRow(rows, GetPageRows(), pos));
      break;
    }
    default: break;
  }
}

void TzelCustomScrollControl::HScroll(uint16_t code, int32_t pos) {
  const bool rtl = UseRightToLeftAlignment();
  switch (code) {
    case SB_LINELEFT:
    // Line and page steps both move one column; in right-to-left layout the bar's left arrow moves
    // toward higher indexes.
    case SB_PAGELEFT: SetLeftIndex(GetLeftIndex() + (rtl ? 1 : -1)); break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: SetLeftIndex(GetLeftIndex() + (rtl ? -1 : 1)); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: SetLeftIndex(rtl ? GetPageCols() - pos : pos); break;
    default: break;
  }
}

void TzelCustomScrollControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_VSCROLL:
      // The scroll messages are handled entirely here and never reach the base handler.
      VScroll(LoWord(m.WParam), static_cast<uint16_t>(HiWord(m.WParam)));
      m.Result = 0;
      return;
    case WM_HSCROLL:
      HScroll(LoWord(m.WParam), static_cast<uint16_t>(HiWord(m.WParam)));
      m.Result = 0;
      return;
    case CM_SHOWINGCHANGED:
      TzelCustomControl::WndProc(m);
      if (Showing()) UpdateScrollBars();
      return;
    case CM_BIDIMODECHANGED:
      TzelCustomControl::WndProc(m);
      if (HandleAllocated()) {
        // Both bars are hidden and the flags reset so ApplyBars shows them again for the new
        // direction.
        if (FVertShown) ShowScrollBar(*this, SB_VERT, false);
        if (FHorzShown) ShowScrollBar(*this, SB_HORZ, false);
      }
      FVertShown = FHorzShown = false;
      UpdateScrollBars();
      return;
    default: break;
  }
  TzelCustomControl::WndProc(m);
}

void TzelCustomScrollControl::CreateWnd() {
  TzelCustomControl::CreateWnd();
  // The bars could not be set before the handle existed (UpdateScrollBars returns early without
  // one), so they are set here.
  UpdateScrollBars();
}

void TzelCustomScrollControl::Resize() {
  TzelCustomControl::Resize();
  // A resize changes the page counts, which decide both whether bars show and their page size.
  UpdateScrollBars();
}

void TzelCustomScrollControl::UpdateStateChanged(bool updating) {
  TzelCustomControl::UpdateStateChanged(updating);
  // Scroll bar updates skipped during the block are applied once, when it ends.
  if (!updating) UpdateScrollBars();
}

// ---- TzelPaintNode ------------------------------------------------------------------------------

namespace {
// Width of one indentation slot per level, and of the button slot; the button square is 11 pixels
// on a side.
constexpr int32_t kLineSlot = 14;
constexpr int32_t kButtonSide = 11;
}  // namespace

TzelPaintNode::TzelPaintNode(TqurNode* parent, const String& text, const String& name, TObject* data,
                             int32_t imageIndex, bool checked, int64_t tag)
    : TqurNode(parent),
      FImageIndex(imageIndex),
      FChecked(checked),
      FTag(tag),
      FData(data),
      FName(name),
      FText(text) {}

TzelPaintNode::~TzelPaintNode() = default;

void TzelPaintNode::AfterConstruction() {
  // The node is attached to its parent in the base AfterConstruction, so the first refresh sees it
  // in place.
  TqurNode::AfterConstruction();
  Refresh(false);
}

void TzelPaintNode::Refresh(bool all) {
  // While updating nothing is refreshed; the changed value is simply kept until a later refresh.
  if (!IsUpdating()) DoRefresh(all);
}

void TzelPaintNode::SetText(const String& value) {
  if (value == FText) return;
  FText = value;
  Refresh(false);
}

void TzelPaintNode::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  CheckedChanged(value);
  Refresh(false);
}

void TzelPaintNode::SetImageIndex(int32_t value) {
  if (value == FImageIndex) return;
  FImageIndex = value;
  Refresh(false);
}

void TzelPaintNode::SetState(TNodeState value) {
  if (value == FState) return;
  FState = value;
  // A state change only notifies StateChanged and does not refresh the node itself.
  StateChanged(value);
}

TRect TzelPaintNode::Leading(const TRect& r, int32_t width) {
  // Takes a strip of the given width from the leading edge, clamped to the rectangle: LTR 0..100
  // with width 30 gives 0..30, and width 150 gives the whole 0..100.
  TRect out = r;
  // in 64 bits: a deep level's strip is wider than the int32 range
  if (IsRightToLeft())
    out.Left = static_cast<int32_t>(std::max<int64_t>(r.Left, int64_t{r.Right} - width));
  else
    out.Right = static_cast<int32_t>(std::min<int64_t>(r.Right, int64_t{r.Left} + width));
  return out;
}

TRect TzelPaintNode::AfterLeading(const TRect& r, int32_t width) {
  // The rest after the leading strip, clamped the same way: LTR 0..100 with width 30 gives
  // 30..100, and width 150 leaves an empty 100..100.
  TRect out = r;
  if (IsRightToLeft())
    out.Right = static_cast<int32_t>(std::max<int64_t>(r.Left, int64_t{r.Right} - width));
  else
    out.Left = static_cast<int32_t>(std::min<int64_t>(r.Right, int64_t{r.Left} + width));
  return out;
}

int32_t TzelPaintNode::LinesWidth() {
  // One slot per level plus one for the expand button: level 2 with a button is 14 * 2 + 14 = 42
  // pixels.
  const int64_t width = int64_t{kLineSlot} * std::max(GetLevel(), 0) + (ShowButton() ? kLineSlot : 0);
  return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
}

TRect TzelPaintNode::GetLinesRect(const TRect& row) { return Leading(row, LinesWidth()); }

TRect TzelPaintNode::GetButtonRect(const TRect& row) {
  if (!ShowButton()) return {};
  // the slot next to the content: the inner end of the lines strip
  const TRect lines = GetLinesRect(row);
  const TRect slot = IsRightToLeft() ? Rect(lines.Left, lines.Top, lines.Left + kLineSlot, lines.Bottom)
                                     : Rect(lines.Right - kLineSlot, lines.Top, lines.Right, lines.Bottom);
  return CenterRect(slot, kButtonSide, kButtonSide);
}

TRect TzelPaintNode::GetCheckRect(const TRect& row) {
  if (!ShowCheckBox()) return {};
  // The check box is a square as wide as the item height, right after the lines strip; the image
  // follows it, and the text takes what remains.
  return Leading(AfterLeading(row, LinesWidth()), GetItemHeight());
}

TRect TzelPaintNode::GetImageRect(const TRect& row) {
  if (!ShowImage()) return {};
  const TRect rest = AfterLeading(row, LinesWidth());
  return Leading(ShowCheckBox() ? AfterLeading(rest, GetItemHeight()) : rest, GetItemHeight());
}

TRect TzelPaintNode::GetTextRect(const TRect& row) {
  TRect rest = AfterLeading(row, LinesWidth());
  if (ShowCheckBox()) rest = AfterLeading(rest, GetItemHeight());
  if (ShowImage()) rest = AfterLeading(rest, GetItemHeight());
  rest.Top += 1;
  rest.Bottom -= 1;
  return rest;
}

TPaintNodeHitTest TzelPaintNode::HitTest(int32_t x, int32_t y, const TRect& row) {
  const TPoint p{x, y};
  // Areas are tried from the leading edge; the button counts as an expand hit only on a node with
  // children, else as lines.
  if (GetLinesRect(row).Contains(p))
    return GetIsParent() && GetButtonRect(row).Contains(p) ? thsExpand : thsLines;
  if (GetCheckRect(row).Contains(p)) return thsCheckBox;
  if (GetImageRect(row).Contains(p)) return thsImage;
  return GetTextRect(row).Contains(p) ? thsText : thsBlank;
}

void TzelPaintNode::PaintText(const String& text, int32_t, TCanvas& canvas, const TRect& r, TOwnerDrawState) {
  const TRect box = Rect(r.Left + 2, r.Top + 1, r.Right - 2, r.Bottom - 1);
  const TTextFlags flags = IsRightToLeft()
                               ? TTextFlags{txtRtlReading, txtRight, txtMiddle, txtSingleLine, txtClips}
                               : TTextFlags{txtLeft, txtMiddle, txtSingleLine, txtClips};
  TRect drawn;
  DrawTextRect(canvas, text, box, flags, &drawn);
  // The drawn text is cut out of the clip, so the FillRect at the end of Paint colours the cell
  // around the text without covering it.
  canvas.ExcludeClipRect(drawn.Left, drawn.Top, drawn.Right, drawn.Bottom);
}

void TzelPaintNode::PaintLines(int32_t, TCanvas& canvas, const TRect& r, TOwnerDrawState) {
  canvas.Brush().SetColor(clWhite);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Pen().SetColor(clBlack);
  // only the slots inside the strip: a deep level has more than fit
  const int64_t fit = (int64_t{r.Right} - r.Left + kLineSlot - 1) / kLineSlot;
  const int32_t slots = static_cast<int32_t>(std::min<int64_t>(int64_t{std::max(GetLevel(), 0)} + 1, fit));
  for (int32_t i = 0; i < slots; ++i) {
    const TRect slot = IsRightToLeft()
                           ? Rect(r.Right - (i + 1) * kLineSlot, r.Top, r.Right - i * kLineSlot, r.Bottom)
                           : Rect(r.Left + i * kLineSlot, r.Top, r.Left + (i + 1) * kLineSlot, r.Bottom);
    TRect clipped;
    if (IntersectRect(clipped, slot, r)) canvas.FillRect(clipped);
  }
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(clBlack);
  if (ShowButton() && GetIsParent()) {
    TRect button = GetButtonRect(r);
    canvas.Rectangle(button);
    button = InflateRect(button, -1, -1);
    // The sign shows minus when expanded and plus otherwise; the button is drawn only for parents,
    // though its slot is always reserved.
    DrawSign(canvas, button, FState == nsExpanded ? sinMinus : sinPlus, false, true, clBlack);
  }
  // Excluding the strip keeps later fills in Paint from painting over the lines.
  canvas.ExcludeClipRect(r.Left, r.Top, r.Right, r.Bottom);
}

void TzelPaintNode::Paint(int32_t index, TCanvas& canvas, const TRect& r, TOwnerDrawState state,
                          const TzelPaintColumns* columns) {
  const TRect lines = GetLinesRect(r);
  if (!lines.IsEmpty()) PaintLines(index, canvas, lines, state);
  canvas.Brush().SetStyle(bsSolid);
  if (ShowCheckBox()) {
    TRect check = GetCheckRect(r);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(check);
    // The box is inset by a fifth of its height on each side, so a 20-pixel square draws 12 pixels
    // wide.
    const int32_t fifth = check.Height() / 5;
    check = InflateRect(check, -fifth, -fifth);
    DrawCheckBox(canvas, check, GetCheckState(), FEnabled, false);
  }
  if (ShowImage()) {
    const TRect image = GetImageRect(r);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(image);
    if (GetImageIndex() != -1)
      if (TImageList* images = GetImages()) images->DrawCentered(canvas, image, GetImageIndex(), FEnabled);
  }
  const bool selected = state.Contains(odSelected);
  const bool focused = state.Contains(odFocused);
  TColor textColor = FEnabled ? GetTextColor() : TColor(0x808080);
  TColor brush = Color();
  // Selected and focused uses the highlight colours; selected without focus mixes the highlight
  // into the node's colour; disabled text is a fixed grey either way.
  if (selected && focused) {
    textColor = FEnabled ? clHighlightText : TColor(0x808080);
    brush = clHighlight;
  } else if (selected) {
    brush = MixColors(clHighlight, Color(), 75);
  }
  canvas.Font().SetColor(textColor);
  canvas.Brush().SetColor(brush);
  const TRect text = GetTextRect(r);
  if (columns && columns->Count() > 1) {
    // parts split at ";" and laid out from the leading edge, one per column
    std::vector<String> parts;
    const String whole = GetText();
    size_t start = 0;
    // Using <= with the break keeps a trailing ";" as a last empty part; "a;b;" gives "a", "b", ""
    // and an empty text gives one empty part.
    while (start <= whole.size()) {
      const size_t end = whole.find(u';', start);
      parts.push_back(whole.substr(start, end == String::npos ? String::npos : end - start));
      if (end == String::npos) break;
      start = end + 1;
    }
    const int32_t sum = columns->SumWidth();
    int32_t offset = 0;
    for (TListIndex i = 0; i < columns->Count(); ++i) {
      // Columns share the text width by their widths: text 300 wide with columns 50 and 100 gives
      // 100 and 200; parts beyond the column count are not drawn, and missing parts are drawn
      // empty.
      const int32_t width = sum > 0 ? MulDiv(text.Width(), columns->Items(i)->Width(), sum) : 0;
      const TRect cell = IsRightToLeft()
                             ? Rect(text.Right - offset - width, text.Top, text.Right - offset, text.Bottom)
                             : Rect(text.Left + offset, text.Top, text.Left + offset + width, text.Bottom);
      PaintText(static_cast<size_t>(i) < parts.size() ? parts[static_cast<size_t>(i)] : String(), index,
                canvas, cell, state);
      offset += width;
    }
  } else {
    PaintText(GetText(), index, canvas, text, state);
  }
  canvas.Brush().SetColor(brush);
  // The fill grows the text rect back by the pixel GetTextRect took off each vertical side;
  // clipping keeps the text drawn earlier intact.
  canvas.FillRect(Rect(text.Left, text.Top - 1, text.Right, text.Bottom + 1));
  canvas.Brush().SetColor(clBlack);
  canvas.Pen().SetColor(clBlack);
  if (selected && focused) canvas.DrawFocusRect(text);
}

// ---- TzelCustomForm ----------------------------------------------------------------------------

TzelCustomForm::TzelCustomForm() = default;
TzelCustomForm::~TzelCustomForm() = default;

void TzelCustomForm::AfterConstruction() {
  TCustomForm::AfterConstruction();
  if (!IsDesigning(this)) {
    SetParentFont(true);
    // Performing the message applies the parent font at once instead of at the next font change.
    Perform(CM_PARENTFONTCHANGED);
  }
}

void TzelCustomForm::Loaded() {
  if (!IsDesigning(this)) {
    SetParentFont(true);
    Perform(CM_PARENTFONTCHANGED);
  }
}

void TzelCustomForm::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
  // The hook runs before the base scaling, so an override sees the control at its old scale; it
  // does nothing by default.
  ScaleChanging(m, d, isDpiChange);
  TCustomForm::ChangeScale(m, d, isDpiChange);
}

void TzelCustomForm::ScaleChanging(int32_t, int32_t, bool) {}

// ---- unit routines -----------------------------------------------------------------------------

void MirrorAnchors(TControl& control) {
  // Only unaligned controls that follow their parent's bidi mode are mirrored, and only a lone
  // left or right anchor swaps; both or neither stay as they are.
  if (control.Align() == alNone && control.ParentBiDiMode()) {
    TAnchors a = control.Anchors();
    if (a.Contains(akLeft) && !a.Contains(akRight)) {
      a.Exclude(akLeft);
      a.Include(akRight);
      control.SetAnchors(a);
    } else if (a.Contains(akRight) && !a.Contains(akLeft)) {
      a.Exclude(akRight);
      a.Include(akLeft);
      control.SetAnchors(a);
    }
  }
  // Recursion follows owned components, not parented children, so only controls this control owns
  // are mirrored.
  for (TListIndex i = 0; i < control.ComponentCount(); ++i)
    if (auto* owned = dynamic_cast<TControl*>(control.Components(i))) MirrorAnchors(*owned);
}

void MirrorChildAnchors(TComponent& container, const std::function<bool(TControl&)>& isForm) {
  for (TListIndex i = 0; i < container.ComponentCount(); ++i) {
    auto* owned = dynamic_cast<TControl*>(container.Components(i));
    // Controls that isForm accepts are skipped with everything they own; an empty isForm skips
    // none.
    if (owned && !(isForm && isForm(*owned))) MirrorAnchors(*owned);
  }
}

void InstallControlServices() {
  // These callbacks are registered for the shared services; the scaler leaves components that are
  // not controls unscaled.
  SetPrivateFontLoader([](const String& fileName) { return AddPrivateFontFile(fileName); });
  SetControlScaler([](TComponent& component, int32_t multiplier, int32_t divisor) {
    if (auto* control = dynamic_cast<TControl*>(&component)) control->ScaleBy(multiplier, divisor);
  });
}

}  // namespace vantrel
