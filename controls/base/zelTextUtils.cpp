/*
 * Lays out and draws UTF-16 text in a rectangle on a canvas. DrawTextLen turns the flag set into a
 * bit mask and measures the metrics once. TTextLines then splits the text into line entries:
 * paragraphs at carriage returns, then greedy wrapping and ellipsis cuts. TTextPainter takes each
 * entry, places it by the alignment bits, unites its box into OutRect and writes it with
 * ExtTextOut. TCanvasModes switches the background mode and text alignment for the call and
 * restores them when it leaves scope. DrawPrefixText runs the same splitter on the text stripped
 * of its "&"s, draws each line through DrawTextLen and underlines the marked characters itself.
 */
#include "controls/base/zelTextUtils.h"

#include <array>
#include <cmath>
#include <vector>

#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

// Bit N of the mask is the flag with ordinal N, the same layout TextFlagsToBits produces.
constexpr uint32_t Bit(TTextFlag flag) { return 1u << static_cast<uint32_t>(flag); }

bool Has(uint32_t bits, TTextFlag flag) { return (bits & Bit(flag)) != 0; }

// One laid-out line: [Start, End) of the text, its width, and for a cut line the end of the
// whole line before the cut.
struct TLineEntry {
  int32_t Start = 0;
  int32_t End = 0;
  // The end of the line before Fit cut it; equal to End for an uncut line. DrawPrefixText redraws
  // from Start to here, so the nested call cuts the line again by itself.
  int32_t FullEnd = 0;
  // The measured width of [Start, End); for a cut line this is the kept part only, without the
  // ellipsis.
  int32_t Width = 0;
  // Set by Fit; the painter then reserves EllipsisWidth for the line and draws the dots.
  bool Cut = false;
};

// Rounded to the nearest integer, halves to even.
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Marks drawn on the letter before them: the combining blocks, the Arabic vowel and Koranic
// marks, variation selectors and the zero-width joiner.
bool IsCombiningMark(char16_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) ||
         c == 0x0670 || (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 ||
         c == 0x06E8 || (c >= 0x06EA && c <= 0x06ED) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200D || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// The effective length: `length` units or up to the first zero before them.
int32_t TextLength(const char16_t* text, int32_t length) {
  // A null pointer or a non-positive length gives 0, which makes DrawTextLen draw nothing.
  if (text == nullptr || length <= 0) return 0;
  int32_t n = 0;
  while (n < length && text[n] != 0) ++n;
  return n;
}

// Splits a text into line entries as the flags say (shared by the drawing and the prefix
// variant). Lines past the table are measured and dropped.
class TTextLines {
 public:
  TTextLines(TCanvas& canvas, const char16_t* text, int32_t length, int32_t width, uint32_t bits,
             const TTextLayoutMetrics& metrics)
      : FCanvas(canvas), FText(text), FLength(length), FWidth(width), FBits(bits), FMetrics(metrics) {}

  // With txtSingleLine the whole text is one line, carriage returns included. Otherwise each
  // carriage return ends a paragraph, and an empty paragraph still adds an empty line. For
  // "ab\r\r\ncd" this gives the lines "ab", "" and "cd". A trailing carriage return adds no empty
  // line after it.
  void Split() {
    if (Has(FBits, txtSingleLine)) {
      Add(0, FLength, Measure(0, FLength));
      return;
    }
    int32_t paragraph = 0;
    int32_t i = 0;
    while (i < FLength) {
      if (FText[i] != u'\r') {
        ++i;
        continue;
      }
      if (i == paragraph)
        Add(i, i, 0);
      else
        Flow(paragraph, i);
      ++i;
      // A CR LF pair counts as one break; a line feed anywhere else stays an ordinary character.
      if (i < FLength && FText[i] == u'\n') ++i;
      paragraph = i;
    }
    if (paragraph < FLength) Flow(paragraph, FLength);
  }

  int32_t Count() const { return FCount; }
  const TLineEntry& operator[](int32_t i) const { return FLines[static_cast<size_t>(i)]; }
  // The width of [start, end) with tab advances counted, so wrapping and cutting agree with how
  // Write places tab segments.
  int32_t Measure(int32_t start, int32_t end) {
    return TextWidthTabs(FCanvas, FText + start, end - start, FMetrics);
  }

 private:
  // With txtExpandTabs a tab is a break opportunity like a space; otherwise it stays inside a
  // word.
  bool IsSeparator(char16_t c) const { return c == u' ' || (c == u'\t' && Has(FBits, txtExpandTabs)); }

  // Greedy wrapping. Each piece is a run of separators followed by a word, so a piece always
  // starts at the last break point. With FWidth 50, "aa" 20 wide and " bb" 35 wide, the total of
  // 55 overflows. "aa" is added with width 20, and " bb" starts the next line with its leading
  // space.
  void Flow(int32_t start, int32_t end) {
    if (!Has(FBits, txtWordBreak)) {
      Add(start, end, Measure(start, end));
      return;
    }
    int32_t lineStart = start;
    int32_t breakAt = start;
    int32_t width = 0;
    int32_t pos = start;
    while (pos < end) {
      const int32_t piece = pos;
      while (pos < end && IsSeparator(FText[pos])) ++pos;
      while (pos < end && !IsSeparator(FText[pos])) ++pos;
      const int32_t pieceWidth = Measure(piece, pos);
      width += pieceWidth;
      // breakAt still at lineStart means nothing fits before this piece, so the overflowing line
      // is kept. The other branch would add an empty line and reset pos to the same place again,
      // without end.
      if (width > FWidth && breakAt == lineStart) {
        // a word wider than the line stands alone
        Add(lineStart, pos, width);
        lineStart = breakAt = pos;
        width = 0;
      } else if (width > FWidth) {
        // The line ends before this piece, and its width drops the piece that did not fit. pos is
        // reset so the piece is measured again as the start of the next line.
        Add(lineStart, breakAt, width - pieceWidth);
        lineStart = breakAt = pos = piece;  // the piece starts the next line, spaces and all
        width = 0;
      } else {
        breakAt = pos;
      }
    }
    // This adds the text after the last break that fitted. After the stand-alone branch breakAt
    // equals lineStart, so nothing is added twice.
    if (breakAt > lineStart) Add(lineStart, breakAt, width);
  }

  void Add(int32_t start, int32_t end, int32_t width) {
    // Entries past kMaxTextLines are dropped silently; Split and Flow still measure them.
    if (FCount == kMaxTextLines) return;
    TLineEntry& line = FLines[static_cast<size_t>(FCount++)];
    line = {start, end, end, width, false};
    // Only a line strictly wider than the rectangle is cut; a line exactly as wide keeps all its
    // text.
    if (Has(FBits, txtEndEllipsis) && width > FWidth) Fit(line);
  }

  // The longest start of the line that leaves room for the ellipsis, by halving.
  void Fit(TLineEntry& line) {
    line.Cut = true;
    // room is the width the kept text may take. If the rectangle is narrower than the ellipsis,
    // room is negative and every prefix is too wide. The search then ends at begin with an empty
    // cut line.
    const int32_t room = FWidth - FMetrics.EllipsisWidth;
    const int32_t begin = line.Start;
    int32_t hi = line.End;
    int32_t mid = begin + (hi - begin) / 2;
    int32_t width = 0;
    // A halving search over the end position. When the prefix is too wide, hi drops to mid and mid
    // moves halfway back toward begin. When it is too narrow, mid moves halfway toward hi. An
    // exact fit stops at once.
    for (;;) {
      if (mid <= begin) {
        mid = begin;
        width = 0;
        break;
      }
      width = Measure(begin, mid);
      if (width > room) {
        hi = mid;
        mid = begin + (mid - begin) / 2;
      } else if (width < room) {
        mid += (hi - mid) / 2;
      } else {
        break;
      }
      // The search stops once hi is at most three units past mid. That prefix is measured and
      // moved back one unit if it is still wider than room.
      if ((hi - mid) / 2 <= 1) {
        width = Measure(begin, mid);
        if (width > room && mid > begin) width = Measure(begin, --mid);
        break;
      }
    }
    // never end before a letter's marks: the letter goes with them
    const int32_t fitted = mid;
    while (mid > begin && mid < line.End && IsCombiningMark(FText[mid])) --mid;
    // never end between the halves of a surrogate pair
    if (mid > begin && IsHighSurrogate(FText[mid - 1])) --mid;
    // Backing over marks or a surrogate half changes the prefix, so its width is measured again.
    if (mid != fitted) width = Measure(begin, mid);
    line.End = mid;
    // An empty kept part gets width 0, so LineLeft and Ellipsis place the dots from the edge of
    // the rectangle.
    line.Width = mid > begin ? width : 0;
  }

  TCanvas& FCanvas;
  const char16_t* FText;
  int32_t FLength;
  int32_t FWidth;
  uint32_t FBits;
  const TTextLayoutMetrics& FMetrics;
  std::array<TLineEntry, kMaxTextLines> FLines;
  int32_t FCount = 0;
};

TTextFlag HorzAlign(uint32_t bits) {
  if (Has(bits, txtCenter) || (Has(bits, txtLeft) && Has(bits, txtRight))) return txtCenter;
  if (Has(bits, txtLeft)) return txtLeft;
  if (Has(bits, txtRight)) return txtRight;
  return txtLeft;
}

TTextFlag VertAlign(uint32_t bits) {
  if (Has(bits, txtMiddle) || (Has(bits, txtTop) && Has(bits, txtBottom))) return txtMiddle;
  if (Has(bits, txtTop)) return txtTop;
  if (Has(bits, txtBottom)) return txtBottom;
  return txtTop;
}

// Places the block of all the lines. Middle halves the spare height by integer division, and
// bottom can start above rect.Top when the text is taller than the rectangle. For rect 0..100 and
// 3 lines of 16, middle gives 26 and bottom gives 52.
int32_t FirstLineTop(uint32_t bits, const TRect& rect, int32_t lines, int32_t lineHeight) {
  const int32_t height = lines * lineHeight;
  switch (VertAlign(bits)) {
    case txtMiddle: return rect.Top + (rect.Bottom - rect.Top - height) / 2;
    case txtBottom: return rect.Bottom - height;
    default: return rect.Top;
  }
}

// Draws the laid-out lines of one call.
class TTextPainter {
 public:
  TTextPainter(TCanvas& canvas, const char16_t* text, const TRect& rect, uint32_t bits, uint32_t options,
               const TTextLayoutMetrics& metrics, TRect* outRect)
      : FCanvas(canvas),
        FText(text),
        FRect(rect),
        FBits(bits),
        FOptions(options),
        FMetrics(metrics),
        FOutRect(outRect) {}

  // The box of a cut line spans the whole rectangle width, because its text and dots fill it; any
  // other line gets just its measured width. The box is united into OutRect before the txtCalcRect
  // return, so a measuring call still reports it.
  void Line(const TLineEntry& line, int32_t y) {
    const int32_t h = FMetrics.LineHeight;
    const int32_t x = LineLeft(line);
    const TRect box =
        line.Cut ? TRect{FRect.Left, y, FRect.Right, y + h} : TRect{x, y, x + line.Width, y + h};
    Unite(box);
    if (Has(FBits, txtCalcRect)) return;
    Write(line, x, y, box);
    if (line.Cut) Ellipsis(line, box);
    // With txtExclude the drawn box is removed from the clip region, so later painting does not
    // cover the line. With txtClips it is first trimmed to the layout rectangle.
    if (Has(FBits, txtExclude)) {
      TRect excluded = box;
      if (Has(FBits, txtClips)) IntersectRect(excluded, excluded, FRect);
      if (!excluded.IsEmpty())
        FCanvas.ExcludeClipRect(excluded.Left, excluded.Top, excluded.Right, excluded.Bottom);
    }
  }

 private:
  int32_t LineLeft(const TLineEntry& line) const {
    const int32_t e = line.Cut ? FMetrics.EllipsisWidth : 0;
    const int32_t w = line.Width;
    const bool rtl = Has(FBits, txtRtlReading);
    switch (HorzAlign(FBits)) {
      case txtCenter: return FRect.Left + (FRect.Right - FRect.Left + e - w) / 2;
      case txtRight: return rtl ? FRect.Right - w : FRect.Right - w - e;
      default: return rtl ? FRect.Left + e : FRect.Left;
    }
  }

  // DrawTextLen zeroed OutRect, so the first box replaces it; a union with the zero rectangle
  // would stretch back to (0, 0).
  void Unite(const TRect& box) {
    if (!FOutRect) return;
    *FOutRect = FFirstBox ? box : UnionRect(*FOutRect, box);
    FFirstBox = false;
  }

  // One ExtTextOut per line, or per tab segment with txtExpandTabs.
  void Write(const TLineEntry& line, int32_t x, int32_t y, const TRect& box) {
    // A cut line is clipped to its own band, so no glyph spills into the dots; other lines clip to
    // the layout rectangle.
    const TRect clip = line.Cut ? box : FRect;
    if (!Has(FBits, txtExpandTabs)) {
      Out(x, y, clip, line.Start, line.End);
      return;
    }
    // Tab segments are written one by one. Left to right, x moves on by each segment's width plus
    // TabAdvance; right to left, the segments are laid from the line's right end leftward. For
    // "ab\tc" with "ab" 14 wide and TabAdvance 32, "ab" goes at x and "c" at x + 46.
    const bool rtl = Has(FBits, txtRtlReading);
    int32_t total = 0;
    int32_t segment = line.Start;
    // i runs up to line.End inclusive, so the segment after the last tab is written too.
    for (int32_t i = line.Start; i <= line.End; ++i) {
      if (i < line.End && FText[i] != u'\t') continue;
      const int32_t width = TextExtentBuf(FCanvas, FText + segment, i - segment).cx;
      if (rtl) {
        total += width;
        Out(x + line.Width - total, y, clip, segment, i);
        total += FMetrics.TabAdvance;
      } else {
        Out(x, y, clip, segment, i);
        x += width + FMetrics.TabAdvance;
      }
      segment = i + 1;
    }
  }

  void Out(int32_t x, int32_t y, const TRect& clip, int32_t start, int32_t end) {
    // An empty segment is skipped unless the call still has to fill the opaque background.
    if (end <= start && !(FOptions & ETO_OPAQUE)) return;
    FCanvas.ExtTextOut(x, y, FOptions, &clip, String(FText + start, static_cast<size_t>(end - start)));
    // the opaque box is the layout rectangle: filled once, so later lines do not wipe earlier ones
    FOptions &= ~ETO_OPAQUE;
  }

  // band shrinks to the part of the line box the kept text does not use. Unless txtClear made the
  // background transparent, band is filled with the brush to wipe any glyph remains. The dots are
  // filled squares in the font colour: the pitch is e/3, each side is 0.8 of the pitch, and they
  // sit 2 pixels above the band bottom. For e 12 the pitch is 4, the side 3, and the dots start at
  // left+0, left+4 and left+8.
  void Ellipsis(const TLineEntry& line, TRect band) {
    const TRect lineBand = band;
    const int32_t e = FMetrics.EllipsisWidth;
    if (Has(FBits, txtRtlReading))
      band.Right -= line.Width;
    else
      band.Left += line.Width;
    TBrush& brush = FCanvas.Brush();
    TPen& pen = FCanvas.Pen();
    const TBrush oldBrush = brush;
    const TColor oldPen = pen.Color();
    if (!Has(FBits, txtClear) && !band.IsEmpty()) FCanvas.FillRect(band);
    brush.SetStyle(bsSolid);
    brush.SetColor(FCanvas.Font().Color());
    pen.SetColor(FCanvas.Font().Color());
    const int32_t left = Has(FBits, txtRtlReading) ? band.Left : band.Right - e;
    const double pitch = e / 3.0;
    const int32_t dot = RoundEven(pitch * 0.8);
    const int32_t bottom = band.Bottom - 2;
    for (int i = 0; i < 3; ++i) {
      // a band narrower than the ellipsis keeps the dots inside it
      TRect r{left + RoundEven(i * pitch), bottom - dot, left + RoundEven(i * pitch + 0.8 * pitch), bottom};
      if (IntersectRect(r, r, lineBand)) FCanvas.FillRect(r);
    }
    // The brush and pen colour are put back, so the next line and the caller see the canvas as it
    // was.
    brush = oldBrush;
    pen.SetColor(oldPen);
  }

  TCanvas& FCanvas;
  const char16_t* FText;
  TRect FRect;
  uint32_t FBits;
  uint32_t FOptions;
  const TTextLayoutMetrics& FMetrics;
  TRect* FOutRect;
  bool FFirstBox = true;
};

// Puts the background mode and text alignment back when a call ends.
class TCanvasModes {
 public:
  // The saved values stay at -1 and UINT32_MAX when their flag was absent, so the destructor
  // restores only what the constructor changed.
  TCanvasModes(TCanvas& canvas, uint32_t bits) : FCanvas(canvas) {
    if (Has(bits, txtClear)) FBkMode = canvas.SetBkMode(TRANSPARENT);
    if (Has(bits, txtRtlReading)) FAlign = canvas.SetTextAlign(canvas.TextAlign() | TA_RTLREADING);
  }
  ~TCanvasModes() {
    if (FBkMode >= 0) FCanvas.SetBkMode(FBkMode);
    if (FAlign != UINT32_MAX) FCanvas.SetTextAlign(FAlign);
  }
  TCanvasModes(const TCanvasModes&) = delete;
  TCanvasModes& operator=(const TCanvasModes&) = delete;

 private:
  TCanvas& FCanvas;
  int32_t FBkMode = -1;
  uint32_t FAlign = UINT32_MAX;
};

}  // namespace

uint32_t TextFlagsToBits(const TTextFlags& flags) {
  uint32_t bits = 0;
  for (TTextFlag flag : flags) bits |= Bit(flag);
  return bits;
}

TTextFlags TextFlagsFromBits(uint32_t bits) {
  TTextFlags flags;
  for (uint32_t i = 0; i < 32; ++i)
    if (bits & (1u << i)) flags.Include(static_cast<TTextFlag>(i));
  return flags;
}

// Each value is measured only when its flag is present; the others stay 0. A TabAdvance of 0 makes
// TextWidthTabs count tab glyphs as they are.
TTextLayoutMetrics TextLayoutMetrics(TCanvas& canvas, const TTextFlags& flags) {
  TTextLayoutMetrics metrics;
  metrics.LineHeight = canvas.TextExtent(u"A").cy;
  if (flags.Contains(txtEndEllipsis)) metrics.EllipsisWidth = 3 * canvas.TextExtent(u".").cx;
  if (flags.Contains(txtExpandTabs)) {
    metrics.TabWidth = canvas.TextExtent(u"\t").cx;
    metrics.SpaceWidth = canvas.TextExtent(u" ").cx;
    metrics.TabAdvance = 8 * metrics.SpaceWidth;
  }
  return metrics;
}

void DrawTextRect(TCanvas& canvas, const String& text, const TRect& rect, const TTextFlags& flags,
                  TRect* outRect) {
  DrawTextLen(canvas, text.c_str(), static_cast<int32_t>(text.size()), rect, flags, outRect);
}

void DrawTextBuf(TCanvas& canvas, const char16_t* text, const TRect& rect, const TTextFlags& flags,
                 TRect* outRect) {
  DrawTextLen(canvas, text, text ? static_cast<int32_t>(std::char_traits<char16_t>::length(text)) : 0, rect,
              flags, outRect);
}

// The modes are switched and OutRect cleared before the empty check, so an empty text still leaves
// OutRect at (0, 0, 0, 0). The wrap width is the rectangle width. Line i sits at the first line's
// top plus i line heights. With txtClips the reported rectangle is trimmed to rect at the end.
void DrawTextLen(TCanvas& canvas, const char16_t* text, int32_t length, const TRect& rect,
                 const TTextFlags& flags, TRect* outRect) {
  const uint32_t bits = TextFlagsToBits(flags);
  const TTextLayoutMetrics metrics = TextLayoutMetrics(canvas, flags);
  const uint32_t options = TextFlagsToETO(flags);
  length = TextLength(text, length);
  TCanvasModes modes(canvas, bits);
  if (outRect) *outRect = {};
  if (length == 0) return;
  TTextLines lines(canvas, text, length, rect.Right - rect.Left, bits, metrics);
  lines.Split();
  const int32_t top = FirstLineTop(bits, rect, lines.Count(), metrics.LineHeight);
  TTextPainter painter(canvas, text, rect, bits, options, metrics, outRect);
  for (int32_t i = 0; i < lines.Count(); ++i) painter.Line(lines[i], top + i * metrics.LineHeight);
  if (Has(bits, txtClips) && outRect) IntersectRect(*outRect, *outRect, rect);
}

// Each mark is the index in the stripped text of the character after a "&"; for "a&&b" both marks
// point at "b". Lines are split on the stripped text. DrawTextLen then draws each line alone into
// a band one line high, so alignment and any ellipsis cut apply inside that band, and the
// underlines go under the box it reports.
void DrawPrefixText(TCanvas& canvas, const String& text, const TRect& rect, const TTextFlags& flags,
                    TRect* outRect) {
  // each "&" marks the character that follows it in the text without its "&"s
  String clean;
  std::vector<int32_t> marks;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&')
      marks.push_back(static_cast<int32_t>(clean.size()));
    else
      clean.push_back(text[i]);
  }
  if (marks.empty()) {
    DrawTextRect(canvas, text, rect, flags, outRect);
    return;
  }
  // OutRect comes from one measuring pass over the unstripped text; the per-line calls below
  // report only into laidOut.
  if (outRect) DrawTextRect(canvas, text, rect, flags + txtCalcRect, outRect);
  const uint32_t bits = TextFlagsToBits(flags);
  const TTextLayoutMetrics metrics = TextLayoutMetrics(canvas, flags);
  const int32_t length = TextLength(clean.c_str(), static_cast<int32_t>(clean.size()));
  TTextLines lines(canvas, clean.c_str(), length, rect.Right - rect.Left, bits, metrics);
  lines.Split();
  const int32_t h = metrics.LineHeight;
  TRect band{rect.Left, FirstLineTop(bits, rect, lines.Count(), h), rect.Right, 0};
  for (int32_t k = 0; k < lines.Count(); ++k, band.Top += h) {
    const TLineEntry& line = lines[k];
    if (line.FullEnd == line.Start) break;  // an empty line ends the drawing
    band.Bottom = band.Top + h;
    TRect laidOut;
    // the underline goes inside the text's box: the box leaves the clip after it
    DrawTextLen(canvas, clean.c_str() + line.Start, line.FullEnd - line.Start, band, flags - txtExclude,
                &laidOut);
    // A measuring call needs only the pass above, so no underline is drawn.
    if (flags.Contains(txtCalcRect)) continue;
    const TColor pen = canvas.Pen().Color();
    canvas.Pen().SetColor(canvas.Font().Color());
    for (int32_t mark : marks) {
      // A mark in a cut-off tail (at or after End), or on another line, gets no underline.
      if (mark < line.Start || mark >= line.End) continue;
      // x1 is the laid-out left plus the width of the line's text before the marked character. The
      // underline spans that one character, one pixel above the bottom of the box.
      const int32_t x1 = laidOut.Left + lines.Measure(line.Start, mark);
      const int32_t x2 = x1 + TextExtentBuf(canvas, clean.c_str() + mark, 1).cx;
      canvas.MoveTo(x1, laidOut.Bottom - 1);
      canvas.LineTo(x2, laidOut.Bottom - 1);
    }
    canvas.Pen().SetColor(pen);
    // The exclusion held back from the nested call is done here, after the underline is drawn.
    if (flags.Contains(txtExclude) && !laidOut.IsEmpty())
      canvas.ExcludeClipRect(laidOut.Left, laidOut.Top, laidOut.Right, laidOut.Bottom);
  }
}

TTextFlag FormatToHorzAlign(const TTextFlags& flags) { return HorzAlign(TextFlagsToBits(flags)); }

TTextFlag FormatToVertAlign(const TTextFlags& flags) { return VertAlign(TextFlagsToBits(flags)); }

TSize TextExtentBuf(TCanvas& canvas, const char16_t* text, int32_t count) {
  if (text == nullptr || count <= 0) return canvas.TextExtent(String());
  return canvas.TextExtent(String(text, static_cast<size_t>(count)));
}

TSize TextExtentStr(TCanvas& canvas, const String& text) { return canvas.TextExtent(text); }

// Each tab adds TabAdvance minus the glyph width the extent already counted. For "a\tb" measured
// at 20, with a 4-pixel tab glyph and TabAdvance 32, the result is 48.
int32_t TextWidthTabs(TCanvas& canvas, const char16_t* text, int32_t count,
                      const TTextLayoutMetrics& metrics) {
  int32_t width = TextExtentBuf(canvas, text, count).cx;
  if (metrics.TabAdvance <= 0) return width;
  for (int32_t i = 0; i < count; ++i)
    if (text[i] == u'\t') width += metrics.TabAdvance - metrics.TabWidth;
  return width;
}

uint32_t TextFlagsToETO(const TTextFlags& flags) {
  uint32_t options = 0;
  if (flags.Contains(txtClips)) options |= ETO_CLIPPED;
  if (flags.Contains(txtOpaque)) options |= ETO_OPAQUE;
  if (flags.Contains(txtRtlReading)) options |= ETO_RTLREADING;
  if (flags.Contains(txtNumericsLocal)) options |= ETO_NUMERICSLOCAL;
  if (flags.Contains(txtNumericsLatin)) options |= ETO_NUMERICSLATIN;
  if (flags.Contains(txtIgnoreLanguage)) options |= ETO_IGNORELANGUAGE;
  return options;
}

// The screen canvas's previous font is put back after measuring.
TSize GetFontTextSize(const String& text, const TFont& font) {
  std::unique_ptr<TCanvas> screen = WidgetSet().CreateScreenCanvas();
  TFont previous;
  previous.Assign(screen->Font());
  screen->Font().Assign(font);
  const TSize size = screen->TextExtent(text);
  screen->Font().Assign(previous);
  return size;
}

}  // namespace vantrel
