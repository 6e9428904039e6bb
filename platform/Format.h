// Number and date-time texts with the platform's rules, driven by one process-wide FormatSettings.
// Every routine also takes an explicit settings record; the defaults never come from the
// environment, so texts are the same on every machine.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <variant>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Strings.h"

namespace vantrel {

struct TFormatSettings {
  Char DecimalSeparator = u'.';
  Char ThousandSeparator = u',';
  Char DateSeparator = u'/';
  Char TimeSeparator = u':';
  Char ListSeparator = u',';
  String CurrencyString = u"$";
  uint8_t CurrencyFormat = 0;      // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;       // 0 "($1)" ... as the platform numbers them
  uint8_t CurrencyDecimals = 2;
  String ShortDateFormat = u"M/d/yyyy";
  String LongDateFormat = u"dddd, MMMM d, yyyy";
  String ShortTimeFormat = u"h:mm AMPM";
  String LongTimeFormat = u"h:mm:ss AMPM";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
  String ShortMonthNames[12];
  String LongMonthNames[12];
  String ShortDayNames[7];   // Sunday first
  String LongDayNames[7];
  uint16_t TwoDigitYearCenturyWindow = 50;

  TFormatSettings();  // the fixed English defaults above, with English month and day names
};

// The process-wide record. Replace it as a whole, before worker threads start.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// One argument of Format: integers, floating point, currency, text and pointers.
class FormatArg {
 public:
  enum Kind { kInt, kUInt, kFloat, kCurrency, kString, kPointer };
  FormatArg(int v) : FValue(int64_t(v)) {}
  FormatArg(long v) : FValue(int64_t(v)) {}
  FormatArg(long long v) : FValue(int64_t(v)) {}
  FormatArg(unsigned v) : FValue(uint64_t(v)) {}
  FormatArg(unsigned long v) : FValue(uint64_t(v)) {}
  FormatArg(unsigned long long v) : FValue(uint64_t(v)) {}
  FormatArg(double v) : FValue(v) {}
  FormatArg(Currency v) : FValue(v) {}
  FormatArg(const String& v) : FValue(v) {}
  FormatArg(StringView v) : FValue(String(v)) {}
  FormatArg(const char16_t* v) : FValue(String(v ? v : u"")) {}
  FormatArg(Char v) : FValue(String(1, v)) {}
  FormatArg(const void* v) : FValue(v) {}
  Kind kind() const { return static_cast<Kind>(FValue.index()); }
  const auto& value() const { return FValue; }

 private:
  std::variant<int64_t, uint64_t, double, Currency, String, const void*> FValue;
};

// The platform's Format: %[index:][-][width][.precision]type with types d u e f g n m p s x and
// '*' for width or precision taken from the arguments. A bad directive or a missing or mismatched
// argument raises EConvertError "Format '%s' invalid or incompatible with argument".
String Format(StringView format, std::initializer_list<FormatArg> args);
String Format(StringView format, std::initializer_list<FormatArg> args,
              const TFormatSettings& settings);

// General form with 15 significant digits; exponent form ("1.5E-7", "1.23456789012346E17")
// below 0.00001 or when the integer part needs more than 15 digits. "NAN", "INF", "-INF".
String FloatToStr(double value);
String FloatToStr(double value, const TFormatSettings& settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
String FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits);
String FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits,
                   const TFormatSettings& settings);

// Accepts surrounding blanks, a sign, the settings' decimal separator and an exponent.
bool TryStrToFloat(StringView s, double& out);
bool TryStrToFloat(StringView s, double& out, const TFormatSettings& settings);
double StrToFloat(StringView s);  // raises EConvertError "'%s' is not a valid floating point value"
double StrToFloat(StringView s, const TFormatSettings& settings);
double StrToFloatDef(StringView s, double def);
double StrToFloatDef(StringView s, double def, const TFormatSettings& settings);

// Picture formats: up to three sections separated by ';' (positive; negative; zero), with
// '0', '#', '.', ',', 'E+'/'E-', quoted text "..." or '...'. An empty zero section gives "".
String FormatFloat(StringView format, double value);
String FormatFloat(StringView format, double value, const TFormatSettings& settings);
String FormatCurr(StringView format, Currency value);
String FormatCurr(StringView format, Currency value, const TFormatSettings& settings);
String CurrToStr(Currency value);
String CurrToStr(Currency value, const TFormatSettings& settings);
bool TryStrToCurr(StringView s, Currency& out, const TFormatSettings& settings);

// Date-time pictures: y yy yyyy m mm mmm mmmm d dd ddd dddd ddddd dddddd h hh n nn s ss z zzz
// am/pm a/p ampm c t tt, '/' and ':' mapped to the settings' separators, quoted text.
// An 'm' right after an 'h' means minutes.
String FormatDateTime(StringView format, TDateTime value);
String FormatDateTime(StringView format, TDateTime value, const TFormatSettings& settings);
String DateToStr(TDateTime value);
String TimeToStr(TDateTime value);
String DateTimeToStr(TDateTime value);
String DateToStr(TDateTime value, const TFormatSettings& settings);
String TimeToStr(TDateTime value, const TFormatSettings& settings);
String DateTimeToStr(TDateTime value, const TFormatSettings& settings);
// Parse by the settings' short date order and separators.
bool TryStrToDate(StringView s, TDateTime& out, const TFormatSettings& settings);
bool TryStrToTime(StringView s, TDateTime& out, const TFormatSettings& settings);
bool TryStrToDateTime(StringView s, TDateTime& out, const TFormatSettings& settings);
TDateTime StrToDateTime(StringView s);
TDateTime StrToDate(StringView s);

}  // namespace vantrel
