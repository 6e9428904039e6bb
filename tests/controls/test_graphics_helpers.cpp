// The graphics helpers: colour and rectangle arithmetic, frames, signs, check boxes, segment
// digits and the saved canvas state, on the recording canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/zelGraphics.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

std::string GraphicsLog(const TRecordingCanvas& canvas) {
  std::string all;
  for (const String& line : canvas.Log()) all += StringToUtf8(line) + "\n";
  return all;
}

TEST(GraphicsHelpers, Colours) {
  EXPECT_EQ(MixColors(clRed, clBlue, 0), clRed);
  EXPECT_EQ(MixColors(clRed, clBlue, 100), clBlue);
  EXPECT_EQ(MixColors(clRed, clBlue, 255), clBlue);
  EXPECT_EQ(MixColors(clRed, clBlue, 50), 0x80007F);  // -127.5 and 127.5 round to even
  EXPECT_EQ(MixColors(clWindow, clBlack, 0), ColorToRGB(clWindow));
  EXPECT_EQ(ContrastColor(clNavy), clWhite);
  EXPECT_EQ(ContrastColor(clYellow), clBlack);
  EXPECT_EQ(FontColorForBack(clYellow), clBlack);
  EXPECT_EQ(FontColorForBack(clNavy), clWhite);
  EXPECT_EQ(LightenColor(0x10F020, 0x20), 0x30FF40);
  EXPECT_EQ(ColorOrDefault(clNone, clRed), clRed);
  EXPECT_EQ(ColorOrDefault(clBlue, clRed), clBlue);
}

TEST(GraphicsHelpers, Rectangles) {
  EXPECT_EQ(CenterRect({0, 0, 7, 20}, 10, 10), (TRect{0, 5, 7, 15}));
  EXPECT_EQ(CenterRect({10, 10, 30, 30}, 6, 4), (TRect{17, 18, 23, 22}));
  EXPECT_EQ(FitRect({0, 0, 100, 50}, 200, 50), (TRect{0, 0, 100, 50}));
  EXPECT_EQ(FitRect({0, 0, 50, 100}, 10, 20), (TRect{0, 0, 50, 100}));
  EXPECT_EQ(FitRect({0, 0, 50, 100}, 0, 20), TRect{});
  EXPECT_EQ(MirrorRect({0, 0, 100, 10}, {10, 0, 30, 10}), (TRect{70, 0, 90, 10}));
  TRect r{0, 0, 100, 50};
  EXPECT_EQ(InflatePercent(r, 5), (TRect{-5, -2, 105, 52}));  // 2.5 rounds to 2
  r = {0, 0, 100, 50};
  EXPECT_EQ(ScaleRect(r, 1.5), (TRect{-25, -12, 125, 62}));
  EXPECT_EQ(MovedRect(r, 1, 2), (TRect{-24, -10, 126, 64}));
  EXPECT_EQ(r, (TRect{-24, -10, 126, 64}));
  EXPECT_EQ(ZeroRect(r), TRect{});
  EXPECT_TRUE(RectIsEmpty({5, 5, 5, 9}));
  EXPECT_FALSE(RectIsEmpty({5, 5, 4, 9}));  // only a zero width or height counts
  EXPECT_EQ(RectHCenter({10, 0, 21, 0}), 15);
  EXPECT_EQ(SkinBorderWidth(sknFlat), 2);
  EXPECT_EQ(SkinBorderWidth(sknSpace), 1);
  EXPECT_EQ(SkinBorderWidth(sknNone), 0);
}

TEST(GraphicsHelpers, FramesOpenOnTheirSide) {
  TRecordingCanvas canvas(10, 10);
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect({0, 0, 10, 10});
  DrawFrameSide(canvas, {1, 1, 6, 5}, clRed, clWhite, true);
  std::string rows;
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 7; ++x) rows += canvas.Pixel(x, y) == clRed ? '#' : '.';
    rows += '\n';
  }
  EXPECT_EQ(rows,
            ".......\n"
            ".#####.\n"
            ".....#.\n"
            ".....#.\n"
            ".#####.\n"
            ".......\n");
}

TEST(GraphicsHelpers, SignsEmbossedWhenDisabled) {
  TRecordingCanvas canvas(40, 40);
  for (bool down : {false, true}) {
    canvas.ClearLog();
    DrawSign(canvas, {0, 0, 16, 16}, sinLeft, down, false, clBlue);
    EXPECT_EQ(GraphicsLog(canvas),
              "Polygon(7,9;10,6;10,12,pen=$00FFFFFF,brush=$00FFFFFF)\n"
              "Polygon(6,8;9,5;9,11,pen=$00808080,brush=$00808080)\n");
  }
  canvas.ClearLog();
  DrawSign(canvas, {0, 0, 16, 16}, sinLeft, true, true, clBlue);
  EXPECT_EQ(GraphicsLog(canvas), "Polygon(7,9;10,6;10,12,pen=$00FF0000,brush=$00FF0000)\n");
  canvas.ClearLog();
  DrawSign(canvas, {0, 0, 16, 16}, sinMinus, false, true, clBlue);
  EXPECT_EQ(GraphicsLog(canvas), "Line(1,8,15,8,$00FF0000)\n");
  canvas.ClearLog();
  DrawSign(canvas, {0, 0, 16, 16}, sinNone, false, true, clBlue);
  EXPECT_EQ(GraphicsLog(canvas), "");
}

TEST(GraphicsHelpers, CheckBoxInItsSquare) {
  TRecordingCanvas canvas(40, 40);
  TRect r{0, 0, 30, 18};
  DrawCheckBox(canvas, r, cbChecked, true, false);
  EXPECT_EQ(r, (TRect{6, 0, 24, 18}));
  const std::string log = GraphicsLog(canvas);
  EXPECT_NE(log.find("FillRect(6,0,24,18,$00FFFFFF)"), std::string::npos) << log;
  // u = 18 / 9 = 2, centre (15, 9)
  EXPECT_NE(log.find("Polygon(9,7;9,11;13,15;21,7;21,3;13,11,pen=$00000000,brush=$00000000)"),
            std::string::npos)
      << log;
  canvas.ClearLog();
  r = {0, 0, 18, 18};
  DrawCheckBox(canvas, r, cbUnchecked, false, false);
  EXPECT_EQ(GraphicsLog(canvas).find("Polygon"), std::string::npos);
  EXPECT_NE(GraphicsLog(canvas).find("FillRect(0,0,18,18,$00C0C0C0)"), std::string::npos);
}

TEST(GraphicsHelpers, SegmentCellsOfATime) {
  TRecordingCanvas canvas(120, 40);
  canvas.ClearLog();
  DrawSegmentText(canvas, u"12:30", {0, 0, 100, 30}, {0x00008B, clWhite, clWhite});
  const std::string log = GraphicsLog(canvas);
  for (const char* cell :
       {"FillRect(0,0,20,30,$00FFFFFF)", "FillRect(20,0,40,30,$00FFFFFF)", "FillRect(40,0,60,30,$00FFFFFF)",
        "FillRect(60,0,80,30,$00FFFFFF)", "FillRect(80,0,100,30,$00FFFFFF)"})
    EXPECT_NE(log.find(cell), std::string::npos) << cell << "\n" << log;
  // the colon's dots: q = 5, centred at x 50, 10 px above and below the middle
  EXPECT_NE(log.find("Rectangle(45,0,55,10,pen=$00FFFFFF,brush=$0000008B)"), std::string::npos) << log;
  EXPECT_NE(log.find("Rectangle(45,20,55,30,pen=$00FFFFFF,brush=$0000008B)"), std::string::npos) << log;
  // "1" lights segments 2 and 7 only: 7 polygons, two of them lit
  size_t lit = 0;
  for (size_t at = 0; (at = log.find("brush=$0000008B)", at)) != std::string::npos; ++at) ++lit;
  EXPECT_EQ(lit, 2u /* 1 */ + 5u /* 2 */ + 2u /* : */ + 5u /* 3 */ + 6u /* 0 */);
  // 7 px over 5 cells of 1: strips of 1 at both ends
  canvas.ClearLog();
  DrawSegmentText(canvas, u"12345", {0, 0, 7, 30}, {});
  EXPECT_EQ(canvas.Log().front(), u"FillRect(0,0,1,30,$00FFFFFF)");
  canvas.ClearLog();
  DrawSegmentText(canvas, u"", {0, 0, 7, 30}, {});
  EXPECT_TRUE(canvas.Log().empty());
}

TEST(GraphicsHelpers, SavedCanvasAndFontSteps) {
  TRecordingCanvas canvas;
  canvas.Font().SetHeight(-13);
  canvas.Font().SetName(u"Courier New");
  canvas.Pen().SetColor(clRed);
  canvas.Pen().SetMode(pmNot);
  canvas.Brush().SetStyle(bsClear);
  TzelSaveCanvas saved;
  saved.Load(canvas);
  canvas.Font().SetHeight(-20);
  canvas.Font().SetName(u"Tahoma");
  canvas.Font().SetStyle({fsBold});
  canvas.Pen().SetColor(clBlue);
  canvas.Pen().SetMode(pmCopy);
  canvas.Pen().SetWidth(3);
  canvas.Brush().SetStyle(bsSolid);
  saved.Restore(canvas);
  EXPECT_EQ(canvas.Font().Height(), -13);
  EXPECT_EQ(canvas.Font().Name(), u"Courier New");
  EXPECT_TRUE(canvas.Font().Style().IsEmpty());
  EXPECT_EQ(canvas.Pen().Color(), clRed);
  EXPECT_EQ(canvas.Pen().Mode(), pmNot);
  EXPECT_EQ(canvas.Pen().Width(), 1);
  EXPECT_EQ(canvas.Brush().Style(), bsClear);

  canvas.Font().SetHeight(-11);
  const int32_t expected[] = {-9, -10, -11, -12, -13};
  for (TFontSize size : {fsXS, fsS, fsM, fsL, fsXL})
    EXPECT_EQ(FontSizeHeight(canvas, size, 1.0), expected[size]);
  EXPECT_EQ(FontSizeHeight(canvas, fsXS, 2.0), -7);
  EXPECT_EQ(FontSizeTextHeight(canvas, fsXS, 1.0), 13);  // the recording canvas's fixed line
  EXPECT_EQ(canvas.Font().Height(), -11);
}

}  // namespace

namespace {

struct TFrameCase {
  bool rtl;
  TzelLabelAlign align;
  TRect labelRect;
};

// The frame painter on a 100x40 window whose client area is (2,2,98,38).
TEST(GraphicsHelpers, FramePainterRectangles) {
  TRecordingCanvas canvas(120, 60);
  TFont font;
  // nothing to paint: no call at all, and the rectangles reset
  TNCBorderInfo none;
  none.SkinStyle = sknNone;
  none.CaptionRect = none.LabelRect = {1, 1, 2, 2};
  canvas.ClearLog();
  PaintNCBorderInfo(canvas, font, {10, 10, 110, 50}, {2, 2, 98, 38}, false, none);
  EXPECT_TRUE(canvas.Log().empty());
  EXPECT_EQ(none.CaptionRect, TRect{});
  EXPECT_EQ(none.LabelRect, TRect{});
  // label sides: the right side for rlaDefault when right to left; the strip grows by the border
  // width at its left end when right to left, else at its right end
  const TFrameCase cases[] = {
      {false, rlaDefault, {0, 0, 32, 40}},
      {true, rlaDefault, {68, 0, 100, 40}},
      {false, rlaRight, {70, 0, 102, 40}},
      {true, rlaLeft, {-2, 0, 30, 40}},
  };
  for (const TFrameCase& c : cases) {
    TNCBorderInfo info;
    info.LabelStyle = elsLabel;
    info.LabelWidth = 30;
    info.LabelText = u"Name";
    info.RTL = c.rtl;
    info.LabelAlign = c.align;
    PaintNCBorderInfo(canvas, font, {0, 0, 100, 40}, {2, 2, 98, 38}, false, info);
    EXPECT_EQ(info.LabelRect, c.labelRect) << c.rtl << " " << c.align;
    EXPECT_EQ(info.WindowRect, (TRect{0, 0, 100, 40}));
    EXPECT_EQ(info.CaptionRect, TRect{});
  }
  // a 20-px caption band reaches over the vertical bar: right, or left when right to left
  for (bool rtl : {false, true}) {
    TNCBorderInfo info;
    info.CaptionHeight = 20;
    info.Caption = u"Title";
    info.RTL = rtl;
    canvas.ClearLog();
    PaintNCBorderInfo(canvas, font, {0, 0, 100, 60}, {2, 22, 81, 58}, true, info);
    EXPECT_EQ(info.CaptionRect, rtl ? (TRect{-17, 0, 100, 20}) : (TRect{0, 0, 117, 20}));
    const std::string log = GraphicsLog(canvas);
    // the caption centred in the band's inside (0,1,100,19), then cut out of the clip
    EXPECT_NE(log.find("Text(32,3,\"Title\",Tahoma,-11,$00000000,rtl)"), std::string::npos) << log;
    EXPECT_NE(log.find("ExcludeClip(32,3,67,16)"), std::string::npos) << log;
  }
}

TEST(GraphicsHelpers, EditButtonAndLabelPainter) {
  TRecordingCanvas canvas(120, 60);
  TFont font;
  TNCBorderInfo info;
  info.ButtonStyle = ebsArrow;
  info.ButtonWidth = 16;
  info.Enabled = false;
  canvas.ClearLog();
  PaintNCBorderInfo(canvas, font, {0, 0, 100, 24}, {2, 2, 80, 22}, false, info);
  const std::string log = GraphicsLog(canvas);
  // the button (82,2,98,22) without its border: face (83,3,97,21), centre (90,12)
  EXPECT_NE(log.find("FillRect(83,3,97,21,"), std::string::npos) << log;
  EXPECT_NE(log.find("Polygon(87,11;93,11;90,14,pen=$00808080,brush=$00808080)"), std::string::npos) << log;
  EXPECT_NE(log.find("ExcludeClip(82,2,98,22)"), std::string::npos) << log;

  TLabelPaintInfo label;
  label.BorderInfo.LabelStyle = elsLabel;
  label.BorderInfo.LabelWidth = 40;
  label.BorderInfo.LabelText = u"&Name";
  label.BorderInfo.Caption = u"Ali";
  label.Alignment = taRightJustify;
  canvas.ClearLog();
  canvas.SetBkMode(TRANSPARENT);
  PaintLabelInfo(canvas, {0, 0, 100, 20}, label);
  const std::string labelLog = GraphicsLog(canvas);
  // the side text with its N underlined in the text colour before the box leaves the clip, the
  // caption right-justified at the top of the main part (39..100)
  EXPECT_NE(labelLog.find("Text(1,3,\"Name\""), std::string::npos) << labelLog;
  EXPECT_NE(labelLog.find("Line(1,15,8,15,$00000000)\nExcludeClip(1,3,29,16)"), std::string::npos)
      << labelLog;
  EXPECT_NE(labelLog.find("Text(78,1,\"Ali\""), std::string::npos) << labelLog;
}

}  // namespace
