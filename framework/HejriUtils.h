// HejriUtils: the Hijri (Islamic) calendar as a calendar system of the registry in
// base/UniDates.h. An arithmetic calendar: every date follows from a mean year of 354.367056 days
// counted from 1 Muharram of year 1 (17 July 622), with no table of observed months.
//
// RegisterHejriUtils() puts the system into the registry (second, after the Gregorian system, so
// it becomes the corresponding one); RegisterFramework() calls it at start-up.
#pragma once

#include <cstdint>

#include "base/UniDates.h"

namespace vantrel {

// "Hejri", "Hejri Islamic/Arabic Date system".
//
// EncodeDate validates nothing: a day beyond the month's length runs into the next month, a month
// of 13 into the next year. DecodeDate covers the days from 1 Muharram 1 to 9999-12-31; outside
// them (and for NaN or infinities) it gives all zeros, as the Gregorian decoding does outside its
// range. Encoding a decoded triple gives back the same day everywhere in that range.
// DaysInMonth answers 29 or 30; MonthName raises EArgumentOutOfRangeException outside 1..12.
class THejriDateSystem : public TUniviersalDateSystem {
 public:
  // The mean year length in days.
  static constexpr double MeanYear = 354.367056;

  THejriDateSystem();

  TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) const override;
  void DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day) const override;
  uint16_t DaysInMonth(uint16_t year, uint16_t month) const override;
  String MonthName(uint16_t month) const override;
  // Below 100 (negative values included) + 1400; 100..999 + 1000; 1000 and above stay.
  int32_t CorrectYear(int32_t y) const override;

  // The day count of 16 July 622 in the proleptic Gregorian calendar (-466582), the day before
  // 1 Muharram 1.
  static TDateTime Epoch();
};

// Registers THejriDateSystem with DateSystems() unless a system named "Hejri" is there already
// (so it may run more than once). Start-up only, before other threads run.
void RegisterHejriUtils();

}  // namespace vantrel
