// TDateTime arithmetic, Unix seconds, the local zone's offset, and the currency rounding rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace vantrel {
namespace {

// Runs f and returns the message of an E it raises; returns an empty string when f returns
// normally, and lets an exception of any other type pass through.
template <typename E, typename F>
String MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return u"";
}

// ---- encoding and decoding ---------------------------------------------------------------------

TEST(DateTimeTest, EncodeDateCountsDaysFrom18991230) {
  struct Case {
    int32_t Y, M, D;
    double Expected;
  };
  // Day numbers count from 1899-12-30 as day 0, so 1899-12-29 is -1. Each case is checked both
  // ways: encoding gives the number and decoding that number gives back the same year, month and
  // day.
  const std::vector<Case> cases = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},    {1900, 1, 1, 2},
      {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {2024, 3, 5, 45356},
      {1899, 12, 29, -1},  {1, 1, 1, -693593},   {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Expected) << c.Y << "-" << c.M << "-" << c.D;
    TDateParts p = DecodeDateTime(c.Expected);
    EXPECT_EQ(p.Year, c.Y);
    EXPECT_EQ(p.Month, c.M);
    EXPECT_EQ(p.Day, c.D);
  }
  // Numbering runs from 1 for Sunday to 7 for Saturday. For -1.25 the day comes from the whole
  // part -1, which is 1899-12-29, a Friday, so 6.
  EXPECT_EQ(DayOfWeek(0), 7);                       // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);  // Tuesday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);     // Monday
  EXPECT_EQ(DayOfWeek(-1.25), 6);                   // Friday 1899-12-29
}

TEST(DateTimeTest, EncodeRangeErrors) {
  const String dateError = u"Invalid argument to date encode";
  const String timeError = u"Invalid argument to time encode";
  // 1900 is refused on Feb 29 because a century year is a leap year only when divisible by 400,
  // while 2024-02-29 encodes.
  const int32_t badDates[][3] = {{0, 1, 1},     {10000, 1, 1}, {2023, 2, 29}, {1900, 2, 29},
                                 {2024, 13, 1}, {2024, 0, 1},  {2024, 4, 31}, {2024, 1, 0}};
  for (const auto& d : badDates) {
    EXPECT_EQ(MessageOf<EConvertError>([&] { EncodeDate(d[0], d[1], d[2]); }), dateError)
        << d[0] << "-" << d[1];
    // Seeding out with 7 shows that a failing TryEncodeDate leaves its output untouched instead of
    // writing a partial or zero value.
    TDateTime out = 7;
    EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], out));
    EXPECT_EQ(out, 7);
  }
  const int32_t badTimes[][4] = {{24, 0, 0, 0}, {-1, 0, 0, 0},   {0, 60, 0, 0},
                                 {0, 0, 60, 0}, {0, 0, 0, 1000}, {0, 0, 0, -1}};
  for (const auto& t : badTimes)
    EXPECT_EQ(MessageOf<EConvertError>([&] { EncodeTime(t[0], t[1], t[2], t[3]); }), timeError);
  EXPECT_EQ(MessageOf<EConvertError>([] { EncodeDateTime(2024, 2, 30, 0, 0, 0, 0); }), dateError);
  EXPECT_EQ(MessageOf<EConvertError>([] { EncodeDateTime(2024, 2, 1, 25, 0, 0, 0); }), timeError);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351);
  // 23:59:59.999 is the last millisecond of the day, one millisecond short of a whole day.
  EXPECT_EQ(EncodeTime(23, 59, 59, 999), (MSecsPerDay - 1) / double(MSecsPerDay));
}

TEST(DateTimeTest, DecodeRoundsToTheMillisecond) {
  struct Case {
    TDateTime Value;
    TDateParts Expected;
  };
  const double ms = 1.0 / MSecsPerDay;
  // Decoding rounds to the nearest millisecond and carries. 0.6 ms past 23:59:59.999 rounds up to
  // midnight of March 6, so the weekday moves from 3 to 4. 0.4 ms before 10:00 rounds back to
  // 10:00:00.000.
  const std::vector<Case> cases = {
      {EncodeDateTime(2024, 3, 5, 14, 7, 9, 45), {2024, 3, 5, 14, 7, 9, 45, 3}},
      {45356.5, {2024, 3, 5, 12, 0, 0, 0, 3}},
      {EncodeDateTime(2024, 3, 5, 23, 59, 59, 999) + 0.6 * ms, {2024, 3, 6, 0, 0, 0, 0, 4}},
      {EncodeDateTime(2024, 3, 5, 10, 0, 0, 0) - 0.4 * ms, {2024, 3, 5, 10, 0, 0, 0, 3}},
      {EncodeDateTime(2024, 12, 31, 23, 59, 59, 999), {2024, 12, 31, 23, 59, 59, 999, 3}},
      // Before 1899-12-30 the time is the absolute fraction.
      {-1.25, {1899, 12, 29, 6, 0, 0, 0, 6}},
      {-0.25, {1899, 12, 30, 6, 0, 0, 0, 7}},
      {EncodeDateTime(1800, 1, 1, 18, 30, 0, 0), {1800, 1, 1, 18, 30, 0, 0, 4}},
      // Outside the calendar: zeros.
      {1e10, {}},
      {-1e10, {}},
      {std::nan(""), {}},
      {std::numeric_limits<double>::infinity(), {}},
  };
  for (const auto& c : cases) {
    const TDateParts p = DecodeDateTime(c.Value);
    const TDateParts& e = c.Expected;
    EXPECT_EQ(std::vector<int32_t>({p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec, p.DayOfWeek}),
              std::vector<int32_t>({e.Year, e.Month, e.Day, e.Hour, e.Minute, e.Second, e.MSec, e.DayOfWeek}))
        << c.Value;
  }
  // Before day 0 the time is subtracted from the date: 1899-12-29 is -1, and 06:00 is 0.25, giving
  // -1.25 rather than -0.75.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  int32_t h = 0, n = 0, s = 0, z = 0;
  DecodeTime(-1.25, h, n, s, z);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_EQ(TimeOf(-1.25), 0.25);
  EXPECT_EQ(DateOf(45356.75), 45356);
  EXPECT_EQ(TimeOf(45356.75), 0.75);
}

TEST(DateTimeTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 4), 30);
  EXPECT_EQ(DaysInMonth(2024, 12), 31);
  // A month outside 1 to 12 answers 0 instead of raising.
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

// ---- Unix seconds ------------------------------------------------------------------------------

TEST(DateTimeTest, UnixSecondsWithoutZoneConversion) {
  // 1899-12-30 lies 25569 days before 1970, and 25569 × 86400 = 2209161600 seconds. -1.25 is 06:00
  // on the day before, 18 hours or 64800 seconds earlier again.
  const std::vector<std::pair<TDateTime, int64_t>> cases = {
      {EncodeDate(1970, 1, 1), 0},
      {EncodeDateTime(2024, 1, 31, 12, 0, 0, 0), 1706702400},
      {EncodeDateTime(2023, 11, 14, 22, 13, 20, 0), 1700000000},
      {EncodeDateTime(9999, 12, 31, 23, 59, 59, 0), 253402300799},
      {EncodeDate(1, 1, 1), -62135596800},
      {0, -2209161600},
      {-1.25, -2209161600 - 64800},
  };
  for (const auto& [value, seconds] : cases) {
    EXPECT_EQ(DateTimeToUnix(value), seconds) << value;
    EXPECT_EQ(UnixToDateTime(seconds), value) << seconds;
  }
  // Fractions of a second are cut toward zero on both sides of 1970.
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta + 1.5 / SecsPerDay), 1);
  // Cutting toward zero gives -1 for -1.5 s, where rounding down would give -2.
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta - 1.5 / SecsPerDay), -1);
  EXPECT_THROW(DateTimeToUnix(std::nan("")), ERangeError);
}

TEST(DateTimeTest, UnixRoundTripOverTheWholeCalendar) {
  // Every whole second reads back exactly, also where the double arithmetic is inexact.
  const int64_t first = -62135596800, last = 253402300799;
  // The span is 315537897599 seconds, so the step is 1577689 + 1 = 1577690 seconds, about 18 days.
  // The loop then samples about 200000 points from the first to the last second. ASSERT stops at
  // the first mismatch rather than reporting thousands.
  const int64_t step = (last - first) / 200000 + 1;
  for (int64_t s = first; s <= last; s += step) {
    const TDateTime v = UnixToDateTime(s);
    ASSERT_EQ(DateTimeToUnix(v), s);
    const TDateParts p = DecodeDateTime(v);
    // Whole seconds carry no milliseconds, so encoding the decoded parts with MSec 0 must give
    // back the same double exactly.
    ASSERT_EQ(EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, 0), v) << s;
  }
}

// ---- the local clock and zone ------------------------------------------------------------------

class LocalZoneTest : public ::testing::Test {
 protected:
  // TZ is saved so TearDown can restore or unset it. Each change is followed by tzset so the C
  // library reads the new rule.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) FSaved = tz;
  }
  void TearDown() override {
    if (FSaved)
      setenv("TZ", FSaved->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Zone(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }

 private:
  std::optional<std::string> FSaved;
};

TEST_F(LocalZoneTest, BiasFollowsTheZoneRules) {
  const TDateTime winter = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
  const TDateTime summer = EncodeDateTime(2024, 7, 1, 12, 0, 0, 0);
  // POSIX rules invert the sign: CET-1 is one hour east of UTC. The bias is UTC minus local in
  // minutes, so -60 in winter and -120 under CEST.
  Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(LocalUtcBiasMinutes(winter), -60);
  EXPECT_EQ(LocalUtcBiasMinutes(summer), -120);
  EXPECT_EQ(LocalToUtc(summer), EncodeDateTime(2024, 7, 1, 10, 0, 0, 0));
  EXPECT_EQ(UtcToLocal(EncodeDateTime(2024, 7, 1, 10, 0, 0, 0)), summer);
  // UTC 23:30 on December 31 plus one hour crosses into the next year.
  EXPECT_EQ(UtcToLocal(EncodeDateTime(2024, 12, 31, 23, 30, 0, 0)), EncodeDateTime(2025, 1, 1, 0, 30, 0, 0));
  Zone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(LocalUtcBiasMinutes(winter), 300);
  EXPECT_EQ(LocalUtcBiasMinutes(summer), 240);
  Zone("UTC0");
  EXPECT_EQ(LocalUtcBiasMinutes(summer), 0);
  EXPECT_EQ(LocalToUtc(summer), summer);
}

TEST_F(LocalZoneTest, NowIsTheLocalWallClock) {
  // The zone has no summer rule, so the offset is a fixed 5 hours.
  Zone("XYZ-5");  // five hours east of UTC, no summer time
  const int64_t utc = static_cast<int64_t>(std::time(nullptr));
  const int64_t local = DateTimeToUnix(Now());
  // Two seconds allow for the clock ticking between the time() call and the Now() call.
  EXPECT_LE(std::llabs(local - (utc + 5 * 3600)), 2);
  EXPECT_EQ(Date(), DateOf(Now()));
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
}

// ---- currency ----------------------------------------------------------------------------------

TEST(CurrencyTest, RoundingRules) {
  struct Case {
    double Value;
    int64_t HalfEven, HalfAway;
  };
  // HalfEven sends ties to the even neighbour and HalfAway sends them away from zero. 1e15 + 0.5
  // is exact in a double, so it is a true tie. 4503599627370497 is 2^52 + 1, where doubles step by
  // 1, so it has no fraction and must come back unchanged.
  const std::vector<Case> cases = {
      {2.5, 2, 3},
      {3.5, 4, 4},
      {-2.5, -2, -3},
      {-3.5, -4, -4},
      {0.5, 0, 1},
      {-0.5, 0, -1},
      {1.5, 2, 2},
      {2.4999, 2, 2},
      {2.6, 3, 3},
      {-0.4, 0, 0},
      {1e15 + 0.5, 1000000000000000, 1000000000000001},
      {4503599627370497.0, 4503599627370497, 4503599627370497},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.Value), c.HalfEven) << c.Value;
    EXPECT_EQ(RoundHalfAwayFromZero(c.Value), c.HalfAway) << c.Value;
  }
  // 1e19 exceeds the int64 range, as do NaN and infinity, so all four raise ERangeError.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e19, -1e19}) {
    EXPECT_EQ(MessageOf<ERangeError>([&] { RoundHalfEven(bad); }), u"Range check error");
    EXPECT_EQ(MessageOf<ERangeError>([&] { RoundHalfAwayFromZero(bad); }), u"Range check error");
  }
}

TEST(CurrencyTest, FromDoubleRoundsHalfToEvenAtTheFourthDecimal) {
  // Exact binary halves of the fourth decimal.
  EXPECT_EQ(Currency::FromDouble(1.03125).Scaled, 10312);
  EXPECT_EQ(Currency::FromDouble(1.09375).Scaled, 10938);
  EXPECT_EQ(Currency::FromDouble(-1.03125).Scaled, -10312);
  EXPECT_EQ(Currency::FromDouble(1234.5).Scaled, 12345000);
  EXPECT_EQ(Currency::FromDouble(0.1).Scaled, 1000);
  EXPECT_EQ(Currency::FromDouble(1234.5).ToDouble(), 1234.5);
  // 1e15 × 10000 = 1e19 does not fit in int64.
  EXPECT_THROW(Currency::FromDouble(1e15), ERangeError);
  EXPECT_THROW(Currency::FromDouble(std::nan("")), ERangeError);
  // The sum is 20000 + 5 - 10000 = 10005 in scaled units.
  EXPECT_EQ((Currency::FromInt(2) + Currency::FromScaled(5) - Currency::FromInt(1)).Scaled, 10005);
}

TEST(CurrencyTest, RoundCurrencyBothRules) {
  struct Case {
    int64_t Scaled;
    int32_t Decimals;
    int64_t HalfEven, HalfAway;
  };
  // Scaled values carry four decimals, so two decimals round to multiples of 100. 12250 is a tie
  // that gives 12200 or 12300. With three decimals, 12345 is a tie between 12340 and 12350. Four
  // or more decimals leave the value alone. The int64 minimum ends in ...808, and its remainder of
  // -8 rounds toward zero to ...800 without overflowing.
  const std::vector<Case> cases = {
      {12350, 2, 12400, 12400},
      {12250, 2, 12200, 12300},
      {-12250, 2, -12200, -12300},
      {12251, 2, 12300, 12300},
      {12349, 2, 12300, 12300},
      {25000, 0, 20000, 30000},
      {35000, 0, 40000, 40000},
      {-25000, 0, -20000, -30000},
      {12345, 3, 12340, 12350},
      {12345, 4, 12345, 12345},
      {12345, 9, 12345, 12345},
      {0, 1, 0, 0},
      {std::numeric_limits<int64_t>::min(), 2, -9223372036854775800, -9223372036854775800},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundCurrency(Currency::FromScaled(c.Scaled), c.Decimals, true).Scaled, c.HalfEven) << c.Scaled;
    EXPECT_EQ(RoundCurrency(Currency::FromScaled(c.Scaled), c.Decimals, false).Scaled, c.HalfAway)
        << c.Scaled;
  }
  EXPECT_EQ(MessageOf<EArgumentOutOfRangeException>([] { RoundCurrency(Currency{}, -1, true); }),
            u"Argument out of range");
  // The int64 maximum ends in ...5807, more than half of 10000 past a multiple. It rounds up past
  // the int64 maximum, so the call raises.
  EXPECT_THROW(RoundCurrency(Currency::FromScaled(std::numeric_limits<int64_t>::max()), 0, true),
               ERangeError);
}

}  // namespace
}  // namespace vantrel
