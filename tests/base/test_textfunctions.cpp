// Text, date, hexadecimal, file and scaling functions of quUtils.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/quUtils.h"

using namespace vantrel;

// EnsureQuoted closes text that already opens with ' or " using that same mark and ignores the
// given quote. Any other text, empty included, gets the given quote text on both ends, even a
// multi-character one such as <>.
TEST(TextFunctions, EnsureQuotedAndUnquote) {
  struct Case {
    String text, quote, expected;
  };
  // clang-format off
  const Case quoted[] = {
      {u"", u"\"", u"\"\""},
      {u"\"abc\"", u"'", u"\"abc\""},  // already quoted: unchanged, the quote plays no part
      {u"\"abc", u"'", u"\"abc\""},
      {u"'x", u"\"", u"'x'"},
      {u"abc", u"'", u"'abc'"},
      {u"abc", u"<>", u"<>abc<>"},
  };
  for (const Case& c : quoted)
    EXPECT_EQ(EnsureQuoted(c.text, c.quote), c.expected) << StringToUtf8(c.text);

  // UnquoteStr strips a leading mark and drops the trailing one only when it matches. A
  // one-character quote is tried first, then ' and ", so "a' loses only its opening double quote,
  // 'a' with " as the quote still becomes a, and 'abc needs no closing mark.
  const Case unquoted[] = {
      {u"'abc'", u"", u"abc"},
      {u"'abc", u"", u"abc"},
      {u"\"abc\"", u"", u"abc"},
      {u"abc", u"", u"abc"},
      {u"", u"'", u""},
      {u"\"", u"", u""},
      {u"|a|", u"|", u"a"},
      {u"|a|", u"||", u"|a|"},    // a longer quote text acts like an empty one
      {u"\"a'", u"'", u"a'"},     // falls back to the double quote
      {u"'a'", u"\"", u"a"},
  };
  // clang-format on
  for (const Case& c : unquoted) EXPECT_EQ(UnquoteStr(c.text, c.quote), c.expected) << StringToUtf8(c.text);
}

// AlignStr pads to the width with the fill character on the sides the flags name, and shortens
// only with alCut. With flags 0, or with text already at the width, the text comes back as it is.
TEST(TextFunctions, AlignRepeatConcat) {
  struct Case {
    String text;
    int32_t width;
    uint32_t flags;
    Char fill;
    String expected;
  };
  // With both fill flags the padding is split and any odd character goes after. For example, "ab"
  // at width 5 needs 3 fill characters, 1 before and 2 after, giving *ab**.
  const Case cases[] = {
      {u"7", 3, alFillBefore, u'0', u"007"},
      {u"abcdef", 3, alCut | alFillAfter, u' ', u"abc"},
      {u"abcdef", 3, alFillAfter, u' ', u"abcdef"},
      {u"ab", 4, alFillAfter, u'.', u"ab.."},
      {u"ab", 5, alFillAfter | alFillBefore, u'*', u"*ab**"},
      {u"ab", 6, alFillAfter | alFillBefore, u'*', u"**ab**"},
      {u"ab", 6, 0, u'*', u"ab"},
      {u"ab", 2, alCut, u'*', u"ab"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AlignStr(c.text, c.width, c.flags, c.fill), c.expected) << StringToUtf8(c.text);

  // A zero or negative count gives empty text, not an error.
  EXPECT_EQ(RepeatString(u"ab", 3), u"ababab");
  EXPECT_EQ(RepeatString(u"ab", 0), u"");
  EXPECT_EQ(RepeatString(u"ab", -2), u"");
  // The separator goes in only when both sides are non-empty.
  EXPECT_EQ(ConcatWithSep(u"a", u", ", u"b"), u"a, b");
  EXPECT_EQ(ConcatWithSep(u"", u", ", u"b"), u"b");
  EXPECT_EQ(ConcatWithSep(u"a", u", ", u""), u"a");

  // ZeroBuffer clears exactly the given count of bytes from the given start, so the first and last
  // bytes stay 1 and 6.
  uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
  ZeroBuffer(buffer + 1, 4);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 6}));
}

// The default 2020-05-06 supplies every date field the text leaves out or spells wrongly, so a
// bare time lands on that day.
TEST(TextFunctions, IsoDateTexts) {
  const TDateTime def = EncodeDate(2020, 5, 6);
  struct Case {
    String text;
    Char divider;
    TDateTime expected;
  };
  // The last case shows the negative encoding: 1899-12-29 is day -1 and 06:00 is 0.25 of a day,
  // giving -1 - 0.25 = -1.25.
  const Case cases[] = {
      // zone cut off, not applied; fraction of the second dropped
      {u"2024-01-31T12:30:45.678+02:00", 0, EncodeDateTime(2024, 1, 31, 12, 30, 45, 0)},
      {u"12:30", 0, def + EncodeTime(12, 30, 0, 0)},
      {u"12:30:45Z", 0, def + EncodeTime(12, 30, 0, 0)},  // 45Z is no number
      {u"12:30:45-05:00", 0, def + EncodeTime(12, 30, 0, 0)},
      {u"2024-01-31 08:05", 0, EncodeDateTime(2024, 1, 31, 8, 5, 0, 0)},
      {u"2024-01-31", 0, EncodeDate(2024, 1, 31)},
      {u"2024-xx-15", 0, EncodeDate(2024, 5, 15)},  // a bad field keeps the default's
      {u"2024-02-03@07:00", u'@', EncodeDateTime(2024, 2, 3, 7, 0, 0, 0)},
      {u"1899-12-29T06:00", 0, -1.25},  // before the epoch the time is the absolute fraction
  };
  // A divider of 0 accepts both T and a space between date and time, as the first and fifth cases
  // show, while @ has to be passed explicitly.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ISOStrToDateTime(c.text, def, u'-', c.divider), c.expected) << StringToUtf8(c.text);
  }
  // without "now" the default date is 1899-12-30
  EXPECT_DOUBLE_EQ(ISOStrToDateTime(u"12:30", u'-', 0, false), EncodeTime(12, 30, 0, 0));
  // Without a default date the separator still has to match the text, so here / reads the slashed
  // date.
  EXPECT_DOUBLE_EQ(ISOStrToDateTime(u"2024/01/31", u'/', 0, false), EncodeDate(2024, 1, 31));

  int32_t y, mo, d, h, mi, s;
  // The fraction .999 is dropped, not rounded, so the seconds stay 59.
  ISOStrToDateParts(u"2024-01-31T12:30:59.999", y, mo, d, h, mi, s, def, u'-', u'T');
  EXPECT_EQ((std::vector<int32_t>{y, mo, d, h, mi, s}), (std::vector<int32_t>{2024, 1, 31, 12, 30, 59}));
  ISOStrToDateParts(u"25:61:99", y, mo, d, h, mi, s, def, u'-', 0);  // parts are not checked here
  // The date fields the text lacks come from the default, 2020-05-06, while the time fields keep
  // their raw values.
  EXPECT_EQ((std::vector<int32_t>{y, mo, d, h, mi, s}), (std::vector<int32_t>{2020, 5, 6, 25, 61, 99}));

  // out-of-range parts fail in the platform's encoding
  try {
    // Month 13 gets through parsing but fails when the parts are encoded, raising EConvertError
    // with the encoding message.
    ISOStrToDateTime(u"2024-13-01", def, u'-', 0);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), msg::SDateEncodeError);
  }
  // A seconds field of 1e20 raises EConvertError, unlike 45Z above, which is dropped.
  EXPECT_THROW(ISOStrToDateTime(u"10:00:1e20", def, u'-', 0), EConvertError);
}

namespace {
// Sets TZ for the scope and restores it.
class ScopedTZ {
 public:
  // The old value is copied because setenv may overwrite the storage getenv returned. tzset makes
  // the C library reread TZ; without it, local time conversions would keep the previous zone.
  explicit ScopedTZ(const char* tz) {
    const char* old = getenv("TZ");
    FHad = old != nullptr;
    if (FHad) FOld = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // A TZ that was unset before is unset again rather than set to empty, so later tests see the
  // same environment.
  ~ScopedTZ() {
    if (FHad) {
      setenv("TZ", FOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool FHad = false;
  std::string FOld;
};
}  // namespace

// FormatHttpDate reads its argument as local time and prints it in GMT. In CET, 13:00 on 31 Jan is
// 12:00 GMT, and 00:30 on 1 Jul in summer time (+02:00) goes back to 22:30 on 30 Jun.
TEST(TextFunctions, FormatHttpDate) {
  {
    ScopedTZ tz("UTC");
    EXPECT_EQ(FormatHttpDate(EncodeDateTime(2024, 1, 31, 12, 0, 0, 0)), u"Wed, 31 Jan 2024 12:00:00 GMT");
    EXPECT_EQ(FormatHttpDate(EncodeDateTime(2023, 7, 2, 8, 5, 9, 0)), u"Sun, 02 Jul 2023 08:05:09 GMT");
  }
  {
    // Central Europe: +01:00 in winter, +02:00 in summer (a POSIX rule, no zone files needed)
    ScopedTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(FormatHttpDate(EncodeDateTime(2024, 1, 31, 13, 0, 0, 0)), u"Wed, 31 Jan 2024 12:00:00 GMT");
    EXPECT_EQ(FormatHttpDate(EncodeDateTime(2024, 7, 1, 0, 30, 0, 0)), u"Sun, 30 Jun 2024 22:30:00 GMT");
  }
}

TEST(TextFunctions, HexForms) {
  // Each UTF-16 code unit becomes four hex digits, low byte first. For example, A is 0x0041 and is
  // written 4100, and U+20AC is written AC20.
  EXPECT_EQ(TextToHex(u"AB"), u"41004200");
  EXPECT_EQ(HexToText(u"41004200"), u"AB");
  struct Case {
    String text, hex;
  };
  const Case roundTrips[] = {
      {u"", u""},
      {u"A", u"4100"},
      {u"\u00e9\u20ac", u"E900AC20"},
      {String(1, char16_t(0xD800)), u"00D8"},  // a lone surrogate survives
  };
  for (const Case& c : roundTrips) {
    EXPECT_EQ(TextToHex(c.text), c.hex);
    EXPECT_EQ(HexToText(c.hex), c.text);
  }
  EXPECT_EQ(HexToText(u"4100ab00"), u"A\u00ab");               // lower case digits read
  EXPECT_EQ(HexToText(u"4100zz004200"), String(u"A\0\0", 3));  // zeros after the bad pair
  EXPECT_EQ(HexToText(u"410042"), u"A");                       // odd byte dropped
  EXPECT_EQ(HexToText(u"4\u014100"), String(1, u'\0'));        // wide character is no digit

  // Each byte becomes two upper-case digits, and a count of 0 gives empty text.
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF, 0x10};
  EXPECT_EQ(BytesToHexText(bytes, 4), u"00ABFF10");
  EXPECT_EQ(BytesToHexText(bytes, 0), u"");
  Char chars[4] = {u'x', u'x', u'x', u'x'};
  // BytesToHexChars writes two characters per byte into the caller's buffer and leaves the rest
  // alone. For one byte it returns 1 and overwrites only the first two of the four x characters.
  EXPECT_EQ(BytesToHexChars(bytes + 1, chars, 1), 1);
  EXPECT_EQ(String(chars, 4), u"ABxx");

  uint8_t out[4] = {9, 9, 9, 9};
  // HexCharsToBytes reads digit pairs of either case from narrow text. Asked for 3 bytes here, it
  // stops at the pair g0, returns 2 and leaves out[2] and out[3] at 9.
  EXPECT_EQ(HexCharsToBytes("0aFFg0", out, 3), 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x0A, 0xFF, 9, 9}));
  EXPECT_EQ(HexCharsToBytes("0102", out, 1), 1);  // never more than count
}

namespace {
class FileFunctions : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name so that concurrent runs and tests
  // never share files. remove_all first clears whatever an aborted earlier run left behind. The
  // sizes are a.txt 3, b.log 5, .hidden 7, noext 0 and [x].txt 2.
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() /
           ("vantrel-quutils-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "sub");
    Write("a.txt", "abc");
    Write("b.log", "12345");
    Write(".hidden", "1234567");
    Write("noext", "");
    Write("[x].txt", "xy");
    Dir = Utf8ToString(FDir.string());
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  void Write(const char* name, const std::string& bytes) {
    std::ofstream(FDir / name, std::ios::binary) << bytes;
  }
  // Copies the list EnumFiles fills into a vector, so whole results, order included, compare with
  // EXPECT_EQ.
  std::vector<String> Enum(const String& folder, const String& mask, uint32_t flags) {
    Scoped<TStringList> list;
    EnumFiles(list, folder, mask, flags);
    return std::vector<String>(list.begin(), list.end());
  }
  std::filesystem::path FDir;
  String Dir;
};
}  // namespace

TEST_F(FileFunctions, FileSizeOf) {
  struct Case {
    String name;
    int64_t size;
  };
  // Masks are matched: ?.txt finds a.txt (3 bytes) but not [x].txt, whose stem has three
  // characters, and [x].txt is taken literally, not as a character class. A folder reports 0,
  // while no match and the bare folder path give -1.
  const Case cases[] = {
      {u"/a.txt", 3}, {u"/*.log", 5},   {u"/?.txt", 3},     {u"/.hid*", 7},    {u"/sub", 0},
      {u"/noext", 0}, {u"/[x].txt", 2}, {u"/nothing*", -1}, {u"/missing", -1}, {u"/", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FileSizeOf(Dir + c.name), c.size) << StringToUtf8(c.name);
  // A folder that does not exist gives -1, not an error.
  EXPECT_EQ(FileSizeOf(u"/no/such/folder/*"), -1);
}

TEST_F(FileFunctions, EnumFiles) {
  using Names = std::vector<String>;
  // Hidden files are listed too, and * matches names with and without a dot.
  EXPECT_EQ(Enum(Dir, u"*", efFiles), (Names{u".hidden", u"[x].txt", u"a.txt", u"b.log", u"noext"}));
  // *.* also takes noext, so it gives the same list as *.
  EXPECT_EQ(Enum(Dir, u"*.*", efFiles), Enum(Dir, u"*", efFiles));
  EXPECT_EQ(Enum(Dir, u"*", efFolders), (Names{u"sub"}));  // never "." or ".."
  // With both kinds asked for, only a.txt and [x].txt fit *.txt, since the folder sub does not.
  EXPECT_EQ(Enum(Dir, u"*.txt", efFiles | efFolders), (Names{u"[x].txt", u"a.txt"}));
  // efWithPath joins folder and name with a single slash even when the folder already ends in one.
  // ?.* takes a.txt and b.log, whose stems are one character long.
  EXPECT_EQ(Enum(Dir + u"/", u"?.*", efFiles | efWithPath), (Names{Dir + u"/a.txt", Dir + u"/b.log"}));
  EXPECT_EQ(Enum(Dir, u"s*", efFolders | efWithPath), (Names{Dir + u"/sub"}));
  // A file name asked for as a folder gives nothing.
  EXPECT_EQ(Enum(Dir, u"a.txt", efFolders), Names{});
  // A missing folder gives an empty list, not an error.
  EXPECT_EQ(Enum(Dir + u"/missing", u"*", efFiles), Names{});
}

TEST(TextFunctions, MulDivRound) {
  struct Case32 {
    int32_t a, b, c, expected;
  };
  const Case32 cases[] = {
      {10, 1, 4, 3},        {9, 1, 4, 2},      {-2, 1, 3, -1},  {-10, 1, 4, -3},
      {7, 3, 2, 11},        {2, 1, -3, 0},     {10, 1, -4, -2},  // a negative divisor never rounds
      {65536, 65536, 1, 0},                                      // the product wraps in 32 bits
      {0, 5, 7, 0},         {1000, 3, 7, 429},
  };
  for (const Case32& c : cases)
    EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;

  // The 64-bit form keeps the full product: kMax*3 is 27670116110564327421, and dividing it by 4
  // leaves a quarter, which rounds down to 6917529027641081855.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case64 {
    int64_t a, b, c, expected;
  };
  const Case64 cases64[] = {
      {10, 1, 4, 3},
      {9, 1, 4, 2},
      {-2, 1, 3, -1},
      {10, 1, -4, -2},
      {kMax, 2, 2, kMax},  // the product does not wrap
      {kMax, 3, 4, 6917529027641081855},
      {3000000000, 3000000000, 7, 1285714285714285714},
  };
  for (const Case64& c : cases64)
    EXPECT_EQ(MulDivRound64(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;

  // A quotient beyond the type raises EIntOverflow. kMax*4/2 is twice kMax, and the 32-bit minimum
  // divided by -1 is 2^31, one past the 32-bit maximum.
  EXPECT_THROW(MulDivRound64(kMax, 4, 2), EIntOverflow);
  EXPECT_THROW(MulDivRound(std::numeric_limits<int32_t>::min(), 1, -1), EIntOverflow);
  // The unary plus turns each captureless lambda into a plain function pointer, so both fit in one
  // initializer list. Both widths report a zero divisor as an Exception with the same message.
  for (auto call : {+[] { MulDivRound(1, 1, 0); }, +[] { MulDivRound64(1, 1, 0); }}) {
    try {
      call();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Division by zero");
    }
  }
}
