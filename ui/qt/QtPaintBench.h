// What the painting benchmarks run (library vantrel_ui_qt_bench, never linked by a program): a
// grid frame as the grids paint it, through the layer's canvas and, as the floor, the same calls
// made on QPainter and QRegion directly. This header includes no Qt header.
#pragma once

#include <cstdint>

#include "ui/Graphics.h"

namespace vantrel {

// A grid of `Width` x `Height` pixels: a header row, then body rows of `RowHeight` pixels and
// columns of `ColumnWidth` pixels (the last one cut at the right edge).
struct TGridFrame {
  int32_t Width = 640;
  int32_t Height = 480;
  int32_t RowHeight = 24;
  int32_t ColumnWidth = 96;
};

// Paints the frame on `canvas` within its clip box; answers the cells painted (those meeting
// the clip box). Per cell: the inside (the cell less 2 pixels left and right, 1 at the top and
// bottom) is filled and cut out of the clip, the whole cell filled (only the margin takes
// paint), the trailing and bottom lines drawn; the header row is cut out of the clip once
// painted, and what lies below the last row is filled.
int32_t PaintGridFrame(TCanvas& canvas, const TGridFrame& frame);
// The same calls on a QPainter over `bitmap`'s pixels with a QRegion as the clip.
int32_t PaintGridFrameWithQt(TBitmap& bitmap, const TGridFrame& frame);
// Makes bitmaps' canvases Qt canvases without starting the window toolkit.
void UseQtBitmapCanvases();

}  // namespace vantrel
