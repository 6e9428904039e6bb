// Date-times as the framework stores them: days since 1899-12-30 with the time as the fraction.
// For negative values the time part is the absolute fraction (-1.25 is 1899-12-29 06:00).
#pragma once

#include <cstdint>

namespace vantrel {

using TDateTime = double;

inline constexpr TDateTime UnixDateDelta = 25569.0;  // 1970-01-01
inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerDay = 24 * 60;
inline constexpr int64_t SecsPerDay = 24 * 60 * 60;
inline constexpr int64_t MSecsPerDay = SecsPerDay * 1000;

bool IsLeapYear(int32_t year);
int32_t DaysInMonth(int32_t year, int32_t month);

// Encode raise EConvertError with the platform's texts on out-of-range parts
// (years 1..9999, hours 0..23, minutes/seconds 0..59, milliseconds 0..999): "Invalid argument to
// date encode" / "Invalid argument to time encode". EncodeDateTime joins date and time by the
// sign rule above (a date before 1899-12-30 subtracts the time) and raises the error of the
// part that is out of range.
[[nodiscard]] bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& out);
[[nodiscard]] bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& out);
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec);
TDateTime EncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t min, int32_t sec,
                         int32_t msec);

struct TDateParts {
  int32_t Year = 0, Month = 0, Day = 0;
  int32_t Hour = 0, Minute = 0, Second = 0, MSec = 0;
  int32_t DayOfWeek = 0;  // 1 = Sunday .. 7 = Saturday
};
// Milliseconds are rounded to the nearest, as the platform does (23:59:59.9996 is the next day).
// A value outside 0001-01-01 .. 9999-12-31 (or NaN) decodes to all zeros.
TDateParts DecodeDateTime(TDateTime value);
void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day);
void DecodeTime(TDateTime value, int32_t& hour, int32_t& min, int32_t& sec, int32_t& msec);
int32_t DayOfWeek(TDateTime value);  // 1 = Sunday
TDateTime DateOf(TDateTime value);   // the whole days
TDateTime TimeOf(TDateTime value);   // the fraction

// Local wall-clock time (the machine's time zone), to the millisecond.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Unix seconds and back, with no time-zone conversion: the clock reading counted from
// 1970-01-01 00:00 of the same clock. Fractions of a second are cut toward zero (after rounding
// the value to the millisecond, so 12:00:00 never reads as 11:59:59). NaN or infinities raise
// ERangeError.
int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);

// Minutes to add to local time to get UTC at the given local date-time (as the platform's
// time-zone bias: UTC+02:00 gives -120).
int32_t LocalUtcBiasMinutes(TDateTime local);
TDateTime LocalToUtc(TDateTime local);
TDateTime UtcToLocal(TDateTime utc);

}  // namespace vantrel
