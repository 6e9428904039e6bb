// The focus rectangle (inverting, dotted, twice restores) on both canvases; the alert sound and
// its counter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/Graphics.h"
#include "ui/WidgetSet.h"
#include "ui/testing/Beeps.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

// Reads the canvas row by row, left to right, so two snapshots of the same size can be compared
// pixel for pixel.
std::vector<TColor> FocusPixels(TCanvas& canvas, int32_t w, int32_t h) {
  std::vector<TColor> pixels;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) pixels.push_back(canvas.Pixel(x, y));
  return pixels;
}

TEST(FocusRect, TwiceRestoresOnBothCanvases) {
  // The false pass draws on a recording canvas of the same 20 by 12 size; the true pass draws on
  // the bitmap's own canvas.
  for (bool qt : {false, true}) {
    TBitmap bitmap(20, 12);
    std::unique_ptr<TRecordingCanvas> recording;
    TCanvas* canvas = &bitmap.Canvas();
    if (!qt) {
      recording = std::make_unique<TRecordingCanvas>(20, 12);
      canvas = recording.get();
    }
    canvas->Brush().SetColor(clYellow);
    canvas->FillRect({0, 0, 20, 12});
    canvas->Brush().SetColor(clNavy);
    // The navy band over columns 4 to 8 gives a second background, and (5,5) lies inside the first
    // rectangle, where nothing may change.
    canvas->FillRect({4, 0, 9, 12});
    const std::vector<TColor> before = FocusPixels(*canvas, 20, 12);
    canvas->Pen().SetColor(clRed);
    // The pen's colour and position are set here so the checks after the second pass can show that
    // drawing focus rectangles left them as they were.
    canvas->MoveTo(3, 3);
    for (const TRect& r :
         {TRect{1, 1, 15, 9}, TRect{2, 10, 2, 11} /* empty */, TRect{16, 1, 17, 10}, TRect{0, 11, 6, 12}}) {
      canvas->DrawFocusRect(r);
    }
    const std::vector<TColor> once = FocusPixels(*canvas, 20, 12);
    // dotted: along the top edge every other pixel is inverted, inside nothing is
    EXPECT_EQ(canvas->Pixel(1, 1), ColorToRGB(clYellow) ^ 0xFFFFFF) << qt;
    EXPECT_EQ(canvas->Pixel(2, 1), clYellow) << qt;
    EXPECT_EQ(canvas->Pixel(3, 1), clYellow ^ 0xFFFFFF) << qt;
    EXPECT_EQ(canvas->Pixel(5, 5), clNavy) << qt;
    EXPECT_EQ(canvas->Pixel(16, 1), clYellow ^ 0xFFFFFF) << qt;  // a one-column frame
    // Drawing the same four rectangles again inverts the same pixels back.
    for (const TRect& r :
         {TRect{1, 1, 15, 9}, TRect{2, 10, 2, 11}, TRect{16, 1, 17, 10}, TRect{0, 11, 6, 12}})
      canvas->DrawFocusRect(r);
    // Proves the first pass changed something, so the restore check below is not met by a canvas
    // that was never drawn on.
    EXPECT_NE(once, before) << qt;
    EXPECT_EQ(FocusPixels(*canvas, 20, 12), before) << qt;
    // pen and pen position as they were
    EXPECT_EQ(canvas->Pen().Color(), clRed);
    EXPECT_EQ(canvas->Pen().Mode(), pmCopy);
    EXPECT_EQ(canvas->Pen().Style(), psSolid);
    EXPECT_EQ(canvas->PenPos(), (TPoint{3, 3}));
    if (qt) bitmap.ReleaseCanvas();
  }
}

// The counter sees each MessageBeep made while it exists and keeps the type of the last one.
TEST(Beeps, CountedThroughTheObserver) {
  TBeepCounter beeps;
  EXPECT_EQ(beeps.Count(), 0);
  MessageBeep();
  MessageBeep(0x30);
  EXPECT_EQ(beeps.Count(), 2);
  EXPECT_EQ(beeps.LastType(), 0x30u);
}

}  // namespace
