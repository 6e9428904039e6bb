// The text layout engine on the recording canvas (7-px characters, 13-px lines): where each line
// lands, wrapping, the ellipsis, tabs, alignment, measuring, the prefix underline.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "controls/base/zelTextUtils.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

// The log lines of the drawing calls with the font part of text lines left out:
// Text(0,13,"cd",clip=0,0,200,100).
std::vector<std::string> TextLayoutLog(const TRecordingCanvas& canvas) {
  std::vector<std::string> lines;
  for (const String& line : canvas.Log()) {
    std::string s = StringToUtf8(line);
    const std::string font = ",Tahoma,-11,$00000000";
    if (const size_t at = s.find(font); at != std::string::npos) s.erase(at, font.size());
    lines.push_back(s);
  }
  return lines;
}

std::string JoinLayoutLog(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

struct TLayoutCase {
  const char* name;
  std::u16string text;
  TRect rect;
  std::vector<TTextFlag> flags;
  const char* log;
};

// Test names show the case's name, not the bytes of the case (pointers differ from run to run).
void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.name; }

TTextFlags FlagsOf(const std::vector<TTextFlag>& list) {
  TTextFlags flags;
  for (TTextFlag f : list) flags.Include(f);
  return flags;
}

const TLayoutCase kLayoutCases[] = {
    {"CrLfBreaksLfDoesNot",
     u"ab\r\ncd\nef",
     {0, 0, 200, 100},
     {txtClips},
     "Text(0,0,\"ab\",clip=0,0,200,100)\nText(0,13,\"cd\\nef\",clip=0,0,200,100)\n"},
    {"TwoCrKeepAnEmptySlot", u"a\r\rb", {0, 0, 200, 100}, {}, "Text(0,0,\"a\")\nText(0,26,\"b\")\n"},
    {"SingleLineIgnoresCr", u"a\rb", {0, 0, 200, 100}, {txtSingleLine}, "Text(0,0,\"a\\rb\")\n"},
    // "ab" fits 50 px; the 11-unit piece (77 px) stands alone with its leading space; " cd" fits
    {"TooWideWordStandsAlone",
     u"ab abcdefghij cd",
     {0, 0, 50, 100},
     {txtWordBreak},
     "Text(0,0,\"ab\")\nText(0,13,\" abcdefghij\")\nText(0,26,\" cd\")\n"},
    // cut by halving to " a" (room 50 - 21 = 29), the rest of the band filled, three 6x6 dots 2 px up
    {"TooWideWordCutWithEllipsis",
     u"ab abcdefghij",
     {0, 0, 50, 100},
     {txtWordBreak, txtEndEllipsis},
     "Text(0,0,\"ab\")\nText(0,13,\" a\")\nFillRect(14,13,50,26,$00FFFFFF)\n"
     "FillRect(29,18,35,24,$00000000)\nFillRect(36,18,42,24,$00000000)\nFillRect(43,18,49,24,$00000000)\n"},
    {"ExactlyWideIsNotCut", u"abcd", {0, 0, 28, 13}, {txtEndEllipsis}, "Text(0,0,\"abcd\")\n"},
    {"LeftAndRightCentre",
     u"ab",
     {0, 0, 100, 100},
     {txtLeft, txtRight, txtTop, txtBottom},
     "Text(43,43,\"ab\")\n"},
    {"RightBottom", u"ab", {0, 0, 100, 100}, {txtRight, txtBottom}, "Text(86,87,\"ab\")\n"},
    {"TabIsEightSpaces", u"a\tb", {0, 0, 200, 100}, {txtExpandTabs}, "Text(0,0,\"a\")\nText(63,0,\"b\")\n"},
    {"TabRightToLeft",
     u"a\tbc",
     {0, 0, 200, 100},
     {txtExpandTabs, txtRtlReading, txtRight},
     "Text(193,0,\"a\",rtl)\nText(123,0,\"bc\",rtl)\n"},
    // right to left: the text after the ellipsis, the dots on the left
    {"RtlEllipsisOnTheLeft",
     u"abcdefghij",
     {0, 0, 50, 13},
     {txtRtlReading, txtEndEllipsis},
     "Text(21,0,\"ab\",rtl)\nFillRect(0,0,36,13,$00FFFFFF)\nFillRect(0,5,6,11,$00000000)\n"
     "FillRect(7,5,13,11,$00000000)\nFillRect(14,5,20,11,$00000000)\n"},
    // the dots stay inside the line's band
    {"NarrowerThanEllipsisLeavesEmptyLine",
     u"abc",
     {0, 0, 10, 13},
     {txtEndEllipsis},
     "FillRect(0,0,10,13,$00FFFFFF)\nFillRect(0,5,2,11,$00000000)\nFillRect(3,5,9,11,$00000000)\n"},
    // the opaque box is the layout rectangle, filled once: the second line does not wipe the first
    {"OpaqueFillsOnce",
     u"a\rb",
     {0, 0, 50, 40},
     {txtOpaque},
     "FillRect(0,0,50,40,$00FFFFFF)\nText(0,0,\"a\")\nText(0,13,\"b\")\n"},
    {"ExcludeCutsEachLine",
     u"ab\rc",
     {0, 0, 50, 40},
     {txtExclude},
     "Text(0,0,\"ab\")\nExcludeClip(0,0,14,13)\nText(0,13,\"c\")\nExcludeClip(0,13,7,26)\n"},
};

class TextLayoutTable : public testing::TestWithParam<TLayoutCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, TextLayoutTable, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<TLayoutCase>& info) { return info.param.name; });

TEST_P(TextLayoutTable, DrawsLinesWhereExpected) {
  const TLayoutCase& c = GetParam();
  TRecordingCanvas canvas(200, 100);
  canvas.SetBkMode(TRANSPARENT);  // no background box before each text
  canvas.ClearLog();
  DrawTextRect(canvas, c.text, c.rect, FlagsOf(c.flags));
  EXPECT_EQ(JoinLayoutLog(TextLayoutLog(canvas)), c.log);
  EXPECT_EQ(canvas.BkMode(), TRANSPARENT);
  EXPECT_EQ(canvas.TextAlign(), TA_LEFT | TA_TOP);
}

TEST(TextLayout, CalcRectMeasuresWithoutDrawing) {
  TRecordingCanvas canvas(200, 100);
  canvas.ClearLog();
  struct {
    std::u16string text;
    std::vector<TTextFlag> flags;
    TRect expected;
  } cases[] = {
      {u"abc", {txtRight, txtBottom}, {89, 107, 110, 120}},
      {u"abc", {txtCenter, txtMiddle}, {49, 63, 70, 76}},
      {u"ab\r\nabcd", {}, {10, 20, 38, 46}},
      // a cut line's box is the whole band
      {u"abcdefghijklmnopq", {txtEndEllipsis}, {10, 20, 110, 33}},
      // clipped to the layout rectangle
      {u"abcdefghijklmnopq", {txtClips}, {10, 20, 110, 33}},
  };
  for (const auto& c : cases) {
    TRect out{1, 2, 3, 4};
    DrawTextRect(canvas, c.text, {10, 20, 110, 120}, FlagsOf(c.flags) + txtCalcRect, &out);
    EXPECT_EQ(out, c.expected) << StringToUtf8(c.text);
  }
  EXPECT_TRUE(canvas.Log().empty());
}

TEST(TextLayout, EmptyTextDrawsNothingAndZeroesOutRect) {
  TRecordingCanvas canvas(200, 100);
  canvas.ClearLog();
  TRect out{1, 2, 3, 4};
  DrawTextRect(canvas, u"", {0, 0, 100, 100}, TTextFlags{txtOpaque}, &out);
  EXPECT_EQ(out, TRect{});
  const char16_t stopsAtZero[] = {u'\0', u'a', u'b', u'\0'};
  DrawTextLen(canvas, stopsAtZero, 3, {0, 0, 100, 100}, TTextFlags{}, &out);
  EXPECT_EQ(out, TRect{});
  DrawTextBuf(canvas, nullptr, {0, 0, 100, 100}, TTextFlags{}, &out);
  EXPECT_TRUE(canvas.Log().empty());
}

// More lines than the table holds: the first 1,025 are drawn from the top, nothing past them.
TEST(TextLayout, ThousandsOfLinesInATinyBox) {
  TRecordingCanvas canvas(200, 100);
  canvas.ClearLog();
  canvas.SetBkMode(TRANSPARENT);
  std::u16string text;
  for (int i = 0; i < 2000; ++i) text += u"x\r";
  TRect out;
  DrawTextRect(canvas, text, {0, 0, 10, 10}, TTextFlags{}, &out);
  EXPECT_EQ(canvas.Log().size(), static_cast<size_t>(kMaxTextLines));
  EXPECT_EQ(canvas.Log().back(), u"Text(0,13312,\"x\",Tahoma,-11,$00000000) [clipped]");
  EXPECT_EQ(out, (TRect{0, 0, 7, kMaxTextLines * 13}));
  // wrapped and cut, two lines a paragraph ("x" and an empty cut " y"), centred: the same bound
  text.clear();
  for (int i = 0; i < 2000; ++i) text += u"x y\r";
  DrawTextRect(canvas, text, {0, 0, 10, 10}, TTextFlags{txtWordBreak, txtEndEllipsis, txtMiddle}, &out);
  EXPECT_EQ(out, (TRect{0, -6657, 10, -6657 + kMaxTextLines * 13}));
}

TEST(TextLayout, AlignResolversAndOptions) {
  EXPECT_EQ(FormatToHorzAlign(TTextFlags{}), txtLeft);
  EXPECT_EQ(FormatToHorzAlign(TTextFlags{txtLeft, txtRight}), txtCenter);
  EXPECT_EQ(FormatToHorzAlign(TTextFlags{txtRight}), txtRight);
  EXPECT_EQ(FormatToHorzAlign(TTextFlags{txtCenter, txtLeft}), txtCenter);
  EXPECT_EQ(FormatToVertAlign(TTextFlags{}), txtTop);
  EXPECT_EQ(FormatToVertAlign(TTextFlags{txtTop, txtBottom}), txtMiddle);
  EXPECT_EQ(FormatToVertAlign(TTextFlags{txtBottom}), txtBottom);
  EXPECT_EQ(
      TextFlagsToETO(TTextFlags{txtClips, txtOpaque, txtRtlReading, txtNumericsLocal, txtNumericsLatin,
                                txtIgnoreLanguage, txtWordBreak}),
      ETO_CLIPPED | ETO_OPAQUE | ETO_RTLREADING | ETO_NUMERICSLOCAL | ETO_NUMERICSLATIN | ETO_IGNORELANGUAGE);
  EXPECT_EQ(TextFlagsToBits(TTextFlags{txtRtlReading, txtWordBreak}), (1u << 1) | (1u << 9));
  EXPECT_EQ(TextFlagsFromBits((1u << 1) | (1u << 9)), (TTextFlags{txtRtlReading, txtWordBreak}));
  TRecordingCanvas canvas;
  const TTextLayoutMetrics tabs = TextLayoutMetrics(canvas, TTextFlags{txtExpandTabs});
  EXPECT_EQ(TextWidthTabs(canvas, u"a\tb\t", 4, tabs), 7 + 56 + 7 + 56);
  EXPECT_EQ(TextWidthTabs(canvas, u"a\tb", 3, TextLayoutMetrics(canvas, TTextFlags{})), 21);
  EXPECT_EQ(TextExtentStr(canvas, u"abc"), (TSize{21, 13}));
}

TEST(TextLayout, PrefixUnderlinesTheMarkedCharacter) {
  TRecordingCanvas canvas(200, 100);
  canvas.SetBkMode(TRANSPARENT);
  canvas.ClearLog();
  TRect out;
  DrawPrefixText(canvas, u"&Save", {0, 0, 100, 20}, TTextFlags{}, &out);
  EXPECT_EQ(JoinLayoutLog(TextLayoutLog(canvas)), "Text(0,0,\"Save\")\nLine(0,12,7,12,$00000000)\n");
  EXPECT_EQ(out, (TRect{0, 0, 35, 13}));  // measured with its "&"
  // the second line's mark, after a CR LF; centred lines underline where they were drawn
  canvas.ClearLog();
  DrawPrefixText(canvas, u"Open\r\nSave &as", {0, 0, 100, 40}, TTextFlags{txtCenter});
  EXPECT_EQ(JoinLayoutLog(TextLayoutLog(canvas)),
            "Text(36,0,\"Open\")\nText(25,13,\"Save as\")\nLine(60,25,67,25,$00000000)\n");
  // an empty line ends the drawing
  canvas.ClearLog();
  DrawPrefixText(canvas, u"a&\r\rb", {0, 0, 100, 40}, TTextFlags{});
  EXPECT_EQ(JoinLayoutLog(TextLayoutLog(canvas)), "Text(0,0,\"a\")\n");
}

TEST(TextLayout, FontTextSizeOnTheScreen) {
  TFont font;
  font.SetHeight(-20);
  const TSize big = GetFontTextSize(u"Hello", font);
  font.SetHeight(-10);
  const TSize small = GetFontTextSize(u"Hello", font);
  EXPECT_GT(big.cx, small.cx);
  EXPECT_GT(big.cy, small.cy);
  EXPECT_EQ(GetFontTextSize(u"", font).cx, 0);
}

}  // namespace
