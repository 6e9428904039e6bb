// Number and date-time texts: Format, the float and currency conversions, picture formats and
// date-time pictures, all driven by a TFormatSettings record.
#include "platform/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/Exceptions.h"

namespace vantrel {

// ---- settings ----------------------------------------------------------------------------------

TFormatSettings::TFormatSettings() {
  // English names fill the four tables. Index 0 is January and Sunday, because DateFormatter
  // reaches them with Month - 1 and DayOfWeek - 1, where 1 is Sunday.
  static constexpr const char16_t* kShortMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  static constexpr const char16_t* kLongMonths[12] = {u"January",   u"February", u"March",    u"April",
                                                      u"May",       u"June",     u"July",     u"August",
                                                      u"September", u"October",  u"November", u"December"};
  static constexpr const char16_t* kShortDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  static constexpr const char16_t* kLongDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                   u"Thursday", u"Friday", u"Saturday"};
  for (int i = 0; i < 12; ++i) {
    ShortMonthNames[i] = kShortMonths[i];
    LongMonthNames[i] = kLongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    ShortDayNames[i] = kShortDays[i];
    LongDayNames[i] = kLongDays[i];
  }
}

namespace {

// The pointer is set once, on first use; the local static makes that first construction
// thread-safe. SetFormatSettings assigns over this same object, so a reference taken from
// FormatSettings sees later changes.
TFormatSettings& GlobalSettings() {
  // Never destroyed: code run by static destructors (a last log line) still formats.
  static TFormatSettings* settings = new TFormatSettings();
  return *settings;
}

}  // namespace

// Answers a reference to the shared record, not a copy; the overloads without a settings argument
// all read it here.
const TFormatSettings& FormatSettings() { return GlobalSettings(); }

// Copies every field of `settings` into the shared record; overloads called later with no settings
// argument use the new values.
void SetFormatSettings(const TFormatSettings& settings) { GlobalSettings() = settings; }

namespace {

// ---- small text helpers ------------------------------------------------------------------------

inline Char UpperAscii(Char c) { return c >= u'a' && c <= u'z' ? Char(c - (u'a' - u'A')) : c; }
// Only ASCII '0'..'9' count, so other scripts' digits end a number in every reader here.
inline bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

// Each byte is widened through unsigned char into one UTF-16 unit, so `text` must be ASCII
// (digits, letters, signs).
void AppendAscii(String& out, const char* text, size_t count) {
  const size_t old = out.size();
  out.resize(old + count);
  for (size_t i = 0; i < count; ++i) out[old + i] = static_cast<unsigned char>(text[i]);
}

// Decimal digits of an unsigned value, at least minDigits of them.
void AppendUnsigned(String& out, uint64_t value, int32_t minDigits = 1) {
  // A uint64_t has at most 20 decimal digits, so 24 bytes always hold them; the digits are written
  // from the end backwards.
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The zero fill comes before the digits: value 7 with minDigits 3 gives "007". A minDigits of 0
  // or 1 still writes one digit, because the do-while always runs once.
  for (int32_t n = static_cast<int32_t>(end - p); n < minDigits; ++n) out += u'0';
  AppendAscii(out, p, static_cast<size_t>(end - p));
}

// Upper-case hex, filled from the end of a 16-byte buffer, which exactly holds the 16 digits of a
// 64-bit value; zero fill works as in AppendUnsigned.
void AppendHex(String& out, uint64_t value, int32_t minDigits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = kHex[value & 15];
    value >>= 4;
  } while (value != 0);
  for (int32_t n = static_cast<int32_t>(end - p); n < minDigits; ++n) out += u'0';
  AppendAscii(out, p, static_cast<size_t>(end - p));
}

// Two- or more digit number with zero fill, for the date-time pictures.
void AppendPadded(String& out, int32_t value, int32_t digits) {
  // The sign goes before the zero fill: -5 with 2 digits gives "-05".
  if (value < 0) {
    out += u'-';
    value = -value;
  }
  AppendUnsigned(out, static_cast<uint64_t>(value), digits);
}

// ---- decimal form of a number ------------------------------------------------------------------

// value = 0.D1 D2 ... Dn x 10^Exponent; no trailing zero digits; Count 0 means zero.
struct Decimal {
  // Example: 123.45 is Digits "12345", Count 5, Exponent 3; 0.005 is Digits "5", Exponent -2. NaN
  // and infinities keep Count 0 and are told apart by Special.
  enum Kind : uint8_t { kFinite, kNaN, kInf };
  Kind Special = kFinite;
  bool Negative = false;
  int32_t Exponent = 0;
  int32_t Count = 0;
  char Digits[24] = {};

  // Only finite values can be zero; NaN and infinity also have Count 0 but are not zero.
  bool IsZero() const { return Special == kFinite && Count == 0; }

  // After trailing zeros are dropped, an empty digit string also resets Exponent, so every zero
  // has Count 0 and Exponent 0.
  void Trim() {
    while (Count > 0 && Digits[Count - 1] == '0') --Count;
    if (Count == 0) Exponent = 0;
  }

  // Keeps `keep` leading digits, rounding half away from zero.
  void RoundAt(int64_t keep) {
    // Nothing to cut when at least `keep` digits remain. A negative `keep` means every digit lies
    // below the rounding place, so the value becomes zero.
    if (Special != kFinite || keep >= Count) return;
    if (keep < 0) {
      Count = 0;
      Exponent = 0;
      return;
    }
    // The sign is held apart from the digits, so rounding up the magnitude is rounding away from
    // zero. Only the first dropped digit decides.
    const bool up = Digits[keep] >= '5';
    Count = static_cast<int32_t>(keep);
    // The carry runs left over the 9s. Example: 9.96 kept to 2 digits (Digits "996", Exponent 1)
    // finds no digit below 9, becomes "1" with Exponent 2, which is 10.
    if (up) {
      int32_t i = Count - 1;
      while (i >= 0 && Digits[i] == '9') --i;
      // Every kept digit was 9 (or none was kept and the first dropped digit was 5 or more): the
      // value becomes 1 at the next power of ten. Example: 0.6 rounded to 0 decimals (keep 0)
      // gives 1.
      if (i < 0) {
        Digits[0] = '1';
        Count = 1;
        ++Exponent;
        return;
      }
      ++Digits[i];
      Count = i + 1;
    }
    Trim();
  }

  // `keep` counts digits up to the wanted decimal place. Example: 123.456 (Exponent 3) at 2
  // decimals keeps 5 digits and gives 123.46.
  void RoundDecimals(int32_t decimals) { RoundAt(int64_t(Exponent) + decimals); }
  void RoundSignificant(int32_t digits) { RoundAt(digits); }
  // The digit at index i (0-based), zero past the last one.
  char DigitAt(int64_t i) const { return i >= 0 && i < Count ? Digits[i] : '0'; }
};

// Correctly rounded to `precision` (1..17) significant digits.
Decimal FromDouble(double value, int32_t precision) {
  Decimal d;
  if (std::isnan(value)) {
    d.Special = Decimal::kNaN;
    return d;
  }
  if (std::isinf(value)) {
    d.Special = Decimal::kInf;
    d.Negative = value < 0;
    return d;
  }
  if (value == 0) return d;
  d.Negative = value < 0;
  char buf[48];
  // Example: 123.45 at precision 15 prints "1.23450000000000e+02". The digits read
  // "123450000000000"; the exponent becomes 2 + 1 = 3 for the 0.D form; Trim drops the zeros. The
  // 48-byte buffer holds 17 digits, a point and the exponent.
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision - 1);
  const char* p = buf;
  d.Digits[d.Count++] = *p++;
  // With precision 1 there is no fractional part, as in "1e+02", so no point follows the first
  // digit.
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) d.Digits[d.Count++] = *p;
  }
  ++p;  // 'e'
  const bool negExp = *p == '-';
  ++p;
  int32_t exp = 0;
  for (; p < res.ptr; ++p) exp = exp * 10 + (*p - '0');
  // to_chars gives d.ddd x 10^e; one more makes the 0.ddd x 10^Exponent form that Decimal keeps.
  d.Exponent = (negExp ? -exp : exp) + 1;
  d.Trim();
  return d;
}

// Scaled is the amount times 10^4, so the exponent is the digit count less 4. Example: Scaled
// 12345 (1.2345) is Digits "12345", Exponent 1; Scaled 5 (0.0005) is Digits "5", Exponent -3.
Decimal FromCurrency(Currency value) {
  Decimal d;
  if (value.Scaled == 0) return d;
  d.Negative = value.Scaled < 0;
  // Subtracting in unsigned arithmetic also gives the magnitude of the most negative int64_t,
  // which plain negation could not hold.
  uint64_t magnitude =
      d.Negative ? uint64_t(0) - static_cast<uint64_t>(value.Scaled) : static_cast<uint64_t>(value.Scaled);
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  while (magnitude != 0) {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  d.Count = static_cast<int32_t>(end - p);
  std::memcpy(d.Digits, p, static_cast<size_t>(d.Count));
  d.Exponent = d.Count - 4;
  d.Trim();
  return d;
}

// NaN and infinities print as the words NAN, INF and -INF under every format and picture; a true
// answer tells the caller that nothing else is to be written.
bool AppendSpecial(String& out, const Decimal& d) {
  if (d.Special == Decimal::kNaN) {
    out += u"NAN";
    return true;
  }
  if (d.Special == Decimal::kInf) {
    out += d.Negative ? u"-INF" : u"INF";
    return true;
  }
  return false;
}

// Integer part (at least "0"), then `decimals` digits after the separator; d is rounded already.
void AppendFixed(String& out, const Decimal& d, int32_t decimals, Char thousands, Char decimalSep) {
  if (d.Count == 0 || d.Exponent <= 0) {
    out += u'0';
  } else {
    for (int32_t p = 0; p < d.Exponent; ++p) {
      out += static_cast<Char>(d.DigitAt(p));
      const int32_t left = d.Exponent - 1 - p;
      if (thousands != 0 && left > 0 && left % 3 == 0) out += thousands;
    }
  }
  if (decimals > 0) {
    out += decimalSep;
    for (int32_t j = 0; j < decimals; ++j) out += static_cast<Char>(d.DigitAt(int64_t(d.Exponent) + j));
  }
}

// d.ddd E[sign]xxx; `shown` mantissa digits (all significant ones when trimmed).
void AppendExponentForm(String& out, const Decimal& d, int32_t shown, bool trim, int32_t minExpDigits,
                        bool plusSign, Char decimalSep) {
  // The display exponent is one less than Exponent, because the mantissa is written D1.D2... With
  // a fixed `shown`, digits past Count print as '0'. No sign of the value is written here; each
  // caller adds it.
  const int32_t exp = d.Count == 0 ? 0 : d.Exponent - 1;
  out += static_cast<Char>(d.DigitAt(0));
  if (trim) shown = d.Count;
  if (shown > 1) {
    out += decimalSep;
    for (int32_t i = 1; i < shown; ++i) out += static_cast<Char>(d.DigitAt(i));
  }
  out += u'E';
  if (exp < 0)
    out += u'-';
  else if (plusSign)
    out += u'+';
  AppendUnsigned(out, static_cast<uint64_t>(exp < 0 ? -exp : exp), minExpDigits);
}

// The shortest of fixed and exponent form; d is rounded to `precision` digits already.
void AppendGeneral(String& out, const Decimal& d, int32_t precision, int32_t minExpDigits, Char decimalSep) {
  // Zero prints as plain "0" with no sign. Otherwise the minus is written here, unlike the fixed
  // and exponent forms.
  if (d.Count == 0) {
    out += u'0';
    return;
  }
  if (d.Negative) out += u'-';
  // Example at precision 15: 1e20 has Exponent 21 and prints "1E20"; 0.00001 has Exponent -4 and
  // stays fixed as "0.00001"; 0.000001 (Exponent -5) prints "1E-6".
  if (d.Exponent > precision || d.Exponent < -4) {
    AppendExponentForm(out, d, 0, true, minExpDigits, false, decimalSep);
    return;
  }
  // The value is below 1: "0", the separator, -Exponent zeros, then the digits. Example: 0.05
  // gives "0." + "0" + "5".
  if (d.Exponent <= 0) {
    out += u'0';
    out += decimalSep;
    for (int32_t i = d.Exponent; i < 0; ++i) out += u'0';
    for (int32_t i = 0; i < d.Count; ++i) out += static_cast<Char>(d.Digits[i]);
    return;
  }
  for (int32_t p = 0; p < d.Exponent; ++p) out += static_cast<Char>(d.DigitAt(p));
  if (d.Count > d.Exponent) {
    out += decimalSep;
    for (int32_t i = d.Exponent; i < d.Count; ++i) out += static_cast<Char>(d.Digits[i]);
  }
}

// CurrencyFormat and NegCurrFormat patterns: '$' is the currency string, '1' the amount.
void AppendCurrencyForm(String& out, const String& body, bool negative, const TFormatSettings& s) {
  // An index out of range falls back to pattern 0. Any character other than '$' and '1' is copied
  // as it stands. Example: NegCurrFormat 1, CurrencyString "$" and body "12.50" give "-$12.50".
  static constexpr const char* kPositive[4] = {"$1", "1$", "$ 1", "1 $"};
  static constexpr const char* kNegative[16] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                                "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                                "$ -1", "1- $", "($ 1)", "(1 $)"};
  const char* pattern = negative ? kNegative[s.NegCurrFormat < 16 ? s.NegCurrFormat : 0]
                                 : kPositive[s.CurrencyFormat < 4 ? s.CurrencyFormat : 0];
  for (const char* p = pattern; *p; ++p) {
    if (*p == '$')
      out += s.CurrencyString;
    else if (*p == '1')
      out += body;
    else
      out += static_cast<Char>(*p);
  }
}

// `digits` means the minimum exponent digits (0..4) for ffGeneral and ffExponent, and the decimals
// for the other formats. For ffFixed, ffNumber and ffCurrency, d is first rounded to `precision`
// significant digits, then to `digits` decimals.
void AppendFloatText(String& out, Decimal d, TFloatFormat format, int32_t precision, int32_t digits,
                     const TFormatSettings& s) {
  if (AppendSpecial(out, d)) return;
  switch (format) {
    case ffGeneral:
      d.RoundSignificant(precision);
      AppendGeneral(out, d, precision, std::clamp(digits, 0, 4), s.DecimalSeparator);
      return;
    case ffExponent:
      d.RoundSignificant(precision);
      // A value that rounded to zero gets no minus sign.
      if (d.Negative && d.Count != 0) out += u'-';
      AppendExponentForm(out, d, precision, false, std::clamp(digits, 0, 4), true, s.DecimalSeparator);
      return;
    case ffFixed:
    case ffNumber:
    case ffCurrency: break;
  }
  d.RoundSignificant(precision);
  // Example: FloatToStrF(1e20, ffFixed, 15, 2) has 21 integer digits against a precision of 15, so
  // it prints "1.00000000000000E+020" instead.
  if (d.Count != 0 && d.Exponent > precision) {  // too many integer digits for the precision
    if (d.Negative) out += u'-';
    AppendExponentForm(out, d, precision, false, 3, true, s.DecimalSeparator);
    return;
  }
  digits = std::clamp(digits, 0, 18);
  d.RoundDecimals(digits);
  // The sign is checked after rounding, so -0.001 at 2 decimals prints "0.00", not "-0.00".
  const bool negative = d.Negative && d.Count != 0;
  if (format == ffCurrency) {
    String body;
    // The amount goes in unsigned and grouped; the currency pattern places the sign, the
    // parentheses and the currency string around it.
    AppendFixed(body, d, digits, s.ThousandSeparator, s.DecimalSeparator);
    AppendCurrencyForm(out, body, negative, s);
    return;
  }
  if (negative) out += u'-';
  AppendFixed(out, d, digits, format == ffNumber ? s.ThousandSeparator : Char(0), s.DecimalSeparator);
}

// ---- Format ------------------------------------------------------------------------------------

constexpr int64_t kMaxWidth = 1 << 20;  // a larger width or precision is a bad directive

// The message carries the whole format text, not only the bad directive.
[[noreturn]] void RaiseInvalidFormat(StringView format) {
  throw EConvertError(Format(msg::SInvalidFormat, {String(format)}));
}

// Raised when a directive, or a '*' in it, needs one more argument than the list holds.
[[noreturn]] void RaiseArgumentMissing(StringView format) {
  throw EConvertError(Format(msg::SArgumentMissing, {String(format)}));
}

// Walks the format once from left to right. FIndex is the next argument to use, and FPiece holds
// the text of one directive before it is padded. It keeps references to the format, arguments and
// settings, so it must not outlive the call that builds it.
class Formatter {
 public:
  Formatter(StringView format, std::span<const FormatArg> args, const TFormatSettings& settings)
      : FFormat(format), FArgs(args), FSettings(settings) {}

  // Literal runs are copied in one piece, "%%" gives one '%', and any other '%' starts a
  // directive, which answers the index just past its type letter.
  String Run() {
    String out;
    // The reservation is only a size guess. The string still grows as needed.
    out.reserve(FFormat.size() + 8 * FArgs.size());
    const size_t n = FFormat.size();
    size_t i = 0;
    while (i < n) {
      const size_t start = i;
      while (i < n && FFormat[i] != u'%') ++i;
      out.append(FFormat.data() + start, i - start);
      if (i >= n) break;
      ++i;  // '%'
      if (i < n && FFormat[i] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      i = Directive(out, i);
    }
    return out;
  }

 private:
  // Each call uses up one argument, so a directive with '*' width and '*' precision takes three in
  // a row, the value last.
  const FormatArg& NextArg() {
    if (FIndex >= FArgs.size()) RaiseArgumentMissing(FFormat);
    return FArgs[FIndex++];
  }

  // Digits or '*' at i: returns true with the number when present.
  bool Number(size_t& i, int64_t& value) {
    const size_t n = FFormat.size();
    if (i < n && FFormat[i] == u'*') {
      ++i;
      const FormatArg& arg = NextArg();
      if (arg.kind() == FormatArg::kInt)
        value = std::get<int64_t>(arg.value());
      else if (arg.kind() == FormatArg::kUInt)
        value = static_cast<int64_t>(std::min<uint64_t>(std::get<uint64_t>(arg.value()), kMaxWidth + 1));
      else
        RaiseInvalidFormat(FFormat);
      if (value > kMaxWidth || value < -kMaxWidth) RaiseInvalidFormat(FFormat);
      return true;
    }
    if (i >= n || !IsDigit(FFormat[i])) return false;
    value = 0;
    while (i < n && IsDigit(FFormat[i])) {
      value = value * 10 + (FFormat[i] - u'0');
      if (value > kMaxWidth) RaiseInvalidFormat(FFormat);
      ++i;
    }
    return true;
  }

  // Reads [index:][-][width][.precision]type. The first number is an index when a ':' follows it
  // and a width otherwise; a '-' is only looked for when that number was not already the width.
  // Example: "%1:-8s" uses argument 1, left-aligned in 8 places.
  size_t Directive(String& out, size_t i) {
    const size_t n = FFormat.size();
    bool left = false;
    int64_t width = 0, precision = -1, value = 0;
    bool haveWidth = false;
    if (Number(i, value)) {
      if (i < n && FFormat[i] == u':') {
        if (value < 0) RaiseInvalidFormat(FFormat);
        // Setting the index moves the running position, so the following directives go on from
        // index + 1.
        FIndex = static_cast<size_t>(value);
        ++i;
      } else {
        width = value;
        haveWidth = true;
      }
    } else if (i < n && FFormat[i] == u':') {  // "%:s": index 0
      FIndex = 0;
      ++i;
    }
    if (!haveWidth) {
      if (i < n && FFormat[i] == u'-') {
        left = true;
        ++i;
      }
      if (Number(i, value)) width = value;
    }
    if (width < 0) {  // a negative width from '*' left-aligns, as a '-' would
      left = true;
      width = -width;
    }
    // A '.' with no number means precision 0. A negative precision from '*' means none, as if
    // there were no '.'.
    if (i < n && FFormat[i] == u'.') {
      ++i;
      precision = 0;
      if (Number(i, value)) precision = value < 0 ? -1 : value;
    }
    // The format ended inside the directive, before its type letter.
    if (i >= n) RaiseInvalidFormat(FFormat);
    const Char type = UpperAscii(FFormat[i++]);
    // The value comes after any '*' arguments read above.
    const FormatArg& arg = NextArg();

    FPiece.clear();
    switch (type) {
      case u'D':
      case u'U':
      case u'X': Integer(arg, type, precision); break;
      case u'E':
      case u'F':
      case u'G':
      case u'N':
      case u'M': Float(arg, type, precision); break;
      case u'P':
        if (arg.kind() != FormatArg::kPointer) RaiseInvalidFormat(FFormat);
        // Two hex digits per byte of a pointer, so 16 on a 64-bit build, zero-filled.
        AppendHex(FPiece, reinterpret_cast<uintptr_t>(std::get<const void*>(arg.value())),
                  int32_t(sizeof(void*) * 2));
        break;
      case u'S': {
        if (arg.kind() != FormatArg::kString) RaiseInvalidFormat(FFormat);
        const String& text = std::get<String>(arg.value());
        size_t len = text.size();
        // The precision cuts the text to that many UTF-16 units. The text is padded straight from
        // the argument, with no copy into FPiece.
        if (precision >= 0 && static_cast<size_t>(precision) < len) len = static_cast<size_t>(precision);
        Pad(out, StringView(text.data(), len), width, left);
        return i;
      }
      default: RaiseInvalidFormat(FFormat);
    }
    Pad(out, FPiece, width, left);
    return i;
  }

  // The width only adds spaces and never cuts text that is longer.
  static void Pad(String& out, StringView text, int64_t width, bool left) {
    const size_t fill =
        width > static_cast<int64_t>(text.size()) ? static_cast<size_t>(width) - text.size() : 0;
    if (!left && fill) out.append(fill, u' ');
    out.append(text);
    if (left && fill) out.append(fill, u' ');
  }

  // Precision is the minimum digit count, with the zero fill after any '-': "%.4d" of -42 gives
  // "-0042".
  void Integer(const FormatArg& arg, Char type, int64_t precision) {
    const int32_t minDigits = precision > 0 ? static_cast<int32_t>(precision) : 1;
    uint64_t magnitude = 0;
    bool negative = false;
    if (arg.kind() == FormatArg::kInt) {
      const int64_t v = std::get<int64_t>(arg.value());
      if (type == u'D') {
        negative = v < 0;
        magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      } else {
        // Under 'U' and 'X' a signed value shows its two's-complement bits, cut to 32 bits for a
        // 32-bit argument: -1 gives FFFFFFFF, or 16 Fs for a 64-bit one.
        magnitude = arg.Is32Bit() ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
      }
    } else if (arg.kind() == FormatArg::kUInt) {
      magnitude = std::get<uint64_t>(arg.value());
    } else {
      RaiseInvalidFormat(FFormat);
    }
    if (negative) FPiece += u'-';
    if (type == u'X')
      AppendHex(FPiece, magnitude, minDigits);
    else
      AppendUnsigned(FPiece, magnitude, minDigits);
  }

  // A double is read at 15 significant digits, or 16 or 17 when %e or %g asks for them. A currency
  // value is exact, at up to 19 digits. Decimals are capped at 18.
  void Float(const FormatArg& arg, Char type, int64_t precision) {
    Decimal d;
    int32_t digitsOfType = 15;  // significant digits a value of the argument's type holds
    int32_t maxPrecision = 17;  // most significant digits %e and %g show
    if (arg.kind() == FormatArg::kFloat) {
      int32_t sig = 15;
      if ((type == u'E' || type == u'G') && precision > 15)
        sig = static_cast<int32_t>(std::min<int64_t>(precision, 17));
      d = FromDouble(std::get<double>(arg.value()), sig);
    } else if (arg.kind() == FormatArg::kCurrency) {
      d = FromCurrency(std::get<Currency>(arg.value()));
      digitsOfType = maxPrecision = 19;
    } else {
      RaiseInvalidFormat(FFormat);
    }
    const int32_t decimals = static_cast<int32_t>(std::min<int64_t>(precision, 18));
    switch (type) {
      case u'E':
      case u'G': {
        // For %e and %g the precision counts significant digits, 15 by default. The exponent gets
        // at least 3 digits: "%e" of 1234.5 gives "1.23450000000000E+003".
        const int32_t sig =
            precision >= 0 ? static_cast<int32_t>(std::clamp<int64_t>(precision, 1, maxPrecision)) : 15;
        AppendFloatText(FPiece, d, type == u'E' ? ffExponent : ffGeneral, sig, 3, FSettings);
        break;
      }
      case u'F':
      case u'N':
        // %f and %n show 2 decimals by default. A double with more than 15 integer digits prints
        // in exponent form instead (see AppendFloatText).
        AppendFloatText(FPiece, d, type == u'F' ? ffFixed : ffNumber, digitsOfType,
                        precision >= 0 ? decimals : 2, FSettings);
        break;
      default:  // 'M'
        // %m takes its default decimals from the settings' CurrencyDecimals.
        AppendFloatText(FPiece, d, ffCurrency, digitsOfType,
                        precision >= 0 ? decimals : FSettings.CurrencyDecimals, FSettings);
        break;
    }
  }

  StringView FFormat;
  std::span<const FormatArg> FArgs;
  const TFormatSettings& FSettings;
  size_t FIndex = 0;
  String FPiece;  // the text of one directive before padding
};

// ---- number reading ----------------------------------------------------------------------------

bool IsBlank(Char c) { return c <= u' '; }

// Everything at or below a space counts as blank, control characters included; the Scanner below
// skips only spaces.
StringView TrimBlanks(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The pieces of a number text: [sign] digits [sep digits] [e [sign] digits].
struct NumberText {
  // Both views point into the text that was split, so they are valid only while that text lives.
  bool Negative = false;
  StringView IntDigits, FracDigits;
  int64_t Exponent = 0;  // clamped to +-10^6, far past any double or currency
  uint64_t Digits = 0;   // IntDigits and FracDigits as one integer (modulo 2^64 past 19 digits)
};

// Needs at least one digit before or after the separator (".5" and "5." pass, "." fails). An 'e'
// must be followed by digits. The whole text must be used up, so trailing letters fail. There are
// no thousands separators and no blanks inside.
bool SplitNumber(StringView s, Char decimalSep, NumberText& out) {
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == u'+' || s[i] == u'-')) out.Negative = s[i++] == u'-';
  size_t start = i;
  uint64_t digits = 0;
  for (; i < n && IsDigit(s[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(s[i] - u'0');
  out.IntDigits = s.substr(start, i - start);
  if (i < n && s[i] == decimalSep) {
    start = ++i;
    for (; i < n && IsDigit(s[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(s[i] - u'0');
    out.FracDigits = s.substr(start, i - start);
  }
  out.Digits = digits;
  if (out.IntDigits.empty() && out.FracDigits.empty()) return false;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool negExp = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) negExp = s[i++] == u'-';
    if (i >= n || !IsDigit(s[i])) return false;
    int64_t exp = 0;
    // Capping at each step keeps a long run of exponent digits from overflowing.
    for (; i < n && IsDigit(s[i]); ++i) exp = std::min<int64_t>(exp * 10 + (s[i] - u'0'), 1000000);
    out.Exponent = negExp ? -exp : exp;
  }
  return i == n;
}

// Blanks at either end are ignored. out is written only on success, so a failed read leaves the
// caller's value as it was.
bool ParseFloat(StringView text, double& out, Char decimalSep) {
  const StringView s = TrimBlanks(text);
  if (s.empty()) return false;
  {
    StringView word = s;
    bool negative = false;
    if (word[0] == u'+' || word[0] == u'-') {
      negative = word[0] == u'-';
      word.remove_prefix(1);
    }
    // INF and NAN, with an optional sign, are read as SameText matches them; a sign on NAN is
    // dropped.
    if (SameText(word, u"INF")) {
      out = negative ? -HUGE_VAL : HUGE_VAL;
      return true;
    }
    if (SameText(word, u"NAN")) {
      out = std::nan("");
      return true;
    }
  }
  NumberText num;
  if (!SplitNumber(s, decimalSep, num)) return false;
  // Up to 2^53 as an integer, scaled by at most 10^22: both factors are exact in a double, so
  // the one multiplication or division rounds once, as from_chars does (most written values).
  if (num.IntDigits.size() + num.FracDigits.size() <= 19) {
    const uint64_t digits = num.Digits;
    const int64_t scale = num.Exponent - static_cast<int64_t>(num.FracDigits.size());
    if (digits <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
      static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      const double value = static_cast<double>(digits);
      const double result = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
      out = num.Negative ? -result : result;
      return true;
    }
  }
  // ASCII copy for from_chars: digits, '.', digits, 'e', exponent.
  char stackBuf[128];
  std::string heapBuf;
  const size_t need = num.IntDigits.size() + num.FracDigits.size() + 24;
  char* buf = stackBuf;
  if (need > sizeof stackBuf) {
    heapBuf.resize(need);
    buf = heapBuf.data();
  }
  char* p = buf;
  for (Char c : num.IntDigits) *p++ = static_cast<char>(c);
  if (!num.FracDigits.empty()) {
    *p++ = '.';
    for (Char c : num.FracDigits) *p++ = static_cast<char>(c);
  }
  if (num.Exponent != 0) {
    *p++ = 'e';
    p = std::to_chars(p, buf + need, num.Exponent).ptr;
  }
  double value = 0;
  const auto res = std::from_chars(buf, p, value);
  // For "1e400" the first nonzero digit is in the units place: 1 + 400 > 0, so it fails as too
  // large. For "1e-400" the sum is -399, so it reads as zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow fails; underflow reads as zero. The first significant digit decides which.
    int64_t scale = static_cast<int64_t>(num.IntDigits.size());
    size_t k = 0;
    const std::u16string_view all[2] = {num.IntDigits, num.FracDigits};
    bool found = false;
    for (const auto& part : all) {
      for (Char c : part) {
        if (c != u'0') {
          found = true;
          break;
        }
        ++k;
      }
      if (found) break;
    }
    scale -= static_cast<int64_t>(k);
    if (scale + num.Exponent > 0) return false;
    value = 0;
  } else if (res.ec != std::errc() || res.ptr != p) {
    return false;
  }
  out = num.Negative ? -value : value;
  return true;
}

// Reads the same number forms as ParseFloat but without INF or NAN, into an exact amount at 4
// decimal places. out is written only on success.
bool ParseCurrency(StringView text, Currency& out, Char decimalSep) {
  NumberText num;
  if (!SplitNumber(TrimBlanks(text), decimalSep, num)) return false;
  // All digits in a row with the point after `point` of them.
  const int64_t point = static_cast<int64_t>(num.IntDigits.size()) + num.Exponent;
  const int64_t total = static_cast<int64_t>(num.IntDigits.size() + num.FracDigits.size());
  auto digitAt = [&](int64_t k) -> int {
    if (k < 0 || k >= total) return 0;
    const size_t ik = static_cast<size_t>(k);
    return (ik < num.IntDigits.size() ? num.IntDigits[ik] : num.FracDigits[ik - num.IntDigits.size()]) - u'0';
  };
  // The scaled integer is the digits before point + 4; the rest decides the rounding.
  const int64_t keep = point + 4;
  unsigned __int128 scaled = 0;
  const unsigned __int128 limit = (unsigned __int128)1 << 64;
  for (int64_t k = 0; k < keep; ++k) {
    // Past the written digits a zero stays zero, so the loop stops early; a huge exponent like
    // "0e999999" then takes no long loop. A nonzero value passes 2^64 within about 20 more steps.
    if (k >= total && scaled == 0) break;  // all zeros so far and nothing more to read
    scaled = scaled * 10 + static_cast<unsigned>(digitAt(k));
    // scaled stays below 2^64 before each step, so times 10 plus 9 always fits in 128 bits.
    if (scaled >= limit) return false;
  }
  if (keep >= 0) {
    const int roundDigit = digitAt(keep);
    bool sticky = false;
    for (int64_t k = keep + 1; k < total && !sticky; ++k) sticky = digitAt(k) != 0;
    // Half rounds to even, unlike Decimal::RoundAt. "0.00005" stays 0 because the last kept digit
    // is even, and "0.00015" becomes 0.0002; any nonzero digit further on rounds up.
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (scaled & 1) != 0))) ++scaled;
  } else {
    scaled = 0;  // less than a tenth of the last place
  }
  const unsigned __int128 maxMagnitude =
      num.Negative ? ((unsigned __int128)1 << 63) : (((unsigned __int128)1 << 63) - 1);
  // The negative side may reach -2^63, one more than the positive side.
  if (scaled > maxMagnitude) return false;
  const uint64_t magnitude = static_cast<uint64_t>(scaled);
  out.Scaled = num.Negative ? static_cast<int64_t>(uint64_t(0) - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// ---- picture formats ---------------------------------------------------------------------------

struct Picture {
  // The picture text of one section, not the whole format. Example: "#,##0.00" has IntCount 4,
  // FirstIntZero 3, DecCount 2, LastDecZero 1, and Thousands set.
  StringView Text;
  int32_t IntCount = 0;       // digit places before the point
  int32_t FirstIntZero = -1;  // index of the first '0' among them
  int32_t DecCount = 0;       // digit places after the point
  int32_t LastDecZero = -1;   // index of the last '0' among them
  // Set by a ',' before the point. It switches grouping on for the whole integer part, wherever
  // the comma stands.
  bool Thousands = false;
  // Set by an 'E' or 'e' with a sign after it; a bare 'E' is plain text.
  bool Scientific = false;
};

inline bool IsQuote(Char c) { return c == u'"' || c == u'\''; }

// Index past the closing quote of the quoted text that starts at i.
size_t SkipQuoted(StringView s, size_t i) {
  // An unclosed quote runs to the end of the section.
  const Char q = s[i++];
  while (i < s.size() && s[i] != q) ++i;
  return i < s.size() ? i + 1 : i;
}

// Copies the quoted text that starts at i without its quotes; returns the index past it.
size_t AppendQuoted(String& out, StringView s, size_t i) {
  const size_t end = SkipQuoted(s, i);
  // `stop` leaves out the closing quote when there is one. An unclosed quote copies everything
  // after it: 'abc gives "abc".
  const size_t stop = end > i + 1 && s[end - 1] == s[i] ? end - 1 : end;
  out.append(s.substr(i + 1, stop - i - 1));
  return end;
}

inline bool IsExponentAt(StringView s, size_t i) {
  return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

// Quoted text is skipped, so digits inside quotes are no places. A second '.' leaves `point` set,
// so later digit places still count as decimals.
Picture ParsePicture(StringView section) {
  Picture pic;
  pic.Text = section;
  bool point = false;
  for (size_t i = 0; i < section.size();) {
    const Char c = section[i];
    if (IsQuote(c)) {
      i = SkipQuoted(section, i);
      continue;
    }
    if (pic.Scientific) {  // after the exponent's digits everything is text
      ++i;
      continue;
    }
    if (c == u'0' || c == u'#') {
      if (!point) {
        if (c == u'0' && pic.FirstIntZero < 0) pic.FirstIntZero = pic.IntCount;
        ++pic.IntCount;
      } else {
        if (c == u'0') pic.LastDecZero = pic.DecCount;
        ++pic.DecCount;
      }
    } else if (c == u'.') {
      point = true;
    } else if (c == u',') {
      if (!point) pic.Thousands = true;
    } else if (IsExponentAt(section, i)) {
      pic.Scientific = true;
    }
    ++i;
  }
  return pic;
}

// In scientific form, d is rounded to all the digit places, and the exponent is chosen so that
// IntCount digits stand before the point. Example: "0.00E+00" with 1234.5 rounds to "123",
// exponent 3, and prints "1.23E+03". In fixed form, d is rounded to DecCount decimals, and intText
// takes every integer digit, none when the value is below 1.
void AppendPicture(String& out, const Picture& pic, const Decimal& value, bool sign,
                   const TFormatSettings& s) {
  Decimal d = value;
  int32_t exponent = 0;  // of the exponent form
  String intText;        // digits before the point, with leading zeros
  if (pic.Scientific) {
    d.RoundSignificant(std::max(pic.IntCount + pic.DecCount, 1));
    exponent = d.Count == 0 ? 0 : d.Exponent - pic.IntCount;
    for (int32_t p = 0; p < pic.IntCount && p < d.Count; ++p) intText += static_cast<Char>(d.Digits[p]);
    // A zero value gets no digits here; the '0' places fill it below.
    if (d.Count != 0)
      while (static_cast<int32_t>(intText.size()) < pic.IntCount) intText += u'0';
  } else {
    d.RoundDecimals(pic.DecCount);
    for (int32_t p = 0; p < d.Exponent; ++p) intText += static_cast<Char>(d.DigitAt(p));
  }
  // Every place from the first '0' on must show a digit: "#0.0" has minInt 1, so 0.5 prints "0.5",
  // while "#.##" prints ".5".
  const int32_t minInt = pic.FirstIntZero >= 0 ? pic.IntCount - pic.FirstIntZero : 0;
  if (static_cast<int32_t>(intText.size()) < minInt) intText.insert(0, minInt - intText.size(), u'0');
  const int32_t intLen = static_cast<int32_t>(intText.size());
  // Digits after the point: from the significant digits, padded to the last '0' place.
  const int64_t firstDec = pic.Scientific ? pic.IntCount : d.Exponent;  // digit index of the first decimal
  const int32_t sigDec = static_cast<int32_t>(std::max<int64_t>(0, d.Count - firstDec));
  // '#' places past the last significant digit print nothing. Example: "0.00" with 0.5 shows 2
  // decimals, "0.50"; "0.##" shows 1, "0.5".
  const int32_t shownDec = std::max(sigDec, pic.LastDecZero + 1);
  const Char thousands = pic.Thousands && !pic.Scientific ? s.ThousandSeparator : Char(0);

  // Only section 0 writes the minus; a negative or zero section writes its own signs.
  if (sign) out += u'-';
  // Places count from the units, so a grouping separator follows every digit whose place is a
  // nonzero multiple of 3: 1,234,567.
  auto emitInt = [&](int32_t place) {  // place counts from the point, 0 = units
    out += intText[static_cast<size_t>(intLen - 1 - place)];
    if (thousands != 0 && place > 0 && place % 3 == 0) out += thousands;
  };
  bool intDone = false;
  auto emitAllInt = [&]() {  // when the picture has no integer places
    for (int32_t place = intLen - 1; place >= 0; --place) emitInt(place);
    intDone = true;
  };
  int32_t intPlace = 0, decPlace = 0;
  bool point = false;
  const StringView t = pic.Text;
  for (size_t i = 0; i < t.size();) {
    const Char c = t[i];
    if (IsQuote(c)) {
      i = AppendQuoted(out, t, i);
      continue;
    }
    if (c == u'0' || c == u'#') {
      if (!point) {
        // Digits beyond the picture's integer places all print at its first place. Example:
        // picture "0" with 1234 prints "123" here, then "4" for the place itself.
        if (intPlace == 0)  // the digits that have no place of their own come first
          for (int32_t place = intLen - 1; place >= pic.IntCount; --place) emitInt(place);
        const int32_t place = pic.IntCount - 1 - intPlace;
        // A '#' place with no digit to show prints nothing; '0' places always have one, thanks to
        // the minInt fill.
        if (place < intLen) emitInt(place);
        ++intPlace;
        intDone = intPlace == pic.IntCount;
      } else {
        if (decPlace < shownDec) out += static_cast<Char>(d.DigitAt(firstDec + decPlace));
        ++decPlace;
      }
      ++i;
      continue;
    }
    // A picture with no integer places prints every integer digit here, so ".00" with 12.5 gives
    // "12.50". The separator is written only when a decimal follows.
    if (c == u'.' && !point) {
      if (!intDone) emitAllInt();
      point = true;
      if (shownDec > 0) out += s.DecimalSeparator;
      ++i;
      continue;
    }
    if (c == u',' || c == u'.') {  // thousands switch, or a second point: no text of their own
      ++i;
      continue;
    }
    // The exponent letter keeps its case. A '+' after it forces the sign on positive exponents.
    // The number of '0's after the sign is the minimum of exponent digits, and at least one is
    // always written.
    if (pic.Scientific && IsExponentAt(t, i)) {
      if (!intDone) emitAllInt();
      out += c;
      const bool always = t[i + 1] == u'+';
      if (exponent < 0)
        out += u'-';
      else if (always)
        out += u'+';
      i += 2;
      int32_t expDigits = 0;
      while (i < t.size() && t[i] == u'0') {
        ++expDigits;
        ++i;
      }
      AppendUnsigned(out, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), expDigits);
      continue;
    }
    // Any other character is copied. A section with no digit place, point or exponent prints only
    // this text.
    out += c;
    ++i;
  }
}

// Sections are positive;negative;zero, and an empty or absent one falls back to section 0.
// Example: "#,##0.00;(#,##0.00);-" prints -5 as "(5.00)" and 0 as "-".
String FormatDecimal(StringView format, const Decimal& value, const TFormatSettings& s) {
  String out;
  if (AppendSpecial(out, value)) return out;
  // Sections split at ';' outside quotes; a fourth and later ones are ignored.
  StringView sections[3];
  int count = 0;
  size_t start = 0;
  // Scanning stops once three sections are found, so text after a third ';' is dropped. A trailing
  // ';' leaves an empty last section, which falls back to section 0.
  for (size_t i = 0; i < format.size() && count < 3;) {
    if (IsQuote(format[i])) {
      i = SkipQuoted(format, i);
      continue;
    }
    if (format[i] == u';') {
      sections[count++] = format.substr(start, i - start);
      start = ++i;
      continue;
    }
    ++i;
  }
  if (count < 3) sections[count++] = format.substr(std::min(start, format.size()));

  auto pick = [&](int index) -> int { return index < count && !sections[index].empty() ? index : 0; };
  int index = pick(value.IsZero() ? 2 : value.Negative ? 1 : 0);
  Picture pic = ParsePicture(sections[index]);
  // A value that rounds to zero in its section is shown by the zero section.
  if (!value.IsZero()) {
    Decimal rounded = value;
    if (pic.Scientific)
      rounded.RoundSignificant(std::max(pic.IntCount + pic.DecCount, 1));
    else
      rounded.RoundDecimals(pic.DecCount);
    if (rounded.IsZero()) {
      index = pick(2);
      pic = ParsePicture(sections[index]);
      Decimal zero;
      AppendPicture(out, pic, zero, false, s);
      return out;
    }
  }
  AppendPicture(out, pic, value, value.Negative && index == 0 && !value.IsZero(), s);
  return out;
}

// ---- date-time pictures ------------------------------------------------------------------------

// True when an am/pm, a/p or ampm mark follows in the picture from i on (quoted text skipped).
bool HasAmPmAhead(StringView f, size_t i) {
  // The whole rest of the picture is searched, not only the next letters, so the h of "hh:nn
  // am/pm" becomes a 12-hour value.
  while (i < f.size()) {
    if (IsQuote(f[i])) {
      i = SkipQuoted(f, i);
      continue;
    }
    const StringView rest = f.substr(i);
    if (StartsText(u"AM/PM", rest) || StartsText(u"A/P", rest) || StartsText(u"AMPM", rest)) return true;
    ++i;
  }
  return false;
}

// Letters match in either case, and a run of one letter is read as one token whose length picks
// the form: "yyyy" is a four-digit year, and "mmm" is a short month name. The parts are decoded
// once, before it runs.
class DateFormatter {
 public:
  DateFormatter(const TDateParts& parts, bool hasTime, const TFormatSettings& s)
      : FParts(parts), FHasTime(hasTime), FSettings(s) {}

  // depth counts the settings patterns entered through ddddd, dddddd, t, tt and c. A pattern
  // nested deeper than two of them prints nothing.
  void Run(String& out, StringView f, int depth) {
    if (depth > 2) return;  // a settings pattern that names itself
    // Quotes, separators and other text leave it unchanged, so the m of "hh:mm" still follows h
    // and prints minutes.
    Char last = 0;          // the last date-time letter, for "m after h"
    for (size_t i = 0; i < f.size();) {
      const Char c = f[i];
      const Char u = UpperAscii(c);
      if (IsQuote(c)) {
        i = AppendQuoted(out, f, i);
        continue;
      }
      size_t run = 1;
      while (i + run < f.size() && UpperAscii(f[i + run]) == u) ++run;
      const int32_t count = static_cast<int32_t>(run);
      switch (u) {
        // One or two y print the last two digits of the year; three or more print four digits.
        case u'Y':
          if (count <= 2)
            AppendPadded(out, FParts.Year % 100, 2);
          else
            AppendPadded(out, FParts.Year, 4);
          break;
        // One or two m give the month number, three the short name, and four or more the long
        // name. Month 0 (a value that decoded to all zeros) prints no name.
        case u'M':
          if (last == u'H' && count <= 2) {
            AppendPadded(out, FParts.Minute, count);
          } else if (count <= 2) {
            AppendPadded(out, FParts.Month, count);
          } else if (FParts.Month >= 1) {
            out += (count == 3 ? FSettings.ShortMonthNames : FSettings.LongMonthNames)[FParts.Month - 1];
          }
          break;
        // One or two d give the day, three the short day name, four the long one, five the short
        // date pattern, and six or more the long date pattern.
        case u'D':
          if (count <= 2)
            AppendPadded(out, FParts.Day, count);
          else if (count <= 4) {
            if (FParts.DayOfWeek >= 1)
              out += (count == 3 ? FSettings.ShortDayNames : FSettings.LongDayNames)[FParts.DayOfWeek - 1];
          } else
            Run(out, count == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat, depth + 1);
          break;
        case u'H': {
          int32_t hour = FParts.Hour;
          if (HasAmPmAhead(f, i + run)) {
            // 0 and 12 both print as 12.
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          AppendPadded(out, hour, count >= 2 ? 2 : 1);
          break;
        }
        case u'N': AppendPadded(out, FParts.Minute, count >= 2 ? 2 : 1); break;
        case u'S': AppendPadded(out, FParts.Second, count >= 2 ? 2 : 1); break;
        // Three or more z give milliseconds as three digits; fewer give no zero fill.
        case u'Z': AppendPadded(out, FParts.MSec, count >= 3 ? 3 : 1); break;
        case u'T':
          // "t" is the short time pattern; "tt" or longer is the long time pattern.
          Run(out, count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth + 1);
          break;
        case u'C':
          // Each 'c' is handled alone, so "cc" prints twice. The long time is added only when the
          // decoded value has a time part other than exactly midnight.
          run = 1;
          Run(out, FSettings.ShortDateFormat, depth + 1);
          if (FHasTime) {
            out += u' ';
            Run(out, FSettings.LongTimeFormat, depth + 1);
          }
          break;
        case u'A':
          // An 'a' that starts no mark is copied alone; the next one in a run is read again as a
          // possible mark.
          run = AmPm(out, f, i);
          if (run == 0) {
            out += c;
            run = 1;
          }
          break;
        case u'/':
          // Each '/' and ':' is one token, replaced by the settings' separator; a separator of 0
          // prints nothing.
          run = 1;
          if (FSettings.DateSeparator != 0) out += FSettings.DateSeparator;
          break;
        case u':':
          run = 1;
          if (FSettings.TimeSeparator != 0) out += FSettings.TimeSeparator;
          break;
        // Any other run of one character is copied as it stands.
        default: out.append(f.substr(i, run)); break;
      }
      if (u == u'Y' || u == u'M' || u == u'D' || u == u'H' || u == u'N' || u == u'S' || u == u'Z' ||
          u == u'T' || u == u'C' || u == u'A')
        last = u;
      i += run;
    }
  }

 private:
  // The am/pm mark at i; returns the characters used, 0 when there is none.
  size_t AmPm(String& out, StringView f, size_t i) {
    const bool pm = FParts.Hour >= 12;
    const StringView mark = f.substr(i);
    if (StartsText(u"AM/PM", mark)) {
      // AM/PM and A/P copy the letters from the picture itself, so their case is kept: "am/pm"
      // prints "am" or "pm". AMPM prints the settings' strings.
      out.append(mark.substr(pm ? 3 : 0, 2));
      return 5;
    }
    if (StartsText(u"A/P", mark)) {
      out += mark[pm ? 2 : 0];
      return 3;
    }
    if (StartsText(u"AMPM", mark)) {
      out += pm ? FSettings.TimePMString : FSettings.TimeAMString;
      return 4;
    }
    return 0;
  }

  // A reference to the caller's decoded parts: the formatter lives only within the call that
  // builds it.
  const TDateParts& FParts;
  bool FHasTime;
  const TFormatSettings& FSettings;
};

// ---- date-time reading -------------------------------------------------------------------------

struct Scanner {
  StringView S;
  size_t I = 0;

  void SkipBlanks() {
    while (I < S.size() && S[I] == u' ') ++I;
  }
  bool AtEnd() {
    SkipBlanks();
    return I >= S.size();
  }
  // A decimal number of up to 9 digits; `digits` gets how many were read.
  bool Number(int32_t& value, int32_t& digits) {
    // At most 9 digits, so the int32_t value cannot overflow; a tenth digit fails instead of
    // starting a new number.
    SkipBlanks();
    const size_t start = I;
    value = 0;
    while (I < S.size() && IsDigit(S[I]) && I - start < 9) value = value * 10 + (S[I++] - u'0');
    digits = static_cast<int32_t>(I - start);
    if (I < S.size() && IsDigit(S[I])) return false;
    return digits > 0;
  }
  // A separator of 0 never matches, so dates and times cannot be split by it.
  bool Char1(Char c) {
    SkipBlanks();
    if (c != 0 && I < S.size() && S[I] == c) {
      ++I;
      return true;
    }
    return false;
  }
  // A word (ASCII case ignored) at the current place.
  bool Word(StringView word) {
    // An empty word never matches, so an empty TimeAMString or TimePMString is skipped in favour
    // of the plain AM and PM.
    SkipBlanks();
    if (word.empty() || !StartsText(word, S.substr(I))) return false;
    I += word.size();
    return true;
  }
};

// The local clock's year, used for dates without a year and for the two-digit year window.
int32_t CurrentYear() { return DecodeDateTime(Now()).Year; }

bool ScanDate(Scanner& sc, TDateTime& out, const TFormatSettings& s) {
  int32_t n[3] = {0, 0, 0}, len[3] = {0, 0, 0};
  // The first two numbers and the separator between them are required; a third number is optional.
  if (!sc.Number(n[0], len[0]) || !sc.Char1(s.DateSeparator) || !sc.Number(n[1], len[1])) return false;
  int count = 2;
  const size_t save = sc.I;
  if (sc.Char1(s.DateSeparator)) {
    if (!sc.Number(n[2], len[2])) return false;
    count = 3;
  } else {
    // Puts back the spaces that the failed Char1 skipped.
    sc.I = save;
  }
  // Order by the first of d, m, y in the short date pattern.
  char order = 'M';
  for (Char c : s.ShortDateFormat) {
    const Char u = UpperAscii(c);
    if (u == u'D' || u == u'M' || u == u'Y') {
      order = static_cast<char>(u);
      break;
    }
  }
  int32_t year = 0, month = 0, day = 0, yearLen = 4;
  // With two numbers the current year is used. The day comes first only when the pattern starts
  // with d, so a y-first pattern reads month, then day.
  if (count == 2) {
    year = CurrentYear();
    if (order == 'D') {
      day = n[0];
      month = n[1];
    } else {
      month = n[0];
      day = n[1];
    }
  } else if (order == 'D') {
    day = n[0], month = n[1], year = n[2], yearLen = len[2];
  } else if (order == 'Y') {
    year = n[0], month = n[1], day = n[2], yearLen = len[0];
  } else {
    month = n[0], day = n[1], year = n[2], yearLen = len[2];
  }
  // Only a year written with one or two digits is widened, so "099" stays year 99. With pivot P =
  // current year less the window, the year gets P's century added, and 100 more if it still falls
  // below P, landing in P..P+99. A window of 0 keeps it in the current century.
  if (yearLen <= 2 && year <= 99) {
    const int32_t pivot = CurrentYear() - s.TwoDigitYearCenturyWindow;
    year += pivot / 100 * 100;
    if (s.TwoDigitYearCenturyWindow > 0 && year < pivot) year += 100;
  }
  // TryEncodeDate checks the ranges, so 31 in a 30-day month fails here.
  return TryEncodeDate(year, month, day, out);
}

bool ScanTime(Scanner& sc, TDateTime& out, const TFormatSettings& s) {
  // The settings' strings are tried before the plain "AM" and "PM".
  auto mark = [&](int& pm) {  // -1 none, 0 am, 1 pm
    if (sc.Word(s.TimeAMString) || sc.Word(u"AM")) {
      pm = 0;
      return true;
    }
    if (sc.Word(s.TimePMString) || sc.Word(u"PM")) {
      pm = 1;
      return true;
    }
    return false;
  };
  int pm = -1;
  mark(pm);
  // A mark found before the hour is not looked for again after the time.
  const bool markFirst = pm >= 0;
  int32_t hour = 0, min = 0, sec = 0, msec = 0, digits = 0;
  if (!sc.Number(hour, digits)) return false;
  bool haveMinutes = false;
  if (sc.Char1(s.TimeSeparator)) {
    if (!sc.Number(min, digits)) return false;
    haveMinutes = true;
    if (sc.Char1(s.TimeSeparator)) {
      if (!sc.Number(sec, digits)) return false;
      // The decimal separator must follow the seconds directly, with no space between.
      if (sc.I < sc.S.size() && sc.S[sc.I] == s.DecimalSeparator) {
        ++sc.I;
        int32_t frac = 0;
        if (!sc.Number(frac, digits)) return false;
        // The fraction of a second, to the millisecond (cut).
        while (digits > 3) {
          frac /= 10;
          --digits;
        }
        while (digits < 3) {
          frac *= 10;
          ++digits;
        }
        msec = frac;
      }
    }
  }
  if (!markFirst) mark(pm);
  // A bare hour is a time only with a mark: "7" fails, "7 pm" gives 19:00.
  if (!haveMinutes && pm < 0) return false;
  if (pm >= 0) {
    // With a mark the hour must be 1..12; 12 am becomes 0, and 12 pm stays 12.
    if (hour < 1 || hour > 12) return false;
    if (pm == 1 && hour < 12) hour += 12;
    if (pm == 0 && hour == 12) hour = 0;
  }
  return TryEncodeTime(hour, min, sec, msec, out);
}

}  // namespace

// ---- public routines ---------------------------------------------------------------------------

String Format(StringView format, std::initializer_list<FormatArg> args) {
  // The argument list lives until the end of the full expression, so the span stays valid while
  // Run works.
  return Formatter(format, std::span<const FormatArg>(args.begin(), args.size()), FormatSettings()).Run();
}

String Format(StringView format, std::initializer_list<FormatArg> args, const TFormatSettings& settings) {
  return Formatter(format, std::span<const FormatArg>(args.begin(), args.size()), settings).Run();
}

String FormatArgs(StringView format, std::span<const FormatArg> args) {
  return Formatter(format, args, FormatSettings()).Run();
}

String FormatArgs(StringView format, std::span<const FormatArg> args, const TFormatSettings& settings) {
  return Formatter(format, args, settings).Run();
}

String FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

// 15 significant digits in the shortest form, with no minimum exponent digits: 0.1 gives "0.1",
// and 1e20 gives "1E20".
String FloatToStr(double value, const TFormatSettings& settings) {
  String out;
  const Decimal d = FromDouble(value, 15);
  if (!AppendSpecial(out, d)) AppendGeneral(out, d, 15, 0, settings.DecimalSeparator);
  return out;
}

String FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

String FloatToStrF(double value, TFloatFormat format, int32_t precision, int32_t digits,
                   const TFormatSettings& settings) {
  // FromDouble rounds once, correctly, at this precision; AppendFloatText's own rounding to the
  // same precision then changes nothing.
  precision = std::clamp(precision, 1, 17);
  String out;
  AppendFloatText(out, FromDouble(value, precision), format, precision, digits, settings);
  return out;
}

bool TryStrToFloat(StringView s, double& out) {
  return ParseFloat(s, out, FormatSettings().DecimalSeparator);
}

bool TryStrToFloat(StringView s, double& out, const TFormatSettings& settings) {
  return ParseFloat(s, out, settings.DecimalSeparator);
}

double StrToFloat(StringView s) { return StrToFloat(s, FormatSettings()); }

double StrToFloat(StringView s, const TFormatSettings& settings) {
  double value = 0;
  // The message quotes the whole input, blanks included.
  if (!ParseFloat(s, value, settings.DecimalSeparator))
    throw EConvertError(Format(msg::SInvalidFloat, {String(s)}));
  return value;
}

double StrToFloatDef(StringView s, double def) { return StrToFloatDef(s, def, FormatSettings()); }

double StrToFloatDef(StringView s, double def, const TFormatSettings& settings) {
  double value = 0;
  return ParseFloat(s, value, settings.DecimalSeparator) ? value : def;
}

String FormatFloat(StringView format, double value) { return FormatFloat(format, value, FormatSettings()); }

String FormatFloat(StringView format, double value, const TFormatSettings& settings) {
  // An empty picture gives the FloatToStr form. Any other picture sees the value at 15 significant
  // digits.
  if (format.empty()) return FloatToStr(value, settings);
  return FormatDecimal(format, FromDouble(value, 15), settings);
}

String FormatCurr(StringView format, Currency value) { return FormatCurr(format, value, FormatSettings()); }

String FormatCurr(StringView format, Currency value, const TFormatSettings& settings) {
  // An empty picture gives the CurrToStr form. Any other picture gets the exact 4-decimal value.
  if (format.empty()) return CurrToStr(value, settings);
  return FormatDecimal(format, FromCurrency(value), settings);
}

String CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }

String CurrToStr(Currency value, const TFormatSettings& settings) {
  String out;
  // At precision 19 the general form always stays fixed, because a currency value has at most 15
  // integer digits and no more than 3 zeros after the point: Scaled 12500 gives "1.25".
  AppendGeneral(out, FromCurrency(value), 19, 0, settings.DecimalSeparator);
  return out;
}

bool TryStrToCurr(StringView s, Currency& out) {
  return ParseCurrency(s, out, FormatSettings().DecimalSeparator);
}

bool TryStrToCurr(StringView s, Currency& out, const TFormatSettings& settings) {
  return ParseCurrency(s, out, settings.DecimalSeparator);
}

Currency StrToCurr(StringView s) { return StrToCurr(s, FormatSettings()); }

Currency StrToCurr(StringView s, const TFormatSettings& settings) {
  Currency value;
  // A bad amount raises the float message, as StrToFloat does.
  if (!ParseCurrency(s, value, settings.DecimalSeparator))
    throw EConvertError(Format(msg::SInvalidFloat, {String(s)}));
  return value;
}

// Reads with the shared settings' decimal separator.
Currency StrToCurrDef(StringView s, Currency def) {
  Currency value;
  return ParseCurrency(s, value, FormatSettings().DecimalSeparator) ? value : def;
}

String FormatDateTime(StringView format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

String FormatDateTime(StringView format, TDateTime value, const TFormatSettings& settings) {
  const TDateParts parts = DecodeDateTime(value);
  // A value outside the decodable range decodes to all zeros, so it counts as having no time part.
  const bool hasTime = parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0 || parts.MSec != 0;
  String out;
  // An empty picture means "c": the short date, plus the long time when there is one.
  DateFormatter(parts, hasTime, settings).Run(out, format.empty() ? StringView(u"c") : format, 0);
  return out;
}

String DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }
String TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }
String DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

String DateToStr(TDateTime value, const TFormatSettings& settings) {
  // "ddddd" is the short date pattern and "tt" the long time pattern (see DateFormatter).
  return FormatDateTime(u"ddddd", value, settings);
}

String TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(u"tt", value, settings);
}

String DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(u"c", value, settings);
}

bool TryStrToDate(StringView s, TDateTime& out, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime value = 0;
  // Spaces may trail, but anything else after the date fails; out is written only on success.
  if (!ScanDate(sc, value, settings) || !sc.AtEnd()) return false;
  out = value;
  return true;
}

bool TryStrToTime(StringView s, TDateTime& out, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime value = 0;
  if (!ScanTime(sc, value, settings) || !sc.AtEnd()) return false;
  out = value;
  return true;
}

bool TryStrToDateTime(StringView s, TDateTime& out, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime date = 0, time = 0;
  // A date may be followed by a time. The two join by the sign rule, so that a date before
  // 1899-12-30 subtracts the time.
  if (ScanDate(sc, date, settings)) {
    if (!sc.AtEnd() && !ScanTime(sc, time, settings)) return false;
    if (!sc.AtEnd()) return false;
    out = date >= 0 ? date + time : date - time;
    return true;
  }
  // When no date reads, the text is read again from its start as a time alone.
  return TryStrToTime(s, out, settings);
}

TDateTime StrToDateTime(StringView s) { return StrToDateTime(s, FormatSettings()); }

TDateTime StrToDateTime(StringView s, const TFormatSettings& settings) {
  TDateTime value = 0;
  // The message quotes the whole input.
  if (!TryStrToDateTime(s, value, settings)) throw EConvertError(Format(msg::SInvalidDateTime, {String(s)}));
  return value;
}

TDateTime StrToDate(StringView s) { return StrToDate(s, FormatSettings()); }

TDateTime StrToDate(StringView s, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDate(s, value, settings)) throw EConvertError(Format(msg::SInvalidDate, {String(s)}));
  return value;
}

TDateTime StrToTime(StringView s) { return StrToTime(s, FormatSettings()); }

TDateTime StrToTime(StringView s, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToTime(s, value, settings)) throw EConvertError(Format(msg::SInvalidTime, {String(s)}));
  return value;
}

TDateTime StrToDateTimeDef(StringView s, TDateTime def) {
  // Reads with the shared settings; `def` comes back when the text is no date, time or both.
  TDateTime value = 0;
  return TryStrToDateTime(s, value, FormatSettings()) ? value : def;
}

}  // namespace vantrel
