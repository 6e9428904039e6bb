// The text layout engine every painter draws its captions, cells and labels through.
//
// DrawTextLen lays a UTF-16 text out in a rectangle on a canvas: a carriage return (with a line
// feed directly after it) breaks a line, a line feed alone is an ordinary character; with
// txtWordBreak lines wrap greedily at spaces (a word wider than the rectangle stands alone and
// overflows); with txtEndEllipsis a line wider than the rectangle is cut and ends in three drawn
// dots (a line exactly as wide is not cut); tabs advance by eight space widths with
// txtExpandTabs; lines are placed by the alignment bits (both left and right centre, both top and
// bottom centre) and right to left with txtRtlReading (the ellipsis on the left). With
// txtCalcRect nothing is drawn: OutRect receives the union of the boxes of the laid-out lines.
//
// Every measurement goes through the canvas (TextExtent), and each line (or tab segment) is
// written with one ExtTextOut, so a recording canvas shows the exact geometry. Line height is the
// height of "A". One call lays out at most kMaxTextLines lines; the lines past them are measured
// but neither placed nor drawn.
//
// UI thread only. A call changes the canvas's background mode and text alignment for its
// duration and puts them back. Empty text draws nothing and leaves OutRect (0, 0, 0, 0); a
// rectangle narrower than the ellipsis leaves an empty cut line. Nothing raises.
#pragma once

#include <cstdint>

#include "platform/Sets.h"
#include "platform/Strings.h"
#include "ui/Graphics.h"

namespace vantrel {

enum TTextFlag {
  txtDefault,
  txtRtlReading,
  txtLeft,
  txtRight,
  txtCenter,
  txtTop,
  txtMiddle,
  txtBottom,
  txtSingleLine,
  txtWordBreak,
  txtClips,
  txtDefaultReading,
  txtEndEllipsis,
  txtNumericsLocal,
  txtNumericsLatin,
  txtIgnoreLanguage,
  txtOpaque,
  txtClear,
  txtExpandTabs,
  txtCalcRect,
  txtExclude,
  txtDebug
};
using TTextFlags = TSet<TTextFlag, 32>;

// The set as the 32-bit value the painters store (bit N is the member with ordinal N) and back.
uint32_t TextFlagsToBits(const TTextFlags& flags);
TTextFlags TextFlagsFromBits(uint32_t bits);

inline constexpr int32_t kMaxTextLines = 1025;

// What one layout call measures once on the canvas.
struct TTextLayoutMetrics {
  int32_t LineHeight = 0;     // height of "A"
  int32_t EllipsisWidth = 0;  // three widths of "." with txtEndEllipsis, else 0
  int32_t TabWidth = 0;       // the tab glyph's width (txtExpandTabs only)
  int32_t SpaceWidth = 0;     // (txtExpandTabs only)
  int32_t TabAdvance = 0;     // eight space widths (txtExpandTabs only)
};
TTextLayoutMetrics TextLayoutMetrics(TCanvas& canvas, const TTextFlags& flags);

void DrawTextRect(TCanvas& canvas, const String& text, const TRect& rect, const TTextFlags& flags,
                  TRect* outRect = nullptr);
// `text` ends at its first zero.
void DrawTextBuf(TCanvas& canvas, const char16_t* text, const TRect& rect, const TTextFlags& flags,
                 TRect* outRect = nullptr);
// `length` units of `text`, or up to a zero before them.
void DrawTextLen(TCanvas& canvas, const char16_t* text, int32_t length, const TRect& rect,
                 const TTextFlags& flags, TRect* outRect = nullptr);
// Like DrawTextRect; every "&" marks the character after it, which is underlined, and is not
// drawn itself.
void DrawPrefixText(TCanvas& canvas, const String& text, const TRect& rect, const TTextFlags& flags,
                    TRect* outRect = nullptr);

// txtLeft, txtRight or txtCenter (txtTop, txtMiddle or txtBottom) as the layout resolves them.
TTextFlag FormatToHorzAlign(const TTextFlags& flags);
TTextFlag FormatToVertAlign(const TTextFlags& flags);

TSize TextExtentBuf(TCanvas& canvas, const char16_t* text, int32_t count);
TSize TextExtentStr(TCanvas& canvas, const String& text);
// The extent's width; with tab metrics (TabAdvance > 0) each tab counts the advance instead of
// its glyph.
int32_t TextWidthTabs(TCanvas& canvas, const char16_t* text, int32_t count,
                      const TTextLayoutMetrics& metrics);
// The ExtTextOut options the flags ask for.
uint32_t TextFlagsToETO(const TTextFlags& flags);
// The text's extent in `font`, measured on the screen's canvas.
TSize GetFontTextSize(const String& text, const TFont& font);

}  // namespace vantrel
