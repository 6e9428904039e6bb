// The base control and form of the framework's owner-drawn controls.
//
// TzelCustomControl paints its own non-client frame (skin border, a label at one side, an edit
// button at the other, a caption band on top with image buttons; see TNCBorderInfo), keeps
// nested update blocks with an optional status text painted over the bottom of the control,
// caches its line height, asks DoBuildMenu/OnBuildMenu for a context menu, and can live in a
// pop-up window that never takes the focus (drop-downs: IsPopup).
//
// The caption band answers hit code 1999, its buttons 2000 + index; a button acts on the
// release of the left button (WM_NCLBUTTONUP), a press elsewhere on the band runs
// CaptionMouseDown and OnCaptionMouseDown.
//
// A control scaled with its caption shown refreshes its frame from the main-thread queue; the
// queued call holds a weak reference, so a control freed first is never touched.
#pragma once

#include <functional>

#include "controls/base/qurLists.h"
#include "controls/base/zelGraphics.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_csv.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/ImageList.h"
#include "ui/ScrollBars.h"

namespace vantrel {

class TzelCustomControl;

// Hit codes of the caption band: the band, and the first button (2000 + index for the others).
inline constexpr LRESULT HTZELCAPTION = 1999;
inline constexpr LRESULT HTZELCAPTIONBTN = 2000;

// The context-menu request: the point in client coordinates; set `handled` when a menu was built.
using TOnBuildMenu = std::function<void(const TPoint& mousePos, bool& handled)>;

// One image button of the caption band; the control's list owns it.
class TzelCaptionBtn : public TzelObject {
 public:
  TzelCaptionBtn(TzelCustomControl& control, TImageList* images, int32_t imageIndex, TNotifyEvent onClick);
  ~TzelCaptionBtn() override;
  // Makes a button and appends it to the control's caption buttons.
  static TzelCaptionBtn* Create(TzelCustomControl& control, TImageList* images, int32_t imageIndex,
                                TNotifyEvent onClick);

  TImageList* Images() const { return FImages.Get(); }
  TzelCustomControl& Control() const { return FControl; }
  int32_t ImageIndex() const { return FImageIndex; }
  const TNotifyEvent& OnClick() const { return FOnClick; }

  // The image centred in `r` (nothing once the image list is gone).
  virtual void Paint(TCanvas& canvas, const TRect& r);
  // OnClick with the button as sender.
  virtual void Execute();

 private:
  TzelCustomControl& FControl;
  TWeakRef<TImageList> FImages;
  int32_t FImageIndex;
  TNotifyEvent FOnClick;
};

class TzelCaptionBtns : public TzelObjectList<TzelCaptionBtn> {
 public:
  TzelCaptionBtns() : TzelObjectList<TzelCaptionBtn>(true) {}
  ~TzelCaptionBtns() override;
};

class TzelCustomControl : public TCustomControl {
 public:
  TzelCustomControl();
  ~TzelCustomControl() override;
  void AfterConstruction() override;
  void WndProc(TMessage& message) override;

  // Update blocks nest; the first opened calls UpdateStateChanged(true), the last closed
  // UpdateStateChanged(false), clears the status text and repaints. EndUpdate without an open
  // block does nothing. BeginUpdate(text) shows the text in the status band at once (painted
  // over the bottom 50 pixels in every paint until the last block closes).
  void BeginUpdate();
  void BeginUpdate(const String& text);
  void EndUpdate();
  // True while an update block is open or the control is going away.
  virtual bool IsUpdating();
  const String& UpdateText() const { return FUpdateText; }
  int32_t UpdateCount() const { return FUpdateCount; }

  void CalcFontHeight();
  int32_t FontHeight() const { return FFontHeight; }

  // DoBuildMenu, then OnBuildMenu; PopupAt when one of them handled it. Answers handled.
  bool ShowContextPopup();
  bool ShowContextPopup(int32_t x, int32_t y);
  bool ShowContextPopup(const TPoint& mousePos);

  // Recomputes and repaints the frame (CM_BORDERCHANGED).
  void RefreshBorder();
  // The caption button's square in client coordinates (above the client area); empty for an
  // index outside the list.
  TRect GetCaptionBtnRect(int32_t index);
  TzelCaptionBtns& CaptionBtns() { return *FCaptionBtns; }

  HWND GetWindowHandleValue() const { return HandleValue(); }
  TSize GetControlSize() const { return {Width(), Height()}; }

  // The frame's settings; each setter refreshes the frame when the value changes.
  TSkinStyle SkinStyle() const { return FBorderInfo.SkinStyle; }
  void SetSkinStyle(TSkinStyle value);
  TButtonStyle ButtonStyle() const { return FBorderInfo.ButtonStyle; }
  void SetButtonStyle(TButtonStyle value);
  int32_t ButtonWidth() const { return FBorderInfo.ButtonWidth; }
  void SetButtonWidth(int32_t value);
  TLabelStyle LabelStyle() const { return FBorderInfo.LabelStyle; }
  void SetLabelStyle(TLabelStyle value);
  TzelLabelAlign LabelAlign() const { return FBorderInfo.LabelAlign; }
  void SetLabelAlign(TzelLabelAlign value);
  TAlignment LabelAlignment() const { return FBorderInfo.LabelAlignment; }
  void SetLabelAlignment(TAlignment value);
  TzelTextLayout LabelLayout() const { return FBorderInfo.LabelLayout; }
  void SetLabelLayout(TzelTextLayout value);
  const String& LabelText() const { return FBorderInfo.LabelText; }
  void SetLabelText(const String& value);
  int32_t LabelWidth() const { return FBorderInfo.LabelWidth; }
  void SetLabelWidth(int32_t value);
  int32_t LabelMargin() const { return FBorderInfo.LabelMargin; }
  void SetLabelMargin(int32_t value);
  TColor LabelTextColor() const { return FBorderInfo.LabelTextColor; }
  void SetLabelTextColor(TColor value);
  TColor LabelColor() const { return FBorderInfo.LabelColor; }
  void SetLabelColor(TColor value);
  TColor BorderColor() const { return FBorderInfo.BorderColor; }
  void SetBorderColor(TColor value);
  int32_t CaptionHeight() const { return FCaptionHeight; }
  void SetCaptionHeight(int32_t value);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool value);
  // The rectangles of the last frame paint with the settings.
  const TNCBorderInfo& BorderInfo() const { return FBorderInfo; }

  TOnBuildMenu OnBuildMenu;
  TNotifyEvent OnCaptionMouseDown;

  // The caption band's height in pixels (CaptionHeight, or the line height and 2 points).
  virtual int32_t GetCaptionHeight();
  // A drop-down: a pop-up window that takes neither focus nor activation.
  virtual bool IsPopup() { return false; }
  // Code that builds a control without streaming calls it when the settings are in place.
  virtual void Loaded();

 protected:
  virtual void DoBuildMenu(const TPoint& mousePos, bool& handled);
  virtual void ShowCaptionChanged(bool value) { (void)value; }
  virtual void PopupAt(const TPoint& mousePos) { (void)mousePos; }
  virtual void DoRefresh();
  virtual void DoInvalidateRect(const TRect& r);
  virtual void PaintCaptionBtns(const TNCBorderInfo& info);
  virtual void PaintNCBorder();
  virtual int32_t GetBorderWidth();
  virtual String GetCaptionText() { return Text(); }
  virtual void InitControl() {}
  virtual void UpdateStateChanged(bool updating) { (void)updating; }
  virtual void CaptionMouseDown() {}
  virtual void DoCalcFontHeight(int32_t& height);

  void CreateParams(TCreateParams& params) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void DoContextPopup(TPoint mousePos, bool& handled) override;
  void ChangeScale(int32_t multiplier, int32_t divisor, bool isDpiChange) override;
  void PaintHandler(TCanvas& canvas) override;
  Owned<TzelCaptionBtns> FCaptionBtns;
  TNCBorderInfo FBorderInfo;

 private:
  void NCCalcSize(TMessage& m);
  TRect StatusBandRect();
  void PaintStatusBand(TCanvas& canvas);
  template <class T>
  void SetBorderValue(T& field, const T& value) {
    if (field == value) return;
    field = value;
    RefreshBorder();
  }

  int32_t FFontHeight = 0;
  bool FShowCaption = false;
  int32_t FUpdateCount = 0;
  int32_t FCaptionHeight = 0;
  String FUpdateText;
};

// A control that scrolls by whole rows and columns: TopIndex and LeftIndex, its window's own
// bars (shown as ScrollBars permits and, with AutoScrollBars, only when the content does not
// fit). Descendants answer how many rows and columns there are and fit. More than 32,767 rows
// are mapped onto a bar of 0..32,767. Wheel notches scroll by one row each (ScrollRows).
class TzelCustomScrollControl : public TzelCustomControl {
 public:
  TzelCustomScrollControl();
  ~TzelCustomScrollControl() override;
  void WndProc(TMessage& message) override;

  // Sets the bars from the counts; nothing for ssNone, while updating or without a window.
  void UpdateScrollBars();
  int32_t TopIndex() const { return FTopIndex; }
  // Clamped to 0..max(rows - page rows, 0); a change calls TopIndexChanged(old - new).
  void SetTopIndex(int32_t value);
  int32_t LeftIndex() { return GetLeftIndex(); }
  // Clamped to 0..cols - 1; a change calls LeftIndexChanged(old - new).
  void SetLeftIndex(int32_t value);
  int32_t VertCount() { return GetPageRows(); }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle value);
  bool AutoScrollBars() const { return FAutoScrollBars; }
  void SetAutoScrollBars(bool value);

 protected:
  virtual int32_t GetLeftIndex() { return FLeftIndex; }
  virtual bool NeedHorzBar();
  virtual bool NeedVertBar();
  virtual int32_t GetPageHeight() { return GetScrollRect().Height(); }
  virtual int32_t GetPageWidth() { return GetScrollRect().Width(); }
  virtual TRect GetScrollRect() { return ClientRect(); }
  virtual int32_t RowsInHeight(int32_t height) {
    (void)height;
    return 0;
  }
  virtual int32_t GetPageRows() { return RowsInHeight(GetPageHeight()); }
  virtual void TopIndexChanged(int32_t delta) { (void)delta; }
  virtual int32_t GetRowCount() { return 0; }
  virtual int32_t GetPageCols() { return 0; }
  virtual void LeftIndexChanged(int32_t delta) { (void)delta; }
  virtual int32_t GetColCount() { return 0; }
  virtual bool ScrollRows(TShiftState shift, const TPoint& mousePos, int32_t delta);

  void CreateWnd() override;
  void Resize() override;
  void UpdateStateChanged(bool updating) override;
  bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) override;
  bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) override;

 private:
  void ApplyBars();
  void VScroll(uint16_t code, int32_t pos);
  void HScroll(uint16_t code, int32_t pos);

  int32_t FLeftIndex = 0;
  TScrollStyle FScrollBars = ssNone;
  bool FAutoScrollBars = true;
  bool FVertShown = false;
  bool FHorzShown = false;
  int32_t FTopIndex = 0;
};

// A node of a list or tree: expanded or collapsed; what a point of its row hits.
enum TNodeState { nsExpanded, nsCollapsed };
enum TPaintNodeHitTest { thsExpand, thsLines, thsCheckBox, thsImage, thsBlank, thsText };

// A linked node that paints itself as one row of an owner-drawn list or tree and answers which
// part of its row a point hits. From the leading edge (the right one when IsRightToLeft): the
// lines strip (14 px a level, one more slot with the expand button), the check-box strip and
// the image strip (each GetItemHeight wide), then the text. Items answer the virtual questions
// from their owning control.
class TzelPaintNode : public TqurNode {
 public:
  explicit TzelPaintNode(TqurNode* parent = nullptr, const String& text = String(),
                         const String& name = String(), TObject* data = nullptr, int32_t imageIndex = -1,
                         bool checked = false, int64_t tag = 0);
  ~TzelPaintNode() override;
  void AfterConstruction() override;

  // DoRefresh unless updating.
  void Refresh(bool all);

  const String& Text() const { return FText; }
  void SetText(const String& value);
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  TObject* Data() const { return FData; }
  void SetData(TObject* value) { FData = value; }
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t value) { FTag = value; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  // Not repainted: the owner repaints when it shows the change.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t value);
  TNodeState State() const { return FState; }
  void SetState(TNodeState value);
  bool IsParent() { return GetIsParent(); }
  int32_t Level() { return GetLevel(); }

  TPaintNodeHitTest HitTest(int32_t x, int32_t y, const TRect& row);
  TPaintNodeHitTest HitTest(const TPoint& p, const TRect& row) { return HitTest(p.X, p.Y, row); }
  TRect GetLinesRect(const TRect& row);
  TRect GetButtonRect(const TRect& row);
  TRect GetCheckRect(const TRect& row);
  TRect GetImageRect(const TRect& row);
  TRect GetTextRect(const TRect& row);

  virtual bool IsUpdating() { return true; }
  virtual bool IsRightToLeft() { return false; }
  virtual TImageList* GetImages() { return nullptr; }
  virtual bool ShowCheckBox() { return false; }
  virtual bool ShowButton() { return false; }
  virtual bool ShowImage() { return GetImages() != nullptr; }
  virtual TCheckBoxState GetCheckState() { return FChecked ? cbChecked : cbUnchecked; }
  virtual TColor Color() { return 0xFFFFFF; }
  virtual String GetText() { return FText; }
  virtual TColor GetTextColor() { return clBlack; }
  virtual bool GetIsParent() { return First() != nullptr; }
  virtual int32_t GetLevel() { return 0; }
  virtual int32_t GetItemHeight() { return 23; }
  virtual int32_t GetImageIndex() { return FImageIndex; }
  virtual void PaintText(const String& text, int32_t index, TCanvas& canvas, const TRect& r,
                         TOwnerDrawState state);
  virtual void PaintLines(int32_t index, TCanvas& canvas, const TRect& r, TOwnerDrawState state);
  virtual void Paint(int32_t index, TCanvas& canvas, const TRect& r, TOwnerDrawState state,
                     const TzelPaintColumns* columns = nullptr);
  virtual void Click() {}
  virtual void DblClick() {}
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    (void)button;
    (void)shift;
    (void)x;
    (void)y;
  }
  virtual void KeyDown(uint16_t& key, TShiftState shift) {
    (void)key;
    (void)shift;
  }

 protected:
  virtual void StateChanged(TNodeState value) { (void)value; }
  virtual void CheckedChanged(bool value) { (void)value; }
  virtual void DoRefresh(bool all) { (void)all; }

 private:
  // The leading strip of `width` from `r`'s leading edge, and `r` less it.
  TRect Leading(const TRect& r, int32_t width);
  TRect AfterLeading(const TRect& r, int32_t width);
  int32_t LinesWidth();

  int32_t FImageIndex;
  bool FChecked;
  bool FEnabled = true;
  int64_t FTag;
  TObject* FData;
  String FName;
  String FText;
  TNodeState FState = nsExpanded;
};

// The framework's base form: follows its parent's font (the application's) once built.
class TzelCustomForm : public TCustomForm {
 public:
  TzelCustomForm();
  ~TzelCustomForm() override;
  void AfterConstruction() override;
  // Code that builds a form calls it when its controls are in place.
  virtual void Loaded();

 protected:
  void ChangeScale(int32_t multiplier, int32_t divisor, bool isDpiChange) override;
  virtual void ScaleChanging(int32_t multiplier, int32_t divisor, bool isDpiChange);
};

// Forms and controls are never designed here: always false.
inline bool IsDesigning(const TComponent*) { return false; }
// Layered (translucent) windows: the toolkit has them.
inline bool IsLayeredWindowsSupported() { return true; }
// A right-to-left layout flip: a control without alignment that follows its parent's reading
// order swaps a lone left anchor for a right one and the reverse; then the same for every control
// it owns.
void MirrorAnchors(TControl& control);
// MirrorAnchors on every control `container` owns except framework forms (`isForm` tells them).
void MirrorChildAnchors(TComponent& container, const std::function<bool(TControl&)>& isForm = nullptr);

// Hands the window layer to the application engine: the engine's private fonts are added through
// the toolkit (AddPrivateFontFile) and its ScaleControl scales window controls with ScaleBy. A
// desktop program calls it once the toolkit runs, on the main thread.
void InstallControlServices();

}  // namespace vantrel
