// The base control: caption band and its buttons, the frame's sides, update blocks with the
// status band, pop-ups, border refreshes, scaling (also freed with its refresh queued), the
// context-menu protocol, anchors mirrored for a right-to-left layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/zelControls.h"
#include "ui/testing/Input.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

using TBaseLog = std::vector<std::string>;

class TLoggingControl : public TzelCustomControl {
 public:
  explicit TLoggingControl(TBaseLog* log = nullptr, bool popup = false) : FLog(log), FPopup(popup) {}
  bool IsPopup() override { return FPopup; }
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_BORDERCHANGED) ++BorderChanges;
    TzelCustomControl::WndProc(m);
  }
  int32_t BorderChanges = 0;
  bool BuildHandles = false;

 protected:
  void UpdateStateChanged(bool updating) override { Add(updating ? "updating" : "updated"); }
  void CaptionMouseDown() override { Add("CaptionMouseDown"); }
  void DoBuildMenu(const TPoint& p, bool& handled) override {
    Add("DoBuildMenu " + std::to_string(p.X) + "," + std::to_string(p.Y));
    handled = BuildHandles;
  }
  void PopupAt(const TPoint& p) override {
    Add("PopupAt " + std::to_string(p.X) + "," + std::to_string(p.Y));
  }
  void Paint() override {
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(ClientRect());
  }

 private:
  void Add(const std::string& s) {
    if (FLog) FLog->push_back(s);
  }
  TBaseLog* FLog;
  bool FPopup;
};

Owned<TCustomForm> BaseForm() {
  auto form = New<TCustomForm>();
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  form->Activate();
  ProcessPending();
  return form;
}

TLoggingControl* CaptionedControl(TCustomForm& form, TBaseLog& log) {
  auto* c = NewComponent<TLoggingControl>(form, &log);
  c->SetParent(&form);
  c->SetBounds(10, 10, 300, 100);
  c->SetCaptionHeight(20);
  c->SetShowCaption(true);
  for (int32_t i = 0; i < 3; ++i)
    TzelCaptionBtn::Create(*c, nullptr, i,
                           [&log, i](TObject*) { log.push_back("button " + std::to_string(i)); });
  ProcessPending();
  return c;
}

TEST(BaseControl, CaptionBandHitsAndButtonsActOnRelease) {
  TBaseLog log;  // outlives the form, whose controls may still log
  auto form = BaseForm();
  TLoggingControl* c = CaptionedControl(*form, log);
  int32_t captionDowns = 0;
  c->OnCaptionMouseDown = [&](TObject*) { ++captionDowns; };
  const TRect client = c->ClientRectInWindow();
  EXPECT_EQ(client.Top, 2 + 20);  // flat border, then the band
  EXPECT_EQ(c->GetCaptionBtnRect(2), (TRect{40, -20, 60, 0}));
  EXPECT_TRUE(c->GetCaptionBtnRect(3).IsEmpty());
  const TPoint origin = c->ClientOrigin();
  EXPECT_EQ(c->Perform(WM_NCHITTEST, 0, PointToLParam({origin.X + 45, origin.Y - 10})), 2002);
  EXPECT_EQ(c->Perform(WM_NCHITTEST, 0, PointToLParam({origin.X + 70, origin.Y - 10})), 1999);
  // the press on a button does nothing; its release runs it
  c->Perform(WM_NCLBUTTONDOWN, 2002, 0);
  EXPECT_TRUE(log.empty());
  c->Perform(WM_NCLBUTTONUP, 2002, 0);
  EXPECT_EQ(log, (TBaseLog{"button 2"}));
  log.clear();
  ClickWindow(*c, client.Left + 70, client.Top - 10);
  EXPECT_EQ(log, (TBaseLog{"CaptionMouseDown"}));
  EXPECT_EQ(captionDowns, 1);
  log.clear();
  ClickWindow(*c, client.Left + 45, client.Top - 10);
  EXPECT_EQ(log, (TBaseLog{"button 2"}));
  EXPECT_EQ(captionDowns, 1);
  // right to left: the first button at the right end
  c->SetBiDiMode(bdRightToLeft);
  ProcessPending();
  const int32_t w = c->ClientWidth();
  EXPECT_EQ(c->GetCaptionBtnRect(0), (TRect{w - 20, -20, w, 0}));
  log.clear();
  const TRect rtl = c->ClientRectInWindow();
  ClickWindow(*c, rtl.Right - 25, rtl.Top - 10);
  EXPECT_EQ(log, (TBaseLog{"button 1"}));
  // a button index past the list (a stale code) runs nothing
  log.clear();
  c->Perform(WM_NCLBUTTONUP, 2003, 0);
  EXPECT_TRUE(log.empty());
}

TEST(BaseControl, FrameSidesFollowLabelAlignAndReadingOrder) {
  auto form = BaseForm();
  auto* c = NewComponent<TLoggingControl>(*form);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 300, 40);
  c->SetLabelStyle(elsLabel);
  c->SetButtonStyle(ebsArrow);
  ProcessPending();
  struct Case {
    TBiDiMode bidi;
    TzelLabelAlign align;
    TRect client;  // in window coordinates: flat border 2, label 60, button 13
  };
  const std::vector<Case> cases = {
      {bdLeftToRight, rlaDefault, {62, 2, 285, 38}},
      {bdRightToLeft, rlaDefault, {15, 2, 238, 38}},
      {bdRightToLeft, rlaLeft, {75, 2, 298, 38}},
      {bdLeftToRight, rlaRight, {2, 2, 225, 38}},
  };
  for (const Case& k : cases) {
    c->SetBiDiMode(k.bidi);
    c->SetLabelAlign(k.align);
    ProcessPending();
    EXPECT_EQ(c->ClientRectInWindow(), k.client) << k.bidi << " " << k.align;
  }
  // a frame wider than the control leaves an empty client area
  c->SetLabelWidth(400);
  ProcessPending();
  EXPECT_TRUE(c->ClientRectInWindow().IsEmpty());
  EXPECT_GE(c->ClientRectInWindow().Width(), 0);
}

TEST(BaseControl, NestedUpdateBlocksKeepTheStatusBand) {
  TBaseLog log;  // outlives the form, whose controls may still log
  auto form = BaseForm();
  auto* c = NewComponent<TLoggingControl>(*form, &log);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 200, 120);
  ProcessPending();
  auto bandDraws = [&] {
    TRecordingCanvas canvas(220, 140);
    c->PaintTo(canvas, 0, 0);
    int32_t n = 0;
    for (const String& line : canvas.Log())
      if (StringToUtf8(line).rfind("Draw(", 0) == 0) {
        ++n;
        EXPECT_NE(StringToUtf8(line).find("bitmap=196x50,opacity=180"), std::string::npos)
            << StringToUtf8(line);
      }
    return n;
  };
  c->EndUpdate();  // nothing open: ignored
  EXPECT_FALSE(c->IsUpdating());
  c->BeginUpdate(u"Loading");
  c->BeginUpdate();
  c->EndUpdate();
  EXPECT_TRUE(c->IsUpdating());
  EXPECT_EQ(c->UpdateText(), u"Loading");
  EXPECT_EQ(bandDraws(), 1);  // painted last in every paint while the text is set
  c->EndUpdate();
  EXPECT_FALSE(c->IsUpdating());
  EXPECT_EQ(c->UpdateText(), u"");
  EXPECT_EQ(bandDraws(), 0);
  EXPECT_EQ(log, (TBaseLog{"updating", "updated"}));
}

TEST(BaseControl, PopupTakesNeitherFocusNorActivation) {
  auto form = BaseForm();
  auto* edit = NewComponent<TLoggingControl>(*form);
  edit->SetParent(form.get());
  edit->SetBounds(10, 10, 100, 30);
  ProcessPending();
  edit->SetFocus();
  auto popup = New<TLoggingControl>(nullptr, true);
  EXPECT_FALSE(popup->Visible());
  const TCreateParams params = popup->GetCreateParams();
  EXPECT_EQ(params.Style, WS_POPUP);
  EXPECT_EQ(params.ExStyle, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  EXPECT_EQ(params.WindowClassStyle, 0x80Bu);
  popup->SetBounds(150, 150, 100, 60);
  popup->ShowWindow(SW_SHOWNOACTIVATE);
  ProcessPending();
  EXPECT_EQ(popup->Perform(WM_MOUSEACTIVATE), MA_NOACTIVATE);
  ClickClient(*popup, 10, 10);
  EXPECT_TRUE(form->Active());
  EXPECT_EQ(form->ActiveControl(), edit);
  EXPECT_FALSE(popup->Focused());
  // a plain control takes the focus on a click
  auto* other = NewComponent<TLoggingControl>(*form);
  other->SetParent(form.get());
  other->SetBounds(10, 60, 100, 30);
  ProcessPending();
  ClickClient(*other, 5, 5);
  EXPECT_EQ(form->ActiveControl(), other);
}

TEST(BaseControl, BorderRefreshOnlyOnChange) {
  auto form = BaseForm();
  auto* c = NewComponent<TLoggingControl>(*form);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 200, 40);
  ProcessPending();
  c->BorderChanges = 0;
  c->SetLabelWidth(60);
  c->SetSkinStyle(sknFlat);
  c->SetLabelText(u"");
  c->SetShowCaption(false);
  EXPECT_EQ(c->BorderChanges, 0);
  c->SetLabelWidth(61);
  c->SetLabelColor(clRed);
  c->SetShowCaption(true);
  EXPECT_EQ(c->BorderChanges, 3);
  c->SetText(u"New caption");  // shown in the band: the frame repaints
  EXPECT_EQ(c->BorderChanges, 4);
}

TEST(BaseControl, ChangeScaleAndTheQueuedRefresh) {
  TBaseLog log;  // outlives the form, whose controls may still log
  auto form = BaseForm();
  TLoggingControl* c = CaptionedControl(*form, log);
  c->SetLabelWidth(60);
  const int32_t fontHeight = c->Font().Height();
  c->BorderChanges = 0;
  c->ScaleBy(120, 96);
  EXPECT_EQ(c->LabelWidth(), 75);
  EXPECT_EQ(c->CaptionHeight(), 25);
  EXPECT_EQ(c->BoundsRect(), (TRect{13, 13, 388, 138}));  // MulDiv rounds 12.5 up
  EXPECT_EQ(c->BorderChanges, 0);                         // queued
  ProcessPending();
  EXPECT_EQ(c->BorderChanges, 1);
  EXPECT_EQ(c->Font().Height(), fontHeight);  // it follows the form's font
  // freed with the refresh still queued: the queued call never touches it (ASan)
  auto* gone = CaptionedControl(*form, log);
  gone->ScaleBy(120, 96);
  FreeObject(gone);
  ProcessPending();
  // a form scales its controls
  auto scaled = New<TzelCustomForm>();
  scaled->SetBounds(0, 0, 200, 100);
  auto* child = NewComponent<TLoggingControl>(*scaled);
  child->SetParent(scaled.get());
  child->SetBounds(8, 8, 80, 16);
  scaled->ScaleBy(120, 96);
  EXPECT_EQ(scaled->Width(), 250);
  EXPECT_EQ(child->BoundsRect(), (TRect{10, 10, 110, 30}));
}

TEST(BaseControl, ContextMenuProtocol) {
  TBaseLog log;  // outlives the form, whose controls may still log
  auto form = BaseForm();
  auto* c = NewComponent<TLoggingControl>(*form, &log);
  c->SetParent(form.get());
  c->SetBounds(10, 10, 200, 80);
  ProcessPending();
  EXPECT_FALSE(c->ShowContextPopup(5, 6));
  EXPECT_EQ(log, (TBaseLog{"DoBuildMenu 5,6"}));
  log.clear();
  c->OnBuildMenu = [&](const TPoint&, bool& handled) {
    log.push_back("OnBuildMenu");
    handled = true;
  };
  ClickClient(*c, 20, 30, mbRight);
  EXPECT_EQ(log, (TBaseLog{"DoBuildMenu 20,30", "OnBuildMenu", "PopupAt 20,30"}));
  // a control freed by its own menu builder shows nothing
  auto* gone = NewComponent<TLoggingControl>(*form, &log);
  gone->OnBuildMenu = [gone](const TPoint&, bool& handled) {
    handled = true;
    FreeObject(gone);
  };
  log.clear();
  EXPECT_TRUE(gone->ShowContextPopup(1, 1));
  EXPECT_EQ(log, (TBaseLog{"DoBuildMenu 1,1"}));
}

TEST(BaseControl, MirrorAnchorsSwapsLoneSides) {
  auto form = BaseForm();
  auto* host = NewComponent<TLoggingControl>(*form);
  host->SetParent(form.get());
  auto* left = NewComponent<TLoggingControl>(*host);
  auto* right = NewComponent<TLoggingControl>(*host);
  auto* both = NewComponent<TLoggingControl>(*host);
  auto* docked = NewComponent<TLoggingControl>(*host);
  auto* own = NewComponent<TLoggingControl>(*host);
  right->SetAnchors({akRight, akBottom});
  both->SetAnchors({akLeft, akRight});
  docked->SetAlign(alTop);
  own->SetBiDiMode(bdLeftToRight);  // a reading order of its own
  MirrorChildAnchors(*form);
  EXPECT_EQ(host->Anchors(), (TAnchors{akRight, akTop}));
  EXPECT_EQ(left->Anchors(), (TAnchors{akRight, akTop}));
  EXPECT_EQ(right->Anchors(), (TAnchors{akLeft, akBottom}));
  EXPECT_EQ(both->Anchors(), (TAnchors{akLeft, akRight}));
  EXPECT_EQ(docked->Anchors(), (TAnchors{akLeft, akTop}));
  EXPECT_EQ(own->Anchors(), (TAnchors{akLeft, akTop}));
  // forms are left to themselves
  MirrorChildAnchors(*form, [host](TControl& c) { return &c == host; });
  EXPECT_EQ(host->Anchors(), (TAnchors{akRight, akTop}));
  EXPECT_EQ(left->Anchors(), (TAnchors{akRight, akTop}));
}

}  // namespace
