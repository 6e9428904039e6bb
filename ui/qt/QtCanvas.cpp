#include "ui/qt/QtCanvas.h"

#include <QFontMetrics>
#include <QPolygon>
#include <QRegion>
#include <QTextLayout>
#include <QTextOption>
#include <climits>
#include <cmath>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "ui/qt/QtFonts.h"
#include "ui/qt/QtText.h"

namespace vantrel {

namespace {

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

Qt::PenStyle ToQtPenStyle(TPenStyle style) {
  switch (style) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

// One line of text laid out without wrapping, its left edge at x = 0 whatever the direction
// (AlignAbsolute: without it Qt mirrors the alignment of right-to-left text).
struct TLaidOutText {
  QTextLayout layout;
  QTextLine line;
  TLaidOutText(const String& text, const QFont& font, bool rtl) : layout(ToQString(text), font) {
    QTextOption option;
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    line = layout.createLine();
    if (line.isValid()) line.setLineWidth(INT_MAX / 4);
    layout.endLayout();
  }
  int32_t Width() const {
    return line.isValid() ? static_cast<int32_t>(std::lround(line.naturalTextWidth())) : 0;
  }
};

// ---- measured extents ----------------------------------------------------------------------

struct TExtentKey {
  String Name;
  String Text;
  int32_t Height = 0;
  uint8_t Flags = 0;  // bold 1, italic 2, right to left 4
  bool operator==(const TExtentKey&) const = default;
};

struct TExtentKeyHash {
  size_t operator()(const TExtentKey& k) const {
    const size_t h = std::hash<String>()(k.Text);
    return h ^ (std::hash<String>()(k.Name) * 31 + static_cast<size_t>(k.Height) * 131 + k.Flags);
  }
};

struct TExtentCache {
  std::mutex Lock;
  std::unordered_map<TExtentKey, TSize, TExtentKeyHash> Extents;
  size_t Units = 0;  // code units of the texts and names held
};

TExtentCache& ExtentCache() {
  static auto* cache = new TExtentCache();  // leaked on purpose: canvases may measure to the end
  return *cache;
}

TExtentKey ExtentKey(const TFont& font, const String& text, bool rtl) {
  TExtentKey key{font.Name(), text, font.Height() < 0 ? -font.Height() : font.Height(), 0};
  if (font.Style().Contains(fsBold)) key.Flags |= 1;
  if (font.Style().Contains(fsItalic)) key.Flags |= 2;
  if (rtl) key.Flags |= 4;
  return key;
}

bool CachedExtent(const TExtentKey& key, TSize& extent) {
  TExtentCache& cache = ExtentCache();
  std::lock_guard<std::mutex> lock(cache.Lock);
  const auto it = cache.Extents.find(key);
  if (it == cache.Extents.end()) return false;
  extent = it->second;
  return true;
}

void KeepExtent(TExtentKey&& key, TSize extent) {
  const size_t units = key.Text.size() + key.Name.size();
  TExtentCache& cache = ExtentCache();
  std::lock_guard<std::mutex> lock(cache.Lock);
  if (cache.Extents.size() >= kTextExtentCacheEntries || cache.Units + units > kTextExtentCacheUnits) {
    cache.Extents.clear();
    cache.Units = 0;
  }
  if (cache.Extents.emplace(std::move(key), extent).second) cache.Units += units;
}

}  // namespace

TTextExtentCacheSize QtTextExtentCacheSize() {
  TExtentCache& cache = ExtentCache();
  std::lock_guard<std::mutex> lock(cache.Lock);
  return {cache.Extents.size(), cache.Units};
}

void QtClearTextExtentCache() {
  TExtentCache& cache = ExtentCache();
  std::lock_guard<std::mutex> lock(cache.Lock);
  cache.Extents.clear();
  cache.Units = 0;
}

QFont ToQFont(const TFont& font) {
  const String family = MappedFontFamily(font.Name());
  QFont f(ToQString(family));
  // the name itself when the mapped family is not installed
  if (family != font.Name()) f.setFamilies({ToQString(family), ToQString(font.Name())});
  int32_t pixels = font.Height() < 0 ? -font.Height() : font.Height();
  if (pixels == 0) pixels = 11;
  f.setPixelSize(pixels);
  f.setBold(font.Style().Contains(fsBold));
  f.setItalic(font.Style().Contains(fsItalic));
  f.setUnderline(font.Style().Contains(fsUnderline));
  f.setStrikeOut(font.Style().Contains(fsStrikeOut));
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QColor ToQColor(TColor rgb) { return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)); }

TQtCanvas::TQtCanvas(QPainter& painter, QSize size, QImage* image, bool fullClip)
    : TCanvas(Rect(0, 0, size.width(), size.height())),
      FPainter(&painter),
      FImage(image),
      FFullClip(fullClip) {
  DevClipChanged();
}

TQtCanvas::TQtCanvas(QImage& image)
    : TCanvas(Rect(0, 0, image.width(), image.height())),
      FOwnPainter(std::make_unique<QPainter>(&image)),
      FPainter(FOwnPainter.get()),
      FImage(&image) {
  DevClipChanged();
}

TQtCanvas::~TQtCanvas() {
  if (FOwnPainter) FOwnPainter->end();
}

void TQtCanvas::DevClipChanged() {
  if (!FPainter) return;
  if (!FFullClip) {
    FPainter->setClipping(false);
    return;
  }
  // The canvas's region is banded (sorted by bands, then from left to right, never touching
  // within a band): Qt takes such rectangles as they are.
  const std::vector<TRect>& rects = DeviceClip().Rects();
  QList<QRect> qrects;
  qrects.reserve(static_cast<qsizetype>(rects.size()));
  for (const TRect& r : rects) qrects.append(ToQRect(r));
  FClip = QRegion();
  if (!qrects.isEmpty()) FClip.setRects(qrects.constData(), static_cast<int>(qrects.size()));
  FPainter->setClipRegion(FClip);
}

void TQtCanvas::DevClipNarrowed(const TRect& cut, bool excluded) {
  if (!FPainter || !FFullClip) return;
  // Only the part on the surface counts (a QRect cannot hold a rectangle wider than int).
  TRect r;
  IntersectRect(r, cut, OffsetRect(SurfaceRect(), Origin().X, Origin().Y));
  if (excluded)
    FClip -= ToQRect(r);
  else
    FClip &= ToQRect(r);
  FPainter->setClipRegion(FClip);
}

// Each part separately under a rectangle clip: the raster engine keeps to a rectangle exactly,
// while a clip region of many rectangles set on the painter call after call let shapes, lines
// and points through into excluded cells. The parts never overlap, so every pixel is painted
// once (an inverting pen included).
bool TQtCanvas::ClipEach(const TRect& reach, const std::function<void()>& draw) {
  if (FFullClip) {
    draw();
    return true;
  }
  std::vector<TRect> parts;
  parts.swap(FParts);
  parts.clear();
  DeviceClip().Clipped(reach, parts);
  for (const TRect& part : parts) {
    FPainter->setClipRect(ToQRect(part));
    draw();
  }
  if (!parts.empty()) FPainter->setClipping(false);
  const bool any = !parts.empty();
  parts.swap(FParts);
  return any;
}

void TQtCanvas::DevFillRect(const TRect& r, TColor rgb, bool invert) {
  if (FFullClip) {
    FParts.assign(1, r);
  } else {
    FParts.clear();
    DeviceClip().Clipped(r, FParts);
  }
  if (invert) {
    FPainter->setCompositionMode(QPainter::RasterOp_NotDestination);
    for (const TRect& part : FParts) FPainter->fillRect(ToQRect(part), Qt::black);
    FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  } else {
    const QColor colour = ToQColor(rgb);
    for (const TRect& part : FParts) FPainter->fillRect(ToQRect(part), colour);
  }
}

void TQtCanvas::DevLine(TPoint a, TPoint b) {
  const bool invert = Pen().Mode() == pmNot;
  const bool dashed = Pen().Style() == psDash || Pen().Style() == psDot || Pen().Style() == psDashDot ||
                      Pen().Style() == psDashDotDot || Pen().Style() == psAlternate;
  if (Pen().Width() == 1 && !dashed && (a.X == b.X || a.Y == b.Y) && !(a == b)) {
    // A straight solid line is the run of pixels from a up to b: one rectangle (the grid lines).
    const TRect run = a.Y == b.Y
                          ? (a.X < b.X ? Rect(a.X, a.Y, b.X, a.Y + 1) : Rect(b.X + 1, a.Y, a.X + 1, a.Y + 1))
                          : (a.Y < b.Y ? Rect(a.X, a.Y, a.X + 1, b.Y) : Rect(a.X, b.Y + 1, a.X + 1, a.Y + 1));
    DevFillRect(run, PenRGB(), invert);
    return;
  }
  const int32_t w = Pen().Width();
  const TRect reach = InflateRect(
      Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1), w, w);
  if (!DeviceClip().Intersects(reach)) return;
  if (invert) FPainter->setCompositionMode(QPainter::RasterOp_NotDestination);
  if (Pen().Width() == 1) {
    // One-pixel lines are drawn point by point with the shared rule, so the end point is left
    // out and an inverting line touches each pixel once; the points outside the clip are left
    // out here (the painter holds no clip).
    const std::vector<TPoint> points = PenLinePoints(a, b, Pen().Style());
    QPolygon polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const TPoint& p : points)
      if (FFullClip || DeviceClip().Contains(p)) polygon << QPoint(p.X, p.Y);
    if (!polygon.isEmpty()) {
      QPen pen(ToQColor(PenRGB()));
      pen.setWidth(1);
      pen.setCosmetic(true);
      FPainter->setPen(pen);
      FPainter->drawPoints(polygon);
    }
  } else {
    QPen pen(ToQColor(PenRGB()), Pen().Width(), ToQtPenStyle(Pen().Style()), Qt::RoundCap, Qt::RoundJoin);
    FPainter->setPen(pen);
    ClipEach(reach, [&] { FPainter->drawLine(QPoint(a.X, a.Y), QPoint(b.X, b.Y)); });
  }
  if (invert) FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQtCanvas::PrepareShape(bool fill, bool outline) {
  if (outline) {
    QPen pen(ToQColor(PenRGB()), Pen().Width(), ToQtPenStyle(Pen().Style()), Qt::FlatCap, Qt::MiterJoin);
    if (Pen().Width() == 1) pen.setCosmetic(true);
    FPainter->setPen(pen);
  } else {
    FPainter->setPen(Qt::NoPen);
  }
  if (fill)
    FPainter->setBrush(ToQColor(BrushRGB()));
  else
    FPainter->setBrush(Qt::NoBrush);
  if (Pen().Mode() == pmNot) FPainter->setCompositionMode(QPainter::RasterOp_NotDestination);
}

void TQtCanvas::EndShape() {
  FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  FPainter->setBrush(Qt::NoBrush);
}

void TQtCanvas::DevRoundRect(const TRect& r, int32_t w, int32_t h, bool fill, bool outline) {
  const TRect reach = InflateRect(r, Pen().Width(), Pen().Width());
  if (!DeviceClip().Intersects(reach)) return;
  PrepareShape(fill, outline);
  ClipEach(reach, [&] {
    FPainter->drawRoundedRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), w / 2.0, h / 2.0);
  });
  EndShape();
}

void TQtCanvas::DevEllipse(const TRect& r, bool fill, bool outline) {
  const TRect reach = InflateRect(r, Pen().Width(), Pen().Width());
  if (!DeviceClip().Intersects(reach)) return;
  PrepareShape(fill, outline);
  ClipEach(reach, [&] { FPainter->drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1)); });
  EndShape();
}

void TQtCanvas::DevPolygon(const std::vector<TPoint>& points, bool fill, bool outline) {
  QPolygon polygon;
  TRect reach{points[0].X, points[0].Y, points[0].X + 1, points[0].Y + 1};
  for (const TPoint& p : points) {
    polygon << QPoint(p.X, p.Y);
    reach = UnionRect(reach, Rect(p.X, p.Y, p.X + 1, p.Y + 1));
  }
  reach = InflateRect(reach, Pen().Width() + 1, Pen().Width() + 1);
  if (!DeviceClip().Intersects(reach)) return;
  PrepareShape(fill, outline);
  ClipEach(reach, [&] { FPainter->drawPolygon(polygon, Qt::OddEvenFill); });
  EndShape();
}

void TQtCanvas::DevText(TPoint at, const String& text, bool rtl, const TRect* clip) {
  const QFont font = ToQFont(Font());
  TLaidOutText laid(text, font, rtl);
  if (!laid.line.isValid()) return;
  // The baseline sits at the font's ascent below the box top, as for the measured extent.
  const QFontMetrics metrics(font);
  laid.line.setPosition(QPointF(0, metrics.ascent() - laid.line.ascent()));
  // Glyphs may reach beyond the text's box (marks, italics): a line's height around it.
  const int32_t height = metrics.height();
  TRect reach = InflateRect(Bounds(at.X, at.Y, laid.Width(), height), height + 2, height + 2);
  if (clip && !FFullClip && !IntersectRect(reach, reach, *clip)) return;
  ClipEach(reach, [&] {
    FPainter->save();
    if (clip && FFullClip) FPainter->setClipRect(ToQRect(*clip), Qt::IntersectClip);
    FPainter->setPen(ToQColor(FontRGB()));
    laid.layout.draw(FPainter, QPointF(at.X, at.Y));
    FPainter->restore();
  });
}

TSize TQtCanvas::DevTextExtent(const String& text, bool rtl) {
  const bool keep = text.size() <= kTextExtentCacheLongest;
  TExtentKey key;
  TSize extent;
  if (keep) {
    key = ExtentKey(Font(), text, rtl);
    if (CachedExtent(key, extent)) return extent;
  }
  const QFont font = ToQFont(Font());
  const QFontMetrics metrics(font);
  extent = {text.empty() ? 0 : TLaidOutText(text, font, rtl).Width(), metrics.height()};
  if (keep) KeepExtent(std::move(key), extent);
  return extent;
}

TTextMetric TQtCanvas::DevTextMetrics() {
  const QFont font = ToQFont(Font());
  const QFontMetrics metrics(font);
  TTextMetric tm;
  tm.tmHeight = metrics.height();
  tm.tmAscent = metrics.ascent();
  tm.tmDescent = metrics.descent();
  tm.tmInternalLeading = std::max(0, metrics.height() - font.pixelSize());
  tm.tmExternalLeading = std::max(0, metrics.leading());
  tm.tmAveCharWidth = metrics.averageCharWidth();
  tm.tmMaxCharWidth = metrics.maxWidth();
  return tm;
}

void TQtCanvas::DevDraw(const TRect& dest, const TBitmap& bitmap, uint8_t opacity) {
  const QImage::Format format =
      bitmap.PixelFormat() == pf32bit && bitmap.Transparent() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  const QImage image(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                     bitmap.Width() * 4, format);
  if (!DeviceClip().Intersects(dest)) return;
  FPainter->setOpacity(opacity / 255.0);
  ClipEach(dest, [&] { FPainter->drawImage(ToQRect(dest), image); });
  FPainter->setOpacity(1.0);
}

TColor TQtCanvas::DevPixel(TPoint p) {
  if (!FImage) return clNone;
  const QRgb rgb = FImage->pixel(p.X, p.Y);
  return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

// ---- bitmaps -------------------------------------------------------------------------------

namespace {

struct TImageHolder {
  QImage image;
};

// The image wraps the bitmap's memory; it lives as long as the canvas, which the bitmap drops
// before its pixels move.
class TQtBitmapCanvas : private TImageHolder, public TQtCanvas {
 public:
  explicit TQtBitmapCanvas(TBitmap& bitmap)
      : TImageHolder{QImage(reinterpret_cast<uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                            bitmap.Width() * 4,
                            bitmap.PixelFormat() == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32)},
        TQtCanvas(image) {}
};

}  // namespace

std::unique_ptr<TCanvas> CreateQtBitmapCanvas(TBitmap& bitmap) {
  return std::make_unique<TQtBitmapCanvas>(bitmap);
}

}  // namespace vantrel
