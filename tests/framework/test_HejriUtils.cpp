// The arithmetic Hijri calendar: worked dates, month lengths, year completion, the round trip over
// the platform's whole date range, and the system in the process-wide registry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

#include "framework/Framework.h"
#include "framework/HejriUtils.h"
#include "platform/DateTime.h"

using namespace vantrel;

namespace {

using Triple = std::tuple<uint16_t, uint16_t, uint16_t>;

// The outputs start at 9 so that a Decode which wrote nothing would show. The out-of-range cases
// expect zeros, which proves Decode writes them.
Triple Decoded(const TUniviersalDateSystem& system, TDateTime value) {
  uint16_t y = 9, m = 9, d = 9;
  system.Decode(value, y, m, d);
  return {y, m, d};
}

// Makes the Hijri system current for one test and puts the registry back afterwards.
class HejriCurrent : public ::testing::Test {
 protected:
  // Saves the current and corresponding systems, then makes Hijri current with Gregorian
  // corresponding. TearDown puts both saved systems back.
  void SetUp() override {
    FSaved = {DateSystems()->Current(), DateSystems()->Correspond()};
    DateSystems()->Switch(u"Hejri", u"Gregorian");
  }
  void TearDown() override {
    DateSystems()->SetCurrent(FSaved.first);
    DateSystems()->SetCorrespond(FSaved.second);
  }

 private:
  std::pair<TUniviersalDateSystem*, TUniviersalDateSystem*> FSaved;
};

}  // namespace

// The epoch is 16 July 622 (serial -466582). 1 Muharram 1 falls one day later, at -466581.
TEST(HejriDates, NameTitleAndEpoch) {
  auto h = New<THejriDateSystem>();
  EXPECT_EQ(h->Name(), u"Hejri");
  EXPECT_EQ(h->Title(), u"Hejri Islamic/Arabic Date system");
  EXPECT_EQ(THejriDateSystem::Epoch(), -466582);
  EXPECT_EQ(THejriDateSystem::Epoch(), EncodeDate(622, 7, 16));
}

// Each case is checked through both EncodeDate and Encode, and its serial is also decoded as
// Gregorian to pin it to a calendar date. Overflowing days and months run on: 1446-01-30 is 45480
// + 29 = 45509, the same serial as 1 Safar.
TEST(HejriDates, EncodesTheWorkedDates) {
  auto h = New<THejriDateSystem>();
  struct Case {
    uint16_t y, m, d;
    double day;
    Triple gregorian;
  };
  const Case cases[] = {
      {1446, 1, 1, 45480, {2024, 7, 7}},   // 1 Muharram 1446
      {1445, 9, 1, 45362, {2024, 3, 11}},  // 1 Ramadan 1445
      {1, 1, 1, -466581, {622, 7, 17}},    // 1 Muharram 1
      {1446, 7, 2, 45658, {2025, 1, 1}},
      {1317, 8, 28, 0, {1899, 12, 30}},
      {1446, 12, 29, 45833, {2025, 6, 25}},  // the last day of 1446
      {1446, 1, 30, 45509, {2024, 8, 5}},    // day 30 of a 29-day month is 1 Safar
      {1446, 2, 1, 45509, {2024, 8, 5}},
      {1445, 13, 1, 45480, {2024, 7, 7}},  // month 13 is Muharram of the next year
      {1446, 1, 0, 45479, {2024, 7, 6}},   // day 0 is the day before
  };
  auto g = New<TGregorianDateSystem>();
  for (const Case& c : cases) {
    EXPECT_EQ(h->EncodeDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(h->Encode(c.y, c.m, c.d), c.day);
    EXPECT_EQ(Decoded(*g, c.day), c.gregorian) << c.day;
  }
}

// The time of day is dropped toward the date's own day whatever the sign: -1.25 decodes like -1,
// and -466581.5 like -466581.
TEST(HejriDates, DecodesTheWorkedDates) {
  auto h = New<THejriDateSystem>();
  const std::pair<double, Triple> cases[] = {
      {45658, {1446, 7, 2}},
      {0, {1317, 8, 28}},
      {45480, {1446, 1, 1}},
      {45480.75, {1446, 1, 1}},
      {45362, {1445, 9, 1}},
      {45362.999, {1445, 9, 1}},
      {-466581, {1, 1, 1}},
      {-1, {1317, 8, 27}},
      // 1899-12-29 06:00: the time of day before 1899-12-30 leaves the date alone.
      {-1.25, {1317, 8, 27}},
      {-466581.5, {1, 1, 1}},
      // 10 and 11 August 622: the day counts from the month's first day as encoded.
      {-466557, {1, 1, 25}},
      {-466556, {1, 1, 26}},
      {2958465, {9666, 3, 30}},  // 9999-12-31
  };
  for (const auto& [day, expected] : cases) EXPECT_EQ(Decoded(*h, day), expected) << day;

  // Outside 1 Muharram 1 .. 9999-12-31, and for no number, all zeros.
  const double outside[] = {-466582,
                            -466581.999 - 1,
                            -693593,
                            2958466,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan(""),
                            1e300};
  // The epoch itself and anything before it, anything past 2958465, both infinities, NaN and 1e300
  // all decode to 0, 0, 0.
  for (double day : outside) EXPECT_EQ(Decoded(*h, day), (Triple{0, 0, 0})) << day;
}

// Checks that every day from 1 Muharram 1 to 9999-12-31 follows the day before, has a day of month
// of at most 30, and encodes back to its own serial. The loop stops after five failures.
TEST(HejriDates, EveryDayOfTheDateRangeRoundTrips) {
  auto h = New<THejriDateSystem>();
  int32_t failures = 0;
  // lastD starts at 0 so that the first day, 1-1-1, passes as the day after the day before.
  uint16_t lastY = 1, lastM = 1, lastD = 0;
  for (int64_t day = -466581; day <= 2958465 && failures < 5; ++day) {
    uint16_t y = 0, m = 0, d = 0;
    h->Decode(static_cast<double>(day), y, m, d);
    // Days follow each other: the next day of the month, or day 1 of the next month.
    const bool next =
        (y == lastY && m == lastM && d == lastD + 1) ||
        (d == 1 && ((y == lastY && m == lastM + 1) || (y == lastY + 1 && m == 1 && lastM == 12)));
    if (!next || d > 30 || h->Encode(y, m, d) != static_cast<double>(day)) {
      ++failures;
      ADD_FAILURE() << day << " decodes to " << y << "-" << m << "-" << d;
    }
    lastY = y;
    lastM = m;
    lastD = d;
  }
  EXPECT_EQ(failures, 0);
}

// Both years total 354 days: 1445 alternates 29 and 30, ending on 30, while 1446 has two 30-day
// months in a row (months 4 and 5).
TEST(HejriDates, MonthLengths) {
  auto h = New<THejriDateSystem>();
  const uint16_t y1446[12] = {29, 30, 29, 30, 30, 29, 30, 29, 30, 29, 30, 29};
  const uint16_t y1445[12] = {29, 30, 29, 30, 29, 30, 29, 30, 29, 30, 29, 30};
  for (uint16_t m = 1; m <= 12; ++m) {
    EXPECT_EQ(h->DaysInMonth(1446, m), y1446[m - 1]) << "1446-" << m;
    EXPECT_EQ(h->DaysInMonth(1445, m), y1445[m - 1]) << "1445-" << m;
    // The length is where the next month begins.
    EXPECT_EQ(h->Encode(1446, m, 1) + h->DaysInMonth(1446, m), h->Encode(1446, m + 1, 1));
  }
  int32_t yearDays = 0;
  for (uint16_t m = 1; m <= 12; ++m) yearDays += h->DaysInMonth(1446, m);
  EXPECT_EQ(yearDays, 354);
}

TEST(HejriDates, MonthNames) {
  auto h = New<THejriDateSystem>();
  const char16_t* names[12] = {u"Muharram",      u"Safar",           u"Rabi Al awwal", u"Rabi Al thani",
                               u"Jumada Al ula", u"Jumada Al ukhra", u"Rajab",         u"Shaban",
                               u"Ramadan",       u"Shawwal",         u"Zul Qadah",     u"Zul Hijjah"};
  for (uint16_t m = 1; m <= 12; ++m) EXPECT_EQ(h->MonthName(m), names[m - 1]);
  // Month 0, month 13 and the largest uint16_t value each raise EArgumentOutOfRangeException with
  // a message naming the month.
  for (uint16_t m : {0, 13, 65535}) {
    try {
      h->MonthName(m);
      ADD_FAILURE() << "month " << m << " named";
    } catch (const EArgumentOutOfRangeException& e) {
      EXPECT_EQ(e.Message(), u"Month " + IntToStr(m) + u" is not a month of the year (1..12)");
    }
  }
}

// Years 0 to 99 get 1400 added (0 becomes 1400, 99 becomes 1499), years 100 to 999 get 1000 added,
// and four-digit years stay as they are. -1 gives 1399.
TEST(HejriDates, CorrectYear) {
  auto h = New<THejriDateSystem>();
  const std::pair<int32_t, int32_t> cases[] = {{45, 1445},  {85, 1485},  {446, 1446},  {1446, 1446},
                                               {0, 1400},   {49, 1449},  {50, 1450},   {99, 1499},
                                               {100, 1100}, {999, 1999}, {1000, 1000}, {-1, 1399}};
  for (const auto& [y, expected] : cases) EXPECT_EQ(h->CorrectYear(y), expected) << y;
}

// ---- in the registry ----------------------------------------------------------------------------

TEST(HejriDates, RegisteredSecondAsTheCorrespondingSystem) {
  // The registry still holds exactly two systems after this second call.
  RegisterHejriUtils();  // once more: no second Hijri system
  TUniviersalDateSystems* systems = DateSystems();
  ASSERT_NE(systems, nullptr);
  ASSERT_EQ(systems->Count(), 2);
  EXPECT_EQ(systems->GetItem(0)->Name(), u"Gregorian");
  EXPECT_NE(dynamic_cast<THejriDateSystem*>(systems->GetItem(1)), nullptr);
  EXPECT_EQ(systems->Current(), systems->GetItem(0));
  EXPECT_EQ(systems->Correspond(), systems->GetItem(1));
  // Find matches the name case-insensitively.
  EXPECT_EQ(systems->Find(u"hejri"), systems->GetItem(1));

  // The Correspond functions format in the corresponding system (Hijri), while the Uni functions
  // use the current one (Gregorian).
  EXPECT_EQ(CorrespondDateToISOStr(45480, u'-', u' ', false), u"1446-01-01");
  EXPECT_EQ(CorrespondDateToISOStr(45480.5, u'-', u' ', true), u"1446-01-01 12:00:00");
  EXPECT_EQ(UniDateToISOStr(45480, u'-', u' ', false), u"2024-07-07");

  // Both names the same: Gregorian current, the first other system (Hijri) corresponding.
  EXPECT_EQ(systems->Switch(u"Gregorian", u"Gregorian"), systems->GetItem(0));
  // Switching with the same name for both keeps Gregorian current and picks the first other
  // system, Hijri, as the corresponding one.
  EXPECT_EQ(systems->Correspond(), systems->GetItem(1));

  // EnumItems lists the systems' titles in registry order, each ending in CRLF.
  auto titles = New<TStringList>();
  systems->EnumItems(titles.get());
  EXPECT_EQ(titles->Text(), u"Gregorian Date system\r\nHejri Islamic/Arabic Date system\r\n");
}

TEST_F(HejriCurrent, DateFunctionsFollowTheCurrentSystem) {
  EXPECT_EQ(UniEncodeDate(1446, 1, 1), 45480);
  EXPECT_EQ(UniYearOf(45658), 1446);
  EXPECT_EQ(UniMonthOf(45658), 7);
  EXPECT_EQ(UniDayOf(45658), 2);
  EXPECT_EQ(UniMonthName(9), u"Ramadan");
  EXPECT_EQ(UniDaysInAMonth(1446, 2), 30);
  // 45480.5 falls in Muharram 1446, a 29-day month.
  EXPECT_EQ(UniDaysInMonth(45480.5), 29);
  EXPECT_EQ(UniCorrectYear(46), 1446);

  struct Case {
    const char* name;
    std::function<TDateTime(TDateTime)> f;
    TDateTime date, expected;
  };
  // The end-of-month and end-of-year functions return the last millisecond of the day.
  const TDateTime lastMoment = EncodeTime(23, 59, 59, 999);
  // 45538.25 is 30 Safar 1446. One month on, Rabi Al awwal has 29 days, so the day is cut to 29
  // (45567) and the time is kept. Recoding the day to 30 in 29-day Muharram gives 1 Safar with the
  // time dropped. 1446 less one year is 45480 - 354 = 45126.
  const Case cases[] = {
      {"start of month", UniStartOfTheMonth, 45500.25, 45480},
      {"end of month (29 days)", UniEndOfTheMonth, 45480, 45508 + lastMoment},
      {"end of month (30 days)", UniEndOfTheMonth, 45509, 45538 + lastMoment},
      {"start of year", UniStartOfTheYear, 45658, 45480},
      {"end of year: day 29 of Zul Hijjah", UniEndOfTheYear, 45658, 45833 + lastMoment},
      {"end of 1445: day 30 of Zul Hijjah", UniEndOfTheYear, 45362, 45479 + lastMoment},
      {"recode day", [](TDateTime t) { return UniRecodeDay(t, 30); }, 45480.5, 45509},
      {"one month on, day 30 cut to 29", [](TDateTime t) { return UniIncMonth(t, 1); }, 45538.25, 45567.25},
      {"one year back", [](TDateTime t) { return UniIncYear(t, -1); }, 45480, 45126},
      {"one month back over the year", [](TDateTime t) { return UniIncMonth(t, -1); }, 45480, 45450},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.date), c.expected) << c.name;

  EXPECT_EQ(UniDateToISOStr(45362, u'-', u' ', false), u"1445-09-01");
  EXPECT_EQ(UniDateToISOStr(-466581, u'/', u' ', false), u"0001/01/01");
  EXPECT_EQ(CorrespondDateToISOStr(45362, u'-', u' ', false), u"2024-03-11");
  // Parts missing from the text take their values from date-time 0 in this calendar.
  EXPECT_EQ(UniISOStrToDate(u"1446-01-01", u'-', 0, false), 45480);
  EXPECT_EQ(UniISOStrToDate(u"1445-09-01T08:00", u'-', 0, false), 45362 + EncodeTime(8, 0, 0, 0));
  // Defaults of the date-time 0 in this calendar: 28 Shaban 1317.
  EXPECT_EQ(UniISOStrToDate(u"1446", u'-', 0, false), UniEncodeDate(1446, 8, 28));
  // An impossible time still raises; impossible days run on arithmetically.
  EXPECT_EQ(UniISOStrToDate(u"1446-01-30", u'-', 0, false), UniEncodeDate(1446, 2, 1));
  // An hour of 25 raises EConvertError with the time-encoding message.
  try {
    UniISOStrToDate(u"1446-01-01 25:00", u'-', 0, false);
    ADD_FAILURE() << "hour 25 accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid argument to time encode");
  }
}
