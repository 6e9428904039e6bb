/*
 * Tests free string helpers: conversion of UTF-16 strings to and from UTF-8, UTF-16LE bytes and
 * the ANSI code page, trimming and case, one-based position and copy functions, and integer and
 * boolean text parsing. Malformed UTF-8 and lone surrogates turn into U+FFFD rather than raising.
 * Two table tests sweep ASCII runs around multi-byte and broken sequences, and switch the
 * process-wide case locale, restoring "en" afterwards so later tests see it.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

using namespace vantrel;

TEST(Strings, Utf8RoundTripAndInvalidInput) {
  EXPECT_EQ(Utf8ToString("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"A\u00e9\u20ac\U0001F600");
  EXPECT_EQ(StringToUtf8(u"A\u00e9\u20ac\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  struct Case {
    const char* in;
    String out;
  };
  // Each malformed sequence yields one replacement character, and a following ASCII byte is kept,
  // not swallowed.
  const Case bad[] = {
      {"\xC3", u"\uFFFD"},  // truncated at the end
      {"\xC3"
       "A",
       u"\uFFFD"
       "A"},                        // truncated before an ASCII byte
      {"\xC0\xAF", u"\uFFFD"},      // overlong
      {"\xED\xA0\x80", u"\uFFFD"},  // encoded surrogate
      {"\xFF"
       "b",
       u"\uFFFD"
       "b"},                            // never a lead byte
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : bad) EXPECT_EQ(Utf8ToString(c.in), c.out) << c.in;
  // String(1, unit) builds a one-unit string holding an unpaired surrogate, which is replaced
  // rather than encoded as is.
  EXPECT_EQ(StringToUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Strings, Utf16LEBytes) {
  // Each UTF-16 unit becomes two bytes, low byte first.
  EXPECT_EQ(StringToUtf16LE(u"A\u00e9"), (TBytes{0x41, 0x00, 0xE9, 0x00}));
  EXPECT_EQ(StringToUtf16LE(u"\u20ac"), (TBytes{0xAC, 0x20}));
  const uint8_t odd[] = {0x41, 0x00, 0x42};
  // With an odd byte count the trailing byte is dropped.
  EXPECT_EQ(Utf16LEToString(odd, 3), u"A");
}

TEST(Strings, AnsiCodePageDefaultsToWindows1252) {
  EXPECT_EQ(AnsiCodePage(), "windows-1252");
  EXPECT_EQ(StringToAnsi(u"\u20ac\u00e9x"), "\x80\xE9x");
  EXPECT_EQ(AnsiToString("\x80\xE9x"), u"\u20ac\u00e9x");
  EXPECT_EQ(StringToAnsi(u"\u4e2d"), "?");  // not in the code page
  // An unknown code page name raises instead of falling back.
  EXPECT_THROW(SetAnsiCodePage("no-such-page"), EEncodingError);
}

TEST(Strings, TrimAndCase) {
  // Trim strips blanks and control characters at both ends.
  EXPECT_EQ(Trim(u"\t a b \r\n\x01"), u"a b");
  EXPECT_EQ(TrimLeft(u"  x "), u"x ");
  EXPECT_EQ(TrimRight(u"  x \x1f"), u"  x");
  EXPECT_EQ(UpperCase(u"ab\u00e9"), u"AB\u00e9");  // ASCII only
  EXPECT_TRUE(SameText(u"Name", u"nAME"));
  // SameText folds only ASCII case, so these differ; AnsiSameText below folds them.
  EXPECT_FALSE(SameText(u"\u00e9", u"\u00c9"));
  EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
  EXPECT_EQ(AnsiLowerCase(u"\u00c9COLE \u0130"), u"\u00e9cole i\u0307");  // linguistic, locale "en"
  EXPECT_TRUE(AnsiSameText(u"\u00c9t\u00e9", u"\u00e9T\u00c9"));
}

TEST(Strings, PositionsAreOneBased) {
  EXPECT_EQ(Pos(u"b", u"abcb"), 2);
  // The third argument is a one-based start; from 3 the second "b", at 4, is found.
  EXPECT_EQ(Pos(u"b", u"abcb", 3), 4);
  EXPECT_EQ(Pos(u"z", u"abc"), 0);
  // An empty needle counts as not found.
  EXPECT_EQ(Pos(u"", u"abc"), 0);
  EXPECT_EQ(Copy(u"hello", 2, 3), u"ell");
  // A start of 0 acts as 1, a count past the end is clipped, and a start past the end gives an
  // empty string.
  EXPECT_EQ(Copy(u"hello", 0, 2), u"he");
  EXPECT_EQ(Copy(u"hello", 4, 100), u"lo");
  EXPECT_EQ(Copy(u"hello", 9, 1), u"");
  // The first flag replaces every match and the second ignores case, so both "X" and "x" change;
  // with the first false only the first "a" changes.
  EXPECT_EQ(StringReplace(u"aXbxc", u"x", u"-", true, true), u"a-b-c");
  EXPECT_EQ(StringReplace(u"aaa", u"a", u"b", false), u"baa");
  EXPECT_EQ(QuotedStr(u"it's"), u"'it''s'");
  EXPECT_EQ(DequotedStr(u"'it''s'"), u"it's");
}

TEST(Strings, IntegerTexts) {
  struct Case {
    String text;
    bool ok;
    int32_t value;
  };
  // "$" and "0x" mark hex; "$FFFFFFFF" fills 32 bits and reads as -1, while decimal 2147483648
  // overflows and fails.
  const Case cases[] = {
      {u"12", true, 12},
      {u" -7 ", true, -7},
      {u"+3", true, 3},
      {u"$FF", true, 255},
      {u"0x10", true, 16},
      {u"$FFFFFFFF", true, -1},
      {u"2147483647", true, 2147483647},
      {u"2147483648", false, 0},
      {u"", false, 0},
      {u"1.5", false, 0},
      {u"12a", false, 0},
      {u"-", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << StringToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << StringToUtf8(c.text);
    }
  }
  // 64-bit texts at the edges of the range, decimal and hexadecimal
  const struct {
    String text;
    bool ok;
    int64_t value;
  } wide[] = {
      {u"9223372036854775807", true, INT64_MAX},  {u"9223372036854775808", false, 0},
      {u"-9223372036854775808", true, INT64_MIN}, {u"-9223372036854775809", false, 0},
      {u"$7FFFFFFFFFFFFFFF", true, INT64_MAX},    {u"$8000000000000000", false, 0},
      {u"-$8000000000000000", true, INT64_MIN},   {u"0xFFFFFFFFFFFFFFFF", false, 0},
      {u"92233720368547758070", false, 0},
  };
  for (const auto& c : wide) {
    int64_t v = 0;
    EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << StringToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << StringToUtf8(c.text);
    }
  }
  EXPECT_EQ(StrToIntDef(u"x", 9), 9);
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), u"-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  // StrToInt raises EConvertError, and what() carries the message as narrow text.
  try {
    StrToInt(u"abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  bool b = false;
  EXPECT_TRUE(TryStrToBool(u"true", b));
  EXPECT_TRUE(b);
  // True is written "-1" by default; the second argument asks for the word form.
  EXPECT_EQ(BoolToStr(true), u"-1");
  EXPECT_EQ(BoolToStr(false, true), u"False");
}

// ASCII runs of every length around the 8-byte steps, before and after a multi-byte character, a
// broken sequence and a surrogate pair: the fast path for ASCII gives what a unit-by-unit
// conversion gives.
TEST(Strings, Utf8AsciiRunsOfEveryLength) {
  struct Piece {
    const char* label;
    std::string utf8;
    String text;
    bool roundTrips;
  };
  const Piece middles[] = {
      {"e acute", "\xC3\xA9", u"\u00e9", true},
      {"euro", "\xE2\x82\xAC", u"\u20ac", true},
      {"emoji", "\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"broken", "\xE2\x82", u"\uFFFD", false},
      {"nothing", "", u"", true},
  };
  for (const Piece& m : middles) {
    for (size_t before = 0; before <= 18; ++before) {
      // After-lengths 7, 8, 9 and 17 straddle the 8-byte step, and odd positions use 0x7F, the
      // highest ASCII unit.
      for (size_t after : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(17)}) {
        SCOPED_TRACE(std::string(m.label) + " " + std::to_string(before) + "/" + std::to_string(after));
        std::string utf8;
        String text;
        for (size_t i = 0; i < before; ++i) {
          utf8 += static_cast<char>('a' + i % 26);
          text += static_cast<Char>(u'a' + i % 26);
        }
        utf8 += m.utf8;
        text += m.text;
        for (size_t i = 0; i < after; ++i) {
          utf8 += static_cast<char>(i % 2 ? 0x7F : '0' + i % 10);  // DEL is ASCII too
          text += static_cast<Char>(i % 2 ? 0x7F : u'0' + i % 10);
        }
        EXPECT_EQ(Utf8ToString(utf8), text);
        if (m.roundTrips) {
          EXPECT_EQ(StringToUtf8(text), utf8);
        }
      }
    }
  }
  // A unit just above ASCII inside a word of four never takes the fast path.
  EXPECT_EQ(StringToUtf8(u"abc\u0080defg"),
            "abc\xC2\x80"
            "defg");
  // The two-byte sequence starts at byte 7, inside the first 8-byte block.
  EXPECT_EQ(Utf8ToString("abcdefg\xC2\x80"), u"abcdefg\u0080");
}

// Case by the process locale: ASCII texts take the fast path except under a Turkic locale, where
// "I" and "i" have dotless and dotted partners.
TEST(Strings, LinguisticCaseFollowsTheLocale) {
  struct Row {
    const char* locale;
    String text, lower, upper;
  };
  const Row rows[] = {
      {"en", u"Title IJ", u"title ij", u"TITLE IJ"},
      {"en", u"\u00c9cole Id", u"\u00e9cole id", u"\u00c9COLE ID"},
      {"tr", u"Title Ij", u"title \u0131j", u"T\u0130TLE IJ"},
      {"tr_TR", u"I", u"\u0131", u"I"},
      {"az", u"i", u"i", u"\u0130"},
      {"de", u"Stra\u00dfe", u"stra\u00dfe", u"STRASSE"},
      {"", u"Id", u"id", u"ID"},  // the root locale
  };
  // The destructor resets the locale when the test body leaves, so later tests run under "en".
  struct Restore {
    ~Restore() { SetCaseLocale("en"); }
  } restore;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.locale);
    SetCaseLocale(r.locale);
    EXPECT_EQ(CaseLocale(), r.locale);
    EXPECT_EQ(AnsiLowerCase(r.text), r.lower);
    EXPECT_EQ(AnsiUpperCase(r.text), r.upper);
  }
}
