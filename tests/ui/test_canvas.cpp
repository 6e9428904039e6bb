// The canvas rules, one table run on the recording canvas and on the Qt canvas over an image.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "ui/Graphics.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

// The same rules are checked on the recording canvas and on a Qt canvas over an image.
enum TBackend { bkRecording, bkQtImage };

// A white surface of 80x40 pixels with a canvas on it.
struct TSurface {
  std::unique_ptr<TBitmap> bitmap;
  std::unique_ptr<TRecordingCanvas> recording;
  TCanvas* canvas = nullptr;
  bool glyphs = false;  // whether text leaves ink (the recording canvas paints backgrounds only)

  // Only one of bitmap and recording is made, and canvas points into it, so the canvas lives only
  // as long as the TSurface.
  explicit TSurface(TBackend backend, int32_t width = 80, int32_t height = 40) {
    if (backend == bkRecording) {
      recording = std::make_unique<TRecordingCanvas>(width, height);
      canvas = recording.get();
    } else {
      bitmap = std::make_unique<TBitmap>(width, height);
      canvas = &bitmap->Canvas();
      glyphs = true;
    }
  }
  // Reads every pixel row by row for whole-surface comparisons.
  std::vector<TColor> Pixels() const {
    std::vector<TColor> pixels;
    const TRect r = canvas->SurfaceRect();
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) pixels.push_back(canvas->Pixel(x, y));
    return pixels;
  }
  // Columns holding a pixel that is neither white nor `background`, in the rows top..bottom-1.
  std::vector<int32_t> InkColumns(int32_t top, int32_t bottom, TColor background = clWhite) const {
    std::vector<int32_t> columns;
    const TRect r = canvas->SurfaceRect();
    for (int32_t x = r.Left; x < r.Right; ++x)
      for (int32_t y = top; y < bottom; ++y) {
        const TColor c = canvas->Pixel(x, y);
        if (c != clWhite && c != background) {
          columns.push_back(x);
          break;
        }
      }
    return columns;
  }
};

class CanvasRules : public testing::TestWithParam<TBackend> {};

// The name generator adds "Recording" or "QtImage" to each test's name.
INSTANTIATE_TEST_SUITE_P(Backends, CanvasRules, testing::Values(bkRecording, bkQtImage),
                         [](const testing::TestParamInfo<TBackend>& info) {
                           return info.param == bkRecording ? "Recording" : "QtImage";
                         });

// A 0,0,10,10 rectangle fills pixels 0 to 9 on each axis; column 10 and row 10 stay white.
TEST_P(CanvasRules, FillRectPaintsWithoutRightAndBottomEdge) {
  TSurface s(GetParam());
  s.canvas->Brush().SetColor(clRed);
  s.canvas->FillRect(Rect(0, 0, 10, 10));
  struct Case {
    int32_t x, y;
    TColor expected;
  };
  for (const Case& c : std::vector<Case>{{0, 0, clRed},
                                         {9, 0, clRed},
                                         {0, 9, clRed},
                                         {9, 9, clRed},
                                         {10, 0, clWhite},
                                         {0, 10, clWhite},
                                         {10, 10, clWhite}}) {
    EXPECT_EQ(s.canvas->Pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  // A system colour goes through the colour table.
  s.canvas->Brush().SetColor(clBtnFace);
  s.canvas->FillRect(Rect(20, 0, 21, 1));
  EXPECT_EQ(s.canvas->Pixel(20, 0), RGB(240, 240, 240));
}

// The end point is not drawn, but PenPos moves to it. For the diagonal from 50,0 to 55,5, the last
// pixel drawn is 54,4.
TEST_P(CanvasRules, LineToLeavesTheEndPixel) {
  TSurface s(GetParam());
  struct Case {
    TPoint from, to, lastDrawn;
  };
  for (const Case& c : std::vector<Case>{{{2, 5}, {12, 5}, {11, 5}},      // right
                                         {{40, 2}, {40, 12}, {40, 11}},   // down
                                         {{30, 20}, {20, 20}, {21, 20}},  // left
                                         {{50, 0}, {55, 5}, {54, 4}}}) {  // diagonal
    s.canvas->MoveTo(c.from.X, c.from.Y);
    s.canvas->LineTo(c.to.X, c.to.Y);
    EXPECT_EQ(s.canvas->Pixel(c.from.X, c.from.Y), clBlack);
    EXPECT_EQ(s.canvas->Pixel(c.lastDrawn.X, c.lastDrawn.Y), clBlack);
    EXPECT_EQ(s.canvas->Pixel(c.to.X, c.to.Y), clWhite) << "end point " << c.to.X << "," << c.to.Y;
    EXPECT_EQ(s.canvas->PenPos(), c.to);
  }
}

// Rectangle(2,2,8,6): the pen outlines columns 2 and 7 and rows 2 and 5; the brush fills inside;
// column 8 and row 6 stay white.
TEST_P(CanvasRules, OnePixelRectangleOutlinesWithThePenAndFillsWithTheBrush) {
  TSurface s(GetParam());
  s.canvas->Pen().SetColor(clBlue);
  s.canvas->Brush().SetColor(clYellow);
  s.canvas->Rectangle(2, 2, 8, 6);
  struct Case {
    int32_t x, y;
    TColor expected;
  };
  for (const Case& c : std::vector<Case>{{2, 2, clBlue},
                                         {7, 2, clBlue},
                                         {2, 5, clBlue},
                                         {7, 5, clBlue},
                                         {4, 2, clBlue},
                                         {3, 3, clYellow},
                                         {6, 4, clYellow},
                                         {8, 3, clWhite},
                                         {3, 6, clWhite},
                                         {1, 1, clWhite}}) {
    EXPECT_EQ(s.canvas->Pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  // FrameRect: one pixel of brush colour around, the inside untouched.
  s.canvas->Brush().SetColor(clRed);
  // Rect 20,2,26,8 gives frame pixels at columns 20 and 25 and rows 2 and 7.
  s.canvas->FrameRect(Rect(20, 2, 26, 8));
  EXPECT_EQ(s.canvas->Pixel(20, 2), clRed);
  EXPECT_EQ(s.canvas->Pixel(25, 7), clRed);
  EXPECT_EQ(s.canvas->Pixel(22, 4), clWhite);
  EXPECT_EQ(s.canvas->Pixel(26, 7), clWhite);
}

// The hole 3,3,6,6 covers pixels 3 to 5. Excluding it makes the region complex, while the clip box
// stays the whole surface.
TEST_P(CanvasRules, ExcludeClipRectThenFillRectLeavesTheHole) {
  TSurface s(GetParam());
  EXPECT_EQ(s.canvas->ExcludeClipRect(3, 3, 6, 6), COMPLEXREGION);
  s.canvas->Brush().SetColor(clRed);
  s.canvas->FillRect(Rect(0, 0, 10, 10));
  struct Case {
    int32_t x, y;
    TColor expected;
  };
  for (const Case& c : std::vector<Case>{
           {3, 3, clWhite}, {5, 5, clWhite}, {2, 3, clRed}, {6, 5, clRed}, {4, 6, clRed}, {9, 9, clRed}}) {
    EXPECT_EQ(s.canvas->Pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  TRect box;
  EXPECT_EQ(s.canvas->GetClipBox(box), COMPLEXREGION);
  EXPECT_EQ(box, Rect(0, 0, 80, 40));
}

TEST_P(CanvasRules, GetClipBoxAfterIntersectClipRect) {
  TSurface s(GetParam());
  TRect box;
  EXPECT_EQ(s.canvas->GetClipBox(box), SIMPLEREGION);
  EXPECT_EQ(box, Rect(0, 0, 80, 40));
  EXPECT_EQ(s.canvas->IntersectClipRect(5, 6, 30, 20), SIMPLEREGION);
  EXPECT_EQ(s.canvas->GetClipBox(box), SIMPLEREGION);
  EXPECT_EQ(box, Rect(5, 6, 30, 20));
  // Clips stack by intersection: 5,6,30,20 with 0,0,10,10 gives 5,6,10,10.
  s.canvas->IntersectClipRect(0, 0, 10, 10);
  s.canvas->GetClipBox(box);
  EXPECT_EQ(box, Rect(5, 6, 10, 10));
  s.canvas->Brush().SetColor(clRed);
  s.canvas->FillRect(Rect(0, 0, 80, 40));
  EXPECT_EQ(s.canvas->Pixel(5, 6), clRed);
  EXPECT_EQ(s.canvas->Pixel(9, 9), clRed);
  EXPECT_EQ(s.canvas->Pixel(10, 9), clWhite);
  EXPECT_EQ(s.canvas->Pixel(4, 6), clWhite);
  // A rectangle that does not overlap 5,6,10,10 leaves an empty region and an empty box.
  EXPECT_EQ(s.canvas->IntersectClipRect(50, 0, 60, 10), NULLREGION);
  EXPECT_EQ(s.canvas->GetClipBox(box), NULLREGION);
  EXPECT_EQ(box, TRect{});
  // Removing the clip region gives the whole surface back.
  EXPECT_EQ(s.canvas->SelectClipRgn(nullptr), SIMPLEREGION);
  s.canvas->GetClipBox(box);
  EXPECT_EQ(box, Rect(0, 0, 80, 40));
}

// Coordinates at the int32 extremes ("to the end") with the origin moved, as a child control's
// canvas has it: they stay at the extreme instead of wrapping round to the other side.
TEST_P(CanvasRules, ClipCallsReachingTheInt32ExtremesWithAMovedOrigin) {
  // With the device origin at 10,5, logical x on the 80x40 surface runs from -10 to 70 and y from
  // -5 to 35. Each case's box is its clip cut to that range.
  constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
  struct Case {
    const char* name;
    std::function<void(TCanvas&)> clip;
    TRect box;  // logical, with the origin at (10, 5) on the 80x40 surface
  };
  const TRegion all(Rect(lo, lo, hi, hi));
  const std::vector<Case> cases = {
      {"IntersectClipRect to the end", [](TCanvas& c) { c.IntersectClipRect(20, 10, hi, hi); },
       Rect(20, 10, 70, 35)},
      {"IntersectClipRect from the start", [](TCanvas& c) { c.IntersectClipRect(lo, lo, 20, 10); },
       Rect(-10, -5, 20, 10)},
      {"ExcludeClipRect to the end", [](TCanvas& c) { c.ExcludeClipRect(20, lo, hi, hi); },
       Rect(-10, -5, 20, 35)},
      {"ExcludeClipRect from the start", [](TCanvas& c) { c.ExcludeClipRect(lo, lo, hi, 10); },
       Rect(-10, 10, 70, 35)},
      {"SelectClipRgn of everything", [&all](TCanvas& c) { c.SelectClipRgn(&all); }, Rect(-10, -5, 70, 35)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSurface s(GetParam());
    s.canvas->SetDeviceOrigin({10, 5});
    c.clip(*s.canvas);
    TRect box;
    s.canvas->GetClipBox(box);
    EXPECT_EQ(box, c.box);
    s.canvas->Brush().SetColor(clRed);
    // A fill over the whole int32 range must paint the corners of the expected box.
    s.canvas->FillRect(Rect(lo, lo, hi, hi));
    EXPECT_EQ(s.canvas->Pixel(c.box.Left, c.box.Top), clRed);
    EXPECT_EQ(s.canvas->Pixel(c.box.Right - 1, c.box.Bottom - 1), clRed);
  }
}

// Outlines, fills, lines and text across a clip with many holes (a grid's cut-out cells) leave
// every hole as it was.
TEST_P(CanvasRules, ShapesAcrossManyExcludedCellsLeaveTheCellsAlone) {
  // 3x3 holes every 7 pixels on rows 6 apart, each row shifted by (y/6)%3. For example, y = 6
  // starts at x = 1, so its first hole is 4,6,7,9.
  std::vector<TRect> holes;
  for (int32_t y = 0; y < 40; y += 6)
    for (int32_t x = (y / 6) % 3; x < 80; x += 7) holes.push_back(Rect(x + 3, y, x + 6, y + 3));
  const std::vector<std::pair<const char*, std::function<void(TCanvas&)>>> calls = {
      {"Polygon",
       [](TCanvas& c) {
         c.Polygon({{2, 1}, {77, 9}, {30, 38}});
       }},
      {"Ellipse", [](TCanvas& c) { c.Ellipse(1, 2, 79, 39); }},
      {"RoundRect", [](TCanvas& c) { c.RoundRect(3, 1, 76, 37, 20, 20); }},
      {"diagonal line",
       [](TCanvas& c) {
         c.MoveTo(0, 0);
         c.LineTo(79, 33);
       }},
      {"thick line",
       [](TCanvas& c) {
         c.Pen().SetWidth(3);
         c.MoveTo(0, 39);
         c.LineTo(79, 2);
       }},
      {"text",
       [](TCanvas& c) {
         c.Font().SetHeight(-30);
         c.TextOut(0, 2, u"WMWMW");
       }},
  };
  // One after the other on one canvas: what a call leaves in the painter must not open the holes
  // to the next one.
  TSurface s(GetParam());
  // All holes are excluded before any drawing, and the drawing calls then run in turn on this one
  // clip.
  for (const TRect& h : holes) s.canvas->ExcludeClipRect(h.Left, h.Top, h.Right, h.Bottom);
  for (const auto& [name, draw] : calls) {
    SCOPED_TRACE(name);
    s.canvas->Brush().SetColor(clRed);
    s.canvas->Pen().SetColor(clBlue);
    draw(*s.canvas);
    int32_t painted = 0;
    for (const TRect& h : holes)
      for (int32_t y = h.Top; y < h.Bottom; ++y)
        for (int32_t x = h.Left; x < std::min(h.Right, 80); ++x) painted += s.canvas->Pixel(x, y) != clWhite;
    EXPECT_EQ(painted, 0);
  }
}

// R2_NOT inverts each pixel under the line, turning red into aqua. SetROP2 returns the previous
// mode. Drawing the same line again inverts the same pixels back.
TEST_P(CanvasRules, InvertingLineDrawnTwiceRestoresThePixels) {
  TSurface s(GetParam());
  s.canvas->Brush().SetColor(clRed);
  s.canvas->FillRect(Rect(0, 0, 40, 40));
  const std::vector<TColor> before = s.Pixels();
  EXPECT_EQ(s.canvas->SetROP2(R2_NOT), R2_COPYPEN);
  s.canvas->MoveTo(0, 0);
  s.canvas->LineTo(70, 31);
  EXPECT_EQ(s.canvas->Pixel(0, 0), clAqua);    // not red
  EXPECT_EQ(s.canvas->Pixel(50, 0), clWhite);  // off the line
  EXPECT_NE(s.Pixels(), before);
  s.canvas->MoveTo(0, 0);
  s.canvas->LineTo(70, 31);
  EXPECT_EQ(s.Pixels(), before);
}

TEST_P(CanvasRules, RestoreDCRestoresFontPenBrushAndClip) {
  TSurface s(GetParam());
  TCanvas& c = *s.canvas;
  c.Font().SetName(u"Courier New");
  c.Font().SetHeight(-13);
  c.Pen().SetColor(clGreen);
  c.Brush().SetColor(clYellow);
  c.IntersectClipRect(0, 0, 40, 20);
  // The first save is level 1; the second, below, is level 2.
  const int32_t level = c.SaveDC();
  EXPECT_EQ(level, 1);

  c.Font().SetName(u"Tahoma");
  c.Font().SetStyle({fsBold});
  c.Pen().SetColor(clRed);
  c.Pen().SetMode(pmNot);
  c.Brush().SetStyle(bsClear);
  c.ExcludeClipRect(0, 0, 10, 10);
  EXPECT_EQ(c.SaveDC(), 2);
  c.Brush().SetColor(clBlue);
  // Restoring to level 1 drops level 2 as well, and the later brush colour, exclusion and style
  // changes go with it.
  EXPECT_TRUE(c.RestoreDC(level));  // drops level 2 as well

  EXPECT_EQ(c.Font().Name(), u"Courier New");
  EXPECT_EQ(c.Font().Height(), -13);
  EXPECT_TRUE(c.Font().Style().IsEmpty());
  EXPECT_EQ(c.Pen().Color(), clGreen);
  EXPECT_EQ(c.Pen().Mode(), pmCopy);
  EXPECT_EQ(c.Brush().Color(), clYellow);
  EXPECT_EQ(c.Brush().Style(), bsSolid);
  TRect box;
  EXPECT_EQ(c.GetClipBox(box), SIMPLEREGION);
  EXPECT_EQ(box, Rect(0, 0, 40, 20));
  c.FillRect(Rect(0, 0, 80, 40));
  EXPECT_EQ(c.Pixel(0, 0), clYellow);  // the excluded corner is back
  EXPECT_EQ(c.Pixel(40, 5), clWhite);  // the clip is back
  // No saved state is left, so restoring any level, relative or absolute, fails.
  EXPECT_FALSE(c.RestoreDC(-1));       // nothing saved any more
  EXPECT_FALSE(c.RestoreDC(3));
}

// With TA_RIGHT, x = 70 is the text's right edge. The opaque box covers columns 70 - cx through 69
// on the text's middle row. The recording canvas logs the text's left x as 70 - cx.
TEST_P(CanvasRules, ArabicRightToLeftTextEndsAtTheRequestedRightEdge) {
  TSurface s(GetParam());
  TCanvas& c = *s.canvas;
  c.Font().SetName(u"Sakkal Majalla");
  c.Font().SetHeight(-16);
  c.Font().SetColor(clBlack);
  c.Brush().SetColor(clYellow);
  c.SetTextAlign(TA_RIGHT | TA_TOP);
  const String text = u"سلام 123";
  const TSize extent = c.TextExtent(text);
  ASSERT_GT(extent.cx, 10);
  c.ExtTextOut(70, 4, ETO_RTLREADING, nullptr, text);
  // The text's middle row, inside the box.
  const int32_t row = 4 + extent.cy / 2;
  // The opaque box spans exactly the extent and ends at x = 70.
  EXPECT_NE(c.Pixel(69, row), clWhite);
  EXPECT_EQ(c.Pixel(70, row), clWhite);
  EXPECT_NE(c.Pixel(70 - extent.cx, row), clWhite);
  EXPECT_EQ(c.Pixel(70 - extent.cx - 1, row), clWhite);
  if (s.glyphs) {
    // Glyph ink lies inside the box and reaches its right end (the Arabic word is on the right).
    const std::vector<int32_t> ink = s.InkColumns(4, 4 + extent.cy, clYellow);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.front(), 70 - extent.cx);
    EXPECT_LE(ink.back(), 69);
    EXPECT_GE(ink.back(), 70 - 4);
  } else {
    EXPECT_EQ(s.recording->Log().back(), u"Text(" + IntToStr(70 - extent.cx) + u",4,\"" + text +
                                             u"\",Sakkal Majalla,-16,$00000000,rtl)");
  }
}

TEST_P(CanvasRules, TextExtentEqualsTheDrawnAdvance) {
  for (const String& pair : {String(u"abc|def"), String(u"Wo|rld"), String(u"سلام| عليكم")}) {
    const size_t bar = pair.find(u'|');
    const String left = pair.substr(0, bar);
    const String right = pair.substr(bar + 1);
    TSurface whole(GetParam());
    TSurface parts(GetParam());
    for (TSurface* s : {&whole, &parts}) {
      s->canvas->Font().SetName(u"Tahoma");
      s->canvas->Font().SetHeight(-13);
      s->canvas->SetBkMode(TRANSPARENT);
    }
    // The first character at or past U+0600, the start of the Arabic block, picks right-to-left.
    const bool rtl = left[0] >= 0x600;
    const uint32_t options = rtl ? ETO_RTLREADING : 0;
    const int32_t leftWidth = parts.canvas->TextWidth(left);
    whole.canvas->ExtTextOut(5, 5, options, nullptr, left + right);
    // Right to left, the first logical part is drawn at the right end of the whole and the second
    // part from x = 5. Only the widths are compared here; the pixels are compared only for
    // left-to-right text.
    if (rtl) {
      // Right to left: the first part ends where the whole text ends.
      const int32_t total = whole.canvas->TextWidth(left + right);
      parts.canvas->ExtTextOut(5 + total - leftWidth, 5, options, nullptr, left);
      parts.canvas->ExtTextOut(5, 5, options, nullptr, right);
      EXPECT_EQ(total, leftWidth + parts.canvas->TextWidth(right)) << StringToUtf8(pair);
    } else {
      parts.canvas->ExtTextOut(5, 5, options, nullptr, left);
      parts.canvas->ExtTextOut(5 + leftWidth, 5, options, nullptr, right);
      EXPECT_EQ(whole.canvas->TextWidth(left + right), leftWidth + parts.canvas->TextWidth(right))
          << StringToUtf8(pair);
      EXPECT_EQ(whole.Pixels(), parts.Pixels()) << StringToUtf8(pair);
    }
  }
  // With an opaque background the painted box is the extent.
  TSurface s(GetParam());
  s.canvas->Brush().SetColor(clYellow);
  const TSize extent = s.canvas->TextExtent(u"Hello");
  s.canvas->TextOut(5, 5, u"Hello");
  EXPECT_EQ(s.canvas->Pixel(5, 5), clYellow);
  EXPECT_EQ(s.canvas->Pixel(5 + extent.cx - 1, 5 + extent.cy - 1), clYellow);
  EXPECT_EQ(s.canvas->Pixel(5 + extent.cx, 5), clWhite);
  EXPECT_EQ(s.canvas->Pixel(5, 5 + extent.cy), clWhite);
  EXPECT_EQ(s.canvas->GetTextMetrics().tmHeight, extent.cy);
}

// ---- the recording canvas's own contract -------------------------------------------------

TEST(RecordingCanvas, LogsEachCallInDeviceCoordinatesWithFixedMetrics) {
  // Fixed metrics of 7 pixels a character, 13 high and an ascent of 10 give 28x13 for "abcd".
  // Calls after SetDeviceOrigin(10,20) are logged in device coordinates: TextRect's 0,0,20,13
  // becomes 10,20,30,33, and Draw at 1,1 with a 4x3 bitmap becomes 11,21,15,24.
  TRecordingCanvas c(100, 50);
  EXPECT_EQ(c.TextExtent(u"abcd"), (TSize{28, 13}));
  EXPECT_EQ(c.GetTextMetrics().tmAscent, 10);
  c.Brush().SetColor(clBtnFace);
  c.FillRect(Rect(0, 0, 10, 10));
  c.Pen().SetColor(clRed);
  c.Rectangle(1, 2, 30, 20);
  c.SetROP2(R2_NOT);
  c.MoveTo(0, 0);
  c.LineTo(5, 0);
  c.SetROP2(R2_COPYPEN);
  c.Brush().SetStyle(bsClear);
  c.Ellipse(0, 0, 8, 8);
  c.Polygon({{0, 0}, {10, 0}, {5, 8}});
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clWhite);
  c.SetDeviceOrigin({10, 20});
  c.TextRect(Rect(0, 0, 20, 13), 2, 0, u"ab");
  TBitmap picture(4, 3);
  c.Draw(1, 1, picture, 180);
  EXPECT_EQ(c.LogText(),
            u"FillRect(0,0,10,10,$00F0F0F0)\n"
            u"Rectangle(1,2,30,20,pen=$000000FF,brush=$00F0F0F0)\n"
            u"Line(0,0,5,0,not)\n"
            u"Ellipse(0,0,8,8,pen=$000000FF,brush=none)\n"
            u"Polygon(0,0;10,0;5,8,pen=$000000FF,brush=none)\n"
            u"Clip(0,0,100,50)\n"
            u"FillRect(10,20,30,33,$00FFFFFF)\n"
            u"Text(12,20,\"ab\",Tahoma,-11,$00000000,clip=10,20,30,33)\n"
            u"Draw(11,21,15,24,bitmap=4x3,opacity=180)");
}

TEST(RecordingCanvas, MetricsAreConfigurable) {
  // The metrics are 8 pixels a character, 16 high and an ascent of 12. With TA_BASELINE at y = 20,
  // the logged top is 20 - 12 = 8.
  TRecordingCanvas c(50, 50, TRecordingMetrics{8, 16, 12});
  EXPECT_EQ(c.TextExtent(u"abc"), (TSize{24, 16}));
  c.SetTextAlign(TA_BASELINE);
  c.TextOut(0, 20, u"x");
  EXPECT_EQ(c.Log().back(), u"Text(0,8,\"x\",Tahoma,-11,$00000000)");
}

TEST(Graphics, ColoursFontsAndBitmaps) {
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
  EXPECT_EQ(ColorToRGB(clHighlight), RGB(0, 120, 215));
  // Red sits in the low byte of a TColor.
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
  EXPECT_EQ(ColorToHex(clNone), u"$1FFFFFFF");
  TFont font;
  EXPECT_EQ(font.Height(), -11);
  EXPECT_EQ(font.Size(), 8);
  int changes = 0;
  font.OnChange = [&] { ++changes; };
  // Sizes match 96 pixels per inch, rounded: 8 pt gives 11 pixels, and 28 pt (37.3) gives 37.
  font.SetSize(28);
  EXPECT_EQ(font.Height(), -37);
  font.SetHeight(-37);  // no change, no notice
  EXPECT_EQ(changes, 1);
  TBitmap bitmap(3, 2);
  EXPECT_EQ(bitmap.Pixel(2, 1), clWhite);
  // A pixel outside the 3x2 bitmap reads as clNone.
  EXPECT_EQ(bitmap.Pixel(3, 1), clNone);
  bitmap.Canvas().Brush().SetColor(RGB(0x46, 0x82, 0xB4));
  bitmap.Canvas().FillRect(Rect(0, 0, 3, 2));
  // The raw pixel holds alpha FF, then red, green and blue: RGB(0x46,0x82,0xB4) becomes
  // 0xFF4682B4.
  EXPECT_EQ(bitmap.RawPixel(0, 0), 0xFF4682B4u);
}

}  // namespace
