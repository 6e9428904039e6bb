// The canvas over a QPainter: on a widget while it paints, or on an image (a bitmap's pixels).
// Included only inside ui/qt; other folders reach it through TBitmap::Canvas() and the window
// peers.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <functional>
#include <memory>
#include <vector>

#include "ui/Graphics.h"

namespace vantrel {

// The Qt font for a font description (pixel size from the height, styles, full hinting so
// advances are whole pixels).
QFont ToQFont(const TFont& font);
QColor ToQColor(TColor rgb);

// Clipping: the painter gets no clip of its own between calls. A fill paints the parts of its
// rectangle inside the canvas's clip (found in the bands it meets); any other call clips the
// painter to the part of the canvas's clip it can reach, for that call only. So a clip of many
// rectangles (a grid cutting out every cell it paints) costs each call only what lies near it.
// A canvas made with `fullClip` (a printer's page, whose subclass draws on the painter itself)
// instead keeps the painter's clip equal to the canvas's, following each cut as it comes.
class TQtCanvas : public TCanvas {
 public:
  // Paints with `painter` (not owned) on a surface of `size`; `image`, when given, is the image
  // the painter draws on (for reading pixels).
  TQtCanvas(QPainter& painter, QSize size, QImage* image = nullptr, bool fullClip = false);
  // Paints on `image` (not owned) with a painter of its own.
  explicit TQtCanvas(QImage& image);
  ~TQtCanvas() override;

 protected:
  void DevFillRect(const TRect& r, TColor rgb, bool invert) override;
  void DevLine(TPoint a, TPoint b) override;
  void DevRoundRect(const TRect& r, int32_t w, int32_t h, bool fill, bool outline) override;
  void DevEllipse(const TRect& r, bool fill, bool outline) override;
  void DevPolygon(const std::vector<TPoint>& points, bool fill, bool outline) override;
  void DevText(TPoint at, const String& text, bool rtl, const TRect* clip) override;
  TSize DevTextExtent(const String& text, bool rtl) override;
  TTextMetric DevTextMetrics() override;
  void DevDraw(const TRect& dest, const TBitmap& bitmap, uint8_t opacity) override;
  void DevClipChanged() override;
  void DevClipNarrowed(const TRect& r, bool excluded) override;
  TColor DevPixel(TPoint p) override;

 private:
  // Sets the painter's pen and brush for a shape and its composition mode for the pen mode.
  void PrepareShape(bool fill, bool outline);
  void EndShape();
  // Runs `draw` once for each part of the canvas's clip within `reach` (device coordinates,
  // all a call can paint), the painter clipped to that rectangle; false when there is none.
  // With a full clip (a printer's canvas), once under the painter's clip.
  bool ClipEach(const TRect& reach, const std::function<void()>& draw);

  std::unique_ptr<QPainter> FOwnPainter;
  QPainter* FPainter = nullptr;
  QImage* FImage = nullptr;
  bool FFullClip = false;
  // With a full clip: the painter's clip, kept in step with the canvas's one cut at a time.
  QRegion FClip;
  std::vector<TRect> FParts;  // reused for the parts of a call
};

// A canvas over the pixels of `bitmap` (installed as the bitmap canvas factory).
std::unique_ptr<TCanvas> CreateQtBitmapCanvas(TBitmap& bitmap);

}  // namespace vantrel
