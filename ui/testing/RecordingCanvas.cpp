/*
 * Implements the test canvas's device primitives. Each Dev call first logs one line through Add,
 * which tags it " [clipped]" when its bounds miss the device clip, and then rasterizes into
 * FBitmap through Put, which drops pixels outside the bitmap or the clip. Ellipses and round
 * rectangles share RasterShape, which tests a per-pixel inside predicate. Lines go through
 * PenLinePoints. DevRectangle hands its painting to the base TCanvas while FQuiet keeps that work
 * out of the log. DevText only logs, and every text size comes from FMetrics rather than the font.
 */
#include "ui/testing/RecordingCanvas.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

String Num(int64_t v) { return IntToStr(v); }

// Writes left,top,right,bottom, so Rect(0,0,10,5) becomes "0,0,10,5".
String RectText(const TRect& r) {
  return Num(r.Left) + u"," + Num(r.Top) + u"," + Num(r.Right) + u"," + Num(r.Bottom);
}

// The text between double quotes: quotes and backslashes escaped, line breaks and tabs written
// as \r, \n and \t, so every call stays one line and the text's end is unambiguous.
String Quoted(const String& text) {
  String out = u"\"";
  for (Char c : text) {
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\r': out += u"\\r"; break;
      case u'\n': out += u"\\n"; break;
      case u'\t': out += u"\\t"; break;
      default: out += c;
    }
  }
  return out + u"\"";
}

// Repacks a TColor into the bitmap's 0xAARRGGBB word with alpha forced opaque; pure red (R=255)
// becomes 0xFFFF0000.
uint32_t ToArgb(TColor rgb) {
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(rgb)) << 16) |
         (static_cast<uint32_t>(GetGValue(rgb)) << 8) | GetBValue(rgb);
}

}  // namespace

// FOwnBitmap is declared before FBitmap, so the owned bitmap already exists when FBitmap takes its
// pointer.
TRecordingCanvas::TRecordingCanvas(int32_t width, int32_t height, TRecordingMetrics metrics)
    : TCanvas(Rect(0, 0, width, height)),
      FOwnBitmap(std::make_unique<TBitmap>(width, height)),
      FBitmap(FOwnBitmap.get()),
      FMetrics(metrics) {}

// Borrows the bitmap and leaves FOwnBitmap null, so the caller must keep the bitmap alive longer
// than the canvas.
TRecordingCanvas::TRecordingCanvas(TBitmap& bitmap, TRecordingMetrics metrics)
    : TCanvas(Rect(0, 0, bitmap.Width(), bitmap.Height())), FBitmap(&bitmap), FMetrics(metrics) {}

TRecordingCanvas::~TRecordingCanvas() = default;

// Writes no trailing newline, and an empty log gives an empty string.
String TRecordingCanvas::LogText() const {
  String text;
  for (size_t i = 0; i < FLog.size(); ++i) {
    if (i) text += u"\n";
    text += FLog[i];
  }
  return text;
}

// Lines are dropped while FQuiet is above zero, so nested primitive calls made by the base class
// are not logged twice.
void TRecordingCanvas::Add(const String& line) {
  if (FQuiet == 0) FLog.push_back(line);
}

// This only decides the log tag; drawing still runs and is clipped pixel by pixel in Put.
void TRecordingCanvas::Add(const String& line, const TRect& bounds) {
  Add(DeviceClip().Intersects(bounds) ? line : line + u" [clipped]");
}

// Joins the clip rectangles with ";"; an empty clip writes "Clip()".
void TRecordingCanvas::DevClipChanged() {
  String line = u"Clip(";
  const std::vector<TRect>& rects = DeviceClip().Rects();
  for (size_t i = 0; i < rects.size(); ++i) line += (i ? u";" : u"") + RectText(rects[i]);
  Add(line + u")");
}

void TRecordingCanvas::DevClipNarrowed(const TRect& r, bool excluded) {
  Add((excluded ? u"ExcludeClip(" : u"IntersectClip(") + RectText(r) + u")");
}

// For example, a red 3-pixel pen in mode not with no fill gives "pen=$000000FF/not/3,brush=none";
// a one-pixel pen adds no width.
String TRecordingCanvas::PenBrush(bool fill, bool outline) {
  String s = u"pen=";
  if (outline)
    s += ColorToHex(PenRGB()) + (Pen().Mode() == pmNot ? u"/not" : u"") +
         (Pen().Width() > 1 ? u"/" + Num(Pen().Width()) : u"");
  else
    s += u"none";
  s += u",brush=";
  s += fill ? ColorToHex(BrushRGB()) : u"none";
  return s;
}

// Invert flips the three colour bytes and keeps alpha, so 0xFF102030 becomes 0xFFEFDFCF.
void TRecordingCanvas::Put(int32_t x, int32_t y, TColor rgb, bool invert) {
  if (x < 0 || y < 0 || x >= FBitmap->Width() || y >= FBitmap->Height()) return;
  if (!DeviceClip().Contains({x, y})) return;
  uint32_t& pixel = FBitmap->Bits()[static_cast<size_t>(y) * FBitmap->Width() + x];
  pixel = invert ? (pixel ^ 0x00FFFFFFu) : ToArgb(rgb);
}

void TRecordingCanvas::DevFillRect(const TRect& r, TColor rgb, bool invert) {
  Add((invert ? u"InvertRect(" + RectText(r) : u"FillRect(" + RectText(r) + u"," + ColorToHex(rgb)) + u")",
      r);
  // Walks only the part of r inside each clip rectangle rather than the whole of r.
  for (const TRect& clip : DeviceClip().Rects()) {
    TRect part;
    if (!IntersectRect(part, r, clip)) continue;
    for (int32_t y = part.Top; y < part.Bottom; ++y)
      for (int32_t x = part.Left; x < part.Right; ++x) Put(x, y, rgb, invert);
  }
}

// One-pixel pens follow the shared line rule; a wider pen stamps a square around each point.
void TRecordingCanvas::RasterLine(TPoint a, TPoint b) {
  const bool invert = Pen().Mode() == pmNot;
  const TColor rgb = PenRGB();
  const int32_t w = Pen().Width();
  // For w=3, lo=-1 and hi=1, giving a centred 3x3 square. For w=4 the square runs from -1 to 2, so
  // the extra pixel falls right and below. For w=1 only the point itself is set.
  const int32_t lo = -(w - 1) / 2;
  const int32_t hi = w / 2;
  // Only one-pixel pens honour the pen style; wider pens always draw solid.
  for (const TPoint& p : PenLinePoints(a, b, w == 1 ? Pen().Style() : psSolid)) {
    for (int32_t oy = lo; oy <= hi; ++oy)
      for (int32_t ox = lo; ox <= hi; ++ox) Put(p.X + ox, p.Y + oy, rgb, invert);
  }
}

void TRecordingCanvas::DevLine(TPoint a, TPoint b) {
  const String line = u"Line(" + Num(a.X) + u"," + Num(a.Y) + u"," + Num(b.X) + u"," + Num(b.Y) + u"," +
                      (Pen().Mode() == pmNot ? String(u"not") : ColorToHex(PenRGB())) +
                      (Pen().Width() > 1 ? u"," + Num(Pen().Width()) : u"") + u")";
  // Hidden when the clip takes every pixel the pen would set.
  const int32_t w = Pen().Width();
  // Tests the same w-by-w square that RasterLine stamps at each point and stops at the first
  // visible one.
  const int32_t lo = -(w - 1) / 2;
  bool shown = false;
  for (const TPoint& p : PenLinePoints(a, b, w == 1 ? Pen().Style() : psSolid))
    if (DeviceClip().Intersects(Bounds(p.X + lo, p.Y + lo, w, w))) {
      shown = true;
      break;
    }
  Add(shown ? line : line + u" [clipped]");
  RasterLine(a, b);
}

void TRecordingCanvas::DevRectangle(const TRect& r, bool fill, bool outline) {
  Add(u"Rectangle(" + RectText(r) + u"," + PenBrush(fill, outline) + u")", r);
  // This is a counter rather than a flag, so nested quiet sections restore it correctly.
  ++FQuiet;
  TCanvas::DevRectangle(r, fill, outline);
  --FQuiet;
}

template <class Inside>
void TRecordingCanvas::RasterShape(const TRect& bounds, Inside inside, bool fill, bool outline) {
  // A boundary pixel is an inside pixel with at least one of its four neighbours outside. The
  // outline is therefore one pixel thick and inside the shape whatever the pen width, and pen mode
  // not also inverts the brush pixels.
  const bool invert = Pen().Mode() == pmNot;
  const TColor pen = PenRGB();
  const TColor brush = BrushRGB();
  for (int32_t y = bounds.Top; y < bounds.Bottom; ++y)
    for (int32_t x = bounds.Left; x < bounds.Right; ++x) {
      if (!inside(x, y)) continue;
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      if (edge && outline)
        Put(x, y, pen, invert);
      else if (fill)
        Put(x, y, brush, invert);
    }
}

void TRecordingCanvas::DevRoundRect(const TRect& r, int32_t w, int32_t h, bool fill, bool outline) {
  Add(u"RoundRect(" + RectText(r) + u"," + Num(w) + u"," + Num(h) + u"," + PenBrush(fill, outline) + u")", r);
  // Radii are half the corner size clamped to between 1 and the side. On a 10-wide rectangle, w=4
  // gives rx=2 and w=40 gives rx=5.
  const double rx = std::max(1, std::min(w, r.Width())) / 2.0;
  const double ry = std::max(1, std::min(h, r.Height())) / 2.0;
  auto inside = [&](int32_t x, int32_t y) {
    if (!r.Contains({x, y})) return false;
    const double px = x + 0.5;
    const double py = y + 0.5;
    // Clamps the pixel centre into the rectangle shrunk by the radii. Straight stretches then get
    // nx=0, and corner pixels are measured against the corner's own ellipse.
    const double cx = px < r.Left + rx ? r.Left + rx : px > r.Right - rx ? r.Right - rx : px;
    const double cy = py < r.Top + ry ? r.Top + ry : py > r.Bottom - ry ? r.Bottom - ry : py;
    const double nx = (px - cx) / rx;
    const double ny = (py - cy) / ry;
    return nx * nx + ny * ny <= 1.0;
  };
  RasterShape(r, inside, fill, outline);
}

void TRecordingCanvas::DevEllipse(const TRect& r, bool fill, bool outline) {
  Add(u"Ellipse(" + RectText(r) + u"," + PenBrush(fill, outline) + u")", r);
  const double cx = (r.Left + r.Right) / 2.0;
  const double cy = (r.Top + r.Bottom) / 2.0;
  const double rx = r.Width() / 2.0;
  const double ry = r.Height() / 2.0;
  // Tests pixel centres. For r=0,0,10,10, pixel (0,5) gives nx=-0.9 and ny=0.1, so it is inside;
  // pixel (0,0) gives 0.81+0.81 > 1, so it is outside.
  auto inside = [&](int32_t x, int32_t y) {
    const double nx = (x + 0.5 - cx) / rx;
    const double ny = (y + 0.5 - cy) / ry;
    return nx * nx + ny * ny <= 1.0;
  };
  RasterShape(r, inside, fill, outline);
}

void TRecordingCanvas::DevPolygon(const std::vector<TPoint>& points, bool fill, bool outline) {
  String line = u"Polygon(";
  // reach is the vertices' bounding box, each vertex counted as a 1x1 cell and the box grown by
  // the pen width on every side. It serves only the clipped tag.
  TRect reach{points[0].X, points[0].Y, points[0].X + 1, points[0].Y + 1};
  for (size_t i = 0; i < points.size(); ++i) {
    if (i) line += u";";
    line += Num(points[i].X) + u"," + Num(points[i].Y);
    reach = UnionRect(reach, Bounds(points[i].X, points[i].Y, 1, 1));
  }
  reach = InflateRect(reach, Pen().Width(), Pen().Width());
  Add(line + u"," + PenBrush(fill, outline) + u")", reach);
  const bool invert = Pen().Mode() == pmNot;
  if (fill) {
    // Even-odd rule at pixel centres.
    TRect bounds{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (const TPoint& p : points) {
      bounds.Left = std::min(bounds.Left, p.X);
      bounds.Top = std::min(bounds.Top, p.Y);
      bounds.Right = std::max(bounds.Right, p.X);
      bounds.Bottom = std::max(bounds.Bottom, p.Y);
    }
    for (int32_t y = bounds.Top; y < bounds.Bottom; ++y) {
      const double py = y + 0.5;
      std::vector<double> crossings;
      for (size_t i = 0; i < points.size(); ++i) {
        const TPoint& p = points[i];
        const TPoint& q = points[(i + 1) % points.size()];
        // Counts an edge only when its ends lie on opposite sides of the scan line; the half-open
        // test skips horizontal edges and counts a shared vertex once.
        if ((p.Y <= py) == (q.Y <= py)) continue;
        crossings.push_back(p.X + (py - p.Y) * (q.X - p.X) / static_cast<double>(q.Y - p.Y));
      }
      std::sort(crossings.begin(), crossings.end());
      // Sorted crossings pair into spans [c0, c1). For the triangle 0,0;10,0;5,8 on row 0, the
      // crossings are 0.3125 and 9.6875, so pixels 0 through 9 are filled.
      for (size_t i = 0; i + 1 < crossings.size(); i += 2)
        for (int32_t x = bounds.Left; x < bounds.Right; ++x)
          if (x + 0.5 >= crossings[i] && x + 0.5 < crossings[i + 1]) Put(x, y, BrushRGB(), invert);
    }
  }
  // The outline is drawn after the fill so it covers the fill's edge pixels, with a closing edge
  // back to the first point.
  if (outline)
    for (size_t i = 0; i < points.size(); ++i) RasterLine(points[i], points[(i + 1) % points.size()]);
}

void TRecordingCanvas::DevText(TPoint at, const String& text, bool rtl, const TRect* clip) {
  String line = u"Text(" + Num(at.X) + u"," + Num(at.Y) + u"," + Quoted(text) + u"," + Font().Name() + u"," +
                Num(Font().Height()) + u"," + ColorToHex(FontRGB());
  if (Font().Style().Contains(fsBold)) line += u",bold";
  if (Font().Style().Contains(fsItalic)) line += u",italic";
  if (rtl) line += u",rtl";
  if (clip) line += u",clip=" + RectText(*clip);
  // The box comes from the fixed metrics and is cut to the text clip, so the tag reflects only the
  // visible part.
  const TSize extent = DevTextExtent(text, rtl);
  TRect box = Bounds(at.X, at.Y, extent.cx, extent.cy);
  if (clip) IntersectRect(box, box, *clip);
  Add(line + u")", box);
}

TSize TRecordingCanvas::DevTextExtent(const String& text, bool) {
  // The width ignores rtl; with the default metrics, "abc" measures 21x13.
  return {static_cast<int32_t>(text.size()) * FMetrics.CharWidth, FMetrics.LineHeight};
}

TTextMetric TRecordingCanvas::DevTextMetrics() {
  TTextMetric tm;
  tm.tmHeight = FMetrics.LineHeight;
  tm.tmAscent = FMetrics.Ascent;
  // With the default metrics, descent is 13-10=3.
  tm.tmDescent = FMetrics.LineHeight - FMetrics.Ascent;
  tm.tmAveCharWidth = FMetrics.CharWidth;
  tm.tmMaxCharWidth = FMetrics.CharWidth;
  return tm;
}

void TRecordingCanvas::DevDraw(const TRect& dest, const TBitmap& bitmap, uint8_t opacity) {
  Add(u"Draw(" + RectText(dest) + u",bitmap=" + Num(bitmap.Width()) + u"x" + Num(bitmap.Height()) +
          u",opacity=" + Num(opacity) + u")",
      dest);
  for (int32_t y = dest.Top; y < dest.Bottom; ++y)
    for (int32_t x = dest.Left; x < dest.Right; ++x) {
      if (x < 0 || y < 0 || x >= FBitmap->Width() || y >= FBitmap->Height()) continue;
      if (!DeviceClip().Contains({x, y})) continue;
      // Nearest-neighbour scaling by integer division: with a 32-wide dest and a 16-wide bitmap,
      // dest offset 5 reads source column 2. An empty dest runs no iterations, so there is no
      // division by zero.
      const int32_t sx =
          static_cast<int32_t>(static_cast<int64_t>(x - dest.Left) * bitmap.Width() / dest.Width());
      const int32_t sy =
          static_cast<int32_t>(static_cast<int64_t>(y - dest.Top) * bitmap.Height() / dest.Height());
      const uint32_t src = bitmap.RawPixel(sx, sy);
      uint32_t alpha = opacity;
      // For 32-bit sources, opacity is scaled by the pixel's alpha; opacity 180 with alpha 128
      // gives 90.
      if (bitmap.PixelFormat() == pf32bit) alpha = alpha * (src >> 24) / 255;
      uint32_t& dst = FBitmap->Bits()[static_cast<size_t>(y) * FBitmap->Width() + x];
      uint32_t out = 0xFF000000u;
      // Shifts 0, 8 and 16 blend blue, green and red with rounding; the result is always opaque.
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF;
        const uint32_t d = (dst >> shift) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
      }
      dst = out;
    }
}

// Reads the raster directly and logs nothing.
TColor TRecordingCanvas::DevPixel(TPoint p) { return FBitmap->Pixel(p.X, p.Y); }

}  // namespace vantrel
