// Calendar systems, their registry and the date functions over the current system.
#include "base/UniDates.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "base/quUtils.h"
#include "platform/Currency.h"
#include "platform/Format.h"
#include "platform/ProcessObject.h"

namespace vantrel {

namespace {

// A date-time from a whole day and a time of day (a fraction in 0..1): before 1899-12-30 the
// time is subtracted, as the platform stores it.
TDateTime JoinDayAndTime(TDateTime day, TDateTime time) { return day >= 0 ? day + time : day - time; }

// 23:59:59.999
TDateTime LastMomentOfDay() { return EncodeTime(23, 59, 59, 999); }

[[noreturn]] void RaiseMonthOutOfRange(uint16_t month) {
  throw EArgumentOutOfRangeException(Format(msg::SMonthOutOfRange, {int(month)}));
}

[[noreturn]] void RaiseDateEncode() { throw EConvertError(String(msg::SDateEncodeError)); }

// Every Uni function reaches its calendar through here, so a registry already freed at shutdown
// and a registry without a current system both raise the same "No current date system" Exception.
const TUniviersalDateSystem& CurrentSystem() {
  const TUniviersalDateSystems* systems = DateSystems();
  const TUniviersalDateSystem* current = systems ? systems->Current() : nullptr;
  if (!current) throw Exception(msg::SNoCurrentDateSystem);
  return *current;
}

}  // namespace

// ---- TUniviersalDateSystem ------------------------------------------------------------------------

TDateTime TUniviersalDateSystem::EncodeDate(uint16_t, uint16_t, uint16_t) const {
  throw EAbstractError(String(msg::SAbstractError));
}

void TUniviersalDateSystem::DecodeDate(TDateTime, uint16_t&, uint16_t&, uint16_t&) const {
  throw EAbstractError(String(msg::SAbstractError));
}

uint16_t TUniviersalDateSystem::DaysInMonth(uint16_t, uint16_t) const {
  throw EAbstractError(String(msg::SAbstractError));
}

String TUniviersalDateSystem::MonthName(uint16_t) const { throw EAbstractError(String(msg::SAbstractError)); }

// Worked values: 23 gives 2023, 75 gives 1975, 999 gives 1999, and -5 is below 50 so it gives
// 1995.
int32_t TUniviersalDateSystem::CorrectYear(int32_t y) const {
  if (y < 50) return y + 2000;
  if (y < 100) return y + 1900;
  if (y < 1000) return y + 1000;
  return y;
}

// std::trunc drops any fraction a system's EncodeDate might return. It rounds toward zero, which
// matches how days before 1899-12-30 are stored.
TDateTime TUniviersalDateSystem::Encode(uint16_t year, uint16_t month, uint16_t day) const {
  return std::trunc(EncodeDate(year, month, day));
}

// ---- TUniviersalDateSystems -----------------------------------------------------------------------

void TUniviersalDateSystems::Register(TUniviersalDateSystemClass uniDateClass) {
  if (!uniDateClass) throw EArgumentException(String(msg::SNoDateSystemClass));
  // The raw pointer is taken before the move, because the Owned is empty once the list holds the
  // system.
  Owned<TUniviersalDateSystem> system = uniDateClass();
  TUniviersalDateSystem* added = system.get();
  Add(std::move(system));
  // The checks run after Add, so only the first registration can fill an empty Current and only
  // the second an empty Correspond; later registrations change neither.
  if (Count() == 1 && !FCurrent) FCurrent = added;
  if (Count() == 2 && !FCorrespond) FCorrespond = added;
}

TUniviersalDateSystem* TUniviersalDateSystems::Find(StringView vName) const {
  for (TListIndex i = 0; i < Count(); ++i) {
    TUniviersalDateSystem* system = GetItem(i);
    if (SameText(system->Name(), vName)) return system;
  }
  return nullptr;
}

// Both names are looked up before anything is assigned, so an unknown name raises with Current and
// Correspond unchanged. With an empty vCorrespond the present Correspond is kept.
TUniviersalDateSystem* TUniviersalDateSystems::Switch(StringView vName, StringView vCorrespond) {
  TUniviersalDateSystem* current = Find(vName);
  if (!current) throw Exception(String(vName) + msg::SDateSystemNotFound);
  TUniviersalDateSystem* correspond = FCorrespond;
  if (!vCorrespond.empty()) {
    correspond = Find(vCorrespond);
    if (!correspond) throw Exception(String(vCorrespond) + msg::SDateSystemNotFound);
  }
  // Example: Switch("Gregorian", "Gregorian") with a second system registered makes that second
  // system corresponding. With Gregorian alone, Correspond becomes nullptr.
  if (correspond == current) {
    correspond = nullptr;
    for (TListIndex i = 0; i < Count() && !correspond; ++i)
      if (GetItem(i) != current) correspond = GetItem(i);
  }
  FCurrent = current;
  FCorrespond = correspond;
  return current;
}

void TUniviersalDateSystems::EnumItems(TStrings* vItems) const {
  if (!vItems) return;
  // The systems stay the registry's: a list that would take them over gets none.
  if (const auto* list = dynamic_cast<const TStringList*>(vItems); list && list->OwnsObjects())
    throw EListError(String(msg::SDateSystemsListOwns));
  for (TListIndex i = 0; i < Count(); ++i) vItems->AddObject(GetItem(i)->Title(), GetItem(i));
}

// Clearing the two views before the base removal keeps Current and Correspond from pointing at a
// system the list no longer holds.
void TUniviersalDateSystems::Removing(TUniviersalDateSystem* item) {
  if (item == FCurrent) FCurrent = nullptr;
  if (item == FCorrespond) FCorrespond = nullptr;
  TquObjectList<TUniviersalDateSystem>::Removing(item);
}

// ---- TGregorianDateSystem -------------------------------------------------------------------------

TGregorianDateSystem::TGregorianDateSystem()
    : TUniviersalDateSystem(u"Gregorian", u"Gregorian Date system") {}

TDateTime TGregorianDateSystem::EncodeDate(uint16_t year, uint16_t month, uint16_t day) const {
  return vantrel::EncodeDate(year, month, day);
}

void TGregorianDateSystem::DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month,
                                      uint16_t& day) const {
  int32_t y = 0, m = 0, d = 0;
  // The time part is dropped with trunc, not floor, because the time is subtracted before
  // 1899-12-30. So -1.25 is day -1 at 06:00 and decodes as 1899-12-29.
  vantrel::DecodeDate(std::trunc(dateTime), y, m, d);  // NaN and out of range: zeros
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

uint16_t TGregorianDateSystem::DaysInMonth(uint16_t year, uint16_t month) const {
  if (month < 1 || month > 12) RaiseMonthOutOfRange(month);
  return static_cast<uint16_t>(vantrel::DaysInMonth(year, month));
}

String TGregorianDateSystem::MonthName(uint16_t month) const {
  if (month < 1 || month > 12) RaiseMonthOutOfRange(month);
  // LongMonthNames is indexed from 0, so month 1 reads element 0.
  return FormatSettings().LongMonthNames[month - 1];
}

// ---- the registry ---------------------------------------------------------------------------------

namespace {
// Created on the first DateSystems() call and freed at stage rsServices. Gregorian is registered
// first, so it becomes Current.
constinit TProcessObject<TUniviersalDateSystems> gDateSystems(rsServices, [] {
  Owned<TUniviersalDateSystems> created = New<TUniviersalDateSystems>();
  created->Register<TGregorianDateSystem>();
  return created;
});
}  // namespace

// nullptr once the registry has been freed at shutdown.
TUniviersalDateSystems* DateSystems() { return gDateSystems.Get(); }

// ---- the current system ---------------------------------------------------------------------------

TDateTime UniEncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  return CurrentSystem().Encode(year, month, day);
}

void UniDecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
  CurrentSystem().Decode(date, year, month, day);
}

// Each of these three decodes the whole triple in the current system and keeps one part.
uint16_t UniYearOf(TDateTime date) {
  uint16_t y = 0, m = 0, d = 0;
  UniDecodeDate(date, y, m, d);
  return y;
}

uint16_t UniMonthOf(TDateTime date) {
  uint16_t y = 0, m = 0, d = 0;
  UniDecodeDate(date, y, m, d);
  return m;
}

uint16_t UniDayOf(TDateTime date) {
  uint16_t y = 0, m = 0, d = 0;
  UniDecodeDate(date, y, m, d);
  return d;
}

String UniMonthName(uint16_t month) { return CurrentSystem().MonthName(month); }

uint16_t UniDaysInAMonth(uint16_t year, uint16_t month) { return CurrentSystem().DaysInMonth(year, month); }

// Decode and DaysInMonth use the same system reference, e.g. any date in February 2024 (Gregorian)
// answers 29.
uint16_t UniDaysInMonth(TDateTime date) {
  const TUniviersalDateSystem& system = CurrentSystem();
  uint16_t y = 0, m = 0, d = 0;
  system.Decode(date, y, m, d);
  return system.DaysInMonth(y, m);
}

int32_t UniCorrectYear(int32_t y) { return CurrentSystem().CorrectYear(y); }

TDateTime UniStartOfTheMonth(TDateTime date) {
  const TUniviersalDateSystem& system = CurrentSystem();
  uint16_t y = 0, m = 0, d = 0;
  system.Decode(date, y, m, d);
  return system.Encode(y, m, 1);
}

// Example: 2024-02-10 decodes to (2024, 2, 10); the month has 29 days, so the answer is 2024-02-29
// joined with 23:59:59.999.
TDateTime UniEndOfTheMonth(TDateTime date) {
  const TUniviersalDateSystem& system = CurrentSystem();
  uint16_t y = 0, m = 0, d = 0;
  system.Decode(date, y, m, d);
  return JoinDayAndTime(system.Encode(y, m, system.DaysInMonth(y, m)), LastMomentOfDay());
}

TDateTime UniStartOfTheYear(TDateTime date) {
  const TUniviersalDateSystem& system = CurrentSystem();
  uint16_t y = 0, m = 0, d = 0;
  system.Decode(date, y, m, d);
  return system.Encode(y, 1, 1);
}

TDateTime UniEndOfTheYear(TDateTime date) {
  const TUniviersalDateSystem& system = CurrentSystem();
  uint16_t y = 0, m = 0, d = 0;
  system.Decode(date, y, m, d);
  return JoinDayAndTime(system.Encode(y, 12, system.DaysInMonth(y, 12)), LastMomentOfDay());
}

// The day is not checked here; an impossible day such as 31 in a 30-day month raises from the
// system's EncodeDate.
TDateTime UniRecodeDay(TDateTime date, uint16_t day) {
  const TUniviersalDateSystem& system = CurrentSystem();
  uint16_t y = 0, m = 0, d = 0;
  system.Decode(date, y, m, d);
  return system.Encode(y, m, day);
}

void UniIncAMonth(uint16_t& year, uint16_t& month, uint16_t& day, int32_t n) {
  if (n == 0) return;
  const TUniviersalDateSystem& system = CurrentSystem();
  // C++ division truncates toward zero, so n / 12 and n % 12 both carry n's sign. Example: month
  // 11 with n = 3 gives m = 14, which moves to the next year with m = 2. Month 1 with n = -14
  // gives y - 1 and m = -1, which becomes y - 2 and m = 11.
  int32_t y = year + n / 12;
  int32_t m = month + n % 12;
  if (m < 1 || m > 12) {
    y += n > 0 ? 1 : -1;
    m += n > 0 ? -12 : 12;
  }
  // The year is checked and DaysInMonth asked before any output is written, so a raise leaves the
  // triple untouched.
  if (y < 1 || y > 65535) RaiseDateEncode();
  const uint16_t days = system.DaysInMonth(static_cast<uint16_t>(y), static_cast<uint16_t>(m));
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  // Example: 2023-01-31 plus one month gives 2023-02-31, and the day is cut to 28.
  if (day > days) day = days;
}

TDateTime UniIncMonth(TDateTime date, int32_t n) {
  const TUniviersalDateSystem& system = CurrentSystem();
  uint16_t y = 0, m = 0, d = 0;
  system.Decode(date, y, m, d);
  UniIncAMonth(y, m, d, n);
  // The time of day is carried over unchanged through JoinDayAndTime.
  return JoinDayAndTime(system.Encode(y, m, d), TimeOf(date));
}

TDateTime UniIncYear(TDateTime date, int32_t n) {
  // Keeps 12 * n within int32 range.
  if (n > INT32_MAX / 12 || n < INT32_MIN / 12) RaiseDateEncode();
  return UniIncMonth(date, 12 * n);
}

TDateTime UniIncDay(TDateTime date, int32_t n) { return JoinDayAndTime(DateOf(date) + n, TimeOf(date)); }

TDateTime TruncToMinute(TDateTime dateTime) {
  // Rounding to the millisecond comes first, then the day is split off by truncation. Example:
  // -1.25 gives ms = -108000000, day -1 and time 21600000 (06:00), which rejoins to -1.25. At
  // 12:01:30 the time 43290000 loses 30000 and becomes 12:01:00.
  const int64_t ms = RoundHalfEven(dateTime * static_cast<double>(MSecsPerDay));
  const int64_t day = ms / MSecsPerDay;  // toward zero: the time is the absolute remainder
  int64_t time = ms % MSecsPerDay;
  if (time < 0) time = -time;
  time -= time % 60000;
  return JoinDayAndTime(static_cast<double>(day),
                        static_cast<double>(time) / static_cast<double>(MSecsPerDay));
}

String HoursToStr(double hours) {
  // Example: 2.5125 hours gives total 9045 s, so h = 2, m = 150 - 120 = 30 and s = 1845 - 1800 =
  // 45, which reads "02:30:45". The sign is prefixed only at the end, from the original value.
  const int64_t total = RoundHalfEven(std::fabs(hours) * 3600);
  const int64_t h = total / 3600;
  // m is the minutes within the hour and s the seconds within the minute.
  const int64_t m = total / 60 - 60 * h;
  const int64_t s = total % 3600 - 60 * m;
  const Char separator = FormatSettings().TimeSeparator;
  String result = AlignStr(IntToStr(h), 2, alFillBefore, u'0');
  result += separator;
  result += AlignStr(IntToStr(m), 2, alFillBefore, u'0');
  if (s != 0) {
    result += separator;
    result += AlignStr(IntToStr(s), 2, alFillBefore, u'0');
  }
  return hours < 0 ? u"-" + result : result;
}

// ---- ISO texts --------------------------------------------------------------------------------------

void UniDecodeISOStr(StringView text, Char dateSeparator, Char timeDivider, bool useNow, int32_t& year,
                     int32_t& month, int32_t& day, int32_t& hour, int32_t& minute, int32_t& second) {
  // The system is fetched outside the try, so a missing current system raises "No current date
  // system", not "Not valid DateTime".
  const TUniviersalDateSystem& system = CurrentSystem();
  try {
    if (timeDivider == 0) timeDivider = text.find(u'T') != StringView::npos ? u'T' : u' ';
    uint16_t y = 0, m = 0, d = 0;
    // The defaults come from today, or from date-time 0 (1899-12-30 in Gregorian) when useNow is
    // false. All time parts start at 0.
    system.Decode(useNow ? Now() : 0.0, y, m, d);
    year = y;
    month = m;
    day = d;
    hour = 0;
    minute = 0;
    second = 0;
    const String datePart = SubStr(text, timeDivider, 0);
    int32_t v = 0;
    // A field that is not a whole number leaves the default already stored; v is reused for each
    // field.
    if (TryStrToInt(SubStr(datePart, dateSeparator, 0), v)) year = v;
    if (TryStrToInt(SubStr(datePart, dateSeparator, 1), v)) month = v;
    if (TryStrToInt(SubStr(datePart, dateSeparator, 2), v)) day = v;
    ISOTimeToParts(SubStr(text, timeDivider, 1), hour, minute, second);
  } catch (const std::exception&) {
    throw Exception(msg::SNotValidDateTime);
  }
}

TDateTime SystemISOStrToDate(const TUniviersalDateSystem* system, StringView text, Char dateSeparator,
                             Char timeDivider, bool useNow) {
  if (!system) throw Exception(msg::SNoCurrentDateSystem);
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  UniDecodeISOStr(text, dateSeparator, timeDivider, useNow, year, month, day, hour, minute, second);
  // The range is checked before the uint16_t casts, so a year of 70000 raises instead of wrapping
  // to 4464.
  const auto fits = [](int32_t part) { return part >= 0 && part <= 65535; };
  if (!fits(year) || !fits(month) || !fits(day)) RaiseDateEncode();
  const TDateTime date =
      system->Encode(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day));
  // EncodeTime raises for an impossible time such as hour 25.
  return JoinDayAndTime(date, EncodeTime(hour, minute, second, 0));
}

TDateTime UniISOStrToDate(StringView text, Char dateSeparator, Char timeDivider, bool useNow) {
  return SystemISOStrToDate(&CurrentSystem(), text, dateSeparator, timeDivider, useNow);
}

String SystemDateToISOStr(const TUniviersalDateSystem* system, TDateTime date, Char dateSeparator,
                          Char divider, bool withTime) {
  if (!system) throw Exception(msg::SNoCurrentDateSystem);
  // Only finite values are rounded. NaN reaches Decode as it is, and the Gregorian system decodes
  // it to zeros.
  if (std::isfinite(date)) {
    // Rounded to the millisecond as the time is decoded, so 23:59:59.9996 is the next day.
    const double ms = std::nearbyint(date * static_cast<double>(MSecsPerDay));
    date = ms / static_cast<double>(MSecsPerDay);
  }
  uint16_t y = 0, m = 0, d = 0;
  system->Decode(date, y, m, d);
  const auto two = [](int32_t value) { return AlignStr(IntToStr(value), 2, alFillBefore, u'0'); };
  String result = AlignStr(IntToStr(y), 4, alFillBefore, u'0');
  result += dateSeparator;
  result += two(m);
  result += dateSeparator;
  result += two(d);
  if (withTime) {
    int32_t hour = 0, minute = 0, second = 0, msec = 0;
    // Milliseconds are decoded but never written, so the text ends at whole seconds.
    DecodeTime(TimeOf(date), hour, minute, second, msec);
    result += divider;
    result += two(hour);
    result += u':';
    result += two(minute);
    result += u':';
    result += two(second);
  }
  return result;
}

String UniDateToISOStr(TDateTime date, Char dateSeparator, Char divider, bool withTime) {
  return SystemDateToISOStr(&CurrentSystem(), date, dateSeparator, divider, withTime);
}

String CorrespondDateToISOStr(TDateTime date, Char dateSeparator, Char divider, bool withTime) {
  const TUniviersalDateSystems* systems = DateSystems();
  const TUniviersalDateSystem* correspond = systems ? systems->Correspond() : nullptr;
  // There is no corresponding system when only one system is registered, when Switch found no
  // other, or when the registry is gone.
  if (!correspond) return String();
  return SystemDateToISOStr(correspond, date, dateSeparator, divider, withTime);
}

}  // namespace vantrel
