/*
 * Provides the shared painting helpers for the controls: colour arithmetic on packed RGB values,
 * rectangle helpers (most of which write their result back into the argument), and glyph painters
 * for frames, check boxes, arrow signs and seven-segment text. A TzelSaveCanvas snapshot taken
 * with Load and put back with Restore lets a painter change font, pen and brush freely and then
 * undo it. PaintNCBorderInfo paints a control's non-client area in a fixed order: caption band,
 * edit button, side label, then the outer frame. Each painted part is excluded from the clip
 * region once drawn, so later fills leave it untouched, and the rectangles it used are reported
 * back through TNCBorderInfo.
 */
#include "controls/base/zelGraphics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/base/zelTextUtils.h"
#include "platform/Currency.h"
#include "ui/Controls.h"
#include "ui/ScrollBars.h"
#include "ui/Types.h"

namespace vantrel {

namespace {

// Rounded to the nearest integer, halves to even.
int32_t RoundToEven32(double value) { return static_cast<int32_t>(RoundHalfEven(value)); }

// Red is in the low byte, green in the next and blue in the third, so Rgb(1, 2, 3) packs to
// 0x030201.
int32_t Red(TColor c) { return c & 0xFF; }
int32_t Green(TColor c) { return (c >> 8) & 0xFF; }
int32_t Blue(TColor c) { return (c >> 16) & 0xFF; }
TColor Rgb(int32_t r, int32_t g, int32_t b) { return r | (g << 8) | (b << 16); }

// Brush and pen in one colour, as the filled glyphs are drawn.
void FillWith(TCanvas& canvas, TColor color) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(color);
  canvas.Pen().SetColor(color);
}

// A MoveTo/LineTo pair; the current pen position is left at (x2, y2).
void Line(TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

// Takes the points by value and returns the shifted copy, so the caller's list is unchanged.
std::vector<TPoint> Moved(std::vector<TPoint> points, int32_t dx, int32_t dy) {
  for (TPoint& p : points) p = {p.X + dx, p.Y + dy};
  return points;
}

// A filled triangle (or bar) of an arrow sign: moved 1 right and down when down; embossed (white
// 1 right and down, then grey in place) when not enabled.
void ArrowShape(TCanvas& canvas, const std::vector<TPoint>& points, bool down, bool enabled, TColor color) {
  // A disabled sign ignores both color and down and is always drawn as a white shadow under a grey
  // face.
  if (!enabled) {
    FillWith(canvas, clWhite);
    canvas.Polygon(Moved(points, 1, 1));
    FillWith(canvas, clGray);
    canvas.Polygon(points);
    return;
  }
  FillWith(canvas, color);
  canvas.Polygon(down ? Moved(points, 1, 1) : points);
}

// A six-point outline spanning 3u on each side of the centre; with u = 2 it runs from cx - 6 to cx
// + 6.
std::vector<TPoint> CheckMark(int32_t cx, int32_t cy, int32_t u) {
  return {{cx - 3 * u, cy - u}, {cx - 3 * u, cy + u},     {cx - u, cy + 3 * u},
          {cx + 3 * u, cy - u}, {cx + 3 * u, cy - 3 * u}, {cx - u, cy + u}};
}

// Returns 0 for every character not listed, so such a cell shows all segments unlit.
uint8_t SegmentMask(char16_t c) {
  switch (c) {
    case u'0': return 252;
    case u'1': return 132;
    case u'2': return 110;
    case u'3': return 206;
    case u'4': return 150;
    case u'5': return 218;
    case u'6': return 250;
    case u'7': return 140;
    case u'8': return 254;
    case u'9': return 158;
    case u'-': return 2;
    case u'A':
    case u'a': return 190;
    case u'P':
    case u'p': return 62;
    case u'.': return 1;
    default: return 0;
  }
}

// Narrows the cell by 2 on each side; h is half its height, so the middle bar sits at t + h and
// the bottom bar at t + 2h.
void DrawSegments(TCanvas& canvas, TRect cell, uint8_t mask, const TSegmentColors& colors) {
  cell.Left += 2;
  cell.Right -= 2;
  const int32_t l = cell.Left;
  const int32_t t = cell.Top;
  const int32_t r = cell.Right;
  const int32_t h = RectHeight(cell) / 2;
  // In order: the middle bar, upper right, top, upper left, lower left, bottom and lower right
  // segments.
  const std::vector<TPoint> segments[7] = {
      {{l + 1, t + h},
       {l + 2, t + h - 1},
       {r - 2, t + h - 1},
       {r - 1, t + h},
       {r - 2, t + h + 1},
       {l + 2, t + h + 1}},
      {{r, t + 2}, {r, t + h - 2}, {r - 2, t + h - 4}, {r - 2, t + 4}},
      {{l + 1, t}, {r - 1, t}, {r - 3, t + 2}, {l + 3, t + 2}},
      {{l, t + 2}, {l, t + h - 2}, {l + 2, t + h - 4}, {l + 2, t + 4}},
      {{l, t + h + 2}, {l, t + 2 * h - 2}, {l + 2, t + 2 * h - 4}, {l + 2, t + h + 4}},
      {{l + 1, t + 2 * h}, {r - 1, t + 2 * h}, {r - 3, t + 2 * h - 2}, {l + 3, t + 2 * h - 2}},
      {{r, t + h + 2}, {r, t + 2 * h - 2}, {r - 2, t + 2 * h - 4}, {r - 2, t + h + 4}},
  };
  // Bit n of the mask (1 to 7) lights segments[n - 1]; bit 0 is not read here.
  for (int n = 1; n <= 7; ++n) {
    FillWith(canvas, (mask >> n) & 1 ? colors.Lit : colors.Unlit);
    canvas.Polygon(segments[n - 1]);
  }
}

}  // namespace

// ---- colours -------------------------------------------------------------------------------

TColor LightenColor(TColor color, int32_t amount) {
  // Each channel is raised by amount and capped at 255, so a channel of 250 with amount 20 becomes
  // 255.
  const TColor c = ColorToRGB(color);
  auto up = [amount](int32_t channel) { return std::min(255, channel + amount); };
  return Rgb(up(Red(c)), up(Green(c)), up(Blue(c)));
}

TColor MixColors(TColor color, TColor target, uint8_t percent) {
  const TColor from = ColorToRGB(color);
  const TColor to = ColorToRGB(target);
  // A percent of 255 short-circuits to the target colour itself.
  if (percent == 255) return to;
  // Each channel moves percent/100 of the way toward the target, rounded half to even: from 0 to 1
  // at 50 gives 0.5, which rounds to 0.
  auto mix = [percent](int32_t a, int32_t b) { return a + RoundToEven32(percent * (b - a) / 100.0); };
  return Rgb(mix(Red(from), Red(to)), mix(Green(from), Green(to)), mix(Blue(from), Blue(to)));
}

TColor FontColorForBack(TColor color) {
  const TColor c = ColorToRGB(color);
  // Weights sum to 1, so white scores 255 and gets black text, while mid-grey 128 is not above 128
  // and gets white.
  return 0.25 * Red(c) + 0.625 * Green(c) + 0.125 * Blue(c) > 128 ? clBlack : clWhite;
}

TColor ContrastColor(TColor color) {
  // The integer weights sum to 256, so the shift by 8 yields a 0 to 255 brightness; unlike the
  // helpers above it does not pass the colour through ColorToRGB.
  return ((77 * Red(color) + 151 * Green(color) + 28 * Blue(color)) >> 8) < 128 ? clWhite : clBlack;
}

TColor ColorOrDefault(TColor color, TColor defaultColor) { return color == clNone ? defaultColor : color; }

// ---- rectangles ----------------------------------------------------------------------------

TRect ZeroRect(TRect& r) { return r = {}; }

// Like InflatedRect below, it updates r in place and returns the new value.
TRect MovedRect(TRect& r, int32_t dx, int32_t dy) { return r = OffsetRect(r, dx, dy); }

TRect InflatedRect(TRect& r, int32_t dx, int32_t dy) { return r = InflateRect(r, dx, dy); }

TRect CenterRect(const TRect& r, int32_t width, int32_t height) {
  // The centred rectangle is clipped to r, so an oversized request is cut: r 0..10 with width 20
  // starts at -5, then clips back to 0..10.
  TRect centred =
      Bounds(r.Left + (RectWidth(r) - width) / 2, r.Top + (RectHeight(r) - height) / 2, width, height);
  IntersectRect(centred, centred, r);
  return centred;
}

TRect FitRect(const TRect& r, int32_t width, int32_t height) {
  if (width == 0 || height == 0) return {};
  const int32_t w = RectWidth(r);
  const int32_t h = RectHeight(r);
  // The scale comes from the smaller side of r: a 100x50 r with a 20x10 request scales by 50/10 =
  // 5, giving 100x50, truncated to whole pixels.
  const double scale = w < h ? static_cast<double>(w) / width : static_cast<double>(h) / height;
  return CenterRect(r, static_cast<int32_t>(scale * width), static_cast<int32_t>(scale * height));
}

TRect MirrorRect(const TRect& bounds, const TRect& r) {
  // Reflects r horizontally within bounds: with bounds 0..100 and r 10..30, the result is 70..90;
  // the top and bottom are kept.
  const int32_t left = bounds.Left + bounds.Right - r.Right;
  return {left, r.Top, left + RectWidth(r), r.Bottom};
}

TRect ScaleRect(TRect& r, double factor) {
  const int32_t w = RectWidth(r);
  const int32_t h = RectHeight(r);
  // Integer halving drops odd pixels: width 10 at factor 1.5 grows by 2 per side to 14, not 15.
  return InflatedRect(r, (static_cast<int32_t>(w * factor) - w) / 2,
                      (static_cast<int32_t>(h * factor) - h) / 2);
}

TRect InflatePercent(TRect& r, int32_t percent) {
  // Each side grows by percent of the size, so the total grows by twice that: width 100 at 10
  // becomes 120.
  return InflatedRect(r, RoundToEven32(RectWidth(r) * percent / 100.0),
                      RoundToEven32(RectHeight(r) * percent / 100.0));
}

void ExcludeCanvasClip(TCanvas& canvas, const TRect& r) {
  canvas.ExcludeClipRect(r.Left, r.Top, r.Right, r.Bottom);
}
// Same as ExcludeCanvasClip with the arguments swapped.
void RectExcludeClip(const TRect& r, TCanvas& canvas) { ExcludeCanvasClip(canvas, r); }
void ExcludeDCRect(TCanvas& canvas, const TRect& r) { ExcludeCanvasClip(canvas, r); }

// ---- frames and glyphs ---------------------------------------------------------------------

void DrawRectFrame(TCanvas& canvas, const TRect& r, TColor color, bool rounded) {
  canvas.Pen().SetColor(color);
  if (rounded) {
    // A 5 by 5 corner ellipse; the filling follows the canvas's current brush.
    canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, 5, 5);
    return;
  }
  // Stays inside r: the left and top edges run on Left and Top, the right and bottom edges on
  // Right - 1 and Bottom - 1.
  canvas.MoveTo(r.Left, r.Bottom - 1);
  canvas.LineTo(r.Left, r.Top);
  canvas.LineTo(r.Right, r.Top);
  canvas.MoveTo(r.Right - 1, r.Top + 1);
  canvas.LineTo(r.Right - 1, r.Bottom - 1);
  canvas.LineTo(r.Left, r.Bottom - 1);
}

void DrawFrameSide(TCanvas& canvas, const TRect& r, TColor frameColor, TColor sideColor, bool leftSide) {
  DrawRectFrame(canvas, r, frameColor);
  canvas.Pen().SetColor(sideColor);
  const int32_t x = leftSide ? r.Left : r.Right - 1;
  // Repaints one vertical edge, minus its corner pixels, in sideColor, so the frame looks open
  // toward that side.
  Line(canvas, x, r.Top + 1, x, r.Bottom - 1);
}

int32_t SkinBorderWidth(TSkinStyle style) {
  switch (style) {
    case sknFlat:
    case sknNormal: return 2;
    case sknSpace: return 1;
    default: return 0;
  }
}

// r is in and out: it is replaced by the largest centred square, and u is a ninth of its side, at
// least 1.
void DrawCheckBox(TCanvas& canvas, TRect& r, TCheckBoxState state, bool enabled, bool hot) {
  const int32_t side = std::min(RectWidth(r), RectHeight(r));
  r = CenterRect(r, side, side);
  const int32_t u = std::max(side / 9, 1);
  const TColor pen = enabled ? kCaptionFrameColor : clBtnShadow;
  canvas.Brush().SetStyle(bsSolid);
  // Hot and disabled boxes share the silver fill; only the pen and mark colour tell them apart.
  canvas.Brush().SetColor(hot || !enabled ? clSilver : clWhite);
  canvas.FillRect(r);
  DrawRectFrame(canvas, r, pen);
  if (state == cbUnchecked) return;
  FillWith(canvas, state == cbChecked ? clBlack : clGray);
  canvas.Polygon(CheckMark(RectHCenter(r), RectVCenter(r), u));
}

void DrawCheckSign(TCanvas& canvas, TRect& r, TCheckBoxState state, bool enabled, TSignKind sign) {
  const int32_t side = std::min(RectWidth(r), RectHeight(r));
  r = CenterRect(r, side, side);
  const int32_t u = std::max(side / 9, 1);
  canvas.Pen().SetColor(clGray);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clWhite);
  canvas.Rectangle(r);
  canvas.Pen().SetColor(enabled ? clBlack : clSilver);
  if (state == cbUnchecked) return;
  // A checked mark is filled black (grey when disabled); a grayed mark keeps the white brush and
  // is outlined in grey.
  if (state == cbChecked) canvas.Brush().SetColor(enabled ? clBlack : clGray);
  if (state == cbGrayed) canvas.Pen().SetColor(clGray);
  if (sign == sinCheck)
    canvas.Polygon(CheckMark(RectHCenter(r), RectVCenter(r), u));
  else
    DrawSign(canvas, r, sign, false, enabled, canvas.Pen().Color());
}

void DrawSign(TCanvas& canvas, const TRect& r, TSignKind kind, bool down, bool enabled, TColor color) {
  const int32_t cx = RectHCenter(r);
  const int32_t cy = RectVCenter(r);
  const int32_t l = r.Left;
  const int32_t t = r.Top;
  const int32_t rt = r.Right;
  const int32_t b = r.Bottom;
  canvas.Pen().SetColor(color);
  switch (kind) {
    case sinNone: break;
    case sinLeft:
      ArrowShape(canvas, {{cx - 2, cy}, {cx + 1, cy - 3}, {cx + 1, cy + 3}}, down, enabled, color);
      break;
    case sinRight:
      ArrowShape(canvas, {{cx + 2, cy}, {cx - 1, cy - 3}, {cx - 1, cy + 3}}, down, enabled, color);
      break;
    case sinUp:
      ArrowShape(canvas, {{cx, cy - 1}, {cx + 3, cy + 2}, {cx - 3, cy + 2}}, down, enabled, color);
      break;
    case sinDown:
      ArrowShape(canvas, {{cx, cy + 1}, {cx + 3, cy - 2}, {cx - 3, cy - 2}}, down, enabled, color);
      break;
    case sinFirst:
    case sinLast: {
      const bool first = kind == sinFirst;
      ArrowShape(canvas,
                 first ? std::vector<TPoint>{{cx, cy - 1}, {cx + 3, cy + 2}, {cx - 3, cy + 2}}
                       : std::vector<TPoint>{{cx, cy + 1}, {cx + 3, cy - 2}, {cx - 3, cy - 2}},
                 down, enabled, color);
      // The bar sits just beyond the arrow's tip side, 7 px wide and 2 px tall, and moves with the
      // arrow only when enabled and down.
      TRect bar = first ? TRect{cx - 3, cy - 4, cx + 4, cy - 2} : TRect{cx - 3, cy + 3, cx + 4, cy + 5};
      FillWith(canvas, enabled ? color : clWhite);
      if (enabled && down) bar = OffsetRect(bar, 1, 1);
      canvas.FillRect(bar);
      break;
    }
    case sinEllipsis: {
      FillWith(canvas, color);
      const int32_t dy = down ? 1 : 0;
      // Three 2x2 dots at a 3 px pitch centred on cx; down shifts them 1 px lower.
      for (int32_t x : {cx - 4, cx - 1, cx + 2}) canvas.FillRect({x, cy - 1 + dy, x + 2, cy + 1 + dy});
      break;
    }
    case sinPin:
      Line(canvas, cx - 2, cy - 2, cx + 3, cy + 3);
      canvas.MoveTo(cx - 1, cy - 1);
      canvas.LineTo(cx + 1, cy - 3);
      canvas.LineTo(cx + 3, cy - 1);
      canvas.LineTo(cx + 1, cy + 1);
      Line(canvas, cx - 3, cy + 3, cx, cy);
      Line(canvas, cx - 2, cy + 3, cx + 1, cy);
      Line(canvas, cx - 3, cy + 2, cx, cy - 1);
      break;
    case sinClose:
      // Each diagonal is three parallel lines, one on the diagonal and one beside it on either
      // side, to make a thicker cross inset from r's edges.
      Line(canvas, l + 4, t + 4, rt - 3, b - 3);
      Line(canvas, l + 5, t + 4, rt - 3, b - 4);
      Line(canvas, l + 4, t + 5, rt - 4, b - 3);
      Line(canvas, rt - 4, t + 4, l + 3, b - 3);
      Line(canvas, rt - 5, t + 4, l + 3, b - 4);
      Line(canvas, rt - 4, t + 5, l + 4, b - 3);
      break;
    case sinPlus:
      Line(canvas, l + 1, cy, rt - 1, cy);
      Line(canvas, cx, t + 1, cx, b - 1);
      break;
    case sinOK:
    case sinCheck: {
      // Centres an 8x8 box in r and draws the tick inside it with the brush in color; disabled
      // only changes the outline to silver.
      const int32_t a = l + (RectWidth(r) - 8) / 2;
      const int32_t c = t + (RectHeight(r) - 8) / 2;
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(color);
      if (!enabled) canvas.Pen().SetColor(clSilver);
      canvas.Polygon(
          {{a + 1, c + 5}, {a + 3, c + 7}, {a + 7, c + 3}, {a + 7, c + 1}, {a + 3, c + 5}, {a + 1, c + 3}});
      break;
    }
    case sinMinus: Line(canvas, l + 1, cy, rt - 1, cy); break;
    case sinCross:
      Line(canvas, cx - 3, cy - 3, cx + 4, cy + 4);
      Line(canvas, cx + 3, cy - 3, cx - 4, cy + 4);
      break;
    case sinStar:
      Line(canvas, cx, cy - 2, cx, cy + 3);
      Line(canvas, cx - 2, cy - 1, cx, cy + 1);
      Line(canvas, cx + 2, cy - 1, cx, cy + 1);
      Line(canvas, cx + 2, cy + 1, cx, cy - 1);
      Line(canvas, cx - 2, cy + 1, cx, cy - 1);
      break;
    case sinDiv:
      Line(canvas, cx, cy - 3, cx, cy - 1);
      Line(canvas, cx - 3, cy, cx + 4, cy);
      Line(canvas, cx, cy + 3, cx, cy + 1);
      break;
    case sinPoint: {
      FillWith(canvas, color);
      const int32_t dy = down ? 1 : 0;
      // A 5x5 ellipse around the centre, dropped 1 px when down.
      canvas.Ellipse(cx - 2, cy - 2 + dy, cx + 3, cy + 3 + dy);
      break;
    }
  }
}

void DrawSegmentText(TCanvas& canvas, const String& text, const TRect& r, const TSegmentColors& colors) {
  if (text.empty()) return;
  // Every character gets an equal cell; the leftover width is halved into side strips: width 107
  // with 3 characters gives 35 px cells and 1 px strips.
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t cellWidth = RectWidth(r) / n;
  const int32_t strip = (RectWidth(r) % n) / 2;
  canvas.Brush().SetStyle(bsSolid);
  if (strip != 0) {
    canvas.Brush().SetColor(colors.Background);
    canvas.FillRect({r.Left, r.Top, r.Left + strip, r.Bottom});
    canvas.FillRect({r.Right - strip, r.Top, r.Right, r.Bottom});
  }
  for (int32_t i = 0; i < n; ++i) {
    const TRect cell{r.Left + strip + i * cellWidth, r.Top, r.Left + strip + (i + 1) * cellWidth, r.Bottom};
    // A colon cell has no segments; it draws two squares of side 2q centred 2q above and below the
    // cell centre, so a 16 px cell gives 8 px squares at cy - 8 and cy + 8.
    if (text[static_cast<size_t>(i)] == u':') {
      canvas.Brush().SetColor(colors.Unlit);
      canvas.FillRect(cell);
      const int32_t q = cellWidth / 4;
      const int32_t cx = RectHCenter(cell);
      const int32_t cy = RectVCenter(cell);
      canvas.Brush().SetColor(colors.Lit);
      canvas.Pen().SetColor(colors.Unlit);
      canvas.Rectangle(cx - q, cy - 2 * q - q, cx + q, cy - 2 * q + q);
      canvas.Rectangle(cx - q, cy + 2 * q - q, cx + q, cy + 2 * q + q);
      continue;
    }
    canvas.Brush().SetColor(colors.Background);
    // Other characters are drawn as segments over the background colour.
    canvas.FillRect(cell);
    DrawSegments(canvas, cell, SegmentMask(text[static_cast<size_t>(i)]), colors);
  }
}

// ---- canvas state --------------------------------------------------------------------------

void TzelSaveCanvas::Load(TCanvas& canvas) {
  // Must be called before Restore; it records both the font size and the exact height.
  Font = {canvas.Font().Name(), canvas.Font().Style(), canvas.Font().Size(), canvas.Font().Color()};
  FHeight = canvas.Font().Height();
  // Remembers the size as loaded, so Restore can tell whether a caller changed Font.Size between
  // the calls.
  FLoadedSize = Font.Size;
  Pen = {canvas.Pen().Style(), canvas.Pen().Mode(), canvas.Pen().Color(), canvas.Pen().Width()};
  Brush = {canvas.Brush().Style(), canvas.Brush().Color()};
}

void TzelSaveCanvas::Restore(TCanvas& canvas) const {
  TFont& font = canvas.Font();
  font.SetStyle(Font.Styles);
  // the saved height when the size was left as loaded, so a height between two point sizes stays
  if (Font.Size == FLoadedSize)
    font.SetHeight(FHeight);
  else
    font.SetSize(Font.Size);
  font.SetColor(Font.Color);
  // The name is only set when it differs, leaving the font alone when it already matches.
  if (font.Name() != Font.Name) font.SetName(Font.Name);
  canvas.Pen().SetMode(Pen.Mode);
  canvas.Pen().SetStyle(Pen.Style);
  canvas.Pen().SetColor(Pen.Color);
  canvas.Pen().SetWidth(Pen.Width);
  canvas.Brush().SetStyle(Brush.Style);
  canvas.Brush().SetColor(Brush.Color);
}

int32_t FontSizeHeight(TCanvas& canvas, TFontSize size, double scale) {
  // Indexed by the size value, so it expects TFontSize values 0 to 4.
  static constexpr int32_t kSteps[] = {2, 1, 0, -1, -2};
  // The step is scaled by the scale given as a percentage: size 0 at scale 1.5 adds MulDiv(2, 150,
  // 100) = 3 to the current height.
  return canvas.Font().Height() + MulDiv(kSteps[size], RoundToEven32(scale * 100), 100);
}

int32_t FontSizeTextHeight(TCanvas& canvas, TFontSize size, double scale) {
  const int32_t height = canvas.Font().Height();
  // Changes the height only long enough to measure a sample with tall and descending letters, then
  // sets the original height back.
  canvas.Font().SetHeight(FontSizeHeight(canvas, size, scale));
  const int32_t textHeight = canvas.TextHeight(u"AyWS9");
  canvas.Font().SetHeight(height);
  return textHeight;
}

}  // namespace vantrel

// ---- painters ------------------------------------------------------------------------------

namespace vantrel {

namespace {

// The text rectangle of a label: the margin off the side away from the field.
TRect LabelTextRect(TRect r, const TNCBorderInfo& info) {
  // A left-aligned label, or a default-aligned one in right-to-left mode, has its margin taken off
  // the right.
  const bool offRight = info.LabelAlign == rlaLeft || (info.LabelAlign == rlaDefault && info.RTL);
  if (offRight)
    r.Right -= info.LabelMargin;
  else
    r.Left += info.LabelMargin;
  return r;
}

void PaintCaptionBand(TCanvas& canvas, TRect band, const TNCBorderInfo& info) {
  // The outline is one pixel wider than the band on each side; inner is the outline inset by one
  // on all sides.
  const TRect outline = InflateRect(band, 1, 0);
  const TRect inner = InflateRect(outline, -1, -1);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(info.LabelColor);
  if (!info.Caption.empty()) {
    canvas.Font().SetColor(info.LabelTextColor);
    TRect laidOut;
    DrawTextRect(canvas, info.Caption, inner, TTextFlags{txtRtlReading, txtCenter, txtMiddle}, &laidOut);
    // Excluding the laid-out text from the clip keeps the rectangle fills that follow from
    // painting over it, so the text must be drawn first.
    if (!laidOut.IsEmpty()) ExcludeCanvasClip(canvas, laidOut);
  }
  canvas.Pen().SetColor(clWhite);
  canvas.Brush().SetStyle(bsClear);
  canvas.Rectangle(outline);
  canvas.Pen().SetColor(kCaptionFrameColor);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(info.LabelColor);
  canvas.Rectangle(inner);
}

void PaintEditButton(TCanvas& canvas, const TRect& b, const TNCBorderInfo& info) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(info.Color);
  DrawRectFrame(canvas, b, clGray);
  const TRect inside = InflateRect(b, -1, -1);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(inside);
  const int32_t cx = RectHCenter(inside);
  const int32_t cy = RectVCenter(inside);
  if (info.ButtonStyle == ebsArrow) {
    // The white triangle, 1 px right and down, is an embossed shadow under the black (or grey when
    // disabled) arrow.
    FillWith(canvas, clWhite);
    canvas.Polygon({{cx - 2, cy}, {cx + 4, cy}, {cx + 1, cy + 3}});
    FillWith(canvas, info.Enabled ? clBlack : clGray);
    canvas.Polygon({{cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}});
  } else if (info.ButtonStyle == ebsEllipsis) {
    FillWith(canvas, clBlack);
    for (int32_t x : {cx - 4, cx - 1, cx + 2}) canvas.FillRect({x, cy - 1, x + 2, cy + 1});
  }
}

// The side label: its frame open toward the field, the text drawn by the layout engine with the
// flags of a single-line label.
void PaintSideLabel(TCanvas& canvas, const TRect& windowRect, int32_t border, TColor frameColor,
                    TNCBorderInfo& info) {
  // The label takes LabelWidth pixels from one side of the window: the right when right-aligned,
  // or default-aligned in right-to-left mode.
  const bool right = info.LabelAlign == rlaRight || (info.LabelAlign == rlaDefault && info.RTL);
  TRect l = windowRect;
  if (right)
    l.Left = l.Right - info.LabelWidth;
  else
    l.Right = l.Left + info.LabelWidth;
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(info.LabelColor);
  // Widens the label by the skin border on its left when right-to-left, otherwise on its right.
  if (info.RTL)
    l.Left -= border;
  else
    l.Right += border;
  DrawFrameSide(canvas, l, frameColor, info.LabelColor, info.RTL);
  l = InflateRect(l, -1, -1);
  canvas.FillRect(l);
  const TRect t = LabelTextRect(l, info);
  TTextFlags flags{txtSingleLine, txtClear};
  TAlignment alignment = info.LabelAlignment;
  if (info.RTL && !info.LabelLTR) {
    flags += txtRtlReading;
    // In right-to-left reading, left and right alignment swap unless LabelLTR holds; centred text
    // stays centred.
    if (alignment != taCenter) alignment = alignment == taLeftJustify ? taRightJustify : taLeftJustify;
  }
  if (alignment == taRightJustify) flags += txtRight;
  if (alignment == taCenter) flags += txtCenter;
  if (info.LabelLayout == dtlCenter) flags += txtMiddle;
  if (info.LabelLayout == dtlBottom) flags += txtBottom;
  canvas.Font().SetColor(info.Focused ? kFocusColor : info.LabelTextColor);
  // as the window system's text drawing does without its no-prefix flag: "&" marks a key
  DrawPrefixText(canvas, info.LabelText, t, flags);
  ExcludeCanvasClip(canvas, t);
  // The reported LabelRect is the framed area, one pixel larger than the filled inside, and is
  // then clipped out so the outer frame drawing skips it.
  info.LabelRect = InflateRect(l, 1, 1);
  ExcludeCanvasClip(canvas, info.LabelRect);
}

void PaintLabelPart(TCanvas& canvas, TRect r, const TNCBorderInfo& info, const TLabelPaintInfo& paint,
                    bool side, bool besideSide) {
  // Painting changes font colour, pen and brush, so the whole canvas state is saved and put back
  // at the end.
  TzelSaveCanvas saved;
  saved.Load(canvas);
  // A side part opens its frame on the RTL side; a main part beside one opens on the other side,
  // toward the side part.
  if (side)
    DrawFrameSide(canvas, r, info.BorderColor, info.LabelColor, info.RTL);
  else if (besideSide)
    DrawFrameSide(canvas, r, info.BorderColor, info.LabelColor, !info.RTL);
  else
    DrawRectFrame(canvas, r, info.BorderColor);
  r = InflateRect(r, -1, -1);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(info.LabelColor);
  canvas.FillRect(r);
  if (!info.LabelText.empty()) {
    TTextFlags flags{txtClips, txtNumericsLatin, txtOpaque, txtExclude};
    // Only a main part with Wrap set breaks words; side parts stay single-line.
    flags += side || !paint.Wrap ? txtSingleLine : txtWordBreak;
    switch (info.LabelAlignment) {
      case taLeftJustify: flags += info.RTL ? txtRight : txtLeft; break;
      case taRightJustify: flags += info.RTL ? txtLeft : txtRight; break;
      case taCenter: flags += txtCenter; break;
    }
    flags += info.LabelLayout == dtlTop ? txtTop : info.LabelLayout == dtlCenter ? txtMiddle : txtBottom;
    if (info.RTL) flags += txtRtlReading;
    canvas.Font().SetColor(info.LabelTextColor);
    DrawPrefixText(canvas, info.LabelText, LabelTextRect(r, info), flags);
  }
  saved.Restore(canvas);
}

}  // namespace

void PaintNCBorderInfo(TCanvas& canvas, const TFont& font, const TRect& windowRect, const TRect& clientRect,
                       bool verticalBar, TNCBorderInfo& info) {
  // Both output rectangles are cleared first, so they stay empty when nothing is painted.
  info.CaptionRect = {};
  info.LabelRect = {};
  if (info.LabelStyle == elsNone && info.ButtonStyle == ebsNone && info.SkinStyle == sknNone &&
      info.CaptionHeight == 0)
    return;
  TzelSaveCanvas saved;
  saved.Load(canvas);
  canvas.Font().Assign(font);
  // Moves the window rectangle to the origin, since painting is in window-relative coordinates.
  TRect wr = OffsetRect(windowRect, -windowRect.Left, -windowRect.Top);
  // Clipping out the client area keeps every non-client step from painting inside it.
  ExcludeCanvasClip(canvas, clientRect);
  info.WindowRect = wr;
  info.ClientRect = clientRect;
  const int32_t border = SkinBorderWidth(info.SkinStyle);
  const TColor frameColor = info.Focused ? kFocusColor : info.BorderColor;
  if (info.CaptionHeight != 0) {
    TRect band = wr;
    // The caption band is cut off the top, and the parts after it lay out in the rest.
    band.Bottom = wr.Top + info.CaptionHeight;
    wr.Top += info.CaptionHeight;
    TRect reach = band;
    // The reported and clipped caption area reaches over the vertical scroll bar, on the left when
    // right-to-left.
    if (verticalBar && info.RTL) reach.Left -= kScrollBarSize;
    if (verticalBar && !info.RTL) reach.Right += kScrollBarSize;
    PaintCaptionBand(canvas, band, info);
    ExcludeCanvasClip(canvas, reach);
    info.CaptionRect = reach;
  }
  if (info.ButtonStyle != ebsNone) {
    TRect b = wr;
    if (info.RTL) {
      // The button sits at the left edge when right-to-left, otherwise at the right, pulled inward
      // and shrunk top and bottom by the skin border.
      b.Right = b.Left + info.ButtonWidth;
      b = OffsetRect(b, border, 0);
    } else {
      b.Left = b.Right - info.ButtonWidth;
      b = OffsetRect(b, -border, 0);
    }
    b = InflateRect(b, 0, -border);
    PaintEditButton(canvas, b, info);
    ExcludeCanvasClip(canvas, b);
  }
  if (info.LabelStyle != elsNone) PaintSideLabel(canvas, wr, border, frameColor, info);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(info.Color);
  // The outer frame goes last, over what clipping still allows; the second frame, one pixel in,
  // uses the window colour.
  DrawRectFrame(canvas, wr, frameColor);
  DrawRectFrame(canvas, InflateRect(wr, -1, -1), clWindow);
  saved.Restore(canvas);
}

void PaintNCBorderInfo(TWinControl& control, TNCBorderInfo& info) {
  TCanvas* canvas = control.WindowCanvas();
  // Without a window canvas nothing is painted, and both output rectangles are cleared as the
  // canvas overload would.
  if (!canvas) {
    info.CaptionRect = {};
    info.LabelRect = {};
    return;
  }
  // The scroll bar test reads the WS_VSCROLL bit of the control's create styles.
  const bool verticalBar = (control.GetCreateParams().Style & WS_VSCROLL) != 0;
  PaintNCBorderInfo(*canvas, control.Font(), Bounds(0, 0, control.Width(), control.Height()),
                    control.ClientRectInWindow(), verticalBar, info);
}

void PaintLabelInfo(TCanvas& canvas, const TRect& r, const TLabelPaintInfo& info) {
  const TNCBorderInfo& border = info.BorderInfo;
  TRect main = r;
  const bool hasSide = border.LabelStyle == elsLabel;
  if (hasSide) {
    TRect side = r;
    if (border.RTL) {
      side.Left = r.Right - border.LabelWidth;
      // The main part overlaps the side part by one pixel so they share one frame edge: with
      // LabelWidth 40 and r.Left 0, the side is 0..40 and the main part starts at 39.
      main.Right = side.Left + 1;
    } else {
      side.Right = r.Left + border.LabelWidth;
      main.Left = side.Right - 1;
    }
    PaintLabelPart(canvas, side, border, info, true, false);
  }
  // The main part is painted as a label whose text is the caption, with the control colour, the
  // current font colour and a fixed 2 px margin.
  TNCBorderInfo part = border;
  part.LabelText = border.Caption;
  part.LabelAlignment = info.Alignment;
  part.LabelLayout = info.Layout == tlTop ? dtlTop : info.Layout == tlCenter ? dtlCenter : dtlBottom;
  part.LabelColor = border.Color;
  part.LabelTextColor = canvas.Font().Color();
  part.LabelMargin = 2;
  // LabelLTR forces the main part to lay out left to right.
  if (border.LabelLTR) part.RTL = false;
  PaintLabelPart(canvas, main, part, info, false, hasSide);
}

}  // namespace vantrel
