// Colours, fonts, pens, brushes, bitmaps and the canvas the controls draw on.
//
// TCanvas keeps the drawing state (font, pen, brush, pen position, clipping, text alignment,
// background mode, saved states) and applies the drawing rules the controls were written for:
// - FillRect paints the rectangle without its right and bottom edge; FrameRect paints a 1-pixel
//   frame with the brush colour.
// - Rectangle, RoundRect and Ellipse paint the pen on the boundary (inside the rectangle) and
//   the brush inside; Polygon fills alternate (even-odd) and outlines with the pen.
// - LineTo draws from the pen position up to the end point, without the end point.
// - TextOut paints the background box with the brush colour when the background mode is
//   OPAQUE and the brush is solid; ExtTextOut knows ETO_OPAQUE, ETO_CLIPPED and ETO_RTLREADING;
//   the text alignment (TA_LEFT/RIGHT/CENTER, TA_TOP/BOTTOM/BASELINE) places the text box.
// - Clipping: IntersectClipRect, ExcludeClipRect and SelectClipRgn change the clip region,
//   GetClipBox reports its bounds; a surface may carry a base clip (a window's client area) and
//   an update region (the part of a window being repainted) that no call can widen.
// - Pen mode copy or not (R2_NOT inverts the pixels under the pen: drawing twice restores them).
// - SaveDC/RestoreDC save and restore font, pen, brush, clip, pen position, alignment and
//   background mode.
// A backend (a painter on a widget or an image, a recording canvas in tests) derives from
// TCanvas and implements the protected device primitives, which receive device coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Sets.h"
#include "platform/Strings.h"
#include "platform/Types.h"
#include "ui/Types.h"

namespace vantrel {

// ---- colours -------------------------------------------------------------------------------
// TColor, the named colours, clNone/clDefault and the system colours: platform/Types.h.

// The fixed system-colour table (the light default scheme); 0 for an unknown index.
TColor GetSysColor(int32_t index);
// A system colour resolved through the table; any other value masked to $BBGGRR.
TColor ColorToRGB(TColor color);
// "$00BBGGRR", the way colours are written in texts and logs.
String ColorToHex(TColor color);

// ---- font, pen, brush ----------------------------------------------------------------------
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, 4>;

// A font description. The height in pixels is negative for the character (em) height and
// positive for the cell height; Size is in points at PixelsPerInch (96 unless changed).
class TFont {
 public:
  const String& Name() const { return FName; }
  void SetName(const String& name);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t height);
  int32_t Size() const;
  void SetSize(int32_t points);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t ppi) { FPixelsPerInch = ppi; }
  void Assign(const TFont& other);
  bool SameAs(const TFont& other) const;
  // Runs after every change of a value (a control repaints and recomputes its line height).
  std::function<void()> OnChange;

 private:
  void Changed();
  String FName = u"Tahoma";
  int32_t FHeight = -11;  // 8 points at 96 pixels per inch
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  int32_t FPixelsPerInch = 96;
};

// psAlternate: every other pixel (the focus rectangle's pen).
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psAlternate };
// Pen modes the controls use: copy, and not (inverts the destination).
enum TPenMode { pmCopy, pmNot };
inline constexpr int32_t R2_NOT = 6;
inline constexpr int32_t R2_COPYPEN = 13;

class TPen {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor c) { FColor = c; }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t w) { FWidth = w < 1 ? 1 : w; }
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle s) { FStyle = s; }
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode m) { FMode = m; }
  bool operator==(const TPen&) const = default;

 private:
  TColor FColor = clBlack;
  int32_t FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
};

// The pixels of a pen line from `a` to `b`, `b` excluded (Bresenham), keeping only the
// pixels the style's dash pattern draws (dash 18/6, dot 3/3, dash-dot 9/6/3/6, dash-dot-dot
// 9/3/3/3/3/3, alternate 1/1; the others solid). What every canvas draws for a 1-pixel pen.
std::vector<TPoint> PenLinePoints(TPoint a, TPoint b, TPenStyle style);

enum TBrushStyle { bsSolid, bsClear };

class TBrush {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor c) { FColor = c; }
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle s) { FStyle = s; }
  bool operator==(const TBrush&) const = default;

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

// ---- text ----------------------------------------------------------------------------------
struct TTextMetric {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
};

inline constexpr uint32_t ETO_OPAQUE = 0x0002;
inline constexpr uint32_t ETO_CLIPPED = 0x0004;
inline constexpr uint32_t ETO_RTLREADING = 0x0080;
// Accepted and without effect: digits are drawn as the text holds them, and no language
// processing is skipped.
inline constexpr uint32_t ETO_NUMERICSLOCAL = 0x0400;
inline constexpr uint32_t ETO_NUMERICSLATIN = 0x0800;
inline constexpr uint32_t ETO_IGNORELANGUAGE = 0x1000;

inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_RIGHT = 2;
inline constexpr uint32_t TA_CENTER = 6;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_BOTTOM = 8;
inline constexpr uint32_t TA_BASELINE = 24;
inline constexpr uint32_t TA_RTLREADING = 256;

inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;

// Horizontal and vertical placement of a control's text, and the three states of a check box.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// ---- bitmap --------------------------------------------------------------------------------
class TCanvas;

enum TPixelFormat { pf24bit, pf32bit };

// Pixels in memory, 32 bits each as 0xAARRGGBB (alpha is 0xFF for pf24bit). Its canvas comes
// from the window toolkit and is made on first use; a new size drops it.
class TBitmap {
 public:
  TBitmap();
  TBitmap(int32_t width, int32_t height, TPixelFormat format = pf24bit);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetSize(int32_t width, int32_t height);
  TPixelFormat PixelFormat() const { return FFormat; }
  void SetPixelFormat(TPixelFormat format);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value) { FTransparent = value; }

  uint32_t* Bits() { return FPixels.data(); }
  const uint32_t* Bits() const { return FPixels.data(); }
  // The pixel as a colour ($BBGGRR); clNone outside the bitmap.
  TColor Pixel(int32_t x, int32_t y) const;
  // 0xAARRGGBB as stored.
  uint32_t RawPixel(int32_t x, int32_t y) const { return FPixels[static_cast<size_t>(y) * FWidth + x]; }
  TCanvas& Canvas();
  // Ends drawing through the canvas (a backend flushes its painter); Canvas() makes a new one.
  void ReleaseCanvas();

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TPixelFormat FFormat = pf24bit;
  bool FTransparent = false;
  std::vector<uint32_t> FPixels;
  std::unique_ptr<TCanvas> FCanvas;
};

// Makes the canvas of a bitmap; installed by the window toolkit backend (and by test helpers).
using TBitmapCanvasFactory = std::function<std::unique_ptr<TCanvas>(TBitmap&)>;
void SetBitmapCanvasFactory(TBitmapCanvasFactory factory);

// ---- canvas --------------------------------------------------------------------------------
class TCanvas {
 public:
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont& Font() { return FState.font; }
  TPen& Pen() { return FState.pen; }
  TBrush& Brush() { return FState.brush; }

  TPoint PenPos() const { return FState.penPos; }
  void MoveTo(int32_t x, int32_t y) { FState.penPos = {x, y}; }
  void LineTo(int32_t x, int32_t y);
  void Polyline(const std::vector<TPoint>& points);

  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height);
  void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Polygon(const std::vector<TPoint>& points);
  // The focus rectangle: a 1-pixel dotted frame just inside `r` that inverts what is under it,
  // each pixel once, so drawing it twice puts the pixels back. Pen and pen position are kept.
  void DrawFocusRect(const TRect& r);

  void TextOut(int32_t x, int32_t y, const String& text);
  // Text clipped to `r` (the rectangle is not filled unless the background is opaque).
  void TextRect(const TRect& r, int32_t x, int32_t y, const String& text);
  void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* r, const String& text);
  TSize TextExtent(const String& text);
  int32_t TextWidth(const String& text) { return TextExtent(text).cx; }
  int32_t TextHeight(const String& text) { return TextExtent(text).cy; }
  TTextMetric GetTextMetrics();
  uint32_t TextAlign() const { return FState.textAlign; }
  uint32_t SetTextAlign(uint32_t align);  // answers the previous alignment
  int32_t BkMode() const { return FState.bkMode; }
  int32_t SetBkMode(int32_t mode);  // answers the previous mode

  // Logical coordinates; each answers the kind of the resulting clip region.
  TRegionKind IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  TRegionKind ExcludeClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Replaces the clip region by a copy of `region` (logical coordinates); nullptr removes it.
  TRegionKind SelectClipRgn(const TRegion* region);
  TRegionKind GetClipBox(TRect& box) const;
  // The current clip region in logical coordinates (the surface when none is selected).
  TRegion ClipRegion() const;
  int32_t SetROP2(int32_t mode);  // R2_NOT or R2_COPYPEN; answers the previous one

  void Draw(int32_t x, int32_t y, const TBitmap& bitmap, uint8_t opacity = 255);
  void StretchDraw(const TRect& r, const TBitmap& bitmap, uint8_t opacity = 255);

  // Saves the state; answers its level (1 for the first). RestoreDC(-1) restores the last one,
  // RestoreDC(n) the one SaveDC answered n with (and drops the newer ones). False when there is
  // no such state.
  int32_t SaveDC();
  bool RestoreDC(int32_t level);

  // The colour of a pixel (logical coordinates); clNone where the surface cannot be read.
  TColor Pixel(int32_t x, int32_t y);
  // The drawable area in logical coordinates.
  TRect SurfaceRect() const { return OffsetRect(FSurface, -FState.origin.X, -FState.origin.Y); }

  // Set by whoever hands the canvas to a painter (a window painting its frame, client area and
  // child controls). Logical (0,0) lies at device `origin`; `baseClip` (device coordinates,
  // nullptr for the whole surface) bounds every clip. Both reset the clip region.
  void SetDeviceOrigin(TPoint origin);
  void SetBaseClip(const TRegion* baseClip);
  // The part of the surface being repainted (device coordinates, nullptr for all of it): bounds
  // every base clip set afterwards, so a painter's GetClipBox answers what needs painting.
  void SetUpdateRegion(const TRegion* region);
  // Moves the logical origin by (dx, dy) logical units, keeping the clip region where it is
  // on the surface (saved and restored with SaveDC/RestoreDC).
  void MoveOrigin(int32_t dx, int32_t dy);
  TPoint Origin() const { return FState.origin; }

 protected:
  // `surface`: the device area drawn on.
  explicit TCanvas(const TRect& surface);

  // The effective clip in device coordinates: surface, base clip and user clip combined.
  const TRegion& DeviceClip() const { return FDeviceClip; }
  // Pen and brush with system colours resolved; an absent pen or brush when clear.
  bool HasPen() const { return FState.pen.Style() != psClear; }
  bool HasBrush() const { return FState.brush.Style() != bsClear; }
  TColor PenRGB() const { return ColorToRGB(FState.pen.Color()); }
  TColor BrushRGB() const { return ColorToRGB(FState.brush.Color()); }
  TColor FontRGB() const { return ColorToRGB(FState.font.Color()); }

  // ---- device primitives (device coordinates, clipped by DeviceClip()) ----
  // Fills `r` with `rgb`, or inverts its pixels when `invert`.
  virtual void DevFillRect(const TRect& r, TColor rgb, bool invert) = 0;
  // A pen line from `a` towards `b`, `b` excluded, with the current pen.
  virtual void DevLine(TPoint a, TPoint b) = 0;
  // The shapes; `fill` and `outline` say whether the brush and the pen take part. The defaults
  // of Rectangle and RoundRect paint through DevFillRect.
  virtual void DevRectangle(const TRect& r, bool fill, bool outline);
  virtual void DevRoundRect(const TRect& r, int32_t w, int32_t h, bool fill, bool outline) = 0;
  virtual void DevEllipse(const TRect& r, bool fill, bool outline) = 0;
  virtual void DevPolygon(const std::vector<TPoint>& points, bool fill, bool outline) = 0;
  // The text's box (extent from DevTextExtent) has its top-left corner at `at`. `clip`, when
  // given, further clips the text. The background is already painted.
  virtual void DevText(TPoint at, const String& text, bool rtl, const TRect* clip) = 0;
  virtual TSize DevTextExtent(const String& text, bool rtl) = 0;
  virtual TTextMetric DevTextMetrics() = 0;
  virtual void DevDraw(const TRect& dest, const TBitmap& bitmap, uint8_t opacity) = 0;
  // The clip changed as a whole (a new origin, base clip or update region, SelectClipRgn,
  // RestoreDC).
  virtual void DevClipChanged() {}
  // The clip lost the device rectangle `r` (ExcludeClipRect), or everything outside it when not
  // `excluded` (IntersectClipRect). A backend keeping a copy of the clip follows in step.
  virtual void DevClipNarrowed(const TRect& r, bool excluded);
  virtual TColor DevPixel(TPoint) { return clNone; }

 private:
  struct State {
    TFont font;
    TPen pen;
    TBrush brush;
    TPoint penPos;
    uint32_t textAlign = TA_LEFT | TA_TOP;
    int32_t bkMode = OPAQUE;
    std::optional<TRegion> clip;  // user clip in device coordinates
    TPoint origin;
  };
  void UpdateClip();
  void UpdateLimit();
  void NarrowClip(const TRect& r, bool excluded);
  TRect ToDevice(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  void TextBox(int32_t x, int32_t y, const String& text, bool rtl, TPoint& at, TSize& extent);

  TRect FSurface;
  std::optional<TRegion> FBaseClip;
  std::optional<TRegion> FUpdateRegion;
  TRegion FLimit;  // surface, update region and base clip together
  TRegion FDeviceClip;
  State FState;
  std::vector<State> FSaved;
};

}  // namespace vantrel
