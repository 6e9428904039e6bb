// UniDates: calendar systems. Dates stay day counts (TDateTime: days since 1899-12-30, the time of
// day as the fraction); a calendar system turns a (year, month, day) triple into a day count and
// back, knows its month lengths and names and completes short years.
//
// The process-wide registry `DateSystems()` holds the systems in registration order: the first is
// the current system (the one the user works in), the second the corresponding one (shown beside
// it). The Gregorian system is registered when the registry is created; other libraries add theirs
// at start-up (the framework adds the Hijri system second). The Uni... functions apply the current
// system to the common date operations.
//
// Threads: the registry is created on first use under a lock and freed at shutdown (stage
// rsServices). Register, Switch and the Current/Correspond setters belong to start-up, before
// other threads run; afterwards the registry is only read. The systems hold no state besides name
// and title and may be used from any thread.
#pragma once

#include <cstdint>

#include "base/quClasses.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SDateSystemNotFound = u" date system not found!";
inline constexpr const char16_t* SNoCurrentDateSystem = u"No current date system";
inline constexpr const char16_t* SNoDateSystemClass = u"No date system class to register";
inline constexpr const char16_t* SDateSystemsListOwns =
    u"The date systems cannot be listed in a list that owns its objects";
inline constexpr const char16_t* SMonthOutOfRange = u"Month %d is not a month of the year (1..12)";
}  // namespace msg

// One calendar system. The calendar operations of this base raise EAbstractError "Abstract
// Error"; a system overrides them. Years, months and days are 16-bit unsigned.
class TUniviersalDateSystem : public TquObject {
 public:
  // The key, matched without regard to ASCII letter case ("Gregorian").
  const String& Name() const { return FName; }
  // The title shown to the user.
  const String& Title() const { return FTitle; }
  void SetTitle(const String& value) { FTitle = value; }

  virtual TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) const;
  virtual void DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day) const;
  virtual uint16_t DaysInMonth(uint16_t year, uint16_t month) const;
  virtual String MonthName(uint16_t month) const;
  // Completes a short year: below 50 (negative values included) + 2000, 50..99 + 1900,
  // 100..999 + 1000; 1000 and above stay.
  virtual int32_t CorrectYear(int32_t y) const;

  // DecodeDate.
  void Decode(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day) const {
    DecodeDate(dateTime, year, month, day);
  }
  // EncodeDate cut to a whole day.
  TDateTime Encode(uint16_t year, uint16_t month, uint16_t day) const;

  TUniviersalDateSystem() = default;

 protected:
  TUniviersalDateSystem(const String& name, const String& title) : FName(name), FTitle(title) {}

  String FName;
  String FTitle;
};

// The class of a system as the registry creates it: a function answering a new system (the
// system's constructor without arguments stands for its virtual constructor).
using TUniviersalDateSystemClass = Owned<TUniviersalDateSystem> (*)();

// The class of T for Register.
template <class T>
Owned<TUniviersalDateSystem> DateSystemClassOf() {
  return New<T>();
}

enum TUniviersalDateFlag { udtfUseDayName, udtfUseMonthName, udtfReverseOrder };
using TUniviersalDateFlags = TSet<TUniviersalDateFlag, 3>;

// The registry: owns its systems. Current and Correspond are views into the list (or nil).
class TUniviersalDateSystems : public TquObjectList<TUniviersalDateSystem> {
 public:
  TUniviersalDateSystems() : TquObjectList<TUniviersalDateSystem>(true) {}

  // Held for the callers; the date functions do not consult it. {udtfUseDayName} at first.
  TUniviersalDateFlags Options() const { return FOptions; }
  void SetOptions(TUniviersalDateFlags value) { FOptions = value; }
  // Plain setters: they store the reference and do nothing else.
  TUniviersalDateSystem* Current() const { return FCurrent; }
  void SetCurrent(TUniviersalDateSystem* value) { FCurrent = value; }
  TUniviersalDateSystem* Correspond() const { return FCorrespond; }
  void SetCorrespond(TUniviersalDateSystem* value) { FCorrespond = value; }

  // Creates a system of the class and appends it. With exactly one system and no current one it
  // becomes Current; with exactly two and no corresponding one it becomes Correspond. A nil class
  // raises EArgumentException.
  void Register(TUniviersalDateSystemClass uniDateClass);
  template <class T>
  void Register() {
    Register(&DateSystemClassOf<T>);
  }
  // The first system whose Name equals `vName` without regard to ASCII case; nil when none.
  TUniviersalDateSystem* Find(StringView vName) const;
  // Makes `vName` current and, when `vCorrespond` is not empty, that system corresponding; when
  // the two are one system the corresponding one becomes the first other registered system (or
  // none). A name no system bears raises Exception "<name> date system not found!" and changes
  // nothing. Answers the current system.
  TUniviersalDateSystem* Switch(StringView vName, StringView vCorrespond);
  // Appends every system's Title with the system as the line's object (a view: a string list
  // that owns its objects raises EListError and gets nothing).
  void EnumItems(TStrings* vItems) const;

 protected:
  // A system that leaves the list (deleted, extracted, freed with the list) stops being Current
  // or Correspond.
  void Removing(TUniviersalDateSystem* item) override;

 private:
  TUniviersalDateFlags FOptions{udtfUseDayName};
  TUniviersalDateSystem* FCurrent = nullptr;
  TUniviersalDateSystem* FCorrespond = nullptr;
};

// The proleptic Gregorian calendar through the platform's date encoding: "Gregorian",
// "Gregorian Date system". EncodeDate raises EConvertError "Invalid argument to date encode" for an
// impossible triple; DecodeDate decodes the whole day (all zeros outside 0001-01-01 ..
// 9999-12-31); DaysInMonth and MonthName raise EArgumentOutOfRangeException for a month outside
// 1..12; month names are the long names of the process's format settings.
class TGregorianDateSystem : public TUniviersalDateSystem {
 public:
  TGregorianDateSystem();
  TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) const override;
  void DecodeDate(TDateTime dateTime, uint16_t& year, uint16_t& month, uint16_t& day) const override;
  uint16_t DaysInMonth(uint16_t year, uint16_t month) const override;
  String MonthName(uint16_t month) const override;
};

// The process-wide registry, created on first use with the Gregorian system registered; nil once
// the run-time has shut down.
TUniviersalDateSystems* DateSystems();

// ---- the current system ---------------------------------------------------------------------------
// Every function below that uses a calendar raises Exception "No current date system" when the
// registry has no current system (or is gone).

TDateTime UniEncodeDate(uint16_t year, uint16_t month, uint16_t day);
void UniDecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);
uint16_t UniYearOf(TDateTime date);
uint16_t UniMonthOf(TDateTime date);
uint16_t UniDayOf(TDateTime date);
String UniMonthName(uint16_t month);
uint16_t UniDaysInAMonth(uint16_t year, uint16_t month);
uint16_t UniDaysInMonth(TDateTime date);
int32_t UniCorrectYear(int32_t y);
// Day 1 of the date's month (time 0); the last day at 23:59:59.999.
TDateTime UniStartOfTheMonth(TDateTime date);
TDateTime UniEndOfTheMonth(TDateTime date);
// Month 1, day 1 of the date's year; the last day of month 12 at 23:59:59.999.
TDateTime UniStartOfTheYear(TDateTime date);
TDateTime UniEndOfTheYear(TDateTime date);
// The same year and month with the given day (time 0).
TDateTime UniRecodeDay(TDateTime date, uint16_t day);
// Steps the triple by n months in place: the year by n div 12, the month by n mod 12 (signs of
// n), one more year when the month leaves 1..12, the day cut to the new month's length. A year
// that leaves 1..65535 raises EConvertError "Invalid argument to date encode" and changes nothing.
void UniIncAMonth(uint16_t& year, uint16_t& month, uint16_t& day, int32_t n);
// The date n months later (earlier for negative n), the day cut to the month, the time kept.
TDateTime UniIncMonth(TDateTime date, int32_t n);
TDateTime UniIncYear(TDateTime date, int32_t n);
// Calendar-free: the moment n days (n x 24 hours) later.
TDateTime UniIncDay(TDateTime date, int32_t n);
// Calendar-free: seconds and milliseconds set to 0 (after rounding to the millisecond).
TDateTime TruncToMinute(TDateTime dateTime);
// Calendar-free: "01:30", "-00:15", "02:30:45", "125:00" (hours of at least two digits, minutes,
// seconds only when not 0, the process time separator). NaN and infinities raise ERangeError.
String HoursToStr(double hours);

// Splits a date-time text in the current system: the date part (field 0 at the divider; a
// divider of 0 means "T" when the text holds one, else a blank) gives year, month and day at
// `dateSeparator`, the time part (field 1, cut before "+") hour and minute at ":" and the whole
// seconds of a decimal number. Fields that are no whole numbers keep the defaults: today's date
// in the current system when `useNow`, else that of the date-time 0, and time 0. Raises
// Exception "Not valid DateTime" when the text cannot be split.
void UniDecodeISOStr(StringView text, Char dateSeparator, Char timeDivider, bool useNow, int32_t& year,
                     int32_t& month, int32_t& day, int32_t& hour, int32_t& minute, int32_t& second);
// The system's Encode of the parsed date joined with the parsed time (before 1899-12-30 the time
// is subtracted, as the platform stores it). A date part outside 0..65535 or
// that the system refuses raises EConvertError "Invalid argument to date encode", an impossible
// time EConvertError "Invalid argument to time encode".
TDateTime SystemISOStrToDate(const TUniviersalDateSystem* system, StringView text, Char dateSeparator,
                             Char timeDivider, bool useNow);
TDateTime UniISOStrToDate(StringView text, Char dateSeparator, Char timeDivider, bool useNow);
// "yyyy-mm-dd" in the system (the year of at least four digits), with `withTime` followed by the
// divider and "hh:nn:ss". The value is rounded to the millisecond first, so date and time agree.
String SystemDateToISOStr(const TUniviersalDateSystem* system, TDateTime date, Char dateSeparator,
                          Char divider, bool withTime);
String UniDateToISOStr(TDateTime date, Char dateSeparator, Char divider, bool withTime);
// In the corresponding system; "" when there is none.
String CorrespondDateToISOStr(TDateTime date, Char dateSeparator, Char divider, bool withTime);

}  // namespace vantrel
