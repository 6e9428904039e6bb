/*
 * Paints the same grid frame in two ways for benchmarks: through the layer's TCanvas, and directly
 * on a QPainter over a bitmap's pixels with a QRegion as the clip. Both versions walk the cells
 * with WalkGrid, share CellColor and Inside, and count the cells that meet the clip. In each cell
 * the inside is filled and then cut out of the clip, so the following fill of the whole cell
 * reaches only the margin. After the header row it is cut out of the clip as well, and the strip
 * below the last whole row is filled grey.
 */
#include "ui/qt/QtPaintBench.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "ui/qt/QtCanvas.h"

namespace vantrel {

namespace {

constexpr TColor kLine = RGB(0x87, 0xCE, 0xEB);
constexpr TColor kHeader = RGB(0xF0, 0xF0, 0xF0);
constexpr TColor kEmpty = RGB(0x80, 0x80, 0x80);

// Body rows alternate red 200 and 240 by parity, and green grows by 16 per column: row 3, column 2
// gives RGB(240, 32, 230).
TColor CellColor(int32_t row, int32_t column) {
  return row == 0 ? kHeader
                  : RGB(static_cast<uint8_t>(200 + row % 2 * 40), static_cast<uint8_t>(column * 16), 230);
}

// A 96 x 24 cell at (0, 0) gives the inside (2, 1, 94, 23).
TRect Inside(const TRect& cell) { return Rect(cell.Left + 2, cell.Top + 1, cell.Right - 2, cell.Bottom - 1); }

QRect ToQ(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Walks the frame's cells row by row; `cell(row, column, rect)` paints one, `rowDone(row, rect)`
// ends a row; answers the bottom of the last row.
template <class Cell, class RowDone>
int32_t WalkGrid(const TGridFrame& f, Cell cell, RowDone rowDone) {
  int32_t top = 0;
  // Only whole rows are painted: with Height 500 and RowHeight 24 there are 20 rows, the walk
  // answers 480, and the 20 pixels below are left for the empty fill.
  for (int32_t row = 0; top + f.RowHeight <= f.Height; ++row, top += f.RowHeight) {
    const TRect rowRect = Rect(0, top, f.Width, top + f.RowHeight);
    // The last column is cut at the right edge: with Width 640 and ColumnWidth 96, column 6 spans
    // 576 to 640.
    for (int32_t left = 0, column = 0; left < f.Width; left += f.ColumnWidth, ++column)
      cell(row, column, Rect(left, top, std::min(left + f.ColumnWidth, f.Width), top + f.RowHeight));
    rowDone(row, rowRect);
  }
  return top;
}

}  // namespace

int32_t PaintGridFrame(TCanvas& c, const TGridFrame& f) {
  int32_t painted = 0;
  TRect box;
  c.GetClipBox(box);
  const int32_t bottom = WalkGrid(
      f,
      [&](int32_t row, int32_t column, const TRect& cell) {
        TRect common;
        // Read again for each cell because each ExcludeClipRect changes the clip box.
        c.GetClipBox(box);
        if (!IntersectRect(common, cell, box)) return;
        ++painted;
        const TRect inside = Inside(cell);
        c.Brush().SetColor(CellColor(row, column));
        c.FillRect(inside);
        c.ExcludeClipRect(inside.Left, inside.Top, inside.Right, inside.Bottom);
        c.FillRect(cell);
        c.Pen().SetColor(kLine);
        c.MoveTo(cell.Right - 1, cell.Top);
        c.LineTo(cell.Right - 1, cell.Bottom + 1);
        c.MoveTo(cell.Left, cell.Bottom - 1);
        c.LineTo(cell.Right, cell.Bottom - 1);
      },
      [&](int32_t row, const TRect& rowRect) {
        if (row == 0) c.ExcludeClipRect(rowRect.Left, rowRect.Top, rowRect.Right, rowRect.Bottom);
      });
  c.Brush().SetColor(kEmpty);
  c.FillRect(Rect(0, bottom, f.Width, f.Height));
  return painted;
}

int32_t PaintGridFrameWithQt(TBitmap& bitmap, const TGridFrame& f) {
  QImage image(reinterpret_cast<uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(), bitmap.Width() * 4,
               QImage::Format_RGB32);
  QPainter painter(&image);
  QRegion clip(0, 0, bitmap.Width(), bitmap.Height());
  painter.setClipRegion(clip);
  int32_t painted = 0;
  const int32_t bottom = WalkGrid(
      f,
      [&](int32_t row, int32_t column, const TRect& cell) {
        // The region's bounding rectangle stands in for the canvas's clip box.
        if (!clip.boundingRect().intersects(ToQ(cell))) return;
        ++painted;
        const QRect inside = ToQ(Inside(cell));
        const QColor colour = ToQColor(CellColor(row, column));
        painter.fillRect(inside, colour);
        clip -= inside;
        painter.setClipRegion(clip);
        painter.fillRect(ToQ(cell), colour);
        painter.setPen(ToQColor(kLine));
        painter.drawLine(cell.Right - 1, cell.Top, cell.Right - 1, cell.Bottom);
        painter.drawLine(cell.Left, cell.Bottom - 1, cell.Right - 1, cell.Bottom - 1);
      },
      [&](int32_t row, const TRect& rowRect) {
        if (row != 0) return;
        clip -= ToQ(rowRect);
        painter.setClipRegion(clip);
      });
  // Covers from the bottom of the last whole row down to the frame's height, matching the canvas
  // version.
  painter.fillRect(QRect(0, bottom, f.Width, f.Height - bottom), ToQColor(kEmpty));
  return painted;
}

void UseQtBitmapCanvases() { SetBitmapCanvasFactory(CreateQtBitmapCanvas); }

}  // namespace vantrel
