// Painting what needs it: a window's paint sees the invalidated part as its clip box (a scroll
// repaints the uncovered band only), and a grid's pattern of cells painted and cut out of the
// clip one by one paints the same pixels on every canvas.
#include <gtest/gtest.h>

#include "ui/ScrollBars.h"
#include "ui/testing/RecordingCanvas.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

// Rows of 24 pixels; Paint notes its clip box and the rows it meets.
class TRowProbe : public TCustomControl {
 public:
  std::vector<TRect> Boxes;
  std::vector<int32_t> RowsPainted;

 protected:
  void Paint() override {
    TRect box;
    Canvas().GetClipBox(box);
    Boxes.push_back(box);
    for (int32_t top = 0; top < Height(); top += 24) {
      const TRect row = Rect(0, top, Width(), top + 24);
      TRect common;
      if (!IntersectRect(common, row, box)) continue;
      RowsPainted.push_back(top / 24);
      Canvas().Brush().SetColor((top / 24) % 2 ? clSilver : clWhite);
      Canvas().FillRect(row);
    }
  }
};

class UpdateRegion : public testing::Test {
 protected:
  void SetUp() override {
    form = ShownForm();
    probe = NewComponent<TRowProbe>(*form);
    probe->SetParent(form.get());
    probe->SetBounds(10, 10, 200, 120);
    ProcessPending();
    probe->Boxes.clear();
    probe->RowsPainted.clear();
  }
  Owned<TCustomForm> form;
  TRowProbe* probe = nullptr;
};

TEST_F(UpdateRegion, PaintSeesOnlyTheInvalidatedPart) {
  const TRect part = Rect(20, 30, 60, 40);
  probe->InvalidateRect(&part);
  ProcessPending();
  ASSERT_EQ(probe->Boxes.size(), 1u);
  EXPECT_EQ(probe->Boxes[0], part);
  EXPECT_EQ(probe->RowsPainted, (std::vector<int32_t>{1}));
  // The whole window when all of it is invalid.
  probe->Boxes.clear();
  probe->Invalidate();
  ProcessPending();
  ASSERT_EQ(probe->Boxes.size(), 1u);
  EXPECT_EQ(probe->Boxes[0], Rect(0, 0, 200, 120));
}

// An invalidated rectangle reaching past the window (to the int32 extremes) repaints what of it
// lies on the window.
TEST_F(UpdateRegion, AnInvalidatedRectangleToTheInt32ExtremesRepaintsTheWindow) {
  const TRect part = Rect(-5, 30, INT32_MAX, INT32_MAX);
  probe->InvalidateRect(&part);
  ProcessPending();
  ASSERT_EQ(probe->Boxes.size(), 1u);
  EXPECT_EQ(probe->Boxes[0], Rect(0, 30, 200, 120));
}

TEST_F(UpdateRegion, AScrollByOneRowRepaintsTheUncoveredBandOnly) {
  EXPECT_EQ(ScrollWindowEx(*probe, 0, -24, nullptr, nullptr, SW_INVALIDATE), SIMPLEREGION);
  ProcessPending();
  ASSERT_EQ(probe->Boxes.size(), 1u);
  EXPECT_EQ(probe->Boxes[0], Rect(0, 96, 200, 120));
  EXPECT_EQ(probe->RowsPainted, (std::vector<int32_t>{4}));
}

// A grid frame as the grids paint it: per cell the inner part is painted and cut out of the
// clip, then the whole cell is filled (only its margin still takes paint) and its lines drawn;
// what is left below the rows takes the control colour.
void PaintGrid(TCanvas& c, int32_t width, int32_t height, int32_t columnWidth) {
  TRect u;
  c.GetClipBox(u);
  int32_t row = 0;
  for (int32_t top = 0; top + 24 <= height; top += 24, ++row) {
    for (int32_t left = 0; left < width; left += columnWidth) {
      const TRect cell = Rect(left, top, std::min(left + columnWidth, width), top + 24);
      TRect common;
      if (!IntersectRect(common, cell, u)) continue;
      const TRect inner = Rect(cell.Left + 2, cell.Top + 1, cell.Right - 2, cell.Bottom - 1);
      c.Brush().SetColor(RGB(static_cast<uint8_t>(row * 40), static_cast<uint8_t>(left), 200));
      c.FillRect(inner);
      c.ExcludeClipRect(inner.Left, inner.Top, inner.Right, inner.Bottom);
      c.Brush().SetColor(clWhite);
      c.FillRect(cell);
      c.Pen().SetColor(RGB(0x87, 0xCE, 0xEB));
      c.MoveTo(cell.Right - 1, cell.Top);
      c.LineTo(cell.Right - 1, cell.Bottom + 1);
      c.MoveTo(cell.Left, cell.Bottom - 1);
      c.LineTo(cell.Right, cell.Bottom - 1);
    }
    c.ExcludeClipRect(0, top, width, top + 24);
  }
  c.Brush().SetColor(clGray);
  c.FillRect(Rect(0, row * 24, width, height));
}

TEST(GridPattern, TheQtCanvasAndTheRecordingCanvasPaintTheSamePixels) {
  constexpr int32_t w = 230, h = 110;
  TRecordingCanvas recording(w, h);
  TBitmap bitmap(w, h);
  for (TCanvas* c : {static_cast<TCanvas*>(&recording), &bitmap.Canvas()}) {
    c->IntersectClipRect(3, 2, 227, 105);  // a clip that is not the surface
    PaintGrid(*c, w, h, 37);
  }
  int32_t differences = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (recording.Pixel(x, y) != bitmap.Canvas().Pixel(x, y)) ++differences;
  EXPECT_EQ(differences, 0);
  // Inner parts keep their colour: the white fill after the cut reached only the margins.
  EXPECT_EQ(bitmap.Canvas().Pixel(10, 10), RGB(0, 0, 200));
  EXPECT_EQ(bitmap.Canvas().Pixel(35, 10), clWhite);                // a margin pixel
  EXPECT_EQ(bitmap.Canvas().Pixel(36, 10), RGB(0x87, 0xCE, 0xEB));  // the trailing line
  EXPECT_EQ(bitmap.Canvas().Pixel(10, 23), RGB(0x87, 0xCE, 0xEB));  // the bottom line
  EXPECT_EQ(bitmap.Canvas().Pixel(10, 100), clGray);                // below the rows
  EXPECT_EQ(bitmap.Canvas().Pixel(10, 106), clWhite);               // outside the clip
}

// The recording canvas logs clip changes, marks calls the clip hides and escapes quotes.
TEST(RecordingCanvasClip, ClipChangesHiddenCallsAndQuotedText) {
  TRecordingCanvas c(100, 50);
  c.ExcludeClipRect(0, 0, 50, 50);
  c.Brush().SetColor(clRed);
  c.FillRect(Rect(10, 10, 20, 20));  // wholly in the cut part
  c.FillRect(Rect(45, 10, 55, 20));  // half visible
  c.MoveTo(0, 5);
  c.LineTo(50, 5);  // ends before x = 50: hidden
  c.IntersectClipRect(60, 0, 100, 50);
  c.TextOut(60, 0, u"say \"hi\"\\");
  c.TextOut(0, 30, u"x");  // outside
  c.SelectClipRgn(nullptr);
  EXPECT_EQ(c.LogText(),
            u"ExcludeClip(0,0,50,50)\n"
            u"FillRect(10,10,20,20,$000000FF) [clipped]\n"
            u"FillRect(45,10,55,20,$000000FF)\n"
            u"Line(0,5,50,5,$00000000) [clipped]\n"
            u"IntersectClip(60,0,100,50)\n"
            u"FillRect(60,0,123,13,$000000FF)\n"
            u"Text(60,0,\"say \\\"hi\\\"\\\\\",Tahoma,-11,$00000000)\n"
            u"FillRect(0,30,7,43,$000000FF) [clipped]\n"
            u"Text(0,30,\"x\",Tahoma,-11,$00000000) [clipped]\n"
            u"Clip(0,0,100,50)");
  // A clip of several rectangles is logged band by band.
  c.ClearLog();
  TRegion two(Rect(0, 0, 10, 10));
  two.Union(Rect(20, 0, 30, 10));
  two.Union(Rect(0, 10, 5, 12));
  c.SelectClipRgn(&two);
  EXPECT_EQ(c.LogText(), u"Clip(0,0,10,10;20,0,30,10;0,10,5,12)");
}

}  // namespace
