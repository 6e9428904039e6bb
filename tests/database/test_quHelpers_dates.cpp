// Date text in the current calendar: completing, parsing and formatting what a user types.
#include <gtest/gtest.h>

#include <utility>

#include "base/UniDates.h"
#include "database/quHelpers_dates.h"
#include "framework/HejriUtils.h"
#include "platform/Exceptions.h"

using namespace vantrel;

namespace {

// Noon, so a result that kept the clock's time of day would not equal the whole days the tests
// expect.
TDateTime FixedToday() { return EncodeDate(2024, 3, 15) + 0.5; }

// Today is 15 March 2024 (noon) for one test; the registry's current system is put back after it.
class DateText : public ::testing::Test {
 protected:
  // The clock stands in for today in the date-text functions. The current and corresponding date
  // systems are saved because a test switches them.
  void SetUp() override {
    SetDateTextClock(&FixedToday);
    FSaved = {DateSystems()->Current(), DateSystems()->Correspond()};
  }
  // Passing nullptr removes the clock, and restoring the saved systems keeps the Hijri switch from
  // reaching later tests.
  void TearDown() override {
    SetDateTextClock(nullptr);
    DateSystems()->SetCurrent(FSaved.first);
    DateSystems()->SetCorrespond(FSaved.second);
  }

 private:
  std::pair<TUniviersalDateSystem*, TUniviersalDateSystem*> FSaved;
};

}  // namespace

TEST_F(DateText, CompletesFromToday) {
  // With no separator in the text, '-' is used.
  EXPECT_EQ(DetectDateSeparator(u"05/03/2024"), u'/');
  EXPECT_EQ(DetectDateSeparator(u"0503"), u'-');
  EXPECT_EQ(DetectDateSeparator(u""), u'-');
  // Missing parts come from today (15, 3, 2024). A two-digit year is placed in a century, so 24
  // gives 2024 and 99 gives 1999. A month past 12 or an over-long year is replaced by today's, and
  // a day past the month's end is cut, so 31/2 gives 29/2/2024.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"5", u"5-3-2024"},          {u"", u"15-3-2024"},          {u"5/", u"5/3/2024"},
      {u"31/2", u"29/2/2024"},      {u"1/1/24", u"1/1/2024"},     {u"1/1/99", u"1/1/1999"},
      {u"7/13/2024", u"7/3/2024"},  {u" 5/3", u" 5/3/2024"},      {u"0/0/0", u"15/3/2024"},
      {u"31/4/2023", u"30/4/2023"}, {u"1/1/123456", u"1/1/2024"}, {u"99999999999/2", u"15/2/2024"},
      {u"abc", u"15a3a2024"},       {u"5/x/y", u"5/3/2024"},
  };
  for (const auto& [typed, completed] : cases) {
    SCOPED_TRACE(std::string(typed, typed + std::char_traits<char16_t>::length(typed)));
    EXPECT_EQ(CompleteDateText(typed), completed);
  }
}

TEST_F(DateText, ParsesWithMonthsBroughtIntoRangeAndDaysCut) {
  // In parsing, a month past 12 becomes 12 and one below 1 becomes 1, and a day past the month's
  // end is cut. An empty text gives 30 December 1899, and a missing year gives 1899.
  const std::pair<const char16_t*, TDateTime> cases[] = {
      {u"05/03/2024", EncodeDate(2024, 3, 5)}, {u"31/02/2023", EncodeDate(2023, 2, 28)},
      {u"1/14/2024", EncodeDate(2024, 12, 1)}, {u"0/0/2024", EncodeDate(2024, 1, 1)},
      {u"", EncodeDate(1899, 12, 30)},         {u"5/-3/2024", EncodeDate(2024, 1, 5)},
      {u"5.3", EncodeDate(1899, 3, 5)},
  };
  for (const auto& [text, date] : cases) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    EXPECT_EQ(ParseDateText(text, false), date);
  }
  // With the second argument true the text is first completed from today.
  EXPECT_EQ(ParseDateText(u"", true), EncodeDate(2024, 3, 15));  // a whole day, no time
  EXPECT_EQ(ParseDateText(u"9", true), EncodeDate(2024, 3, 9));
  // A year of 0, a negative year or one above 9999 raises EConvertError.
  for (const char16_t* text : {u"1/1/0", u"1/1/10000", u"1/1/-5", u"1/1/70000"})
    EXPECT_THROW(ParseDateText(text, false), EConvertError);
}

TEST_F(DateText, FormatsDayMonthYearAndTime) {
  const TDateTime day = EncodeDate(2024, 3, 5);
  EXPECT_EQ(FormatDateText(day, u'/', u' ', false), u"05/03/2024");
  EXPECT_EQ(FormatDateText(day + EncodeTime(14, 7, 9, 0), u'/', u' ', true), u"05/03/2024 14:07:09");
  EXPECT_EQ(FormatDateText(EncodeDate(624, 7, 1), u'/', u' ', false), u"01/07/0624");
  // A date separator of 0 takes the process's own; the third argument goes between date and time.
  EXPECT_EQ(FormatDateText(day, 0, u'T', true), u"05/03/2024T00:00:00");  // the process separator
  // A time a nanosecond before midnight rounds up to the next day's midnight, and the carry
  // changes the date.
  EXPECT_EQ(FormatDateText(day + 1 - 1e-9, u'-', u' ', true), u"06-03-2024 00:00:00");
}

TEST_F(DateText, HijriTextsParseBackToTheSameDay) {
  RegisterHejriUtils();
  // After the switch, completion and parsing work in Hijri day, month and year, so today's Hijri
  // month and year build the expected text.
  DateSystems()->Switch(u"Hejri", u"Gregorian");
  const TUniviersalDateSystem* hijri = DateSystems()->Current();
  uint16_t y = 0, m = 0, d = 0;
  hijri->Decode(FixedToday(), y, m, d);
  const String completed = CompleteDateText(u"5/");
  EXPECT_EQ(completed, u"5/" + IntToStr(m) + u"/" + IntToStr(y));
  EXPECT_EQ(ParseDateText(completed, false), hijri->Encode(y, m, 5));
  // A two-digit Hijri year takes its century from today's Hijri year, so 45 gives 1445.
  EXPECT_EQ(CompleteDateText(u"1/1/45"), u"1/1/1445");
  // Every day of 2024 must format and parse back to itself, both directly and after completion;
  // ASSERT stops at the first day that fails.
  for (TDateTime day = EncodeDate(2024, 1, 1); day < EncodeDate(2025, 1, 1); day += 1) {
    const String text = FormatDateText(day, u'/', u' ', false);
    ASSERT_EQ(ParseDateText(text, false), day) << std::string(text.begin(), text.end());
    ASSERT_EQ(ParseDateText(CompleteDateText(text), false), day);
  }
}
