// SQL dialects: quoting, strict quoting of names from data, Booleans, dates and literals.
#include <gtest/gtest.h>

#include "database/zelSQL.h"
#include "platform/DateTime.h"
#include "platform/Format.h"

using namespace vantrel;

namespace {

// Sets the process format settings for one test and puts the old ones back.
class TSettingsGuard {
 public:
  // Saves the current settings before replacing them, so the destructor restores them even when an
  // expectation in the test fails.
  explicit TSettingsGuard(const TFormatSettings& settings) : FOld(FormatSettings()) {
    SetFormatSettings(settings);
  }
  ~TSettingsGuard() { SetFormatSettings(FOld); }

 private:
  TFormatSettings FOld;
};

}  // namespace

// A default-built engine has no name and no quote character, does not quote, writes Booleans as
// False and True and counts as ISO SQL; DefaultSQLEngine and SQLBoolStr match it.
TEST(SQLEngine, MakersAndNeutralValue) {
  const TSQLEngine neutral;
  EXPECT_EQ(neutral.Name, u"");
  EXPECT_EQ(neutral.Quote, 0);
  EXPECT_FALSE(neutral.UseQuote);
  EXPECT_EQ(neutral.Bools[0], u"False");
  EXPECT_EQ(neutral.Bools[1], u"True");
  EXPECT_TRUE(neutral.IsoSQL);

  const TSQLEngine pg = PostgreSQLEngine(true);
  EXPECT_EQ(pg.Name, u"postgresql");
  EXPECT_EQ(pg.Quote, u'"');
  EXPECT_TRUE(pg.UseQuote);
  EXPECT_EQ(pg.Bools[0], u"false");
  EXPECT_EQ(pg.Bools[1], u"true");
  EXPECT_FALSE(PostgreSQLEngine(false).UseQuote);

  const TSQLEngine fb = FirebirdSQLEngine(true);
  EXPECT_EQ(fb.Name, u"firebird");
  // Firebird writes Booleans as 0 and 1 and, unlike the neutral engine, is not ISO SQL.
  EXPECT_EQ(EngineBoolStr(false, fb), u"0");
  EXPECT_EQ(EngineBoolStr(true, fb), u"1");
  EXPECT_FALSE(fb.IsoSQL);

  const TSQLEngine lite = SQLiteSQLEngine();
  EXPECT_EQ(lite.Name, u"sqlite");
  EXPECT_EQ(lite.Quote, 0);
  EXPECT_FALSE(lite.UseQuote);

  EXPECT_EQ(DefaultSQLEngine().Name, u"");
  EXPECT_FALSE(DefaultSQLEngine().UseQuote);
  EXPECT_EQ(SQLBoolStr(true), u"True");
  EXPECT_EQ(SQLBoolStr(false), u"False");
}

// Only Firebird reports numeric Booleans and month-first dates; the other dialects here, the
// neutral one included, use year-month-day.
TEST(SQLEngine, DerivedValues) {
  const struct {
    TSQLEngine engine;
    bool numeric;
    const char16_t* date;
    const char16_t* dateTime;
  } cases[] = {
      {FirebirdSQLEngine(true), true, u"mm/dd/yyyy", u"mm/dd/yyyy hh:nn:ss"},
      {PostgreSQLEngine(true), false, u"yyyy-mm-dd", u"yyyy-mm-dd hh:nn:ss"},
      {SQLiteSQLEngine(), false, u"yyyy-mm-dd", u"yyyy-mm-dd hh:nn:ss"},
      {TSQLEngine(), false, u"yyyy-mm-dd", u"yyyy-mm-dd hh:nn:ss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.engine.Name));
    EXPECT_EQ(c.engine.NumericBoolean(), c.numeric);
    EXPECT_EQ(c.engine.DateFormat(), c.date);
    EXPECT_EQ(c.engine.DateTimeFormat(), c.dateTime);
  }
}

// In a quoting dialect DBName encloses the names it takes as plain, including a dotted one, one
// with a blank and the empty name, and leaves a star, a call with brackets or text holding a quote
// as written; QuoteEngineDBName agrees with it.
TEST(SQLEngine, DBNameQuotesOnlyPlainNamesInQuotingDialects) {
  const TSQLEngine pg = PostgreSQLEngine(true);
  const struct {
    const char16_t* name;
    const char16_t* quoted;
  } cases[] = {
      {u"Persons", u"\"Persons\""},
      {u"*", u"*"},
      {u"count(*)", u"count(*)"},
      {u"\"Persons\"", u"\"Persons\""},
      {u"a\"b", u"a\"b"},
      {u"p.Name", u"\"p.Name\""},
      {u"", u"\"\""},
      {u"Mixed Case", u"\"Mixed Case\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(pg.DBName(c.name), c.quoted);
    EXPECT_EQ(QuoteEngineDBName(c.name, pg), c.quoted);
    // The default dialect, the SQLite dialect and PostgreSQL without quoting leave every name.
    EXPECT_EQ(QuoteDBName(c.name), c.name);
    EXPECT_EQ(DefaultSQLEngine().DBName(c.name), c.name);
    EXPECT_EQ(SQLiteSQLEngine().DBName(c.name), c.name);
    EXPECT_EQ(PostgreSQLEngine(false).DBName(c.name), c.name);
  }
}

// Names from data never become expressions: the whole name is one identifier.
TEST(SQLEngine, StrictDBNameEnclosesNamesFromData) {
  // StrictDBName always encloses in a quoting dialect and doubles inner quotes, so a name that
  // tries to end the identifier stays inside it. Without quoting, only names of letters, digits
  // and underscores not starting with a digit pass unchanged (_id2 does, 2nd does not); every
  // other name is still enclosed in double quotes.
  const TSQLEngine pg = PostgreSQLEngine(true);
  const struct {
    const char16_t* name;
    const char16_t* quoting;  // PostgreSQL with quoting
    const char16_t* plain;    // default and SQLite dialects
  } cases[] = {
      {u"Persons", u"\"Persons\"", u"Persons"},
      {u"_id2", u"\"_id2\"", u"_id2"},
      {u"count(*)", u"\"count(*)\"", u"\"count(*)\""},
      {u"*", u"\"*\"", u"\"*\""},
      {u"a\"b", u"\"a\"\"b\"", u"\"a\"\"b\""},
      {u"x\" or 1=1 --", u"\"x\"\" or 1=1 --\"", u"\"x\"\" or 1=1 --\""},
      {u"Name) or (1=1", u"\"Name) or (1=1\"", u"\"Name) or (1=1\""},
      {u"p.Name", u"\"p.Name\"", u"\"p.Name\""},
      {u"2nd", u"\"2nd\"", u"\"2nd\""},
      {u"", u"\"\"", u"\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(pg.StrictDBName(c.name), c.quoting);
    EXPECT_EQ(QuoteStrictDBName(c.name, pg), c.quoting);
    EXPECT_EQ(DefaultSQLEngine().StrictDBName(c.name), c.plain);
    EXPECT_EQ(SQLiteSQLEngine().StrictDBName(c.name), c.plain);
  }
}

TEST(SQLEngine, DateLiterals) {
  // 45356.5 is noon of 2024-03-05: SQLDate keeps only the day, SQLDateTime adds the time.
  EXPECT_EQ(SQLDate(45356.5), u"'2024-03-05'");
  EXPECT_EQ(SQLDateTime(45356.5), u"'2024-03-05 12:00:00'");
  // The 800 milliseconds are dropped, not rounded up, so the seconds stay 09.
  EXPECT_EQ(SQLDateTime(EncodeDateTime(2024, 3, 5, 14, 7, 9, 800)), u"'2024-03-05 14:07:09'");
  EXPECT_EQ(SQLDate(MaxDate), u"'3000-12-31'");
  EXPECT_EQ(EncodeDate(3000, 12, 31), MaxDate);
}

TEST(SQLEngine, LiteralsDoubleQuotesAndNumbersUseAPoint) {
  EXPECT_EQ(SQLLiteral(u"O'Neil"), u"'O''Neil'");
  // A text of two quotes becomes four inside the outer pair, six in all, and the empty text still
  // gives ''.
  EXPECT_EQ(SQLLiteral(u"''"), u"''''''");
  EXPECT_EQ(SQLLiteral(u""), u"''");
  EXPECT_EQ(SQLFloat(1.5), u"1.5");
  // Currency holds four decimal places: FromScaled(-12345) is -1.2345.
  EXPECT_EQ(SQLCurrency(Currency::FromScaled(-12345)), u"-1.2345");

  TFormatSettings comma;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  // With a comma as decimal separator and a point for thousands, numbers still come out with a
  // point and no grouping: 12345000 scaled is 1234.5, trailing zeros dropped, and VariantToSQL
  // follows the same rule.
  const TSettingsGuard guard(comma);
  EXPECT_EQ(SQLFloat(1234.5), u"1234.5");
  EXPECT_EQ(SQLCurrency(Currency::FromScaled(12345000)), u"1234.5");
  String text;
  EXPECT_TRUE(VariantToSQL(Variant(2.25), text));
  EXPECT_EQ(text, u"2.25");
}

// VariantToSQL returns whether the value gives SQL text: empty, null and empty-string variants
// give none, texts become quoted literals, Booleans use True, and a date with no time of day is
// written as a date while one with a fraction gets its time.
TEST(SQLEngine, VariantsAsSQL) {
  const struct {
    Variant value;
    bool present;
    const char16_t* text;
  } cases[] = {
      {Variant(), false, u""},
      {Variant::Null(), false, u""},
      {Variant(String(u"")), false, u""},
      {Variant(String(u"O'Neil")), true, u"'O''Neil'"},
      {Variant(String(u"1) or (1=1")), true, u"'1) or (1=1'"},
      {Variant(int32_t(-7)), true, u"-7"},
      {Variant(int64_t(1) << 40), true, u"1099511627776"},
      {Variant(0.5), true, u"0.5"},
      {Variant(Currency::FromScaled(15000)), true, u"1.5"},
      {Variant(true), true, u"True"},
      {Variant::FromDate(45356.0), true, u"'2024-03-05'"},
      {Variant::FromDate(45356.25), true, u"'2024-03-05 06:00:00'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    // Seeded with x so the absent rows also show the output is cleared to empty.
    String text = u"x";
    EXPECT_EQ(VariantToSQL(c.value, text), c.present);
    EXPECT_EQ(text, c.text);
  }
}
