// Calendar arithmetic of TDateTime, the local clock and the local time zone's offset.
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>

#include "platform/Currency.h"
#include "platform/Exceptions.h"

namespace vantrel {

namespace {

// Day numbers of the valid range: 0001-01-01 and 9999-12-31.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;
constexpr int64_t kUnixDay = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (era-based, exact for all years).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int32_t>(yoe + era * 400 + (month <= 2));
}

// Division rounding down: `rest` gets the remainder in [0, divisor).
int64_t FloorDiv(int64_t value, int64_t divisor, int64_t& rest) {
  int64_t quotient = value / divisor;
  rest = value % divisor;
  if (rest < 0) {
    rest += divisor;
    --quotient;
  }
  return quotient;
}

// A date-time as whole days and milliseconds of the day, rounded to the millisecond the way the
// platform does: the whole value is rounded, the day is cut toward zero and the time is the
// absolute remainder (so -1.25 is day -1 at 06:00).
struct DayAndTime {
  int64_t Day;
  int64_t MSec;
};

DayAndTime Split(TDateTime value) {
  const int64_t ms = RoundHalfEven(value * static_cast<double>(MSecsPerDay));
  const int64_t day = ms / MSecsPerDay;
  const int64_t rest = ms % MSecsPerDay;
  return {day, rest < 0 ? -rest : rest};
}

// The reverse: a day number and a time of day join by the sign rule.
TDateTime Join(int64_t day, int64_t msOfDay) {
  const double date = static_cast<double>(day);
  const double time = static_cast<double>(msOfDay) / static_cast<double>(MSecsPerDay);
  return date >= 0 ? date + time : date - time;
}

// Milliseconds since 1899-12-30 00:00 of the moment a date-time names, and back.
int64_t ToInstant(TDateTime value) {
  const DayAndTime dt = Split(value);
  return dt.Day * MSecsPerDay + dt.MSec;
}

TDateTime FromInstant(int64_t ms) {
  int64_t rest = 0;
  const int64_t day = FloorDiv(ms, MSecsPerDay, rest);
  return Join(day, rest);
}

// The offset east of UTC, in seconds, that the local zone applies at a local or a UTC reading.
int64_t GmtOffsetAtLocal(int64_t localSeconds) {
  int64_t secs = 0;
  const int64_t days = FloorDiv(localSeconds, SecsPerDay, secs);
  int32_t year = 0, month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  tm.tm_isdst = -1;  // let the zone's rules decide; a reading in a gap or overlap takes mktime's pick
  std::mktime(&tm);  // fills tm_gmtoff; on failure the record keeps offset 0
  return tm.tm_gmtoff;
}

int64_t GmtOffsetAtUtc(int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

}  // namespace

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  out = static_cast<double>(DaysFromCivil(year, month, day) + kUnixDay);
  return true;
}

bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& out) {
  if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000)
    return false;
  const int64_t ms = ((int64_t(hour) * 60 + min) * 60 + sec) * 1000 + msec;
  out = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError(String(msg::SDateEncodeError));
  return result;
}

TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError(String(msg::STimeEncodeError));
  return result;
}

TDateTime EncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t min, int32_t sec,
                         int32_t msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, min, sec, msec);
  return date >= 0 ? date + time : date - time;
}

TDateParts DecodeDateTime(TDateTime value) {
  TDateParts parts;
  // Reject what cannot be a date before rounding (also keeps the rounding in range).
  if (!(value > static_cast<double>(kMinDay - 1) && value < static_cast<double>(kMaxDay + 1))) return parts;
  const DayAndTime dt = Split(value);
  if (dt.Day < kMinDay || dt.Day > kMaxDay) return parts;
  CivilFromDays(dt.Day - kUnixDay, parts.Year, parts.Month, parts.Day);
  parts.Hour = static_cast<int32_t>(dt.MSec / 3600000);
  parts.Minute = static_cast<int32_t>(dt.MSec / 60000 % 60);
  parts.Second = static_cast<int32_t>(dt.MSec / 1000 % 60);
  parts.MSec = static_cast<int32_t>(dt.MSec % 1000);
  // Day 0 (1899-12-30) was a Saturday.
  parts.DayOfWeek = static_cast<int32_t>(((dt.Day % 7 + 7) % 7 + 6) % 7 + 1);
  return parts;
}

void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day) {
  const TDateParts p = DecodeDateTime(value);
  year = p.Year;
  month = p.Month;
  day = p.Day;
}

void DecodeTime(TDateTime value, int32_t& hour, int32_t& min, int32_t& sec, int32_t& msec) {
  const TDateParts p = DecodeDateTime(value);
  hour = p.Hour;
  min = p.Minute;
  sec = p.Second;
  msec = p.MSec;
}

int32_t DayOfWeek(TDateTime value) { return DecodeDateTime(value).DayOfWeek; }

TDateTime DateOf(TDateTime value) { return std::trunc(value); }

TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime Now() {
  std::timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  const int64_t day = DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + kUnixDay;
  // A leap second (tm_sec 60) is held at 59.999.
  const int64_t ms = tm.tm_sec > 59 ? (int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60 + 59) * 1000 + 999
                                    : (int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 +
                                          ts.tv_nsec / 1000000;
  return Join(day, ms);
}

TDateTime Date() { return DateOf(Now()); }

TDateTime Time() { return TimeOf(Now()); }

int64_t DateTimeToUnix(TDateTime value) { return (ToInstant(value) - kUnixDay * MSecsPerDay) / 1000; }

TDateTime UnixToDateTime(int64_t seconds) {
  int64_t rest = 0;
  const int64_t days = FloorDiv(seconds, SecsPerDay, rest);
  return Join(days + kUnixDay, rest * 1000);
}

int32_t LocalUtcBiasMinutes(TDateTime local) {
  const int64_t localSeconds = (ToInstant(local) - kUnixDay * MSecsPerDay) / 1000;
  return static_cast<int32_t>(-GmtOffsetAtLocal(localSeconds) / 60);
}

TDateTime LocalToUtc(TDateTime local) {
  const int64_t instant = ToInstant(local);
  const int64_t offset = GmtOffsetAtLocal((instant - kUnixDay * MSecsPerDay) / 1000);
  return FromInstant(instant - offset * 1000);
}

TDateTime UtcToLocal(TDateTime utc) {
  const int64_t instant = ToInstant(utc);
  const int64_t offset = GmtOffsetAtUtc((instant - kUnixDay * MSecsPerDay) / 1000);
  return FromInstant(instant + offset * 1000);
}

}  // namespace vantrel
