// quHelpers (date text; include this part where a date is typed or shown): a date as the user
// types it, day, month and year separated by one non-digit character, read and written in the
// current calendar system of the registry (Gregorian, or Hijri once a program switches to it).
//
// CompleteDateText finishes a partly typed text from today ("5" gives "5-3-2024" on 15 March
// 2024); ParseDateText reads a finished text, numbers that do not parse falling back to today's
// (UseNow) or those of the date-time 0, months brought into 1..12, days cut to the month;
// FormatDateText writes "dd/mm/yyyy" and, with the time, the divider and "hh:nn:ss".
//
// "Today" comes from the date-text clock: Now() unless a function is set with SetDateTextClock
// (tests set a fixed day). Nothing else is kept. A year the system cannot encode raises its
// encoding error (EConvertError "Invalid argument to date encode" for years outside 0..65535 and
// the Gregorian year 0); every other text gives a date. No current system raises
// "No current date system".
#pragma once

#include <cstdint>

#include "base/UniDates.h"
#include "platform/DateTime.h"
#include "platform/Strings.h"

namespace vantrel {

// The clock the date texts take today from; nullptr means Now(). Set once, before other threads
// use the functions.
using TDateTextClock = TDateTime (*)();
void SetDateTextClock(TDateTextClock clock);

// The first character that is not an ASCII digit; "-" when there is none.
Char DetectDateSeparator(StringView text);
String CompleteDateText(StringView text);
void DecodeDateText(StringView text, bool useNow, int32_t& year, int32_t& month, int32_t& day);
TDateTime SystemParseDateText(const TUniviersalDateSystem* system, StringView text, bool useNow);
TDateTime ParseDateText(StringView text, bool useNow);
// A separator of code 0 means the process date separator.
String SystemFormatDateText(const TUniviersalDateSystem* system, TDateTime date, Char separator, Char divider,
                            bool withTime);
String FormatDateText(TDateTime date, Char separator, Char divider, bool withTime);

}  // namespace vantrel
