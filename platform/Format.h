// Number and date-time texts with the platform's rules, driven by one process-wide FormatSettings.
// Every routine also takes an explicit settings record; the defaults never come from the
// environment, so texts are the same on every machine.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <variant>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Strings.h"

namespace vantrel {

// Texts of the conversion errors raised here (besides those in platform/Exceptions.h).
namespace msg {
inline constexpr const char16_t* SInvalidFormat = u"Format '%s' invalid or incompatible with argument";
inline constexpr const char16_t* SArgumentMissing = u"No argument for format '%s'";
inline constexpr const char16_t* SInvalidTime = u"'%s' is not a valid time";
}  // namespace msg

struct TFormatSettings {
  Char DecimalSeparator = u'.';
  Char ThousandSeparator = u',';
  Char DateSeparator = u'/';
  Char TimeSeparator = u':';
  Char ListSeparator = u',';
  String CurrencyString = u"$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // 0 "($1)" ... as the platform numbers them
  uint8_t CurrencyDecimals = 2;
  String ShortDateFormat = u"M/d/yyyy";
  String LongDateFormat = u"dddd, MMMM d, yyyy";
  String ShortTimeFormat = u"h:mm AMPM";
  String LongTimeFormat = u"h:mm:ss AMPM";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
  String ShortMonthNames[12];
  String LongMonthNames[12];
  String ShortDayNames[7];  // Sunday first
  String LongDayNames[7];
  uint16_t TwoDigitYearCenturyWindow = 50;

  TFormatSettings();  // the fixed English defaults above, with English month and day names
};

// The process-wide record. Replace it as a whole, before worker threads start.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// One argument of Format: integers, floating point, currency, text and pointers.
// Arguments of 32-bit types remember it, so %u and %x show a negative Integer as 32 bits
// (-1 gives "4294967295" and "FFFFFFFF") and a negative Int64 as 64 bits.
// Narrow byte texts and Booleans are no arguments: pass a String, or an Integer for %d.
class FormatArg {
 public:
  enum Kind { kInt, kUInt, kFloat, kCurrency, kString, kPointer };
  FormatArg(int v) : FValue(int64_t(v)), F32(true) {}
  FormatArg(long v) : FValue(int64_t(v)) {}
  FormatArg(long long v) : FValue(int64_t(v)) {}
  FormatArg(unsigned v) : FValue(uint64_t(v)), F32(true) {}
  FormatArg(unsigned long v) : FValue(uint64_t(v)) {}
  FormatArg(unsigned long long v) : FValue(uint64_t(v)) {}
  FormatArg(double v) : FValue(v) {}
  FormatArg(Currency v) : FValue(v) {}
  FormatArg(const String& v) : FValue(v) {}
  FormatArg(StringView v) : FValue(String(v)) {}
  FormatArg(const char16_t* v) : FValue(String(v ? v : u"")) {}
  FormatArg(Char v) : FValue(String(1, v)) {}
  FormatArg(const void* v) : FValue(v) {}
  FormatArg(const char*) = delete;
  FormatArg(bool) = delete;
  Kind kind() const { return static_cast<Kind>(FValue.index()); }
  const auto& value() const { return FValue; }
  bool Is32Bit() const { return F32; }

 private:
  std::variant<int64_t, uint64_t, double, Currency, String, const void*> FValue;
  bool F32 = false;
};

// The platform's Format: %[index:][-][width][.precision]type with types d u e f g n m p s x
// (either case), "%%" for a percent sign and '*' for index, width or precision taken from the
// (integer) arguments. "%0:s" picks an argument by index and the next directive goes on after it;
// "%:s" is index 0. Width pads with blanks (on the right with '-'); precision is the least digit
// count for d u x ("%.2d" gives "05"), the decimals for f n m (default 2, m: CurrencyDecimals),
// the significant digits for e g (default 15) and the most characters for s.
// d u x take integers, e f g n m take doubles and currencies, s texts and characters, p pointers.
// A bad directive or a mismatched argument raises EConvertError
// "Format '%s' invalid or incompatible with argument"; a missing argument raises EConvertError
// "No argument for format '%s'" (both filled with the whole format text).
String Format(StringView format, std::initializer_list<FormatArg> args);
String Format(StringView format, std::initializer_list<FormatArg> args, const TFormatSettings& settings);
// The same over an argument list built at run time.
String FormatArgs(StringView format, std::span<const FormatArg> args);
String FormatArgs(StringView format, std::span<const FormatArg> args, const TFormatSettings& settings);

// General form with 15 significant digits; exponent form ("1.5E-7", "1.23456789012346E17")
// below 0.00001 or when the integer part needs more than 15 digits. "NAN", "INF", "-INF".
// FloatToStrF: ffGeneral as above with `precision` digits and at least `digits` exponent digits;
// ffExponent "-d.ddddE+ddd" with `precision` digits and at least `digits` exponent digits;
// ffFixed, ffNumber (with thousands separators) and ffCurrency (CurrencyString placed by
// CurrencyFormat / NegCurrFormat) with `digits` decimals, in exponent form when the integer part
// has more than `precision` digits. Precision is 1..17, decimals 0..18. Halves round away from
// zero on the 15-significant-digit (`precision`) form of the value, so 1.005 gives "1.01".
String FloatToStr(double value);
String FloatToStr(double value, const TFormatSettings& settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
String FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits);
String FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits,
                   const TFormatSettings& settings);

// Accepts surrounding blanks, a sign, the settings' decimal separator and an exponent, and
// "INF", "-INF" and "NAN" in any case. No thousands separators. Overflow fails; underflow gives 0.
[[nodiscard]] bool TryStrToFloat(StringView s, double& out);
[[nodiscard]] bool TryStrToFloat(StringView s, double& out, const TFormatSettings& settings);
double StrToFloat(StringView s);  // raises EConvertError "'%s' is not a valid floating point value"
double StrToFloat(StringView s, const TFormatSettings& settings);
double StrToFloatDef(StringView s, double def);
double StrToFloatDef(StringView s, double def, const TFormatSettings& settings);

// Picture formats: up to three sections separated by ';' (positive; negative; zero), with
// '0' (digit), '#' (digit when significant), '.' (decimal separator, only when decimals follow),
// ',' (thousands separators on), 'E+'/'E-' (exponent form), quoted text "..." or '...' and any
// other character as itself. A value that rounds to zero takes the zero section. A section with
// nothing in it (";;") falls back to the positive one, which shows negative values with a '-';
// the zero section '""' gives the empty text. An empty format gives the general form (FloatToStr,
// CurrToStr). Doubles are shown to 15 significant digits, currencies exactly.
String FormatFloat(StringView format, double value);
String FormatFloat(StringView format, double value, const TFormatSettings& settings);
String FormatCurr(StringView format, Currency value);
String FormatCurr(StringView format, Currency value, const TFormatSettings& settings);
// General form: up to four decimals, trailing zeros dropped ("1234.5", "-0.0001", "0").
String CurrToStr(Currency value);
String CurrToStr(Currency value, const TFormatSettings& settings);
// The number syntax of TryStrToFloat read exactly, rounded half to even at the fourth decimal;
// out of the currency range fails. StrToCurr raises EConvertError
// "'%s' is not a valid floating point value".
[[nodiscard]] bool TryStrToCurr(StringView s, Currency& out);
[[nodiscard]] bool TryStrToCurr(StringView s, Currency& out, const TFormatSettings& settings);
Currency StrToCurr(StringView s);
Currency StrToCurr(StringView s, const TFormatSettings& settings);
Currency StrToCurrDef(StringView s, Currency def);

// Date-time pictures (letters in either case): yy (also y) two-digit year, yyyy (3+ y) four-digit
// year; m mm month, mmm mmmm short/long month name; d dd day, ddd dddd short/long day name,
// ddddd dddddd short/long date format; h hh hour; n nn minute; s ss second; z milliseconds, zzz
// three digits; am/pm and a/p (12-hour clock, the mark copied in the case written) and ampm
// (TimeAMString/TimePMString); c short date and long time (no time at midnight); t tt short/long
// time format; '/' and ':' become the settings' separators; "..." and '...' are copied without
// quotes; anything else is copied as is. An m or mm after an h or hh means minutes. An empty
// picture means "c". Dates outside 0001..9999 show as zeros.
String FormatDateTime(StringView format, TDateTime value);
String FormatDateTime(StringView format, TDateTime value, const TFormatSettings& settings);
String DateToStr(TDateTime value);
String TimeToStr(TDateTime value);
String DateTimeToStr(TDateTime value);
String DateToStr(TDateTime value, const TFormatSettings& settings);
String TimeToStr(TDateTime value, const TFormatSettings& settings);
String DateTimeToStr(TDateTime value, const TFormatSettings& settings);
// Parse by the settings' short date order (its first d, m or y letter picks D-M-Y, Y-M-D or
// M-D-Y) and separators: two or three numbers; with two the year is the current one; a year of
// one or two digits falls within TwoDigitYearCenturyWindow years before the current year and
// the 99 after it. Times are h[:n[:s[.fraction]]] with an optional AM/PM mark (the settings' or
// "AM"/"PM", any case; the hour alone needs the mark). A date-time is a date, blanks and a time,
// or either alone. Surrounding blanks are allowed. StrToDate, StrToTime and StrToDateTime raise
// EConvertError "'%s' is not a valid date" / "... valid time" / "... valid date and time".
[[nodiscard]] bool TryStrToDate(StringView s, TDateTime& out, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToTime(StringView s, TDateTime& out, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToDateTime(StringView s, TDateTime& out, const TFormatSettings& settings);
TDateTime StrToDateTime(StringView s);
TDateTime StrToDateTime(StringView s, const TFormatSettings& settings);
TDateTime StrToDate(StringView s);
TDateTime StrToDate(StringView s, const TFormatSettings& settings);
TDateTime StrToTime(StringView s);
TDateTime StrToTime(StringView s, const TFormatSettings& settings);
TDateTime StrToDateTimeDef(StringView s, TDateTime def);

}  // namespace vantrel
