// The window's system scroll bars: range, page and position rules, showing and hiding with the
// frame, the SB_ codes a click on a bar sends, and ScrollWindowEx moving children.
#include <gtest/gtest.h>

#include "ui/ScrollBars.h"
#include "ui/qt/QtInput.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

const char* CodeName(uint16_t code) {
  static const char* names[] = {"SB_LINEUP",   "SB_LINEDOWN",      "SB_PAGEUP",
                                "SB_PAGEDOWN", "SB_THUMBPOSITION", "SB_THUMBTRACK",
                                "SB_TOP",      "SB_BOTTOM",        "SB_ENDSCROLL"};
  return code < 9 ? names[code] : "?";
}

// Logs WM_VSCROLL and, when asked, follows it as a list of 100 rows with pages of 10 would.
class TScroller : public TCustomControl {
 public:
  explicit TScroller(TLog* log) : FLog(log) {}
  bool Follow = false;
  bool LeftBar = false;
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_VSCROLL) {
      const uint16_t code = LoWord(m.WParam);
      std::string line = std::string("WM_VSCROLL ") + CodeName(code);
      if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) line += " " + std::to_string(HiWord(m.WParam));
      FLog->push_back(line);
      if (Follow) {
        int32_t pos = GetScrollPos(*this, SB_VERT);
        if (code == SB_LINEDOWN) ++pos;
        if (code == SB_LINEUP) --pos;
        if (code == SB_PAGEDOWN) pos += 10;
        if (code == SB_PAGEUP) pos -= 10;
        if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) pos = static_cast<int16_t>(HiWord(m.WParam));
        SetScrollPos(*this, SB_VERT, pos);
      }
      return;
    }
    TCustomControl::WndProc(m);
  }

 protected:
  void CreateParams(TCreateParams& params) override {
    TCustomControl::CreateParams(params);
    if (LeftBar) params.ExStyle |= WS_EX_LEFTSCROLLBAR;
  }
  void Paint() override {
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(ClientRect());
  }

 private:
  TLog* FLog;
};

class ScrollBars : public testing::Test {
 protected:
  void SetUp() override {
    form = ShownForm();
    scroller = NewComponent<TScroller>(*form, &log);  // the form owns it
    scroller->SetParent(form.get());
    scroller->SetBounds(10, 10, 200, 150);
    ProcessPending();
  }
  void TearDown() override { ProcessPending(); }
  void SetRows(int32_t max, uint32_t page, int32_t pos, uint32_t extra = 0) {
    TScrollInfo info;
    info.Mask = SIF_RANGE | SIF_PAGE | SIF_POS | extra;
    info.Min = 0;
    info.Max = max;
    info.Page = page;
    info.Pos = pos;
    SetScrollInfo(*scroller, SB_VERT, info);
  }
  TLog log;
  Owned<TCustomForm> form;
  TScroller* scroller = nullptr;
};

TEST_F(ScrollBars, RangePageAndPositionFollowTheWindowsRulesAndTheBarTakesItsPlaceInTheFrame) {
  EXPECT_FALSE(ScrollBarVisible(*scroller, SB_VERT));
  SetRows(99, 10, 95);  // the last page starts at 90
  EXPECT_TRUE(ScrollBarVisible(*scroller, SB_VERT));
  EXPECT_EQ(GetScrollPos(*scroller, SB_VERT), 90);
  EXPECT_EQ(scroller->ClientRectInWindow(), Rect(0, 0, 200 - kScrollBarSize, 150));
  EXPECT_EQ(ScrollBarRect(*scroller, SB_VERT), Rect(200 - kScrollBarSize, 0, 200, 150));
  SetScrollPos(*scroller, SB_VERT, -4);
  EXPECT_EQ(GetScrollPos(*scroller, SB_VERT), 0);

  // A range that fits: hidden, unless the bar is only to be disabled.
  SetRows(9, 10, 0, SIF_DISABLENOSCROLL);
  EXPECT_TRUE(ScrollBarVisible(*scroller, SB_VERT));
  EXPECT_FALSE(ScrollBarEnabled(*scroller, SB_VERT));
  SetRows(9, 10, 0);
  EXPECT_FALSE(ScrollBarVisible(*scroller, SB_VERT));
  EXPECT_EQ(scroller->ClientRect(), Rect(0, 0, 200, 150));

  // Both bars leave a corner; a left scroll bar sits at the left edge.
  ShowScrollBar(*scroller, SB_BOTH, true);
  EXPECT_EQ(scroller->ClientRectInWindow(), Rect(0, 0, 200 - kScrollBarSize, 150 - kScrollBarSize));
  EXPECT_EQ(ScrollBarRect(*scroller, SB_HORZ), Rect(0, 150 - kScrollBarSize, 200 - kScrollBarSize, 150));
  ShowScrollBar(*scroller, SB_HORZ, false);
  scroller->LeftBar = true;
  scroller->RecalcFrame();
  EXPECT_EQ(scroller->ClientRectInWindow(), Rect(kScrollBarSize, 0, 200, 150));
  const TPoint o = scroller->WindowOrigin();
  EXPECT_EQ(scroller->Perform(WM_NCHITTEST, 0, PointToLParam({o.X + 5, o.Y + 40})), HTVSCROLL);
  EXPECT_EQ(scroller->Perform(WM_NCHITTEST, 0, PointToLParam({o.X + 40, o.Y + 40})), HTCLIENT);

  // The bar is part of a picture of the window.
  TBitmap picture(200, 150);
  scroller->PaintTo(picture.Canvas(), 0, 0);
  picture.ReleaseCanvas();
  EXPECT_EQ(picture.Pixel(100, 75), clWhite);
  EXPECT_NE(picture.Pixel(8, 75), clWhite);
}

TEST_F(ScrollBars, ClicksOnTheBarSendTheCodesAndTheBarShowsOnlyWhatTheWindowSets) {
  SetRows(99, 10, 0);
  ProcessPending();
  const TRect bar = ScrollBarRect(*scroller, SB_VERT);
  const int32_t x = bar.Left + bar.Width() / 2;
  ClickWindow(*scroller, x, bar.Bottom - 4);  // down arrow; the window does not follow
  EXPECT_EQ(log, (TLog{"WM_VSCROLL SB_LINEDOWN", "WM_VSCROLL SB_ENDSCROLL"}));
  EXPECT_EQ(GetScrollPos(*scroller, SB_VERT), 0);

  scroller->Follow = true;
  log.clear();
  ClickWindow(*scroller, x, bar.Top + 4);      // up arrow at the top: the window stays at 0
  ClickWindow(*scroller, x, bar.Bottom - 30);  // the trough below the thumb
  ClickWindow(*scroller, x, bar.Bottom - 4);
  EXPECT_EQ(log, (TLog{"WM_VSCROLL SB_LINEUP", "WM_VSCROLL SB_ENDSCROLL", "WM_VSCROLL SB_PAGEDOWN",
                       "WM_VSCROLL SB_ENDSCROLL", "WM_VSCROLL SB_LINEDOWN", "WM_VSCROLL SB_ENDSCROLL"}));
  EXPECT_EQ(GetScrollPos(*scroller, SB_VERT), 11);

  // Dragging the thumb: tracks while it moves, the position on release, then the end.
  log.clear();
  TScrollInfo info;
  info.Mask = SIF_POS;
  GetScrollInfo(*scroller, SB_VERT, info);
  const int32_t trough = bar.Height() - 2 * 16;  // the arrows take about a bar's width each
  const int32_t thumbY = bar.Top + 16 + trough * 11 / 100 + 4;
  QtMousePress(*scroller, {x, thumbY});
  ProcessPending();
  QtMouseMove(*scroller, {x, thumbY + 40});
  ProcessPending();
  QtMouseRelease(*scroller, {x, thumbY + 40});
  ProcessPending();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].rfind("WM_VSCROLL SB_THUMBTRACK ", 0), 0u) << log[0];
  EXPECT_EQ(log[log.size() - 2].rfind("WM_VSCROLL SB_THUMBPOSITION ", 0), 0u) << log[log.size() - 2];
  EXPECT_EQ(log.back(), "WM_VSCROLL SB_ENDSCROLL");
  const int32_t released = std::stoi(log[log.size() - 2].substr(28));
  EXPECT_GT(released, 11);
  EXPECT_EQ(GetScrollPos(*scroller, SB_VERT), released);
}

TEST_F(ScrollBars, ScrollWindowMovesTheChildrenInsideTheRectangle) {
  auto* inside = NewComponent<TScroller>(*form, &log);
  auto* outside = NewComponent<TScroller>(*form, &log);
  inside->SetParent(scroller);
  outside->SetParent(scroller);
  inside->SetBounds(10, 40, 50, 20);
  outside->SetBounds(10, 120, 50, 20);
  ProcessPending();
  const TRect area = Rect(0, 0, 200, 100);
  EXPECT_EQ(ScrollWindowEx(*scroller, 0, -23, &area, nullptr, SW_INVALIDATE | SW_SCROLLCHILDREN),
            SIMPLEREGION);
  EXPECT_EQ(inside->BoundsRect(), Rect(10, 17, 60, 37));
  EXPECT_EQ(outside->BoundsRect(), Rect(10, 120, 60, 140));
  EXPECT_EQ(ScrollWindowEx(*scroller, 0, 0, nullptr, nullptr, SW_INVALIDATE), NULLREGION);
  ScrollWindow(*scroller, 5, 0);
  EXPECT_EQ(outside->BoundsRect(), Rect(15, 120, 65, 140));
  ProcessPending();
}

}  // namespace
