// Calendar systems (UniDates): the registry's rules, the Gregorian system and the date functions
// over the current system. In this executable the process-wide registry holds the Gregorian
// system only (the Hijri system comes with the framework).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "base/UniDates.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/StringList.h"

using namespace vantrel;

namespace {

// The class name and message of what `call` raises ("" and "" when it raises nothing).
std::pair<std::string, String> Raised(const std::function<void()>& call) {
  // Only exceptions derived from Exception are caught; any other exception passes through to the
  // test.
  try {
    call();
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  }
  return {};
}

// A third calendar for the registry's rules: one day is one year of one month.
class TTestDateSystem : public TUniviersalDateSystem {
 public:
  TTestDateSystem() : TUniviersalDateSystem(u"Test", u"Test Date system") {}
  // For this system a year is a day number, so year y encodes to y. Decoding truncates, so 2.7
  // gives year 2, month 1, day 1.
  TDateTime EncodeDate(uint16_t year, uint16_t, uint16_t) const override { return year; }
  void DecodeDate(TDateTime d, uint16_t& y, uint16_t& m, uint16_t& dd) const override {
    y = static_cast<uint16_t>(d);
    m = dd = 1;
  }
  uint16_t DaysInMonth(uint16_t, uint16_t) const override { return 1; }
  String MonthName(uint16_t) const override { return u"Only"; }
};

class TOtherDateSystem : public TTestDateSystem {
 public:
  // The name and title are replaced after the base constructor runs, so Find and Switch see this
  // system as "Other".
  TOtherDateSystem() {
    FName = u"Other";
    FTitle = u"Other Date system";
  }
};

// Builds a date-time with the platform encoder, at midnight unless a time is given.
TDateTime Ymd(int32_t y, int32_t m, int32_t d, int32_t h = 0, int32_t n = 0, int32_t s = 0, int32_t ms = 0) {
  return EncodeDateTime(y, m, d, h, n, s, ms);
}

}  // namespace

// ---- the systems --------------------------------------------------------------------------------

TEST(DateSystems, CorrectYearCompletesShortYears) {
  auto gregorian = New<TGregorianDateSystem>();
  auto base = New<TUniviersalDateSystem>();
  // Both systems treat years alike. Years 0..49 gain 2000 and years 50..99 gain 1900, so 49
  // becomes 2049 and 50 becomes 1950. Three-digit years gain 1000, so 100 becomes 1100. Negative
  // years gain 2000, so -1 becomes 1999. Years from 1000 up stay as they are.
  const std::pair<int32_t, int32_t> cases[] = {{0, 2000},   {49, 2049},  {50, 1950},    {99, 1999},
                                               {100, 1100}, {999, 1999}, {1000, 1000},  {2024, 2024},
                                               {-1, 1999},  {-2000, 0},  {65535, 65535}};
  for (const auto& [y, expected] : cases) {
    EXPECT_EQ(gregorian->CorrectYear(y), expected) << y;
    EXPECT_EQ(base->CorrectYear(y), expected) << y;
  }
}

TEST(DateSystems, AbstractOperationsOfTheBaseRaise) {
  auto base = New<TUniviersalDateSystem>();
  uint16_t y = 0, m = 0, d = 0;
  // Each operation of the base system, in both its Encode/EncodeDate and Decode/DecodeDate forms,
  // raises the same abstract error.
  const std::function<void()> calls[] = {
      [&] { base->EncodeDate(2024, 1, 1); }, [&] { base->Encode(2024, 1, 1); },
      [&] { base->DecodeDate(0, y, m, d); }, [&] { base->Decode(0, y, m, d); },
      [&] { base->DaysInMonth(2024, 1); },   [&] { base->MonthName(1); }};
  for (const auto& call : calls)
    EXPECT_EQ(Raised(call), std::make_pair(std::string("EAbstractError"), String(u"Abstract Error")));
}

TEST(DateSystems, GregorianEncodesDecodesAndNames) {
  auto g = New<TGregorianDateSystem>();
  EXPECT_EQ(g->Name(), u"Gregorian");
  EXPECT_EQ(g->Title(), u"Gregorian Date system");
  struct Case {
    uint16_t y, m, d;
    double day;
  };
  // Day 0 is 1899-12-30 and each whole number is one day. For example, 2024-01-31 is 45322, and
  // 2024-02-29 is 29 days later, 45351.
  const Case cases[] = {{2024, 1, 31, 45322},  {1899, 12, 30, 0},   {1899, 12, 29, -1},
                        {2024, 2, 29, 45351},  {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
                        {622, 7, 16, -466582}, {2000, 2, 29, 36585}};
  for (const Case& c : cases) {
    EXPECT_EQ(g->Encode(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
    uint16_t y = 0, m = 0, d = 0;
    // Any time of the day decodes to its date, before 1899-12-30 too.
    g->Decode(c.day >= 0 ? c.day + 0.999 : c.day - 0.999, y, m, d);
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{c.y, c.m, c.d})) << c.day;
  }
  // Outside the platform's range and for NaN the decoding gives zeros, as the platform's does.
  for (double outside : {-693594.0, 2958466.0, std::nan("")}) {
    // The outputs start at 9, so the test can see that zeros were written. The three inputs are
    // the day before 0001-01-01, the day after 9999-12-31, and NaN.
    uint16_t y = 9, m = 9, d = 9;
    g->Decode(outside, y, m, d);
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple<uint16_t, uint16_t, uint16_t>{0, 0, 0}));
  }

  // A century year is a leap year only when divisible by 400: 1900 has 28 days in February, 2000
  // has 29.
  const std::tuple<uint16_t, uint16_t, uint16_t> lengths[] = {{2024, 1, 31},  {2024, 2, 29}, {2023, 2, 28},
                                                              {1900, 2, 28},  {2000, 2, 29}, {2024, 4, 30},
                                                              {2024, 11, 30}, {2024, 12, 31}};
  for (const auto& [y, m, days] : lengths) EXPECT_EQ(g->DaysInMonth(y, m), days) << y << "-" << m;

  EXPECT_EQ(g->MonthName(1), u"January");
  EXPECT_EQ(g->MonthName(12), u"December");
}

TEST(DateSystems, GregorianRefusesImpossibleDates) {
  auto g = New<TGregorianDateSystem>();
  const auto encodeError =
      std::make_pair(std::string("EConvertError"), String(u"Invalid argument to date encode"));
  const std::tuple<uint16_t, uint16_t, uint16_t> impossible[] = {{2024, 13, 1}, {2024, 2, 30}, {2023, 2, 29},
                                                                 {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},
                                                                 {10000, 1, 1}, {2024, 4, 31}};
  for (const auto& [y, m, d] : impossible) {
    // Init-captures copy the structured bindings, which a lambda cannot capture by name before
    // C++20.
    EXPECT_EQ(Raised([&, y = y, m = m, d = d] { g->Encode(y, m, d); }), encodeError)
        << y << "-" << m << "-" << d;
    EXPECT_EQ(Raised([&, y = y, m = m, d = d] { g->EncodeDate(y, m, d); }), encodeError);
  }
  // For an impossible month, DaysInMonth and MonthName raise an out-of-range error that names the
  // month. Encode instead raises the conversion error.
  for (uint16_t month : {0, 13}) {
    const auto error = std::make_pair(std::string("EArgumentOutOfRangeException"),
                                      u"Month " + IntToStr(month) + u" is not a month of the year (1..12)");
    EXPECT_EQ(Raised([&] { g->DaysInMonth(2024, month); }), error);
    EXPECT_EQ(Raised([&] { g->MonthName(month); }), error);
  }
}

// ---- the registry -------------------------------------------------------------------------------

TEST(DateSystems, RegisterMakesTheFirstCurrentAndTheSecondCorresponding) {
  auto systems = New<TUniviersalDateSystems>();
  EXPECT_EQ(systems->Current(), nullptr);
  EXPECT_EQ(systems->Correspond(), nullptr);
  // A new registry is empty: neither system is set, and the only option is udtfUseDayName.
  EXPECT_EQ(systems->Options(), TUniviersalDateFlags{udtfUseDayName});

  systems->Register<TGregorianDateSystem>();
  TUniviersalDateSystem* gregorian = systems->GetItem(0);
  EXPECT_EQ(systems->Current(), gregorian);
  EXPECT_EQ(systems->Correspond(), nullptr);

  // Register takes either a class as a template argument or a pointer to its class record.
  systems->Register(&DateSystemClassOf<TTestDateSystem>);
  TUniviersalDateSystem* test = systems->GetItem(1);
  EXPECT_EQ(systems->Current(), gregorian);
  EXPECT_EQ(systems->Correspond(), test);

  systems->Register<TOtherDateSystem>();  // a third changes neither
  EXPECT_EQ(systems->Count(), 3);
  EXPECT_EQ(systems->Current(), gregorian);
  EXPECT_EQ(systems->Correspond(), test);

  // Find ignores case. An unknown name and an empty name both give nullptr.
  EXPECT_EQ(systems->Find(u"gregorian"), gregorian);
  EXPECT_EQ(systems->Find(u"OTHER"), systems->GetItem(2));
  EXPECT_EQ(systems->Find(u"Hejri"), nullptr);
  EXPECT_EQ(systems->Find(u""), nullptr);

  // Registering nothing raises, and the count stays at 3.
  EXPECT_EQ(Raised([&] { systems->Register(nullptr); }),
            std::make_pair(std::string("EArgumentException"), String(u"No date system class to register")));
  EXPECT_EQ(systems->Count(), 3);
}

TEST(DateSystems, RegisterKeepsACurrentSetBefore) {
  auto systems = New<TUniviersalDateSystems>();
  auto outside = New<TTestDateSystem>();  // a system of no registry
  // Both slots are already filled with a system outside the registry. The later registrations fill
  // only empty slots, so they change neither.
  systems->SetCurrent(outside.get());
  systems->SetCorrespond(outside.get());
  systems->Register<TGregorianDateSystem>();
  systems->Register<TTestDateSystem>();
  EXPECT_EQ(systems->Current(), outside.get());
  EXPECT_EQ(systems->Correspond(), outside.get());
}

TEST(DateSystems, SwitchChoosesCurrentAndCorresponding) {
  auto systems = New<TUniviersalDateSystems>();
  systems->Register<TGregorianDateSystem>();
  systems->Register<TTestDateSystem>();
  systems->Register<TOtherDateSystem>();
  TUniviersalDateSystem* g = systems->GetItem(0);
  TUniviersalDateSystem* t = systems->GetItem(1);
  TUniviersalDateSystem* o = systems->GetItem(2);

  struct Case {
    const char16_t *name, *correspond;
    TUniviersalDateSystem *current, *corresponding;
  };
  // Each step starts from the state the previous one left.
  const Case steps[] = {
      {u"test", u"", t, g},  // the kept corresponding one is the same: the first other one
      {u"Other", u"Gregorian", o, g},
      {u"Test", u"", t, g},                // an empty name keeps the corresponding one
      {u"Gregorian", u"Gregorian", g, t},  // the same system twice: the first other one
      {u"OTHER", u"other", o, g},
  };
  for (const Case& c : steps) {
    EXPECT_EQ(systems->Switch(c.name, c.correspond), c.current) << StringToUtf8(c.name);
    EXPECT_EQ(systems->Current(), c.current) << StringToUtf8(c.name);
    EXPECT_EQ(systems->Correspond(), c.corresponding) << StringToUtf8(c.name);
  }

  // Unknown names raise with the name and change nothing.
  const std::pair<const char16_t*, const char16_t*> unknown[] = {
      {u"Julian", u""}, {u"Julian", u"Gregorian"}, {u"Gregorian", u"Persian"}};
  for (const auto& [name, correspond] : unknown) {
    // The error names the first unknown name: Julian in the first two cases, Persian in the third.
    // The state stays as the last step left it, o and g.
    const String missing = SameText(name, u"Julian") ? name : correspond;
    EXPECT_EQ(Raised([&, name = name, correspond = correspond] { systems->Switch(name, correspond); }),
              std::make_pair(std::string("Exception"), missing + u" date system not found!"));
    EXPECT_EQ(systems->Current(), o);
    EXPECT_EQ(systems->Correspond(), g);
  }
}

TEST(DateSystems, SwitchWithASingleSystemLeavesNoCorresponding) {
  auto systems = New<TUniviersalDateSystems>();
  systems->Register<TGregorianDateSystem>();
  // With one system registered, there is no other system to correspond to, so Correspond stays
  // null.
  EXPECT_EQ(systems->Switch(u"Gregorian", u"Gregorian"), systems->GetItem(0));
  EXPECT_EQ(systems->Correspond(), nullptr);
}

TEST(DateSystems, EnumItemsListsTitlesWithTheSystems) {
  auto systems = New<TUniviersalDateSystems>();
  systems->Register<TGregorianDateSystem>();
  systems->Register<TTestDateSystem>();
  auto items = New<TStringList>();
  items->Add(u"kept");
  // Titles are appended after the existing line, and each carries its system as the line's object.
  // The list's Text ends every line with CRLF.
  systems->EnumItems(items.get());
  EXPECT_EQ(items->Text(), u"kept\r\nGregorian Date system\r\nTest Date system\r\n");
  EXPECT_EQ(items->Objects(1), systems->GetItem(0));
  EXPECT_EQ(items->Objects(2), systems->GetItem(1));

  // A list that would free the systems gets none of them.
  auto owning = New<TStringList>(true);
  // A list built with true would free its objects, so EnumItems raises before it adds any line.
  EXPECT_EQ(Raised([&] { systems->EnumItems(owning.get()); }),
            std::make_pair(std::string("EListError"),
                           String(u"The date systems cannot be listed in a list that owns its objects")));
  EXPECT_EQ(owning->Count(), 0);
}

TEST(DateSystems, ASystemLeavingTheRegistryIsNoLongerCurrent) {
  auto systems = New<TUniviersalDateSystems>();
  systems->Register<TGregorianDateSystem>();
  systems->Register<TTestDateSystem>();
  // Deleting index 0 removes the current system and clears Current. The test system moves to index
  // 0 and stays corresponding, until Extract hands it to the caller and Correspond becomes null.
  systems->Delete(0);
  EXPECT_EQ(systems->Current(), nullptr);
  EXPECT_EQ(systems->Correspond(), systems->GetItem(0));
  Owned<TUniviersalDateSystem> taken = systems->Extract(systems->GetItem(0));
  EXPECT_EQ(systems->Correspond(), nullptr);
}

TEST(DateSystems, TheProcessRegistryStartsWithTheGregorianSystem) {
  TUniviersalDateSystems* systems = DateSystems();
  ASSERT_NE(systems, nullptr);
  // Every call returns the same process-wide registry.
  EXPECT_EQ(DateSystems(), systems);
  ASSERT_GE(systems->Count(), 1);
  EXPECT_NE(dynamic_cast<TGregorianDateSystem*>(systems->GetItem(0)), nullptr);
  EXPECT_EQ(systems->Current(), systems->GetItem(0));
  EXPECT_EQ(systems->Find(u"gregorian"), systems->GetItem(0));
  // No second system in this executable: nothing corresponds.
  EXPECT_EQ(systems->Correspond(), nullptr);
  EXPECT_EQ(CorrespondDateToISOStr(45322, u'-', u' ', false), u"");
}

// ---- functions over the current (Gregorian) system ----------------------------------------------

TEST(UniDates, PartsNamesAndLengths) {
  const TDateTime d = Ymd(2024, 2, 10, 15, 30);
  // 2024-01-31 is 45322, so 2024-02-10 is 10 days later, 45332. UniDaysInMonth uses the month of
  // the date, the leap February of 2024.
  EXPECT_EQ(UniEncodeDate(2024, 2, 10), 45332);
  uint16_t y = 0, m = 0, dd = 0;
  UniDecodeDate(d, y, m, dd);
  EXPECT_EQ((std::tuple{y, m, dd}), (std::tuple<uint16_t, uint16_t, uint16_t>{2024, 2, 10}));
  EXPECT_EQ(UniYearOf(d), 2024);
  EXPECT_EQ(UniMonthOf(d), 2);
  EXPECT_EQ(UniDayOf(d), 10);
  EXPECT_EQ(UniMonthName(3), u"March");
  EXPECT_EQ(UniDaysInAMonth(2023, 2), 28);
  EXPECT_EQ(UniDaysInMonth(d), 29);
  EXPECT_EQ(UniCorrectYear(24), 2024);
  EXPECT_EQ(UniCorrectYear(75), 1975);
}

TEST(UniDates, StartsEndsAndRecodedDays) {
  struct Case {
    const char* name;
    std::function<TDateTime(TDateTime)> f;
    TDateTime date, expected;
  };
  // An "end" result is the last millisecond, 23:59:59.999. A "start" result and a recoded day fall
  // at midnight, dropping the time of the input. Recoding to a day the month lacks, such as
  // February 30, raises the encoding error.
  const Case cases[] = {
      {"end of month, leap February", UniEndOfTheMonth, Ymd(2024, 2, 10, 8),
       Ymd(2024, 2, 29, 23, 59, 59, 999)},
      {"end of month, 31 days", UniEndOfTheMonth, Ymd(2023, 12, 31), Ymd(2023, 12, 31, 23, 59, 59, 999)},
      {"end of month before 1899-12-30", UniEndOfTheMonth, Ymd(1899, 11, 3, 7),
       Ymd(1899, 11, 30, 23, 59, 59, 999)},
      {"start of month", UniStartOfTheMonth, Ymd(2024, 2, 10, 8), Ymd(2024, 2, 1)},
      {"start of year", UniStartOfTheYear, Ymd(2024, 7, 9, 8), Ymd(2024, 1, 1)},
      {"end of year", UniEndOfTheYear, Ymd(2024, 7, 9, 8), Ymd(2024, 12, 31, 23, 59, 59, 999)},
      {"recode day", [](TDateTime t) { return UniRecodeDay(t, 17); }, Ymd(2024, 2, 10, 8), Ymd(2024, 2, 17)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.date), c.expected) << c.name;
  EXPECT_EQ(Raised([] { UniRecodeDay(Ymd(2024, 2, 10), 30); }),
            std::make_pair(std::string("EConvertError"), String(u"Invalid argument to date encode")));
}

TEST(UniDates, IncMonthClampsTheDayAndKeepsTheTime) {
  struct Case {
    TDateTime from;
    int32_t n;
    TDateTime expected;
  };
  // When the target month is shorter, the day is clamped to its last day. For example, 2024-03-31
  // minus 13 months lands in February 2023 and becomes the 28th. Moving May 2024 forward 25 months
  // lands in June 2026, which has 30 days.
  const Case cases[] = {
      {Ymd(2024, 1, 31, 10), 1, Ymd(2024, 2, 29, 10)},
      {Ymd(2023, 1, 31), 1, Ymd(2023, 2, 28)},
      {Ymd(2024, 1, 15), -1, Ymd(2023, 12, 15)},
      {Ymd(2024, 3, 31), -13, Ymd(2023, 2, 28)},
      {Ymd(2024, 12, 10), 1, Ymd(2025, 1, 10)},
      {Ymd(2024, 5, 5, 6, 7, 8, 9), 0, Ymd(2024, 5, 5, 6, 7, 8, 9)},
      {Ymd(2024, 5, 31), 25, Ymd(2026, 6, 30)},
      {Ymd(2024, 5, 31), -24, Ymd(2022, 5, 31)},
      {Ymd(2024, 1, 1), -12, Ymd(2023, 1, 1)},
      {Ymd(1899, 12, 29, 6), 1, Ymd(1900, 1, 29, 6)},  // the time keeps its moment across the sign
      {Ymd(1900, 1, 29, 6), -1, Ymd(1899, 12, 29, 6)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UniIncMonth(c.from, c.n), c.expected)
        << StringToUtf8(UniDateToISOStr(c.from, u'-', u' ', true)) << " by " << c.n;
  // Moving 2024-02-29 by one year clamps it to 2025-02-28. Moving it back four years reaches the
  // leap year 2020 and keeps the 29th.
  EXPECT_EQ(UniIncYear(Ymd(2024, 2, 29, 12), 1), Ymd(2025, 2, 28, 12));
  EXPECT_EQ(UniIncYear(Ymd(2024, 2, 29), -4), Ymd(2020, 2, 29));

  // Stepping out of the calendar raises the date-encoding error.
  const auto encodeError =
      std::make_pair(std::string("EConvertError"), String(u"Invalid argument to date encode"));
  // Going past 9999-12 or before 0001-01, or adding the largest int32_t number of years, raises
  // the same encoding error.
  EXPECT_EQ(Raised([] { UniIncMonth(Ymd(9999, 12, 1), 1); }), encodeError);
  EXPECT_EQ(Raised([] { UniIncMonth(Ymd(1, 1, 1), -1); }), encodeError);
  EXPECT_EQ(Raised([] { UniIncYear(Ymd(2024, 1, 1), std::numeric_limits<int32_t>::max()); }), encodeError);
}

TEST(UniDates, IncAMonthStepsTheTripleInPlace) {
  struct Case {
    uint16_t y, m, d;
    int32_t n;
    uint16_t ey, em, ed;
  };
  // The triple is changed in place, with the day clamped to the new month. For example, 2024-06
  // plus 18 months is 2025-12, and 2024-03-30 minus one month becomes 2024-02-29.
  const Case cases[] = {
      {2024, 1, 31, 1, 2024, 2, 29},   {2024, 12, 31, 1, 2025, 1, 31},   {2024, 1, 31, -1, 2023, 12, 31},
      {2024, 6, 15, 18, 2025, 12, 15}, {2024, 6, 15, -18, 2022, 12, 15}, {2024, 7, 31, 0, 2024, 7, 31},
      {2024, 3, 30, -1, 2024, 2, 29},
  };
  for (const Case& c : cases) {
    uint16_t y = c.y, m = c.m, d = c.d;
    UniIncAMonth(y, m, d, c.n);
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{c.ey, c.em, c.ed})) << c.y << "-" << c.m << " " << c.n;
  }
  // A year that leaves 1..65535 raises and leaves the triple as it was.
  uint16_t y = 1, m = 1, d = 5;
  EXPECT_EQ(Raised([&] { UniIncAMonth(y, m, d, -1); }),
            std::make_pair(std::string("EConvertError"), String(u"Invalid argument to date encode")));
  EXPECT_EQ((std::tuple{y, m, d}), (std::tuple<uint16_t, uint16_t, uint16_t>{1, 1, 5}));
}

TEST(UniDates, CalendarFreeSteps) {
  // Whole days are added and the time of day is kept, here across the 29th of the leap February.
  EXPECT_EQ(UniIncDay(Ymd(2024, 2, 28, 10), 2), Ymd(2024, 3, 1, 10));
  EXPECT_EQ(UniIncDay(Ymd(2024, 3, 1, 10), -2), Ymd(2024, 2, 28, 10));
  // Across 1899-12-30 the moment moves by whole days.
  EXPECT_EQ(UniIncDay(Ymd(1899, 12, 30, 6), -1), Ymd(1899, 12, 29, 6));
  // 1899-12-28 18:00 is -2.75. Adding 3 as a plain number would give 0.25, which is 1899-12-30
  // 06:00. The result must instead be 1899-12-31 18:00, which is 1.75.
  EXPECT_EQ(UniIncDay(Ymd(1899, 12, 28, 18), 3), Ymd(1899, 12, 31, 18));

  // Seconds and milliseconds are dropped. Before 1899-12-30 the result still shows the same minute
  // of the same day.
  EXPECT_EQ(TruncToMinute(Ymd(2024, 3, 5, 10, 20, 30, 750)), Ymd(2024, 3, 5, 10, 20));
  EXPECT_EQ(TruncToMinute(Ymd(2024, 3, 5, 10, 20)), Ymd(2024, 3, 5, 10, 20));
  EXPECT_EQ(TruncToMinute(Ymd(1899, 12, 29, 6, 59, 59, 999)), Ymd(1899, 12, 29, 6, 59));
}

TEST(UniDates, HoursToStr) {
  // Seconds appear only when they are not zero: 2.5125 h is 2 h 30.75 min, so "02:30:45". Hours go
  // past 24, and a negative input keeps its sign even when it rounds to zero. 23.999999 h is
  // 86399.9964 s, which rounds up to "24:00".
  const std::pair<double, const char16_t*> cases[] = {
      {1.5, u"01:30"},     {-0.25, u"-00:15"},   {2.5125, u"02:30:45"}, {125, u"125:00"},
      {0, u"00:00"},       {-0.0001, u"-00:00"}, {23.999999, u"24:00"}, {1.0 / 3600, u"00:00:01"},
      {-36.75, u"-36:45"},
  };
  for (const auto& [hours, expected] : cases) EXPECT_EQ(HoursToStr(hours), expected) << hours;

  TFormatSettings dotted;
  dotted.TimeSeparator = u'.';
  // The global settings are restored before any comparison, so the following tests see the usual
  // ':' separator even if the check fails.
  const TFormatSettings saved = FormatSettings();
  SetFormatSettings(dotted);
  const String withDots = HoursToStr(2.5125);
  SetFormatSettings(saved);
  EXPECT_EQ(withDots, u"02.30.45");

  // NaN has no hours to print and raises a range error.
  EXPECT_EQ(Raised([] { HoursToStr(std::nan("")); }).first, "ERangeError");
}

// ---- ISO texts ----------------------------------------------------------------------------------

TEST(UniDates, DateToISOStr) {
  struct Case {
    TDateTime date;
    Char separator, divider;
    bool withTime;
    const char16_t* expected;
  };
  // The year is padded to four digits, and with the time, milliseconds are dropped (09.999 prints
  // as 09). The value 0.4 ms short of midnight rounds to the next day's 00:00:00 first, so the
  // date and the time change together.
  const Case cases[] = {
      {45322, u'-', u' ', false, u"2024-01-31"},
      {45322.5, u'-', u' ', true, u"2024-01-31 12:00:00"},
      {45322.5, u'/', u'T', true, u"2024/01/31T12:00:00"},
      {Ymd(5, 3, 7), u'-', u' ', false, u"0005-03-07"},
      {Ymd(2024, 3, 5, 7, 8, 9, 999), u'-', u' ', true, u"2024-03-05 07:08:09"},
      {Ymd(1899, 12, 29, 6, 30), u'-', u' ', true, u"1899-12-29 06:30:00"},
      // Rounded to the millisecond first, the date and the time agree.
      {45322 + (86400000 - 0.4) / 86400000.0, u'-', u' ', true, u"2024-02-01 00:00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UniDateToISOStr(c.date, c.separator, c.divider, c.withTime), c.expected);
  EXPECT_EQ(SystemDateToISOStr(DateSystems()->Current(), 45322, u'-', u' ', false), u"2024-01-31");
}

TEST(UniDates, DecodeISOStrSplitsTheText) {
  struct Case {
    const char16_t* text;
    Char divider;
    std::array<int32_t, 6> parts;  // year, month, day, hour, minute, second
  };
  // Missing fields take the values of date-time 0, 1899-12-30, without any check: "2024-02" gives
  // day 30. A fraction or zone after the seconds is ignored. With divider 0, both 'T' and a space
  // split the date from the time. A field that is not a number keeps its default, so minute "x"
  // gives 0.
  const Case cases[] = {
      {u"2024-03-05T10:20:30.75+02:00", 0, {2024, 3, 5, 10, 20, 30}},
      {u"2024-03-05 10:20", 0, {2024, 3, 5, 10, 20, 0}},
      {u"2024", 0, {2024, 12, 30, 0, 0, 0}},  // month and day of the date-time 0
      {u"2024-02", 0, {2024, 2, 30, 0, 0, 0}},
      {u"x-7-y", 0, {1899, 7, 30, 0, 0, 0}},  // a field that is no number keeps its default
      {u"", 0, {1899, 12, 30, 0, 0, 0}},
      {u"2024-03-05|08:09:10", u'|', {2024, 3, 5, 8, 9, 10}},
      {u"2024-03-05 8:x:59.999", 0, {2024, 3, 5, 8, 0, 59}},
  };
  for (const Case& c : cases) {
    std::array<int32_t, 6> p{};
    UniDecodeISOStr(c.text, u'-', c.divider, false, p[0], p[1], p[2], p[3], p[4], p[5]);
    EXPECT_EQ(p, c.parts) << StringToUtf8(c.text);
  }
  // With useNow the defaults are today's.
  std::array<int32_t, 6> p{};
  // The date is read before and after the call, so a run that crosses midnight still passes.
  const TDateTime before = Date();
  UniDecodeISOStr(u"", u'-', 0, true, p[0], p[1], p[2], p[3], p[4], p[5]);
  const TDateTime after = Date();
  const TDateTime parsed = EncodeDate(p[0], p[1], p[2]);
  EXPECT_TRUE(parsed == before || parsed == after);
}

TEST(UniDates, ISOStrToDate) {
  struct Case {
    const char16_t* text;
    TDateTime expected;
  };
  // These texts decode as UniDecodeISOStr splits them and then encode as a date-time, so "2024"
  // means 2024-12-30.
  const Case cases[] = {
      {u"2024-03-05T10:20:30.75+02:00", Ymd(2024, 3, 5, 10, 20, 30)},
      {u"2024-03-05 10:20", Ymd(2024, 3, 5, 10, 20)},
      {u"2024", Ymd(2024, 12, 30)},
      {u"1899-12-29 06:00", Ymd(1899, 12, 29, 6)},  // before 1899-12-30 the time is subtracted
      {u"0001-01-01", Ymd(1, 1, 1)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UniISOStrToDate(c.text, u'-', 0, false), c.expected) << StringToUtf8(c.text);
  EXPECT_EQ(SystemISOStrToDate(DateSystems()->Current(), u"2024-03-05", u'-', 0, false), Ymd(2024, 3, 5));

  const auto dateError =
      std::make_pair(std::string("EConvertError"), String(u"Invalid argument to date encode"));
  const auto timeError =
      std::make_pair(std::string("EConvertError"), String(u"Invalid argument to time encode"));
  // Encoding checks the decoded parts: "2024-02" gets day 30, which February lacks. Year 0, a year
  // beyond 9999, hour 24, and minute or second 60 are all refused. The date error is raised for
  // bad date fields, the time error for bad time fields.
  const std::pair<const char16_t*, std::pair<std::string, String>> failures[] = {
      {u"2024-02", dateError},          {u"2024-13-01", dateError},          {u"2023-02-29", dateError},
      {u"0-01-01", dateError},          {u"70000-01-01", dateError},         {u"2024-01-01 24:00", timeError},
      {u"2024-01-01 10:60", timeError}, {u"2024-01-01 10:10:60", timeError}, {u"2024-01-01 -1:00", timeError},
  };
  for (const auto& [text, error] : failures)
    EXPECT_EQ(Raised([text = text] { UniISOStrToDate(text, u'-', 0, false); }), error) << StringToUtf8(text);
  // With '/' as the separator, a negative year or day is read as a number and refused by the date
  // encoder.
  EXPECT_EQ(Raised([] { UniISOStrToDate(u"-5/01/01", u'/', 0, false); }), dateError);
  EXPECT_EQ(Raised([] { UniISOStrToDate(u"2024/01/-3", u'/', 0, false); }), dateError);
}
