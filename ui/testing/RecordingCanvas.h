// A canvas for tests: fixed text metrics, a log of every drawing call and a plain pixel raster.
//
// Text metrics do not depend on the font: each UTF-16 code unit is CharWidth pixels wide, a line
// is LineHeight pixels high with Ascent pixels above the baseline (7, 13 and 10 unless
// configured). Each drawing call appends one line to Log(), in device coordinates, colours as
// "$00BBGGRR":
//   FillRect(0,0,10,10,$000000FF)          InvertRect(0,0,10,10)
//   Line(0,0,10,0,$00000000)               Line(0,0,10,0,not)
//   Rectangle(0,0,10,10,pen=$00000000,brush=$00FFFFFF)     (pen=none / brush=none)
//   RoundRect(0,0,10,10,4,4,pen=...,brush=...)            Ellipse(0,0,10,10,pen=...,brush=...)
//   Polygon(0,0;10,0;5,8,pen=...,brush=...)
//   Text(5,2,"abc",Tahoma,-11,$00000000)    with ",rtl" and ",clip=l,t,r,b" when they apply
//   Draw(0,0,16,16,bitmap=16x16,opacity=180)
// A call the clip hides entirely ends in " [clipped]"; text is quoted with \" and \\ escaped
// (line breaks and tabs as \r, \n, \t). Clip changes are logged too: a new clip as a whole
// with its rectangles (empty for none), a cut by one rectangle as it was asked:
//   Clip(0,0,200,100)   Clip(0,0,10,5;0,5,3,10)   Clip()
//   ExcludeClip(2,2,8,8)                IntersectClip(0,0,50,50)
// The raster follows the same pixel rules as the Qt canvas (right and bottom edges excluded,
// line end points excluded, pen inside the shape, even-odd polygon fill, pen mode not); text
// boxes paint their background only (no glyphs).
#pragma once

#include <vector>

#include "ui/Graphics.h"

namespace vantrel {

struct TRecordingMetrics {
  int32_t CharWidth = 7;
  int32_t LineHeight = 13;
  int32_t Ascent = 10;
};

class TRecordingCanvas : public TCanvas {
 public:
  explicit TRecordingCanvas(int32_t width = 200, int32_t height = 100, TRecordingMetrics metrics = {});
  // Draws into the bitmap's pixels.
  explicit TRecordingCanvas(TBitmap& bitmap, TRecordingMetrics metrics = {});
  ~TRecordingCanvas() override;

  const std::vector<String>& Log() const { return FLog; }
  // The log lines joined with "\n".
  String LogText() const;
  void ClearLog() { FLog.clear(); }
  const TRecordingMetrics& Metrics() const { return FMetrics; }
  TBitmap& Surface() { return *FBitmap; }

 protected:
  void DevFillRect(const TRect& r, TColor rgb, bool invert) override;
  void DevLine(TPoint a, TPoint b) override;
  void DevRectangle(const TRect& r, bool fill, bool outline) override;
  void DevRoundRect(const TRect& r, int32_t w, int32_t h, bool fill, bool outline) override;
  void DevEllipse(const TRect& r, bool fill, bool outline) override;
  void DevPolygon(const std::vector<TPoint>& points, bool fill, bool outline) override;
  void DevText(TPoint at, const String& text, bool rtl, const TRect* clip) override;
  TSize DevTextExtent(const String& text, bool rtl) override;
  TTextMetric DevTextMetrics() override;
  void DevDraw(const TRect& dest, const TBitmap& bitmap, uint8_t opacity) override;
  TColor DevPixel(TPoint p) override;
  void DevClipChanged() override;
  void DevClipNarrowed(const TRect& r, bool excluded) override;

 private:
  void Put(int32_t x, int32_t y, TColor rgb, bool invert);
  void RasterLine(TPoint a, TPoint b);
  // Paints the pixels for which `inside(x, y)` holds: pen on the shape's boundary pixels, brush
  // on the others.
  template <class Inside>
  void RasterShape(const TRect& bounds, Inside inside, bool fill, bool outline);
  String PenBrush(bool fill, bool outline);
  void Add(const String& line);
  // A drawing call reaching no further than `bounds`: marked " [clipped]" when the clip hides it.
  void Add(const String& line, const TRect& bounds);

  std::unique_ptr<TBitmap> FOwnBitmap;
  TBitmap* FBitmap = nullptr;
  TRecordingMetrics FMetrics;
  std::vector<String> FLog;
  int32_t FQuiet = 0;  // > 0 while a shape paints through the fill primitive
};

}  // namespace vantrel
