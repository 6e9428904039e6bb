/*
 * Turns currency amounts into text: set formats, negative styles, words for the amount, and
 * rounding to a step. The process-wide TCurrencyTextSettings is reached through Settings(), which
 * falls back to an empty record once the process object is gone. Spoken amounts go through a
 * replaceable hook: by default left-to-right amounts use the caller's word table (IntToWords by
 * groups of three digits), and right-to-left amounts use the Arabic words. FormatCurrencyData
 * chooses the path by the data's format kind, and AmountToWords first rounds the amount to the
 * currency's fraction digits with RoundByStep.
 */
#include "framework/zelUtils_money.h"

#include <atomic>
#include <cmath>

#include "base/UniDates.h"
#include "framework/zelArabicWords.h"
#include "framework/zelStrings.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/ProcessObject.h"

namespace vantrel {

namespace {

// The settings record is made by this factory on first use and belongs to the process object;
// CurrencyTextSettings answers null once that object no longer holds it.
constinit TProcessObject<TCurrencyTextSettings> gCurrencyTextSettings(rsServices, [] {
  return New<TCurrencyTextSettings>();
});

// Relaxed order is enough because only the pointer itself is shared. A null hook makes
// NumberToWords answer the not-supported message.
std::atomic<TNumberToWordsHook> numberToWordsHook{&DefaultNumberToWords};

// The settings, or an empty record after shutdown.
const TCurrencyTextSettings& Settings() {
  if (const TCurrencyTextSettings* settings = CurrencyTextSettings()) return *settings;
  // Leaked on purpose: answers the empty settings to calls made after the run-time's shutdown.
  static const TCurrencyTextSettings* const empty = new TCurrencyTextSettings;
  return *empty;
}

constexpr int64_t kWordsLimit = 1000000000;  // the table has no word for a billion

// The search resumes after the inserted text, so a replacement that contains `from` is not
// searched again.
void ReplaceAll(String& text, StringView from, StringView to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != String::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

TCurrencyTextSettings* CurrencyTextSettings() { return gCurrencyTextSettings.Get(); }

void SetNumberToWordsHook(TNumberToWordsHook hook) {
  numberToWordsHook.store(hook, std::memory_order_relaxed);
}

// The sign is never spoken: a negative or non-finite number fails on the right-to-left path, and
// on the other path TableAmountWords also refuses it.
bool DefaultNumberToWords(const TNumToTextData& data, String& text) {
  if (!data.RightToLeft) return TableAmountWords(data, text);
  if (!std::isfinite(data.Number) || data.Number < 0) {
    text = msg::SNumberWordsNotSupported;
    return false;
  }
  // Written with a point whatever the process decimal separator, which the split looks for.
  TFormatSettings point = FormatSettings();
  point.DecimalSeparator = u'.';
  const String amount = FloatToStr(data.Number, point);
  if (!TryArabicAmountWords(amount, data.CurrencyName, data.CurrencyFractionName, data.FractionSize,
                            data.Gender, text)) {
    text = msg::SNumberWordsNotSupported;
    return false;
  }
  return true;
}

// The caller's values are packed into one TNumToTextData. Whatever the hook answers, including its
// text on failure, goes back to the caller.
bool NumberToWords(double number, StringView currencyName, StringView fractionName, int32_t fractionSize,
                   bool gender, bool rightToLeft, const TNumToWords_Static& table, String& text) {
  const TNumberToWordsHook hook = numberToWordsHook.load(std::memory_order_relaxed);
  if (!hook) {
    text = msg::SNumberWordsNotSupported;
    return false;
  }
  TNumToTextData data;
  data.RightToLeft = rightToLeft;
  data.Number = number;
  data.CurrencyName = currencyName;
  data.CurrencyFractionName = fractionName;
  data.FractionSize = fractionSize;
  data.Gender = gender;
  data.NumToWords = table;
  return hook(data, text);
}

// Only the blank after a kept blank is skipped, so a run of n blanks shrinks to about half. For
// example three blanks become two, and four become two.
String CollapseDoubleBlanks(StringView text) {
  String result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    if (text[i] == u' ' && i + 1 < text.size() && text[i + 1] == u' ') ++i;
  }
  return result;
}

// Works from the leftmost group of three digits to the rightmost, and ends every word with a
// blank. For 21005 the digits are "21005": group 1 has h=-1, t=2, u=1 and gives tens[2] ones[1]
// thousands[1]; group 0 has h=0, t=0, u=5 and gives ones[5].
String IntToWords(int32_t n, const TNumToWords_Static& table) {
  if (n < 0 || n >= kWordsLimit) return msg::SNumberWordsNotSupported;
  if (n == 0) return table.ones[0] + u' ';
  const String digits = IntToStr(n);
  const int len = static_cast<int>(digits.size());
  // The digit at position p counted from 1 at the right; -1 beyond the leftmost.
  const auto digitAt = [&](int p) { return p <= len ? digits[static_cast<size_t>(len - p)] - u'0' : -1; };
  String result;
  const auto add = [&result](const String& word) {
    result += word;
    result += u' ';
  };
  for (int group = (len - 1) / 3; group >= 0; --group) {
    const int p = group * 3 + 1;  // the units of the group
    const int h = digitAt(p + 2), t = digitAt(p + 1), u = digitAt(p);
    if (h > 0) {
      add(table.ones[static_cast<size_t>(h)]);
      add(table.HundredText);
    }
    // A tens digit of 1 takes one teens word, indexed by the units digit, in place of separate
    // tens and ones words.
    if (t == 1) {
      add(table.teens[static_cast<size_t>(u)]);
    } else {
      if (t > 0) add(table.tens[static_cast<size_t>(t)]);
      if (u != 0) add(table.ones[static_cast<size_t>(u)]);
    }
    // A group of three zeros adds no thousands word, so 1000005 names no thousands.
    if (group > 0 && (h > 0 || t > 0 || u > 0)) add(table.thousands[static_cast<size_t>(group)]);
  }
  return result;
}

// The whole part is at most 999,999,999 and FractionSize is 0..9, which keeps both parts within
// IntToWords' range. For example 5.25 with two digits gives whole 5 and scaled 25, which reads as
// the words for 5, the currency name, AndText, the words for 25 and the fraction name.
bool TableAmountWords(const TNumToTextData& data, String& text) {
  const double number = data.Number;
  if (!std::isfinite(number) || number < 0 || number >= static_cast<double>(kWordsLimit) ||
      data.FractionSize < 0 || data.FractionSize > 9) {
    text = msg::SNumberWordsNotSupported;
    return false;
  }
  double whole = std::trunc(number);
  const double fraction = number - whole;
  const double unit = std::pow(10.0, data.FractionSize);
  const double scaled = std::nearbyint(fraction * unit);
  // A fraction that rounds up to a whole unit carries into the whole part (0.999 with two digits
  // is one, not "zero and one hundred").
  const bool carried = scaled >= unit;
  if (carried) {
    whole += 1;
    if (whole >= static_cast<double>(kWordsLimit)) {
      text = msg::SNumberWordsNotSupported;
      return false;
    }
  }
  text = IntToWords(static_cast<int32_t>(whole), data.NumToWords) + u' ' + data.CurrencyName;
  if (fraction != 0 && !carried)
    text += u' ' + data.NumToWords.AndText + u' ' +
            IntToWords(static_cast<int32_t>(scaled), data.NumToWords) + u' ' + data.CurrencyFractionName;
  return true;
}

// Ids start at 1 and must be below the list size, so entry 0 is never answered. A negative Length
// reads as 2 fraction digits. An unknown id clears all three texts, sets two digits and returns
// false.
bool GetCurrencyInfo(int32_t id, String& name, String& code, String& part, int32_t& length) {
  const std::vector<TCurInf>& list = Settings().CurrencyList;
  if (id >= 1 && static_cast<size_t>(id) < list.size()) {
    const TCurInf& info = list[static_cast<size_t>(id)];
    name = info.Name;
    code = info.Code;
    part = info.Part;
    length = info.Length < 0 ? 2 : info.Length;
    return true;
  }
  name.clear();
  code.clear();
  part.clear();
  length = 2;
  return false;
}

// Only the amount's absolute value is spoken. The names are kept only with cffAddCurrName, and
// when NumberToWords fails its message text goes through the replacements below unchanged.
String AmountToWords(const TFormatCurrencyData& data) {
  String name, code, part;
  int32_t length = 2;
  GetCurrencyInfo(data.ID, name, code, part, length);
  if (!data.Flags.Contains(cffAddCurrName)) {
    name.clear();
    part.clear();
  }
  // Four fraction digits or more are what a currency holds already.
  Currency value = Currency::FromDouble(data.Value);
  // The scaled step is 10^(4-length): with two digits it is 100, one cent, and mode 2 rounds
  // halves away from zero. For example 1.2350 becomes 1.24.
  if (length < 4) {
    int64_t step = 1;
    for (int32_t i = length; i < 4; ++i) step *= 10;
    value = RoundByStep(value, Currency::FromScaled(step), 2);
  }
  String text;
  NumberToWords(std::fabs(value.ToDouble()), name, part, length, false, data.Flags.Contains(cffRightToLeft),
                data.NumToWords, text);
  ReplaceAll(text, u"Bir Yüz Bir Bin", u"Yüz Bir Bin");
  ReplaceAll(text, u"Bir On", u"On");
  ReplaceAll(text, u"Bir Yüz", u"Yüz");
  // "Bir Bin" is "Bin" only where the one stands alone for its thousands (at the start, or after
  // the million word): "Yirmi Bir Bin" (21,000) and "Yüz Bir Bin" (101,000) keep their "Bir".
  const String million = data.NumToWords.thousands[2];
  // The search resumes one character after each match. An erased match leaves the text shorter, so
  // that point is still past the erased "Bir ".
  for (size_t at = text.find(u"Bir Bin"); at != String::npos; at = text.find(u"Bir Bin", at + 1)) {
    // A match counts as alone at the start of the text, or right after "<million word> ". The
    // million word is the table's thousands[2], and an empty one disables the second case.
    const bool alone =
        at == 0 || (!million.empty() && at >= million.size() + 1 && text[at - 1] == u' ' &&
                    StringView(text).substr(at - 1 - million.size(), million.size()) == million);
    if (alone) text.erase(at, 4);  // "Bir "
  }
  return text;
}

// Each format kind reads its own setting. Any value outside the listed kinds gives "".
String FormatCurrencyData(const TFormatCurrencyData& data) {
  const TCurrencyTextSettings& settings = Settings();
  const Currency value = Currency::FromDouble(data.Value);
  String name, code, part;
  int32_t length = 2;
  switch (data.Format) {
    case cfDefault:
      return settings.DefaultCurrencyFormat.empty() ? CurrToStr(value)
                                                    : FormatCurr(settings.DefaultCurrencyFormat, value);
    case cfMoney: {
      String text = FormatCurr(settings.MoneyCurrencyFormat, value);
      GetCurrencyInfo(data.ID, name, code, part, length);
      // The code goes only on a non-empty text; for an unknown id the code is empty.
      if (!text.empty() && data.Flags.Contains(cffAddCurrCode)) text += u' ' + code;
      return text;
    }
    case cfQuantity: return FormatCurr(settings.QuantityCurrencyFormat, value);
    case cfFinance:
      GetCurrencyInfo(data.ID, name, code, part, length);
      return FormatMoneyText(value, data.Flags.Contains(cffAddCurrCode) ? StringView(code) : StringView());
    case cfPeriod: return HoursToStr(value.ToDouble());
    case cfFigure: return AmountToWords(data);
    case cfCustom: return data.CustomFormat.empty() ? CurrToStr(value) : FormatCurr(data.CustomFormat, value);
  }
  return String();
}

// Style 0 leaves the sign to the money format, style 1 puts negatives in parentheses, and style 2
// shows the absolute value followed by the positive or negative word. Any other style answers "".
// For example, in style 1 minus five becomes "(" plus the formatted five plus ")" and the unit.
String FormatMoneyText(Currency value, StringView unitName) {
  const TCurrencyTextSettings& settings = Settings();
  const String unit = unitName.empty() ? String() : u" " + String(unitName);
  const Currency zero;
  // The absolute value, for the styles that show it. The lowest currency has no positive
  // counterpart: its negation would overflow.
  const auto absolute = [&value, zero] {
    if (value.Scaled == INT64_MIN) throw ERangeError(String(msg::SRangeError));
    return value < zero ? -value : value;
  };
  switch (settings.CurrencyNegativeStyle) {
    case 0:
      // The "0" fallback applies only when the format is empty; a set format also formats zero.
      if (value == zero && settings.MoneyCurrencyFormat.empty()) return u"0" + unit;
      return FormatCurr(settings.MoneyCurrencyFormat, value) + unit;
    case 1:
      if (value == zero) return u"0" + unit;
      if (value > zero) return FormatCurr(settings.MoneyCurrencyFormat, value) + unit;
      return u"(" + FormatCurr(settings.MoneyCurrencyFormat, absolute()) + u")" + unit;
    case 2:
      if (value == zero) return u"0" + unit;
      return FormatCurr(settings.MoneyCurrencyFormat, absolute()) + unit + u' ' +
             (value > zero ? settings.PositiveAmountWord : settings.NegativeAmountWord);
    default: return String();
  }
}

Currency TextToCurrency(StringView text) { return CleanStrToCurr(text, Currency()); }

// Mode 0 keeps the quotient truncated toward zero, mode 1 moves one step away from zero on any
// remainder, and mode 2 does so when the remainder is at least half a step. For example 13 by 5 in
// mode 2 has q=2, r=3, and 6>=5 gives 15; -13 gives q=-2, r=-3 and sign -1, so the result is -15.
Currency RoundByStep(Currency value, Currency step, int32_t mode) {
  if (step.Scaled == 0) return value;
  if (step.Scaled == -1) return value;  // every value is a multiple; and INT64_MIN / -1 overflows
  int64_t q = value.Scaled / step.Scaled;
  const int64_t r = value.Scaled - q * step.Scaled;
  // One step further moves the quotient away from zero: its sign is the value's over the step's
  // (a negative step turns it round; the value's sign alone would round 13 by -5 to 5).
  const int64_t sign = (value.Scaled < 0) != (step.Scaled < 0) ? -1 : 1;
  // The magnitudes are taken in 128 bits so that INT64_MIN has a positive counterpart.
  const auto absolute = [](int64_t x) {
    return x < 0 ? -static_cast<__int128>(x) : static_cast<__int128>(x);
  };
  if ((mode == 1 && r != 0) || (mode == 2 && absolute(r) * 2 >= absolute(step.Scaled))) q += sign;
  int64_t result = 0;
  // A quotient moved by one step can leave the 64-bit range, so the product is checked for
  // overflow.
  if (__builtin_mul_overflow(q, step.Scaled, &result)) throw ERangeError(String(msg::SRangeError));
  return Currency::FromScaled(result);
}

Currency RoundByStepText(Currency value, StringView stepText) {
  if (stepText.empty()) return value;
  const Currency step = EvalStrToCurr(stepText, Currency());
  if (step.Scaled == 0) return value;
  // The first character chooses the mode: "+" rounds up (mode 1), "-" truncates (mode 0), and
  // anything else rounds to the nearest step (mode 2).
  const int32_t mode = stepText.front() == u'+' ? 1 : stepText.front() == u'-' ? 0 : 2;
  return RoundByStep(value, step, mode);
}

}  // namespace vantrel
