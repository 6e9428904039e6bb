// The drawing routines the owner-drawn controls share: colour and rectangle arithmetic, one-pixel
// frames, check boxes, the small glyphs ("signs") of buttons, tree nodes and grid cells, the
// seven-segment digits of the time grid, a record that saves and restores a canvas's font, pen
// and brush, and the font-size steps of the preview canvas. The records of a control's
// self-painted frame (TNCBorderInfo) and of a label (TLabelPaintInfo) are declared here too.
//
// Every routine draws with plain canvas calls (FillRect, LineTo, Polygon, ...), so a recording
// canvas shows exactly what it did. UI thread only; nothing raises.
#pragma once

#include <cstdint>

#include "platform/Strings.h"
#include "ui/Graphics.h"

namespace vantrel {

class TWinControl;

enum TSkinStyle { sknFlat, sknNormal, sknPopup, sknSpace, sknNone };
enum TButtonStyle { ebsNone, ebsArrow, ebsEllipsis, ebsCustom };
enum TLabelStyle { elsNone, elsLabel };
enum TzelLabelAlign { rlaDefault, rlaRight, rlaLeft };
enum TzelTextLayout { dtlTop, dtlCenter, dtlBottom };
enum TSignKind {
  sinNone,
  sinLeft,
  sinRight,
  sinFirst,
  sinLast,
  sinUp,
  sinDown,
  sinEllipsis,
  sinPin,
  sinClose,
  sinPlus,
  sinOK,
  sinCheck,
  sinMinus,
  sinCross,
  sinStar,
  sinDiv,
  sinPoint
};
enum TFontSize { fsXS, fsS, fsM, fsL, fsXL };

inline constexpr TColor kFocusColor = 0x657CDA;
inline constexpr TColor kCaptionFrameColor = 0xEBCE87;

// The self-painted frame of a control; the painter writes the four rectangles (window
// coordinates).
struct TNCBorderInfo {
  TColor Color = clWindow;
  TColor BorderColor = clBtnShadow;
  TSkinStyle SkinStyle = sknFlat;
  TButtonStyle ButtonStyle = ebsNone;
  int32_t ButtonWidth = 0;
  TLabelStyle LabelStyle = elsNone;
  TzelLabelAlign LabelAlign = rlaDefault;
  TAlignment LabelAlignment = taLeftJustify;
  TzelTextLayout LabelLayout = dtlCenter;
  int32_t LabelMargin = 0;
  TColor LabelColor = clBtnFace;
  String LabelText;
  TColor LabelTextColor = clWindowText;
  bool LabelLTR = false;  // the label reads left to right even in a right-to-left control
  String Caption;
  int32_t CaptionHeight = 0;  // 0: no caption band
  int32_t LabelWidth = 0;
  bool RTL = false;
  bool Enabled = true;
  bool Focused = false;
  TRect WindowRect;
  TRect ClientRect;
  TRect CaptionRect;
  TRect LabelRect;
};

struct TLabelPaintInfo {
  TNCBorderInfo BorderInfo;
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool Wrap = false;
};

// The segment colours of DrawSegmentText.
struct TSegmentColors {
  TColor Lit = clBlack;
  TColor Unlit = clSilver;
  TColor Background = clWhite;
};

// ---- colours (results are $00BBGGRR) ----
TColor LightenColor(TColor color, int32_t amount);
// Each channel moved toward `target` by percent/100 of the difference (halves to even); 255:
// `target` exactly.
TColor MixColors(TColor color, TColor target, uint8_t percent);
TColor FontColorForBack(TColor color);
// White or black by the raw value's brightness (system colours are not resolved).
TColor ContrastColor(TColor color);
TColor ColorOrDefault(TColor color, TColor defaultColor);

// ---- rectangles ----
TRect ZeroRect(TRect& r);
inline int32_t RectWidth(const TRect& r) { return r.Right - r.Left; }
inline int32_t RectHeight(const TRect& r) { return r.Bottom - r.Top; }
inline int32_t RectHCenter(const TRect& r) { return r.Left + RectWidth(r) / 2; }
inline int32_t RectVCenter(const TRect& r) { return r.Top + RectHeight(r) / 2; }
inline bool RectIsEmpty(const TRect& r) { return RectWidth(r) == 0 || RectHeight(r) == 0; }
inline bool RectContains(const TRect& r, int32_t x, int32_t y) { return r.Contains({x, y}); }
// In place, and answered.
TRect MovedRect(TRect& r, int32_t dx, int32_t dy);
TRect InflatedRect(TRect& r, int32_t dx, int32_t dy);
// A width x height rectangle centred in `r`, clipped to it.
TRect CenterRect(const TRect& r, int32_t width, int32_t height);
// width x height scaled to fit `r` (by the shorter side), centred and clipped.
TRect FitRect(const TRect& r, int32_t width, int32_t height);
// `r` moved horizontally to the mirrored place inside `bounds`.
TRect MirrorRect(const TRect& bounds, const TRect& r);
TRect ScaleRect(TRect& r, double factor);
TRect InflatePercent(TRect& r, int32_t percent);
void ExcludeCanvasClip(TCanvas& canvas, const TRect& r);
void RectExcludeClip(const TRect& r, TCanvas& canvas);
void ExcludeDCRect(TCanvas& canvas, const TRect& r);

// ---- frames and glyphs ----
// One-pixel outline just inside `r` (or a round rectangle with 5x5 corners and the brush).
void DrawRectFrame(TCanvas& canvas, const TRect& r, TColor color, bool rounded = false);
// The frame, opened on its left (or right) side by redrawing that edge's inner part in
// `sideColor`.
void DrawFrameSide(TCanvas& canvas, const TRect& r, TColor frameColor, TColor sideColor, bool leftSide);
int32_t SkinBorderWidth(TSkinStyle style);
// `r` becomes the centred square the box is drawn in.
void DrawCheckBox(TCanvas& canvas, TRect& r, TCheckBoxState state, bool enabled, bool hot);
void DrawCheckSign(TCanvas& canvas, TRect& r, TCheckBoxState state, bool enabled, TSignKind sign);
void DrawSign(TCanvas& canvas, const TRect& r, TSignKind kind, bool down, bool enabled, TColor color);
// Seven-segment cells, one per character ("0"-"9", "-", "A", "P", ":" and "." have shapes).
void DrawSegmentText(TCanvas& canvas, const String& text, const TRect& r, const TSegmentColors& colors);

// ---- painters ----
// The non-client frame of a control (caption band, edit button, side label, border) on the
// window canvas of its WM_NCPAINT (nothing outside one); writes the four rectangles of `info`.
// A control with no label, no button, skin sknNone and no caption band gets no painting at all.
void PaintNCBorderInfo(TWinControl& control, TNCBorderInfo& info);
// The same on any canvas: the window is `windowRect` (its top-left corner 0,0), the client area
// `clientRect` in window coordinates; `verticalBar` widens the caption band by a scroll bar.
void PaintNCBorderInfo(TCanvas& canvas, const TFont& font, const TRect& windowRect, const TRect& clientRect,
                       bool verticalBar, TNCBorderInfo& info);
// A label control: the side strip with the label text, the main part with the caption.
void PaintLabelInfo(TCanvas& canvas, const TRect& r, const TLabelPaintInfo& info);

// ---- canvas state ----
struct TzelSaveFont {
  String Name;
  TFontStyles Styles;
  int32_t Size = 0;
  TColor Color = clBlack;
};
struct TzelSavePen {
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  TColor Color = clBlack;
  int32_t Width = 1;
};
struct TzelSaveBrush {
  TBrushStyle Style = bsSolid;
  TColor Color = clWhite;
};
struct TzelSaveCanvas {
  TzelSaveFont Font;
  TzelSavePen Pen;
  TzelSaveBrush Brush;
  void Load(TCanvas& canvas);
  // The font's height comes back exactly unless Font.Size was changed after Load.
  void Restore(TCanvas& canvas) const;

 private:
  int32_t FHeight = 0;
  int32_t FLoadedSize = 0;
};

// The canvas font's height stepped for a preview size (+2 .. -2 pixels, scaled).
int32_t FontSizeHeight(TCanvas& canvas, TFontSize size, double scale);
// The text height of "AyWS9" at that height (the font's height is put back).
int32_t FontSizeTextHeight(TCanvas& canvas, TFontSize size, double scale);

}  // namespace vantrel
