/*
 * Implements the portable side of drawing: looking up system colours, formatting colours, working
 * out dashed pen lines, font properties that announce changes, in-memory bitmaps, and the state
 * logic of the canvas. TCanvas works in logical coordinates with an origin and a stack of saved
 * states. Each call is moved into device coordinates and handed to the Dev* primitives. The canvas
 * keeps an effective clip: the surface, cut by an optional update region and base clip, then by
 * the current state's user clip. Every change to it is recomputed and reported through
 * DevClipChanged. A bitmap builds its canvas only when asked, using the process-wide factory
 * installed by SetBitmapCanvasFactory, and throws that canvas away when its size or format
 * changes.
 */
#include "ui/Graphics.h"

#include <cstdlib>
#include <mutex>

#include "platform/Exceptions.h"

namespace vantrel {

// ---- colours -------------------------------------------------------------------------------

TColor GetSysColor(int32_t index) {
  // Each entry is found by its COLOR_ index, as the comment beside it names; slot 25 is only
  // filler so the later indices stay in place.
  static constexpr TColor table[] = {
      RGB(200, 200, 200),  // COLOR_SCROLLBAR
      RGB(0, 0, 0),        // COLOR_BACKGROUND
      RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
      RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
      RGB(240, 240, 240),  // COLOR_MENU
      RGB(255, 255, 255),  // COLOR_WINDOW
      RGB(100, 100, 100),  // COLOR_WINDOWFRAME
      RGB(0, 0, 0),        // COLOR_MENUTEXT
      RGB(0, 0, 0),        // COLOR_WINDOWTEXT
      RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
      RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
      RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
      RGB(171, 171, 171),  // COLOR_APPWORKSPACE
      RGB(0, 120, 215),    // COLOR_HIGHLIGHT
      RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
      RGB(240, 240, 240),  // COLOR_BTNFACE
      RGB(160, 160, 160),  // COLOR_BTNSHADOW
      RGB(109, 109, 109),  // COLOR_GRAYTEXT
      RGB(0, 0, 0),        // COLOR_BTNTEXT
      RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
      RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
      RGB(105, 105, 105),  // COLOR_3DDKSHADOW
      RGB(227, 227, 227),  // COLOR_3DLIGHT
      RGB(0, 0, 0),        // COLOR_INFOTEXT
      RGB(255, 255, 225),  // COLOR_INFOBK
      RGB(0, 0, 0),        // 25: unused
      RGB(0, 102, 204),    // COLOR_HOTLIGHT
      RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
      RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
      RGB(0, 120, 215),    // COLOR_MENUHILIGHT
      RGB(240, 240, 240),  // COLOR_MENUBAR
  };
  // A negative or too-large index answers 0 instead of reading outside the table.
  if (index < 0 || index > COLOR_ENDCOLORS) return 0;
  return table[index];
}

TColor ColorToRGB(TColor color) {
  // A colour with every clSystemColor bit set is a system colour, and its low byte picks the table
  // entry. Any other colour keeps only its low three bytes, so flag bits in the top byte are
  // dropped.
  if ((color & clSystemColor) == clSystemColor) return GetSysColor(color & 0xFF);
  return color & 0xFFFFFF;
}

// Writes all 32 bits as eight uppercase hex digits after '$', most significant first. For example,
// 0x00FF0000 becomes "$00FF0000".
String ColorToHex(TColor color) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  String s = u"$";
  const uint32_t v = static_cast<uint32_t>(color);
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

// ---- pen lines -----------------------------------------------------------------------------

std::vector<TPoint> PenLinePoints(TPoint a, TPoint b, TPenStyle style) {
  // Lengths are in pixels and the pattern repeats. Even-numbered segments are drawn and
  // odd-numbered ones are skipped. Styles not listed leave the pattern empty, which means a solid
  // line.
  std::vector<int32_t> pattern;  // on, off, on, off... lengths
  switch (style) {
    case psDash: pattern = {18, 6}; break;
    case psDot: pattern = {3, 3}; break;
    case psDashDot: pattern = {9, 6, 3, 6}; break;
    case psDashDotDot: pattern = {9, 3, 3, 3, 3, 3}; break;
    case psAlternate: pattern = {1, 1}; break;
    default: break;
  }
  std::vector<TPoint> points;
  int32_t x = a.X;
  int32_t y = a.Y;
  // This is Bresenham's algorithm for every direction: dy is kept negative so one error term
  // handles both axes. A diagonal step moves x and y in the same pass.
  const int32_t dx = std::abs(b.X - a.X);
  const int32_t dy = -std::abs(b.Y - a.Y);
  const int32_t sx = a.X < b.X ? 1 : -1;
  const int32_t sy = a.Y < b.Y ? 1 : -1;
  int32_t err = dx + dy;
  size_t segment = 0;
  int32_t left = pattern.empty() ? 0 : pattern[0];
  // The end point b is never added, so a == b gives no points. For psDash from (0,0) to (30,0): x
  // 0..17 are drawn, 18..23 skipped, 24..29 drawn.
  while (!(x == b.X && y == b.Y)) {
    if (pattern.empty() || segment % 2 == 0) points.push_back({x, y});
    // The pattern counts every pixel passed, drawn or not, so the gaps keep their length too.
    if (!pattern.empty() && --left == 0) {
      segment = (segment + 1) % pattern.size();
      left = pattern[segment];
    }
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return points;
}

// ---- font ----------------------------------------------------------------------------------

void TFont::Changed() {
  // Each setter below returns early when the value is unchanged, so OnChange fires only on a real
  // change.
  if (OnChange) OnChange();
}

void TFont::SetName(const String& name) {
  if (name == FName) return;
  FName = name;
  Changed();
}

void TFont::SetHeight(int32_t height) {
  if (height == FHeight) return;
  FHeight = height;
  Changed();
}

// FHeight is stored as a negative pixel height. At 96 pixels per inch, Height -16 gives
// -MulDiv(-16, 72, 96) = 12 points.
int32_t TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }

// Goes through SetHeight, so it shares that method's equality check and notification. SetSize(12)
// at 96 pixels per inch stores -16.
void TFont::SetSize(int32_t points) { SetHeight(-MulDiv(points, FPixelsPerInch, 72)); }

void TFont::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

// Pixels per inch is part of the comparison, so two fonts with the same height but different
// resolutions are not the same.
bool TFont::SameAs(const TFont& other) const {
  return FName == other.FName && FHeight == other.FHeight && FColor == other.FColor &&
         FStyle == other.FStyle && FPixelsPerInch == other.FPixelsPerInch;
}

// Copies all five fields and then notifies once, not once per field.
void TFont::Assign(const TFont& other) {
  if (SameAs(other)) return;
  FName = other.FName;
  FHeight = other.FHeight;
  FColor = other.FColor;
  FStyle = other.FStyle;
  FPixelsPerInch = other.FPixelsPerInch;
  Changed();
}

// ---- bitmap --------------------------------------------------------------------------------

namespace {

// Guards the shared factory between SetBitmapCanvasFactory and Canvas().
std::mutex gFactoryLock;
TBitmapCanvasFactory& Factory() {
  static auto& factory = *new TBitmapCanvasFactory();  // leaked on purpose: no exit-time destructor
  return factory;
}

}  // namespace

void SetBitmapCanvasFactory(TBitmapCanvasFactory factory) {
  std::lock_guard<std::mutex> guard(gFactoryLock);
  Factory() = std::move(factory);
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int32_t width, int32_t height, TPixelFormat format) : FFormat(format) {
  SetSize(width, height);
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0) throw EArgumentOutOfRangeException(u"Bitmap size out of range");
  // The canvas was built for the old surface, so it is dropped before the size changes. A negative
  // size throws first and changes nothing.
  FCanvas.reset();
  FWidth = width;
  FHeight = height;
  // New pixels are white (opaque), like a new bitmap's surface.
  FPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFFFu);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FFormat) return;
  FCanvas.reset();
  FFormat = format;
}

// Outside the bitmap it answers clNone. Inside, the alpha byte of the stored ARGB value is
// discarded and only red, green and blue are kept.
TColor TBitmap::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clNone;
  const uint32_t argb = RawPixel(x, y);
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// The canvas is built on first use and kept until SetSize, SetPixelFormat or ReleaseCanvas. The
// factory is copied under the lock and called outside it, so the factory itself may take the lock
// again.
TCanvas& TBitmap::Canvas() {
  if (!FCanvas) {
    TBitmapCanvasFactory factory;
    {
      std::lock_guard<std::mutex> guard(gFactoryLock);
      factory = Factory();
    }
    if (!factory) throw EInvalidOperation(u"No window toolkit is running: a bitmap has no canvas");
    FCanvas = factory(*this);
  }
  return *FCanvas;
}

void TBitmap::ReleaseCanvas() { FCanvas.reset(); }

// ---- canvas --------------------------------------------------------------------------------

TCanvas::TCanvas(const TRect& surface) : FSurface(surface) {
  UpdateLimit();
  UpdateClip();
}

TCanvas::~TCanvas() = default;

// The user clip is held in device coordinates of the old origin, so it is discarded rather than
// left out of place.
void TCanvas::SetDeviceOrigin(TPoint origin) {
  FState.origin = origin;
  FState.clip.reset();
  UpdateClip();
}

// Unlike SetDeviceOrigin, this keeps the clip: later drawing shifts, but the clip region stays
// where it is.
void TCanvas::MoveOrigin(int32_t dx, int32_t dy) {
  FState.origin.X += dx;
  FState.origin.Y += dy;
}

// Replacing the base clip also clears the user clip, then rebuilds the limit and the effective
// clip from scratch.
void TCanvas::SetBaseClip(const TRegion* baseClip) {
  if (baseClip)
    FBaseClip = *baseClip;
  else
    FBaseClip.reset();
  FState.clip.reset();
  UpdateLimit();
  UpdateClip();
}

void TCanvas::SetUpdateRegion(const TRegion* region) {
  if (region)
    FUpdateRegion = *region;
  else
    FUpdateRegion.reset();
  FState.clip.reset();
  UpdateLimit();
  UpdateClip();
}

// The limit is the surface, cut by whichever of the update region and base clip are set.
void TCanvas::UpdateLimit() {
  FLimit = TRegion(FSurface);
  if (FUpdateRegion) FLimit.Intersect(*FUpdateRegion);
  if (FBaseClip) FLimit.Intersect(*FBaseClip);
}

void TCanvas::UpdateClip() {
  FDeviceClip = FLimit;
  if (FState.clip) FDeviceClip.Intersect(*FState.clip);
  DevClipChanged();
}

// The user clip starts as the effective clip, so after a cut both are the same region cut the
// same way: only the changed bands are touched and the backend follows with the one rectangle.
void TCanvas::NarrowClip(const TRect& r, bool excluded) {
  if (!FState.clip) FState.clip = FDeviceClip;
  if (excluded) {
    FState.clip->Subtract(r);
    FDeviceClip.Subtract(r);
  } else {
    FState.clip->Intersect(r);
    FDeviceClip.Intersect(r);
  }
  DevClipNarrowed(r, excluded);
}

// Without a narrower handling of a single cut, a cut is reported as a complete change of the clip.
void TCanvas::DevClipNarrowed(const TRect&, bool) { DevClipChanged(); }

TRect TCanvas::ToDevice(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  return OffsetRectClamped({left, top, right, bottom}, FState.origin.X, FState.origin.Y);
}

// The pen position moves even when there is no pen, so the next LineTo starts from here.
void TCanvas::LineTo(int32_t x, int32_t y) {
  const TPoint from = FState.penPos;
  FState.penPos = {x, y};
  if (!HasPen()) return;
  DevLine({from.X + FState.origin.X, from.Y + FState.origin.Y}, {x + FState.origin.X, y + FState.origin.Y});
}

// Uses an inverting dotted pen, so drawing the same rectangle twice removes it. Pen and pen
// position are restored afterwards.
void TCanvas::DrawFocusRect(const TRect& r) {
  if (r.IsEmpty()) return;
  const TPen saved = FState.pen;
  const TPoint position = FState.penPos;
  FState.pen.SetStyle(psAlternate);
  FState.pen.SetMode(pmNot);
  FState.pen.SetWidth(1);
  const int32_t right = r.Right - 1;
  const int32_t bottom = r.Bottom - 1;
  // For {0,0,10,1}, right is 9 and bottom is 0, so the line runs from (0,0) to (10,0). For
  // {0,0,1,5}, it runs from (0,0) to (0,5).
  if (right == r.Left || bottom == r.Top) {
    // one row or column: a single line, its end point included
    MoveTo(r.Left, r.Top);
    LineTo(right + (right == r.Left ? 0 : 1), bottom + (right == r.Left ? 1 : 0));
  } else {
    // each edge stops short of the next corner, so every pixel is inverted once
    MoveTo(r.Left, r.Top);
    LineTo(right, r.Top);
    LineTo(right, bottom);
    LineTo(r.Left, bottom);
    LineTo(r.Left, r.Top);
  }
  FState.pen = saved;
  FState.penPos = position;
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  // The pen position is restored afterwards, so a polyline leaves it unchanged.
  const TPoint saved = FState.penPos;
  MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
  FState.penPos = saved;
}

void TCanvas::FillRect(const TRect& r) {
  if (!HasBrush() || r.IsEmpty()) return;
  DevFillRect(ToDevice(r.Left, r.Top, r.Right, r.Bottom), BrushRGB(), false);
}

// Draws one-pixel edges in the brush colour. The sides skip the top and bottom rows and the checks
// avoid painting a row twice, so a rectangle one pixel high gets only its top row.
void TCanvas::FrameRect(const TRect& r) {
  if (!HasBrush() || r.IsEmpty()) return;
  const TRect d = ToDevice(r.Left, r.Top, r.Right, r.Bottom);
  const TColor c = BrushRGB();
  DevFillRect({d.Left, d.Top, d.Right, d.Top + 1}, c, false);
  if (d.Height() > 1) DevFillRect({d.Left, d.Bottom - 1, d.Right, d.Bottom}, c, false);
  DevFillRect({d.Left, d.Top + 1, d.Left + 1, d.Bottom - 1}, c, false);
  if (d.Width() > 1) DevFillRect({d.Right - 1, d.Top + 1, d.Right, d.Bottom - 1}, c, false);
}

void TCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (right <= left || bottom <= top) return;
  DevRectangle(ToDevice(left, top, right, bottom), HasBrush(), HasPen());
}

void TCanvas::DevRectangle(const TRect& r, bool fill, bool outline) {
  const bool invert = FState.pen.Mode() == pmNot;
  if (!outline) {
    // Without a pen the shape is one pixel smaller at the right and bottom.
    if (fill) DevFillRect({r.Left, r.Top, r.Right - 1, r.Bottom - 1}, BrushRGB(), invert);
    return;
  }
  // The pen width is limited to half of each side, rounded up. For a 10x8 rectangle and pen width
  // 3, w is 3: the top band is rows 0-2, the bottom band rows 5-7, and the inner fill is
  // {3,3,7,5}.
  const int32_t w = std::min({FState.pen.Width(), (r.Width() + 1) / 2, (r.Height() + 1) / 2});
  const TColor pen = PenRGB();
  DevFillRect({r.Left, r.Top, r.Right, r.Top + w}, pen, invert);
  DevFillRect({r.Left, r.Bottom - w, r.Right, r.Bottom}, pen, invert);
  DevFillRect({r.Left, r.Top + w, r.Left + w, r.Bottom - w}, pen, invert);
  DevFillRect({r.Right - w, r.Top + w, r.Right, r.Bottom - w}, pen, invert);
  const TRect inner{r.Left + w, r.Top + w, r.Right - w, r.Bottom - w};
  if (fill && !inner.IsEmpty()) DevFillRect(inner, BrushRGB(), invert);
}

void TCanvas::RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                        int32_t height) {
  if (right <= left || bottom <= top) return;
  DevRoundRect(ToDevice(left, top, right, bottom), width, height, HasBrush(), HasPen());
}

void TCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (right <= left || bottom <= top) return;
  DevEllipse(ToDevice(left, top, right, bottom), HasBrush(), HasPen());
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  // Fewer than two points draw nothing. The points are moved to device coordinates before being
  // handed on.
  if (points.size() < 2) return;
  std::vector<TPoint> device;
  device.reserve(points.size());
  for (const TPoint& p : points) device.push_back({p.X + FState.origin.X, p.Y + FState.origin.Y});
  DevPolygon(device, HasBrush(), HasPen());
}

// ---- text ----------------------------------------------------------------------------------

void TCanvas::TextBox(int32_t x, int32_t y, const String& text, bool rtl, TPoint& at, TSize& extent) {
  extent = DevTextExtent(text, rtl);
  int32_t left = x;
  // TA_CENTER covers both horizontal alignment bits, so the switch sees left, right or centre. For
  // x = 100 and a 40-pixel-wide text, centring gives left = 80.
  switch (FState.textAlign & TA_CENTER) {
    case TA_RIGHT: left = x - extent.cx; break;
    case TA_CENTER: left = x - extent.cx / 2; break;
    default: break;
  }
  int32_t top = y;
  // TA_BASELINE covers both vertical alignment bits. With baseline alignment, y marks the
  // baseline, so the top is moved up by the font's ascent.
  switch (FState.textAlign & TA_BASELINE) {
    case TA_BOTTOM: top = y - extent.cy; break;
    case TA_BASELINE: top = y - DevTextMetrics().tmAscent; break;
    default: break;
  }
  at = {left + FState.origin.X, top + FState.origin.Y};
}

void TCanvas::TextOut(int32_t x, int32_t y, const String& text) { ExtTextOut(x, y, 0, nullptr, text); }

void TCanvas::TextRect(const TRect& r, int32_t x, int32_t y, const String& text) {
  // The rectangle is filled only when there is a brush and the background mode is OPAQUE. The text
  // is always clipped to it.
  ExtTextOut(x, y, ETO_CLIPPED | (HasBrush() && FState.bkMode == OPAQUE ? ETO_OPAQUE : 0), &r, text);
}

void TCanvas::ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* r, const String& text) {
  const bool rtl = (options & ETO_RTLREADING) || (FState.textAlign & TA_RTLREADING);
  TPoint at;
  TSize extent;
  TextBox(x, y, text, rtl, at, extent);
  TRect deviceRect;
  if (r) deviceRect = ToDevice(r->Left, r->Top, r->Right, r->Bottom);
  const bool clipped = r && (options & ETO_CLIPPED);
  // With ETO_OPAQUE the whole rectangle is filled, even for empty text. Otherwise, OPAQUE mode
  // fills only the text's box, cut to the rectangle when clipped.
  if (r && (options & ETO_OPAQUE)) {
    if (!deviceRect.IsEmpty()) DevFillRect(deviceRect, BrushRGB(), false);
  } else if (FState.bkMode == OPAQUE && HasBrush() && !text.empty()) {
    TRect box = Bounds(at.X, at.Y, extent.cx, extent.cy);
    if (clipped) IntersectRect(box, box, deviceRect);
    if (!box.IsEmpty()) DevFillRect(box, BrushRGB(), false);
  }
  // Empty text still gets its background filled above, but nothing is drawn.
  if (text.empty()) return;
  DevText(at, text, rtl, clipped ? &deviceRect : nullptr);
}

TSize TCanvas::TextExtent(const String& text) {
  return DevTextExtent(text, (FState.textAlign & TA_RTLREADING) != 0);
}

TTextMetric TCanvas::GetTextMetrics() { return DevTextMetrics(); }

uint32_t TCanvas::SetTextAlign(uint32_t align) {
  const uint32_t previous = FState.textAlign;
  FState.textAlign = align;
  return previous;
}

int32_t TCanvas::SetBkMode(int32_t mode) {
  const int32_t previous = FState.bkMode;
  // Any value other than TRANSPARENT or OPAQUE leaves the mode as it is. The previous mode is
  // returned either way.
  if (mode == TRANSPARENT || mode == OPAQUE) FState.bkMode = mode;
  return previous;
}

// ---- clipping ------------------------------------------------------------------------------

TRegionKind TCanvas::IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  NarrowClip(ToDevice(left, top, right, bottom), false);
  return FDeviceClip.Kind();
}

TRegionKind TCanvas::ExcludeClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  NarrowClip(ToDevice(left, top, right, bottom), true);
  return FDeviceClip.Kind();
}

// The region is given in logical coordinates and moved by the origin. Passing null removes the
// user clip and leaves only the limit.
TRegionKind TCanvas::SelectClipRgn(const TRegion* region) {
  if (region) {
    TRegion device = *region;
    device.Offset(FState.origin.X, FState.origin.Y);
    FState.clip = std::move(device);
  } else {
    FState.clip.reset();
  }
  UpdateClip();
  return FDeviceClip.Kind();
}

TRegionKind TCanvas::GetClipBox(TRect& box) const {
  const TRect bounds = FDeviceClip.Bounds();
  // Answers the bounds in logical coordinates, or an empty rectangle when nothing can be drawn.
  box = FDeviceClip.IsEmpty() ? TRect{} : OffsetRect(bounds, -FState.origin.X, -FState.origin.Y);
  return FDeviceClip.Kind();
}

TRegion TCanvas::ClipRegion() const {
  TRegion r = FDeviceClip;
  r.Offset(-FState.origin.X, -FState.origin.Y);
  return r;
}

int32_t TCanvas::SetROP2(int32_t mode) {
  // Only R2_NOT is kept as inversion; any other mode turns into plain copying. The previous mode
  // is returned as either R2_NOT or R2_COPYPEN.
  const int32_t previous = FState.pen.Mode() == pmNot ? R2_NOT : R2_COPYPEN;
  FState.pen.SetMode(mode == R2_NOT ? pmNot : pmCopy);
  return previous;
}

// ---- images and state ----------------------------------------------------------------------

void TCanvas::Draw(int32_t x, int32_t y, const TBitmap& bitmap, uint8_t opacity) {
  // An empty bitmap draws nothing. Draw uses the bitmap's own size, while StretchDraw fills the
  // given rectangle.
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return;
  DevDraw(ToDevice(x, y, x + bitmap.Width(), y + bitmap.Height()), bitmap, opacity);
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap, uint8_t opacity) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0 || r.IsEmpty()) return;
  DevDraw(ToDevice(r.Left, r.Top, r.Right, r.Bottom), bitmap, opacity);
}

int32_t TCanvas::SaveDC() {
  FSaved.push_back(FState);
  // Returns the new level, counted from 1.
  return static_cast<int32_t>(FSaved.size());
}

bool TCanvas::RestoreDC(int32_t level) {
  const int64_t count = static_cast<int64_t>(FSaved.size());
  // A positive level is counted from 1 and a negative one from the newest save backwards. With
  // three saves, RestoreDC(2) restores level 2 and keeps only level 1, while RestoreDC(-1)
  // restores level 3. Level 0 or an out-of-range level answers false and changes nothing.
  const int64_t index = level < 0 ? count + level : static_cast<int64_t>(level) - 1;
  if (level == 0 || index < 0 || index >= count) return false;
  FState = std::move(FSaved[static_cast<size_t>(index)]);
  FSaved.resize(static_cast<size_t>(index));
  // The restored state brings its own user clip with it, so the effective clip is rebuilt.
  UpdateClip();
  return true;
}

TColor TCanvas::Pixel(int32_t x, int32_t y) {
  const TPoint p{x + FState.origin.X, y + FState.origin.Y};
  // Only the surface is checked, not the clip: a point outside the surface answers clNone.
  if (!FSurface.Contains(p)) return clNone;
  return DevPixel(p);
}

}  // namespace vantrel
