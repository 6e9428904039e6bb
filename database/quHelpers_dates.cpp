/*
 * Reads, completes and writes date texts made of day, month and year fields in the current
 * calendar system of the registry. Every entry point first resolves a system (the current one or
 * the one given) and throws when there is none. Fields that are missing or fail to parse are taken
 * from today or from date-time 0. Today comes from Today(), which reads the settable clock kept in
 * an atomic pointer. The separator is the first non-digit character of the text, or '-' when there
 * is none, so "5.3.2024" splits at '.'.
 */
#include "database/quHelpers_dates.h"

#include <atomic>
#include <cmath>

#include "base/quUtils.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// The only shared state. Loads and stores are relaxed because nothing else is published with the
// pointer.
std::atomic<TDateTextClock> dateTextClock{nullptr};

TDateTime Today() {
  const TDateTextClock clock = dateTextClock.load(std::memory_order_relaxed);
  return clock ? clock() : Now();
}

const TUniviersalDateSystem& CurrentDateSystem() {
  const TUniviersalDateSystems* systems = DateSystems();
  const TUniviersalDateSystem* current = systems ? systems->Current() : nullptr;
  if (!current) throw Exception(msg::SNoCurrentDateSystem);
  return *current;
}

// A whole number, else the default.
int32_t WholeNumber(StringView text, int32_t def) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : def;
}

bool IsAsciiDigit(Char c) { return c >= u'0' && c <= u'9'; }

}  // namespace

void SetDateTextClock(TDateTextClock clock) { dateTextClock.store(clock, std::memory_order_relaxed); }

Char DetectDateSeparator(StringView text) {
  for (Char c : text)
    if (!IsAsciiDigit(c)) return c;
  return u'-';
}

String CompleteDateText(StringView text) {
  const TUniviersalDateSystem& system = CurrentDateSystem();
  size_t firstDigit = 0;
  while (firstDigit < text.size() && !IsAsciiDigit(text[firstDigit])) ++firstDigit;
  if (firstDigit == text.size()) firstDigit = 0;  // no digits: no prefix, the whole text is the rest
  const StringView prefix = text.substr(0, firstDigit);
  const StringView rest = text.substr(firstDigit);
  // The separator is looked for after the prefix, so leading non-digits such as spaces are kept as
  // they are and are not taken as the separator.
  const Char separator = DetectDateSeparator(rest);

  uint16_t y = 0, m = 0, d = 0;
  system.Decode(Today(), y, m, d);
  int32_t year = y, month = m, day = d;
  // Field 0 is the day, field 1 the month and field 2 the year. An empty day field leaves today's
  // date whole, with no clamping.
  const String dayField = Trim(SubStr(rest, separator, 0));
  if (!dayField.empty()) {
    const int32_t typedDay = WholeNumber(dayField, 0);
    // A day of zero, a negative day or one that does not parse keeps today's day.
    if (typedDay > 0) day = typedDay;
    const String monthField = Trim(SubStr(rest, separator, 1));
    if (!monthField.empty()) {
      // A month that does not parse falls back to the current month; a number outside 1..12 is
      // ignored the same way.
      const int32_t typedMonth = WholeNumber(monthField, month);
      if (typedMonth >= 1 && typedMonth <= 12) month = typedMonth;
      const String yearField = Trim(SubStr(rest, separator, 2));
      if (!yearField.empty()) {
        int32_t typedYear = WholeNumber(yearField, year);
        // A non-zero year passes through the system's CorrectYear before the 1..9999 check; a
        // rejected year keeps the current one.
        if (typedYear != 0) typedYear = system.CorrectYear(typedYear);
        if (typedYear >= 1 && typedYear <= 9999) year = typedYear;
      }
    }
    // The day is cut to the month's length only after a day was typed. In the Gregorian system
    // "31-4-2023" becomes "30-4-2023".
    const int32_t length = system.DaysInMonth(static_cast<uint16_t>(year), static_cast<uint16_t>(month));
    if (day > length) day = length;
  }
  String result(prefix);
  result += IntToStr(day);
  result += separator;
  result += IntToStr(month);
  result += separator;
  result += IntToStr(year);
  return result;
}

void DecodeDateText(StringView text, bool useNow, int32_t& year, int32_t& month, int32_t& day) {
  const TUniviersalDateSystem& system = CurrentDateSystem();
  uint16_t y = 0, m = 0, d = 0;
  // Without useNow, the fallback fields come from date-time 0, not from today.
  system.Decode(useNow ? Today() : TDateTime(0), y, m, d);
  const Char separator = DetectDateSeparator(text);
  year = WholeNumber(SubStr(text, separator, 2), y);
  month = WholeNumber(SubStr(text, separator, 1), m);
  // A month or day that reads as zero becomes 1, so the encoder below never sees a zero field.
  if (month == 0) month = 1;
  day = WholeNumber(SubStr(text, separator, 0), d);
  if (day == 0) day = 1;
}

TDateTime SystemParseDateText(const TUniviersalDateSystem* system, StringView text, bool useNow) {
  if (!system) throw Exception(msg::SNoCurrentDateSystem);
  int32_t year = 0, month = 0, day = 0;
  DecodeDateText(text, useNow, year, month, day);
  // The year is checked before the uint16_t casts, because a wider year would otherwise wrap
  // silently.
  if (year < 0 || year > 65535) throw EConvertError(String(msg::SDateEncodeError));
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  const int32_t length = system->DaysInMonth(static_cast<uint16_t>(year), static_cast<uint16_t>(month));
  if (day > length) day = length;
  if (day < 1) day = 1;
  return system->Encode(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                        static_cast<uint16_t>(day));
}

TDateTime ParseDateText(StringView text, bool useNow) {
  return SystemParseDateText(&CurrentDateSystem(), text, useNow);
}

String SystemFormatDateText(const TUniviersalDateSystem* system, TDateTime date, Char separator, Char divider,
                            bool withTime) {
  if (!system) throw Exception(msg::SNoCurrentDateSystem);
  if (std::isfinite(date)) {
    // Rounded to the millisecond first, so 23:59:59.9996 shows the next day at 00:00:00.
    date = std::nearbyint(date * static_cast<double>(MSecsPerDay)) / static_cast<double>(MSecsPerDay);
  }
  uint16_t y = 0, m = 0, d = 0;
  system->Decode(date, y, m, d);
  // A separator of code 0 takes the process date separator.
  const String sep(1, separator != 0 ? separator : FormatSettings().DateSeparator);
  // Zero-padded fields: 5 March 2024 with '/' gives "05/03/2024".
  String result = Format(u"%.2d%s%.2d%s%.4d", {int32_t(d), sep, int32_t(m), sep, int32_t(y)});
  if (withTime) {
    int32_t hour = 0, minute = 0, second = 0, msec = 0;
    // A date that is not finite is decoded with time 00:00:00.
    if (std::isfinite(date)) DecodeTime(date, hour, minute, second, msec);
    result += divider;
    result += Format(u"%.2d:%.2d:%.2d", {hour, minute, second});
  }
  return result;
}

String FormatDateText(TDateTime date, Char separator, Char divider, bool withTime) {
  return SystemFormatDateText(&CurrentDateSystem(), date, separator, divider, withTime);
}

}  // namespace vantrel
