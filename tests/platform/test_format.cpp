// Format, float and currency texts, picture formats, date-time pictures and their readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Strings.h"

namespace vantrel {
namespace {

// Settings for comma-decimal locales: a comma as decimal separator and a dot as thousands
// separator, with every other field left at the record's defaults. The separator, reader and
// round-trip tests below all build on it.
TFormatSettings CommaDecimal() {
  TFormatSettings s;
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  return s;
}

// The message of the EConvertError that `f` raises ("" when it raises nothing).
template <typename F>
String ConvertErrorOf(F f) {
  // Any exception other than EConvertError passes on to the test. A call that returns normally
  // gives the empty text, so an expected "" in a table means "no error".
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return u"";
}

// ---- Format ------------------------------------------------------------------------------------

struct FormatCase {
  // One row: the format text, the arguments FormatArgs receives, and the exact text it must
  // return.
  const char16_t* Format;
  std::vector<FormatArg> Args;
  const char16_t* Expected;
};

// The rows cover width, precision, '-' for left alignment, 'n:' argument indexes and '*' taking a
// width or precision from the list, for each directive kind. For example, "%.3d" with -5 gives
// "-005", because the precision counts digits and not the sign. "%05d" gives "   42": the result
// is padded with blanks to width 5, not with zeros.
TEST(FormatTest, DirectivesGiveExactTexts) {
  // An address-sized value, so the %p row is predictable: %p prints it as 16 upper-case hex
  // digits, zero padded.
  const void* pointer = reinterpret_cast<const void*>(uintptr_t{0x1234ABCD});
  // Several rows pin down choices. %u and %x take their width from the argument's type: -1 as an
  // int gives 8 hex digits and as int64 gives 16. "%.0f" of 2.5 gives "3". A negative %m is put in
  // parentheses. After "%1:s %0:s" the plain %s takes the argument after index 0, so it prints
  // "b". "%*d" with -4 left-aligns in width 4. A Currency of -0.0005 under %m prints "$0.00" with
  // no sign.
  const std::vector<FormatCase> cases = {
      {u"%-16s: %3d min  : %3d sec  : %3d msec",
       {u"load", 1, 1, 234},
       u"load            :   1 min  :   1 sec  : 234 msec"},
      {u"%.2d:%.2d:%.2d", {5, 7, 59}, u"05:07:59"},
      {u"%dD:%.2dH:%.2dM:%.2dS", {1, 1, 1, 1}, u"1D:01H:01M:01S"},
      {u"%.2d%s%.2d%s%.4d", {5, u"/", 3, u"/", 24}, u"05/03/0024"},
      {u"[%d|%.3d|%5d|%-5d|%05d]", {-5, -5, 42, 42, 42}, u"[-5|-005|   42|42   |   42]"},
      {u"%d %d",
       {int64_t(-9223372036854775807LL - 1), uint64_t(18446744073709551615ULL)},
       u"-9223372036854775808 18446744073709551615"},
      {u"%u %u %u", {-1, int64_t(-1), 7u}, u"4294967295 18446744073709551615 7"},
      {u"%x %.4x %X %x", {255, 255, -1, int64_t(-1)}, u"FF 00FF FFFFFFFF FFFFFFFFFFFFFFFF"},
      {u"%.2f KB|%f|%.0f|%.3f", {1536.0 / 1024, 1.0, 2.5, -0.0004}, u"1.50 KB|1.00|3|0.000"},
      {u"%.2f|%n|%.0n", {1234567.891, 1234567.891, -1234567.5}, u"1234567.89|1,234,567.89|-1,234,568"},
      {u"%m|%m|%.0m", {1234.5, -1234.5, 7.0}, u"$1,234.50|($1,234.50)|$7"},
      {u"%e|%.3e|%e", {1.5, -12345.678, 0.0}, u"1.50000000000000E+000|-1.23E+004|0.00000000000000E+000"},
      {u"%g|%g|%g|%.3g", {1.5e-7, 0.5, 1e20, 1234.5}, u"1.5E-007|0.5|1E020|1.23E003"},
      {u"%.17g|%.2e|%g",
       {0.1, Currency::FromScaled(15000), Currency::FromScaled(-1)},
       u"0.10000000000000001|1.5E+000|-0.0001"},
      {u"%.2f|%.3f|%m",
       {Currency::FromScaled(12345), Currency::FromScaled(12345), Currency::FromScaled(-5)},
       u"1.23|1.235|$0.00"},
      {u"%s|%.3s|%5s|%-5s|%s", {u"abc", u"abcdef", u"ab", u"ab", u'x'}, u"abc|abc|   ab|ab   |x"},
      {u"%1:s %0:s %s", {u"a", u"b"}, u"b a b"},
      {u"\ts%:-8s = '%s';", {u"Name", u"Name"}, u"\tsName     = 'Name';"},
      {u"%*d|%-*d|%.*f|%*d", {5, 42, 4, 7, 3, 1.0, -4, 1}, u"   42|7   |1.000|1   "},
      {u"100%% %s%%", {u"sure"}, u"100% sure%"},
      {u"%p", {pointer}, u"000000001234ABCD"},
      {u"no directives", {}, u"no directives"},
      {u"%s", {String(u"caf\u00E9 \u0645")}, u"caf\u00E9 \u0645"},
  };
  for (const auto& c : cases) {
    // The format text is streamed on failure, so the failing row can be found.
    EXPECT_EQ(FormatArgs(c.Format, c.Args), c.Expected) << StringToUtf8(c.Format);
  }
  // The initializer-list form is the same routine.
  EXPECT_EQ(Format(u"%s=%d", {u"x", 3}), u"x=3");
}

// In the format, %f ignores ThousandSeparator while %n and %m group with it. CurrencyString
// replaces the "$" sign, and the two currency formats choose where the sign and the minus go.
TEST(FormatTest, SettingsDriveSeparatorsAndCurrency) {
  TFormatSettings s = CommaDecimal();
  s.CurrencyString = u"EUR";
  s.CurrencyFormat = 3;  // "1 $"
  s.NegCurrFormat = 8;   // "-1 $"
  EXPECT_EQ(Format(u"%.2f|%n|%m|%m", {1234.5, 1234.5, 1234.5, -1234.5}, s),
            u"1234,50|1.234,50|1.234,50 EUR|-1.234,50 EUR");
  // The process-wide record is the default one: fixed, not taken from the environment.
  EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
  // The default record keeps a separate thousands separator and a month/day/year short date. These
  // are the values the other default-settings rows assume.
  EXPECT_EQ(FormatSettings().ThousandSeparator, u',');
  EXPECT_EQ(FormatSettings().ShortDateFormat, u"M/d/yyyy");
  // 2.25 is exact in binary, so "2.3" shows that a tie at the last kept digit rounds away from
  // zero rather than to even.
  EXPECT_EQ(Format(u"%.1f", {2.25}), u"2.3");
}

// Every failure raises EConvertError with one of two texts. A malformed directive, or one whose
// kind does not match its argument, gives "Format '...' invalid or incompatible with argument"
// quoting the whole format. A list that runs short gives "No argument for format '...'". For
// example, "%2:d" with two arguments asks for index 2, past the last index 1.
TEST(FormatTest, BadDirectivesRaiseConvertError) {
  struct Bad {
    const char16_t* Format;
    std::vector<FormatArg> Args;
    const char16_t* Message;
  };
  // The bad cases include a directive that ends before its kind letter ("%5", a trailing '%'), an
  // unknown letter, a string where '*' needs an integer width, and a width too large to accept. A
  // Currency argument is not accepted by %d.
  const std::vector<Bad> cases = {
      {u"%d", {1.5}, u"Format '%d' invalid or incompatible with argument"},
      {u"%d", {Currency::FromInt(1)}, u"Format '%d' invalid or incompatible with argument"},
      {u"%s", {1}, u"Format '%s' invalid or incompatible with argument"},
      {u"%f", {1}, u"Format '%f' invalid or incompatible with argument"},
      {u"%p", {1}, u"Format '%p' invalid or incompatible with argument"},
      {u"%x", {u"a"}, u"Format '%x' invalid or incompatible with argument"},
      {u"a %k b", {1}, u"Format 'a %k b' invalid or incompatible with argument"},
      {u"ends with %", {}, u"Format 'ends with %' invalid or incompatible with argument"},
      {u"%5", {1}, u"Format '%5' invalid or incompatible with argument"},
      {u"%*d", {u"w", 1}, u"Format '%*d' invalid or incompatible with argument"},
      {u"%999999999d", {1}, u"Format '%999999999d' invalid or incompatible with argument"},
      {u"%d %d", {1}, u"No argument for format '%d %d'"},
      {u"%2:d", {1, 2}, u"No argument for format '%2:d'"},
      {u"%s", {}, u"No argument for format '%s'"},
  };
  for (const auto& c : cases) {
    // The lambda discards the formatted text; only the message of the raised error is compared.
    EXPECT_EQ(ConvertErrorOf([&] { FormatArgs(c.Format, c.Args); }), c.Message) << StringToUtf8(c.Format);
  }
}

// ---- FloatToStr, FloatToStrF -------------------------------------------------------------------

TEST(FloatToStrTest, GeneralFormWithFifteenDigits) {
  // The general form keeps at most 15 significant digits. The exponent is written as E, a sign
  // only when negative, and no padding. For example, 999999999999999.9 rounds at 15 digits to
  // 1000000000000000 and so prints "1E15". In these rows 0.00001 stays fixed while 0.0000099
  // switches to exponent form. Negative zero prints "0". NaN and the infinities have fixed names.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, const char16_t*>> cases = {
      {1.5e-7, u"1.5E-7"},
      {123456789012345678.0, u"1.23456789012346E17"},
      {0.1, u"0.1"},
      {45000.5, u"45000.5"},
      {0.0, u"0"},
      {-0.0, u"0"},
      {-2.5, u"-2.5"},
      {100.0, u"100"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {0.00001, u"0.00001"},
      {0.0000099, u"9.9E-6"},
      {-0.000012345, u"-0.000012345"},
      {999999999999999.0, u"999999999999999"},
      {999999999999999.9, u"1E15"},
      {1e15, u"1E15"},
      {1e100, u"1E100"},
      {1.7976931348623157e308, u"1.79769313486232E308"},
      {5e-324, u"4.94065645841247E-324"},
      {std::nan(""), u"NAN"},
      {inf, u"INF"},
      {-inf, u"-INF"},
  };
  // Each double is streamed with its row, so a failure shows which input broke.
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToStr(value), text) << value;
  // Only the decimal separator follows the settings; the general form never groups thousands.
  EXPECT_EQ(FloatToStr(-1234.5, CommaDecimal()), u"-1234,5");
}

// The arguments are the value, the form, the precision in significant digits, and the digits. For
// ffFixed the digits are decimals: 0.125 and -0.125 both round away from zero to "0.13". For
// ffExponent the digits are the minimum exponent digits: precision 4 and digits 2 give
// "1.500E+00", and digits 0 give "E-4". ffCurrency uses the default negative currency format, with
// parentheses.
TEST(FloatToStrTest, FloatToStrFForms) {
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2), u"1,234,567.89");
  EXPECT_EQ(FloatToStrF(1234567.891, ffFixed, 15, 1), u"1234567.9");
  EXPECT_EQ(FloatToStrF(0.125, ffFixed, 15, 2), u"0.13");
  EXPECT_EQ(FloatToStrF(-0.125, ffFixed, 15, 2), u"-0.13");
  EXPECT_EQ(FloatToStrF(1.5, ffExponent, 4, 2), u"1.500E+00");
  EXPECT_EQ(FloatToStrF(-0.00015, ffExponent, 3, 0), u"-1.50E-4");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2), u"($1,234.50)");
  EXPECT_EQ(FloatToStrF(1234.5, ffGeneral, 3, 0), u"1.23E3");
  // 1e20 has 21 integer digits, more than the precision of 15, so ffFixed falls back to exponent
  // form with a three-digit exponent.
  EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2), u"1.00000000000000E+020");
}

// ---- StrToFloat --------------------------------------------------------------------------------

TEST(StrToFloatTest, AcceptsTheNumberSyntax) {
  // The accepted syntax: blanks (including tab, CR and LF) around the number, an optional sign, a
  // point with digits on one side only, an exponent with an optional sign, and leading zeros. An
  // underflow such as 1e-400 reads as 0, while an overflow is rejected further down.
  const std::vector<std::pair<const char16_t*, double>> good = {
      {u"1.5", 1.5},
      {u" -2.5e3 ", -2500.0},
      {u"+.5", 0.5},
      {u"1.", 1.0},
      {u"1E+2", 100.0},
      {u"1e-2", 0.01},
      {u"\t7\r\n", 7.0},
      {u"0045000.5", 45000.5},
      {u"1e-400", 0.0},
      {u"1.7976931348623157e308", 1.7976931348623157e308},
      {u"0.30000000000000004", 0.30000000000000004},
  };
  for (const auto& [text, value] : good) {
    // out starts at -1, so a reader that reports success without writing its output fails the
    // value check.
    double out = -1;
    EXPECT_TRUE(TryStrToFloat(text, out)) << StringToUtf8(text);
    EXPECT_EQ(out, value) << StringToUtf8(text);
  }
  double out = 0;
  // The names INF and NaN are read in any letter case; the long spelling INFINITY is rejected
  // below.
  EXPECT_TRUE(TryStrToFloat(u"INF", out));
  EXPECT_EQ(out, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(TryStrToFloat(u"-inf", out));
  EXPECT_EQ(out, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(TryStrToFloat(u"NaN", out));
  EXPECT_TRUE(std::isnan(out));
  // A long text of digits goes through as well.
  EXPECT_EQ(StrToFloat(String(300, u'1') + u"e-299"), StrToFloat(u"1.11111111111111111111111"));
}

// Short texts are scaled by an exact power of ten, long ones go to the library: both must give
// the double the C library reads, bit for bit (the sign of zero included).
TEST(StrToFloatTest, RoundsAsTheCLibraryDoes) {
  // The fixed hard cases come first: integers just past 2^53 (one of them halfway between two
  // doubles), the largest power of ten a double holds exactly and the next one, negative zero, a
  // tiny scaled value, a long mantissa with a negative exponent, and a long run of nines near a
  // rounding boundary.
  std::vector<std::string> texts = {"9007199254740992",
                                    "9007199254740993",
                                    "45000.2506944444",
                                    "1e22",
                                    "1e23",
                                    "8.589973e9",
                                    "-0.0",
                                    "0.1e-22",
                                    "123456789012345678e-5",
                                    "4.35679499999999999999e10"};
  // The fixed seed makes the 20000 random texts the same on every run, so a failure can be
  // reproduced.
  std::mt19937_64 random(17);
  for (int k = 0; k < 20000; ++k) {
    std::string text = random() % 4 == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(random() % 20);
    // point ranges over 0..digits. When point equals digits the loop never reaches it, so that
    // text has no decimal point at all.
    const int point = static_cast<int>(random() % static_cast<uint64_t>(digits + 1));
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    // About one text in three gets an exponent from -30 to 29.
    if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % 60) - 30);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    // strtod is the reference. memcmp compares the bit patterns, so -0.0 against 0.0 fails, which
    // EXPECT_EQ on doubles would accept.
    const double expected = std::strtod(text.c_str(), nullptr);
    const double read = StrToFloat(Utf8ToString(text));
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text;
  }
}

// Rejected texts include: empty or blank text, a comma under the default settings, two points, an
// exponent without a mantissa or without digits, a doubled sign, an inner blank, a currency sign,
// hex, overflow, a lone point or sign, and grouping.
TEST(StrToFloatTest, RejectsOtherTextsAndLeavesOutputAlone) {
  const char16_t* bad[] = {u"",    u" ",   u"1,5",  u"1.5.5", u"e5", u"1e", u"1e+",   u"--1",
                           u"1 2", u"$10", u"0x10", u"1e400", u".",  u"+",  u"1,000", u"INFINITY"};
  for (const char16_t* text : bad) {
    // out is preset to 42 to prove that a failed read leaves the output untouched.
    double out = 42;
    EXPECT_FALSE(TryStrToFloat(text, out)) << StringToUtf8(text);
    EXPECT_EQ(out, 42) << StringToUtf8(text);
  }
  // The throwing form quotes the whole input text in its message.
  EXPECT_EQ(ConvertErrorOf([] { StrToFloat(u"12abc"); }), u"'12abc' is not a valid floating point value");
  // The Def form returns the default instead of raising.
  EXPECT_EQ(StrToFloatDef(u"x", 7.5), 7.5);
}

// With comma settings only the comma is a decimal separator. A dot, or a dot used for grouping,
// makes the read fail.
TEST(StrToFloatTest, CommaDecimalSettings) {
  const TFormatSettings s = CommaDecimal();
  EXPECT_EQ(StrToFloat(u"1,5", s), 1.5);
  EXPECT_EQ(StrToFloat(u"-0,25E2", s), -25.0);
  double out = 0;
  EXPECT_FALSE(TryStrToFloat(u"1.5", out, s));
  EXPECT_FALSE(TryStrToFloat(u"1.000,5", out, s));  // no thousands separators
  // What FloatToStr writes with a settings record reads back with it.
  for (double v : {0.1, -1234.5678, 1.5e-7, 123456789012345678.0, 45000.5})
    EXPECT_EQ(StrToFloat(FloatToStr(v, s), s), StrToFloat(FloatToStr(v)));
}

// ---- FormatFloat, FormatCurr, CurrToStr --------------------------------------------------------

TEST(FormatFloatTest, Pictures) {
  // A picture has up to three sections separated by ';': positive, negative and zero. The quoted
  // "" makes the money picture print nothing for zero. '#' is an optional digit, '0' a required
  // one, ',' turns on grouping, and everything after '.' limits the decimals.
  const char16_t* money = u"#,###0.##;(#,###0.##);\"\"";
  const char16_t* plain = u"###0.################;-###0.################;\"\"";
  struct Case {
    const char16_t* Picture;
    double Value;
    const char16_t* Expected;
  };
  // The section is chosen after rounding. 0.001 and -0.001 round to zero at two decimals, so the
  // zero section ("") is used. Under "0.00", -0.001 prints "0.00" with no minus. The double for
  // 1.005 lies just under 1.005, yet it still gives "1.01". An empty negative section
  // ("0.00;;zero") falls back to the positive one with a minus. With only two sections, zero uses
  // the positive one.
  const std::vector<Case> cases = {
      {money, -1234.5, u"(1,234.5)"},
      {money, 0.0, u""},
      {money, 1234567.891, u"1,234,567.89"},
      {money, 0.001, u""},  // rounds to zero: the zero section
      {money, -0.001, u""},
      {money, 0.5, u"0.5"},
      {money, 999.999, u"1,000"},
      {plain, 1234.5, u"1234.5"},
      {plain, 0.1, u"0.1"},
      {plain, -0.25, u"-0.25"},
      {plain, 1.0 / 3, u"0.333333333333333"},
      {u"#,###0.##########;(#,###0.##########);\"\"", -1234.56789, u"(1,234.56789)"},
      {u"0.00", 3.14159, u"3.14"},
      {u"0.00", -3.14159, u"-3.14"},
      {u"0.00", 0.0, u"0.00"},
      {u"0.00", 1.005, u"1.01"},
      {u"0.00", -0.001, u"0.00"},
      {u"#", 0.0, u""},
      {u"#.##", 0.5, u".5"},
      {u".00", 12.5, u"12.50"},
      {u"000", 7.0, u"007"},
      {u"00", 12345.0, u"12345"},
      {u"#,##0", 1234567.0, u"1,234,567"},
      {u"#,##0", 123.0, u"123"},
      {u"#,##0", -1234.0, u"-1,234"},
      {u"#,##0", 1e20, u"100,000,000,000,000,000,000"},
      {u"0.00;;zero", -5.0, u"-5.00"},
      {u"0.00;;zero", 0.0, u"zero"},
      {u"0.00;neg", -5.0, u"neg"},
      {u"0.00;neg", 0.0, u"0.00"},
      {u"\"$\"#,##0.00", 1234.5, u"$1,234.50"},
      {u"\"$\"#,##0.00", -1234.5, u"-$1,234.50"},
      {u"'x'0' y;z'", 5.0, u"x5 y;z"},
      {u"0.00E+00", 12345.678, u"1.23E+04"},
      {u"0.00E+00", 0.00012, u"1.20E-04"},
      {u"0.00E-00", 12345.678, u"1.23E04"},
      {u"0.###e-0", 1500.0, u"1.5e3"},
      {u"00.0E+0", -0.5, u"-50.0E-2"},
      {u"", 1.5, u"1.5"},
      {u"", 1.5e-7, u"1.5E-7"},
      {u"0.00", std::nan(""), u"NAN"},
  };
  // Text in single or double quotes is copied as is; a ';' inside quotes does not split sections.
  // "E+" always writes the exponent's sign, "E-" only a minus. The count of integer placeholders
  // before E decides the mantissa's integer digits: "00.0E+0" turns -0.5 into "-50.0E-2". An empty
  // picture falls back to the general form of FloatToStr.
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.Picture, c.Value), c.Expected) << StringToUtf8(c.Picture) << " " << c.Value;
  // With comma settings the roles swap in the output, while the picture itself keeps ',' and '.'
  // as written.
  EXPECT_EQ(FormatFloat(u"#,##0.00", -1234567.5, CommaDecimal()), u"-1.234.567,50");
}

// A Currency holds a scaled int64 with four decimals: FromScaled(12345000) is 1234.5. FormatCurr
// works on that exact integer, so the int64 limits print every digit.
TEST(FormatFloatTest, CurrencyTextsAreExact) {
  const Currency maxC = Currency::FromScaled(std::numeric_limits<int64_t>::max());
  const Currency minC = Currency::FromScaled(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(FormatCurr(u"#,###0.##;(#,###0.##);\"\"", Currency::FromScaled(-12345000)), u"(1,234.5)");
  EXPECT_EQ(FormatCurr(u"#,###0.##;(#,###0.##);\"\"", Currency{}), u"");
  EXPECT_EQ(FormatCurr(u"0.0000", maxC), u"922337203685477.5807");
  EXPECT_EQ(FormatCurr(u"#,##0.0000", minC), u"-922,337,203,685,477.5808");
  // -50 is -0.005. At two decimals the tie rounds away from zero and keeps its sign, giving
  // "-0.01".
  EXPECT_EQ(FormatCurr(u"#,##0.00", Currency::FromScaled(-50)), u"-0.01");
  EXPECT_EQ(FormatCurr(u"", Currency::FromScaled(12345000)), u"1234.5");

  // CurrToStr drops trailing zeros after the point and prints zero as "0".
  const std::vector<std::pair<int64_t, const char16_t*>> toStr = {
      {12345000, u"1234.5"},
      {-1, u"-0.0001"},
      {0, u"0"},
      {10000, u"1"},
      {std::numeric_limits<int64_t>::max(), u"922337203685477.5807"},
      {std::numeric_limits<int64_t>::min(), u"-922337203685477.5808"},
  };
  for (const auto& [scaled, text] : toStr) EXPECT_EQ(CurrToStr(Currency::FromScaled(scaled)), text);
  // 12500 is 1.25, written with the settings' decimal comma.
  EXPECT_EQ(CurrToStr(Currency::FromScaled(12500), CommaDecimal()), u"1,25");
}

// The reader works on the decimal digits, not through a double, and rounds the fifth decimal half
// to even. For example, 0.00015 is 1.5 units and rounds up to 2, while 0.00005 is 0.5 units and
// rounds down to 0. -1.00005 is -10000.5 units and stays at -10000.
TEST(FormatFloatTest, StrToCurrReadsExactlyAndRoundsHalfToEven) {
  const std::vector<std::pair<const char16_t*, int64_t>> good = {
      {u"1234.5", 12345000},
      {u"1234.56785", 12345678},  // half, 8 is even: stays
      {u"1234.56775", 12345678},  // half, 7 is odd: up
      {u"1234.567751", 12345678},
      {u"0.00005", 0},
      {u"0.00015", 2},
      {u"-1.00005", -10000},
      {u"-1.000051", -10001},
      {u"1e3", 10000000},
      {u" 1.23456789012345678901234567890 ", 12346},
      {u"922337203685477.5807", std::numeric_limits<int64_t>::max()},
      {u"-922337203685477.5808", std::numeric_limits<int64_t>::min()},
      {u"0.000000000000000000000000000000009", 0},
      {u"0e999999", 0},
  };
  for (const auto& [text, scaled] : good) {
    Currency c;
    EXPECT_TRUE(TryStrToCurr(text, c)) << StringToUtf8(text);
    EXPECT_EQ(c.Scaled, scaled) << StringToUtf8(text);
  }
  // Each rejected text is one unit past a limit, an exponent beyond the range, a non-number,
  // empty, or INF.
  for (const char16_t* text :
       {u"922337203685477.5808", u"-922337203685477.5809", u"1e20", u"abc", u"", u"INF"}) {
    // c is preset to 3 (scaled 30000), so a failed read is shown to leave it unchanged.
    Currency c = Currency::FromInt(3);
    EXPECT_FALSE(TryStrToCurr(text, c)) << StringToUtf8(text);
    EXPECT_EQ(c.Scaled, 30000);
  }
  EXPECT_EQ(StrToCurr(u"2,5", CommaDecimal()).Scaled, 25000);
  // StrToCurr reports a bad text with the floating-point message.
  EXPECT_EQ(ConvertErrorOf([] { StrToCurr(u"1.2.3"); }), u"'1.2.3' is not a valid floating point value");
  EXPECT_EQ(StrToCurrDef(u"x", Currency::FromInt(2)).Scaled, 20000);
}

// ---- FormatDateTime ----------------------------------------------------------------------------

TEST(FormatDateTimeTest, Pictures) {
  // In the pictures, 'm' right after an hour or before seconds means minutes, so "hh:mm:ss" prints
  // minutes. "am/pm" and "a/p" switch to a 12-hour clock and keep the letter case written, while
  // "ampm" prints the settings' words. "c" and the empty picture give the short date plus the long
  // time. "ddddd"/"dddddd" and "t"/"tt" expand to the settings' date and time formats. "'it''s'"
  // is two quoted pieces, so no quote appears in the output. Characters that are not picture
  // letters, including non-ASCII ones, are copied.
  const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"yymmddhhnnsszzz", u"240305140709045"},
      {u"hhnnss", u"140709"},
      {u"yymmdd", u"240305"},
      {u"yyyy-mm-dd hh:nn:ss", u"2024-03-05 14:07:09"},
      {u"d/m/yy", u"5/3/24"},
      {u"y", u"24"},
      {u"dddd, mmmm d, yyyy", u"Tuesday, March 5, 2024"},
      {u"ddd, dd mmm yyyy hh:nn:ss", u"Tue, 05 Mar 2024 14:07:09"},
      {u"dddd dd-mm-yyyy", u"Tuesday 05-03-2024"},
      {u"hh:mm:ss", u"14:07:09"},
      {u"yyyy-mm-dd hh:mm:ss", u"2024-03-05 14:07:09"},
      {u"h:mm am/pm", u"2:07 pm"},
      {u"HH:NN AM/PM", u"02:07 PM"},
      {u"h:nn a/p", u"2:07 p"},
      {u"h:nn ampm", u"2:07 PM"},
      {u"z|zzz", u"45|045"},
      {u"'Date:' yyyy \"at\" h", u"Date: 2024 at 14"},
      {u"'it''s'", u"its"},
      {u"c", u"3/5/2024 2:07:09 PM"},
      {u"", u"3/5/2024 2:07:09 PM"},
      {u"ddddd|dddddd", u"3/5/2024|Tuesday, March 5, 2024"},
      {u"t|tt", u"2:07 PM|2:07:09 PM"},
      {u"yyyy\u2013mm\u2013dd hh:nn", u"2024\u201303\u201305 14:07"},
      {u"[x] q", u"[x] q"},
  };
  for (const auto& [picture, expected] : cases)
    EXPECT_EQ(FormatDateTime(picture, v), expected) << StringToUtf8(picture);

  // The whole part counts days from the zero date and the fraction is the time of day: .5 is noon.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", 45356.5), u"2024-03-05 12:00:00");
  // On a 12-hour clock, hour 0 prints as 12 AM and hour 12 as 12 PM.
  EXPECT_EQ(FormatDateTime(u"hh:nn AM/PM", EncodeTime(0, 30, 0, 0)), u"12:30 AM");
  EXPECT_EQ(FormatDateTime(u"hh:nn AM/PM", EncodeTime(12, 30, 0, 0)), u"12:30 PM");
  // For a negative value the day is the whole part, and the time comes from the size of the
  // fraction: -1.25 gives the day before the zero date at 06:00, not 18:00.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn", -1.25), u"1899-12-29 06:00");
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd", 0), u"1899-12-30");
  // A value out of the calendar's range prints as zeros instead of raising.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd", 1e10), u"0000-00-00");
  // A value whose time is midnight prints the date alone.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), u"3/5/2024");  // no time at midnight
  EXPECT_EQ(DateToStr(v), u"3/5/2024");
  EXPECT_EQ(TimeToStr(v), u"2:07:09 PM");
}

// In a picture, '/' and ':' stand for the settings' DateSeparator and TimeSeparator unless they
// are quoted. The name arrays are zero-based: index 2 is the third month and the third weekday,
// counting from Sunday.
TEST(FormatDateTimeTest, SeparatorsAndNamesComeFromTheSettings) {
  TFormatSettings s;
  s.DateSeparator = u'-';
  s.TimeSeparator = u'.';
  s.LongMonthNames[2] = u"M\u00E4rz";
  s.ShortDayNames[2] = u"Di";
  const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  EXPECT_EQ(FormatDateTime(u"dd/mm/yyyy hh:nn", v, s), u"05-03-2024 14.07");
  EXPECT_EQ(FormatDateTime(u"ddd d mmmm", v, s), u"Di 5 M\u00E4rz");
  EXPECT_EQ(FormatDateTime(u"'/:'", v, s), u"/:");
  // A pattern that names itself stops instead of recursing for ever.
  s.ShortDateFormat = u"ddddd";
  // The expansion of ddddd would expand itself again, so the formatter gives up and returns "".
  EXPECT_EQ(FormatDateTime(u"ddddd", v, s), u"");
}

// ---- date-time readers -------------------------------------------------------------------------

TEST(StrToDateTest, ReadsByTheShortDateOrder) {
  // us is the default record, read in the month/day/year order of its ShortDateFormat.
  const TFormatSettings us;
  TFormatSettings dmy;
  dmy.ShortDateFormat = u"dd/mm/yyyy";
  TFormatSettings ymd;
  ymd.ShortDateFormat = u"yyyy-mm-dd";
  ymd.DateSeparator = u'-';
  struct Case {
    const TFormatSettings* Settings;
    const char16_t* Text;
    TDateTime Expected;
  };
  // Blanks around the parts are allowed. A two-digit year is widened into a full year, while four
  // written digits are taken as they stand.
  const std::vector<Case> cases = {
      {&us, u"3/5/2024", EncodeDate(2024, 3, 5)},
      {&us, u" 3 / 5 / 2024 ", EncodeDate(2024, 3, 5)},
      {&us, u"3/5/24", EncodeDate(2024, 3, 5)},
      {&dmy, u"05/03/2024", EncodeDate(2024, 3, 5)},
      {&ymd, u"2024-03-05", EncodeDate(2024, 3, 5)},
      {&ymd, u"0024-03-05", EncodeDate(24, 3, 5)},  // four digits written: no century window
  };
  for (const auto& c : cases) {
    TDateTime out = -1;
    EXPECT_TRUE(TryStrToDate(c.Text, out, *c.Settings)) << StringToUtf8(c.Text);
    EXPECT_EQ(out, c.Expected) << StringToUtf8(c.Text);
  }
  TDateTime out = 0;
  // Leaving out the year gives the current year.
  ASSERT_TRUE(TryStrToDate(u"3/5", out, us));
  EXPECT_EQ(DecodeDateTime(out).Year, DecodeDateTime(Now()).Year);
  // The rejects: a day past the month's end, month 13, trailing text, a separator other than
  // DateSeparator, and a time part that the date-only reader does not accept.
  for (const char16_t* text :
       {u"2/30/2024", u"13/1/2024", u"abc", u"3/5/2024x", u"", u"3-5-2024", u"3/5/2024 10:00"})
    EXPECT_FALSE(TryStrToDate(text, out, us)) << StringToUtf8(text);
  EXPECT_EQ(ConvertErrorOf([] { StrToDate(u"x"); }), u"'x' is not a valid date");
}

// The date-time reader takes a date, a time, or both. A fraction of a second is read to
// milliseconds and truncated: ".5" is 500 ms and ".1239" is 123. AM/PM may come before or after
// the time and applies the 12-hour rule.
TEST(StrToDateTest, TimesAndDateTimes) {
  const TFormatSettings s;
  const std::vector<std::pair<const char16_t*, TDateTime>> good = {
      {u"3/5/2024 2:07:09 PM", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
      {u"3/5/2024 14:07", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
      {u"3/5/2024", EncodeDate(2024, 3, 5)},
      {u"14:07:09", EncodeTime(14, 7, 9, 0)},
      {u"12:30:45.5", EncodeTime(12, 30, 45, 500)},
      {u"12:30:45.1239", EncodeTime(12, 30, 45, 123)},
      {u"2 pm", EncodeTime(14, 0, 0, 0)},
      {u"12:15 AM", EncodeTime(0, 15, 0, 0)},
      {u"PM 1:00", EncodeTime(13, 0, 0, 0)},
  };
  for (const auto& [text, expected] : good) {
    TDateTime out = -1;
    EXPECT_TRUE(TryStrToDateTime(text, out, s)) << StringToUtf8(text);
    EXPECT_DOUBLE_EQ(out, expected) << StringToUtf8(text);
  }
  TDateTime out = 0;
  // The rejects: an hour over 12 with PM, hour 25, a bare number, minute 60, trailing text and
  // four time parts.
  for (const char16_t* text : {u"13 PM", u"25:00", u"12", u"12:60", u"3/5/2024 x", u"1:2:3:4"})
    EXPECT_FALSE(TryStrToDateTime(text, out, s)) << StringToUtf8(text);
  // The one-argument StrToTime uses the default settings; "6:30" needs no seconds.
  EXPECT_EQ(StrToTime(u"6:30"), EncodeTime(6, 30, 0, 0));
  EXPECT_EQ(ConvertErrorOf([] { StrToTime(u"x"); }), u"'x' is not a valid time");
  EXPECT_EQ(ConvertErrorOf([] { StrToDateTime(u"x"); }), u"'x' is not a valid date and time");
  EXPECT_EQ(StrToDateTimeDef(u"x", 2.5), 2.5);
  // A date before 1899-12-30 keeps the time as the absolute fraction.
  EXPECT_EQ(StrToDateTime(u"12/29/1899 6:00"), -1.25);
}

}  // namespace
}  // namespace vantrel
