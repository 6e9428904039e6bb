// The scrolling control: index clamping and deltas, the bars' ranges (also past 32,767 rows),
// automatic bars, no bar state at all for ssNone, wheel notches and bar clicks, the bar on the
// left for right to left.
#include <gtest/gtest.h>

#include "controls/base/zelControls.h"
#include "ui/testing/Input.h"

using namespace vantrel;

namespace {

class TRowsControl : public TzelCustomScrollControl {
 public:
  int32_t Rows = 100;
  int32_t Cols = 5;
  std::vector<int32_t> TopDeltas;
  std::vector<int32_t> LeftDeltas;

 protected:
  int32_t RowsInHeight(int32_t height) override { return height / 10; }
  int32_t GetRowCount() override { return Rows; }
  int32_t GetColCount() override { return Cols; }
  int32_t GetPageCols() override { return 3; }
  void TopIndexChanged(int32_t delta) override { TopDeltas.push_back(delta); }
  void LeftIndexChanged(int32_t delta) override { LeftDeltas.push_back(delta); }
};

Owned<TCustomForm> ScrollForm() {
  auto form = New<TCustomForm>();
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  form->Activate();
  ProcessPending();
  return form;
}

// 10 rows a page: the client area is 100 px high under the flat border.
TRowsControl* RowsControl(TCustomForm& form, TScrollStyle bars) {
  auto* c = NewComponent<TRowsControl>(form);
  c->SetScrollBars(bars);
  c->SetParent(&form);
  c->SetBounds(10, 10, 200, 104 + (bars == ssBoth || bars == ssHorizontal ? kScrollBarSize : 0));
  ProcessPending();
  return c;
}

TEST(ScrollControl, IndexesClampAndReportDeltas) {
  auto form = ScrollForm();
  TRowsControl* c = RowsControl(*form, ssVertical);
  EXPECT_EQ(c->VertCount(), 10);
  c->SetTopIndex(95);
  EXPECT_EQ(c->TopIndex(), 90);
  c->SetTopIndex(-3);
  EXPECT_EQ(c->TopIndex(), 0);
  c->SetTopIndex(0);  // unchanged: no call
  EXPECT_EQ(c->TopDeltas, (std::vector<int32_t>{-90, 90}));
  c->SetLeftIndex(9);
  EXPECT_EQ(c->LeftIndex(), 4);
  c->SetLeftIndex(-1);
  EXPECT_EQ(c->LeftIndex(), 0);
  EXPECT_EQ(c->LeftDeltas, (std::vector<int32_t>{-4, 4}));
  c->Cols = 0;
  c->SetLeftIndex(3);  // no columns: stays 0
  EXPECT_EQ(c->LeftIndex(), 0);
}

TEST(ScrollControl, BarRangesAndThumbs) {
  auto form = ScrollForm();
  TRowsControl* c = RowsControl(*form, ssVertical);
  TScrollInfo info;
  info.Mask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(*c, SB_VERT, info));
  EXPECT_EQ(info.Max, 99);
  EXPECT_EQ(info.Page, 10u);
  c->Perform(WM_VSCROLL, SB_THUMBTRACK | (42u << 16));
  EXPECT_EQ(c->TopIndex(), 42);
  c->Perform(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(c->TopIndex(), 52);
  c->Perform(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(c->TopIndex(), 51);
  // 100,000 rows on a bar of 0..32,767
  c->Rows = 100000;
  c->SetTopIndex(50000);
  ASSERT_TRUE(GetScrollInfo(*c, SB_VERT, info));
  EXPECT_EQ(info.Min, 0);
  EXPECT_EQ(info.Max, 32767);
  EXPECT_EQ(info.Page, static_cast<uint32_t>(MulDiv(32767, 10, 100000)));
  EXPECT_EQ(info.Pos, MulDiv(32767, 50000, 100000));
  c->Perform(WM_VSCROLL, SB_THUMBPOSITION | (16384u << 16));
  EXPECT_EQ(c->TopIndex(), MulDiv(100000 + 10 - 1, 16384, 32767));
  // horizontal: range up to the page columns; reversed right to left
  c->SetScrollBars(ssBoth);
  c->SetAutoScrollBars(false);
  c->SetLeftIndex(1);
  ASSERT_TRUE(GetScrollInfo(*c, SB_HORZ, info));
  EXPECT_EQ(info.Max, 3);
  EXPECT_EQ(info.Pos, 1);
  c->SetBiDiMode(bdRightToLeft);
  ProcessPending();
  c->Perform(WM_HSCROLL, SB_LINELEFT);
  EXPECT_EQ(c->LeftIndex(), 2);
  ASSERT_TRUE(GetScrollInfo(*c, SB_HORZ, info));
  EXPECT_EQ(info.Pos, 1);  // page cols - left index
  c->Perform(WM_HSCROLL, SB_THUMBTRACK | (3u << 16));
  EXPECT_EQ(c->LeftIndex(), 0);
  // the vertical bar sits on the left of a right-to-left control
  const TRect bar = ScrollBarRect(*c, SB_VERT);
  EXPECT_LT(bar.Left, c->ClientRectInWindow().Left);
}

TEST(ScrollControl, AutomaticBarsAndNone) {
  auto form = ScrollForm();
  TRowsControl* c = RowsControl(*form, ssVertical);
  EXPECT_TRUE(ScrollBarVisible(*c, SB_VERT));
  c->Rows = 8;  // all fit
  c->SetTopIndex(0);
  c->BeginUpdate();
  c->EndUpdate();
  EXPECT_FALSE(ScrollBarVisible(*c, SB_VERT));
  c->SetAutoScrollBars(false);
  EXPECT_TRUE(ScrollBarVisible(*c, SB_VERT));
  // updates wait for the last block
  c->SetAutoScrollBars(true);
  c->Rows = 100;
  c->BeginUpdate();
  c->BeginUpdate();
  c->EndUpdate();
  EXPECT_FALSE(ScrollBarVisible(*c, SB_VERT));
  c->EndUpdate();
  EXPECT_TRUE(ScrollBarVisible(*c, SB_VERT));
  // ssNone never touches the bars
  TRowsControl* none = RowsControl(*form, ssNone);
  none->SetTopIndex(20);
  none->Perform(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(none->TopIndex(), 21);
  EXPECT_EQ(none->ScrollBarsState(), nullptr);
}

TEST(ScrollControl, WheelNotchesAndBarClicks) {
  auto form = ScrollForm();
  TRowsControl* c = RowsControl(*form, ssVertical);
  c->SetFocus();
  WheelClient(*c, 10, 10, -WHEEL_DELTA);
  EXPECT_EQ(c->TopIndex(), 1);
  WheelClient(*c, 10, 10, -2 * WHEEL_DELTA);
  EXPECT_EQ(c->TopIndex(), 3);
  // parts of a notch add up before a step
  WheelClient(*c, 10, 10, -40);
  WheelClient(*c, 10, 10, -40);
  EXPECT_EQ(c->TopIndex(), 3);
  WheelClient(*c, 10, 10, -40);
  EXPECT_EQ(c->TopIndex(), 4);
  WheelClient(*c, 10, 10, WHEEL_DELTA);
  EXPECT_EQ(c->TopIndex(), 3);
  // a click on the bar's lower arrow: one row down
  const TRect bar = ScrollBarRect(*c, SB_VERT);
  ClickWindow(*c, bar.Left + bar.Width() / 2, bar.Bottom - 3);
  EXPECT_EQ(c->TopIndex(), 4);
}

}  // namespace
