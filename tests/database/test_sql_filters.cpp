// Conditions, value filters, operator operations, date, time and JSON filters.
#include <gtest/gtest.h>

#include <functional>

#include "database/zelSQL.h"
#include "platform/DateTime.h"

using namespace vantrel;

namespace {

using TBuild = std::function<void(TSQLGather&)>;

// A named case: build adds conditions to a fresh builder, and where is the whole Where text
// expected afterwards.
struct TCase {
  const char* what;
  TBuild build;
  const char16_t* where;
};

// Each case starts from a builder whose Where is `start`.
void RunCases(const std::vector<TCase>& cases, const String& start = u"") {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSQLGather g(u"T");
    // Preset so cases can show how a filter joins an existing condition.
    g.Where = start;
    c.build(g);
    EXPECT_EQ(g.Where, c.where);
  }
}

// Day d of March 2024, at midnight.
TDateTime Day(int32_t d) { return EncodeDate(2024, 3, d); }

// Parses the text into an owned JSON value for FilterParam.
Owned<TJSONValue> Json(const char* text) { return TJSONValue::ParseJSONValue(std::string_view(text)); }

}  // namespace

TEST(SQLConditions, JoiningAndGroups) {
  TSQLGather g(u"T");
  g.FilterText(u"A", u"1", u"and");
  // Filter methods start with a blank; each later condition goes on a new line, six blanks in,
  // after its joiner.
  g.FilterText(u"B", u"2", u"and");
  EXPECT_EQ(g.Where, u" (A = '1')\r      and (B = '2')");

  TSQLGather b(u"T");
  b.Where = u" (C = '3')";
  // OpenBrackets sets the current Where aside and starts an empty group.
  b.OpenBrackets();
  EXPECT_TRUE(b.InBrackets);
  EXPECT_EQ(b.Where, u"");
  // Inside a group conditions are joined by single blanks, with no line break.
  b.FilterText(u"A", u"1", u"and");
  b.FilterText(u"B", u"2", u"and");
  // CloseBrackets wraps the group, then adds the earlier text, bracketed too, after the joiner on
  // a new line, so the group comes first.
  b.CloseBrackets(u"or");
  EXPECT_FALSE(b.InBrackets);
  EXPECT_EQ(b.Where, u"( (A = '1') and (B = '2'))\r      or ( (C = '3'))");
  b.CloseBrackets(u"or");  // no open group: nothing
  EXPECT_EQ(b.Where, u"( (A = '1') and (B = '2'))\r      or ( (C = '3'))");

  TSQLGather e(u"T");
  e.Where = u" (C = '3')";
  e.OpenBrackets();
  // An empty group restores the earlier text unchanged, with no brackets.
  e.CloseBrackets(u"and");
  EXPECT_EQ(e.Where, u" (C = '3')");

  TSQLGather a(u"T");
  // AppendBrackets leaves an empty Where alone and wraps any other.
  a.AppendBrackets();
  EXPECT_EQ(a.Where, u"");
  a.Where = u"x";
  a.AppendBrackets();
  EXPECT_EQ(a.Where, u"(x)");
  // JoinAndOr appends the line break and indent even when the joiner is empty.
  a.JoinAndOr(u"");
  EXPECT_EQ(a.Where, u"(x)\r      ");
}

// Rows also show when a filter writes nothing: an empty value or field, a list with no usable
// names or values, a null variant, FilterData's 0 and an unchecked flag. FilterData maps -1 to is
// not null and -2 to is null, and in its two-bound form a 0 leaves that side open.
TEST(SQLConditions, ValueFilters) {
  RunCases({
      {"text", [](TSQLGather& g) { g.FilterText(u"F", u"v", u"and"); }, u" (F = 'v')"},
      {"text empty value", [](TSQLGather& g) { g.FilterText(u"F", u"", u"and"); }, u""},
      {"text empty field", [](TSQLGather& g) { g.FilterText(u"", u"v", u"and"); }, u""},
      {"like", [](TSQLGather& g) { g.FilterLike(u"F", u"ab", u"and"); }, u" (F like '%ab%')"},
      {"like function", [](TSQLGather& g) { g.FilterLike(u"F", u"ab", u"and", u"lower"); },
       u" (lower(F) like lower('%ab%'))"},
      {"like fields",
       [](TSQLGather& g) {
         // Empty names are skipped; the rest are searched as one text through concat_ws.
         g.FilterLike(TStringArray{u"A", u"", u"B"}, u"ab", u"and");
       },
       u" (concat_ws(' ', A, B) like '%ab%')"},
      {"like no fields", [](TSQLGather& g) { g.FilterLike(TStringArray{u""}, u"ab", u"and"); }, u""},
      {"left like", [](TSQLGather& g) { g.FilterLeftLike(u"F", u"ab", u"and"); }, u" (F like 'ab%')"},
      {"not like", [](TSQLGather& g) { g.FilterNotLike(u"F", u"ab", u"and"); }, u" (F not like '%ab%')"},
      {"in text", [](TSQLGather& g) { g.FilterIn(u"F", u"1, 2", u"in", u"and"); }, u" (F in (1, 2))"},
      {"in format",
       [](TSQLGather& g) {
         // The format string is filled with the values before it goes inside the brackets.
         g.FilterIn(u"F", u"%d, %d", {1, 2}, u"not in", u"and");
       },
       u" (F not in (1, 2))"},
      {"in values",
       [](TSQLGather& g) {
         // The array form quotes each item, while the text form above inserts its list as given.
         g.FilterIn(u"F", TStringArray{u"a", u"b"}, u"in", u"and");
       },
       u" (F in ('a', 'b'))"},
      {"in no values", [](TSQLGather& g) { g.FilterIn(u"F", TStringArray{}, u"in", u"and"); }, u""},
      {"str", [](TSQLGather& g) { g.FilterStr(u"F", u"v", u"", u"and"); }, u" (F='v')"},
      {"str op", [](TSQLGather& g) { g.FilterStr(u"F", u"v", u">=", u"and"); }, u" (F>='v')"},
      {"variant number", [](TSQLGather& g) { g.FilterVariant(u"F", Variant(int32_t(5)), u"", u"and"); },
       u" (F=5)"},
      {"variant text", [](TSQLGather& g) { g.FilterVariant(u"F", Variant(u"v"), u"<>", u"and"); },
       u" (F<>'v')"},
      {"variant null", [](TSQLGather& g) { g.FilterVariant(u"F", Variant::Null(), u"", u"and"); }, u""},
      {"number", [](TSQLGather& g) { g.FilterNumber(u"F", int64_t(-5), u"=", u"and"); }, u" (F=-5)"},
      {"number currency",
       [](TSQLGather& g) { g.FilterNumber(u"F", Currency::FromScaled(12500), u"<", u"and"); }, u" (F<1.25)"},
      {"range number", [](TSQLGather& g) { g.FilterRangeNumber(u"F", 1, 9); }, u" (F>=1)\r      and (F<=9)"},
      {"data", [](TSQLGather& g) { g.FilterData(u"F", 7, u"", u"and"); }, u" (F=7)"},
      {"data 0", [](TSQLGather& g) { g.FilterData(u"F", 0, u"", u"and"); }, u""},
      {"data -1", [](TSQLGather& g) { g.FilterData(u"F", -1, u"", u"and"); }, u" (F is not null)"},
      {"data -2", [](TSQLGather& g) { g.FilterData(u"F", -2, u"", u"and"); }, u" (F is null)"},
      {"data both", [](TSQLGather& g) { g.FilterData(u"F", 1, 9, u"and"); }, u" (F between 1 and 9)"},
      {"data from", [](TSQLGather& g) { g.FilterData(u"F", 1, 0, u"and"); }, u" (F>=1)"},
      {"data to", [](TSQLGather& g) { g.FilterData(u"F", 0, 9, u"and"); }, u" (F<=9)"},
      {"data none", [](TSQLGather& g) { g.FilterData(u"F", 0, 0, u"and"); }, u""},
      {"range data", [](TSQLGather& g) { g.FilterRangeData(u"F", 0, 9); }, u" (F<=9)"},
      {"bool", [](TSQLGather& g) { g.FilterBool(u"F", true, u"and"); }, u" (F = True)"},
      {"bool false", [](TSQLGather& g) { g.FilterBool(u"F", true, false, u"and"); }, u" (F = False)"},
      {"bool unchecked", [](TSQLGather& g) { g.FilterBool(u"F", false, true, u"and"); }, u""},
      {"any", [](TSQLGather& g) { g.FilterAny(u"F", u"{1,2}", u"", u"and"); }, u" (F = any('{1,2}'))"},
      {"any not",
       [](TSQLGather& g) {
         // With <> the any-condition keeps = and is negated as a whole, which leaves two blanks
         // before any.
         g.FilterAny(u"F", std::vector<int32_t>{1, 2}, u"<>", u"and");
       },
       u" not (F =  any('{1,2}'))"},
      {"any format", [](TSQLGather& g) { g.FilterAny(u"F", u"{%d}", {3}, u">", u"and"); },
       u" (F > any('{3}'))"},
      {"any empty", [](TSQLGather& g) { g.FilterAny(u"F", std::vector<int32_t>{}, u"", u"and"); }, u""},
      {"overlaps", [](TSQLGather& g) { g.FilterOverlaps(u"F", u"{1}", u"and"); }, u" (F && '{1}')"},
      {"custom", [](TSQLGather& g) { g.FilterCustom(u"a = %d", {1}, u"and"); }, u" (a = 1)"},
      {"custom unchecked", [](TSQLGather& g) { g.FilterCustom(false, u"a = %d", {1}, u"and"); }, u""},
      {"param",
       [](TSQLGather& g) {
         // Each name is compared with the parameter of the same name.
         g.FilterParam(TStringArray{u"A", u"B"}, u"=", u"or");
       },
       u" (A = ?A)\r      or (B = ?B)"},
  });
}

// Add methods join with single blanks instead of the line break of the Filter methods, and an
// empty joiner glues the new condition straight on.
TEST(SQLConditions, FiltersJoinAfterACondition) {
  RunCases(
      {
          {"in values",
           [](TSQLGather& g) {
             g.FilterIn(u"F", TStringArray{u"a", u"b"}, u"in", u"and");
           },
           u" (X = '1')\r      and (F in ('a', 'b'))"},
          {"like", [](TSQLGather& g) { g.AddLike(u"and", u"Name", u"<>ab"); },
           u" (X = '1') and ( not Name like '%ab%')"},
          {"like equal", [](TSQLGather& g) { g.AddLike(u"or", u"Name", u"ab"); },
           u" (X = '1') or (Name like '%ab%')"},
          {"number", [](TSQLGather& g) { g.AddNumber(u"and", u"Qty", u">=1,000"); },
           u" (X = '1') and (Qty>=1000)"},
          {"date", [](TSQLGather& g) { g.AddDate(u"or", u"Day", u"<2024-03-05"); },
           u" (X = '1') or (Day<'2024-03-05')"},
          {"no joiner", [](TSQLGather& g) { g.AddData(u"", u"Qty", 4); }, u" (X = '1')(Qty=4)"},
      },
      u" (X = '1')");
}

// FilterLikeWords splits on blanks and line breaks, keeps a double-quoted phrase whole with its
// quotes, and puts each word on its own line with the joiner at the line's end. FilterFromTo reads
// a-b as between, a- as >=, a lone number as = and -b as <=; if a side is not a number nothing is
// written.
TEST(SQLConditions, LikeWordsAndFromTo) {
  RunCases({
      {"words", [](TSQLGather& g) { g.FilterLikeWords(u"Name", u"a b", u"and"); },
       u"(\r       (Name like '%a%') and\r       (Name like '%b%'))"},
      {"quoted word", [](TSQLGather& g) { g.FilterLikeWords(u"Name", u" \"a b\"\r\nc ", u"or"); },
       u"(\r       (Name like '%\"a b\"%') or\r       (Name like '%c%'))"},
      {"no words", [](TSQLGather& g) { g.FilterLikeWords(u"Name", u" \r\n ", u"and"); }, u""},
      {"5-9", [](TSQLGather& g) { g.FilterFromTo(u"Qty", u"5-9", u"and"); }, u" (Qty between 5 and  9)"},
      {"5-", [](TSQLGather& g) { g.FilterFromTo(u"Qty", u"5-", u"and"); }, u" (Qty>=5)"},
      {"5", [](TSQLGather& g) { g.FilterFromTo(u"Qty", u" 5 ", u"and"); }, u" (Qty=5)"},
      {"-9", [](TSQLGather& g) { g.FilterFromTo(u"Qty", u"-9", u"and"); }, u" (Qty<=9)"},
      {"0-x", [](TSQLGather& g) { g.FilterFromTo(u"Qty", u"0-x", u"and"); }, u""},
      {"not numbers", [](TSQLGather& g) { g.FilterFromTo(u"Qty", u"1;drop-2)", u"and"); }, u""},
      {"empty", [](TSQLGather& g) { g.FilterFromTo(u"Qty", u"  ", u"and"); }, u""},
  });
  // Inside a group the words are separated by one blank.
  TSQLGather g(u"T");
  g.OpenBrackets();
  g.FilterText(u"A", u"1", u"and");
  // In a group the words lose their line breaks and the opening bracket follows the joiner
  // directly.
  g.FilterLikeWords(u"N", u"a b", u"and");
  EXPECT_EQ(g.Where, u" (A = '1') and(  (N like '%a%') and  (N like '%b%'))");
}

TEST(SQLConditions, OperatorOperations) {
  const struct {
    const char16_t* value;
    const char16_t* op;
    const char16_t* rest;
  } ops[] = {
      {u">=5", u">=", u"5"}, {u"<>x", u"<>", u"x"}, {u"=>5", u"=", u">5"}, {u"5", u"=", u"5"},
      {u"><3", u"<>", u"3"}, {u"", u"=", u""},      {u"<", u"<", u""},     {u">>1", u">>", u"1"},
  };
  for (const auto& c : ops) {
    SCOPED_TRACE(StringToUtf8(c.value));
    String value = c.value;
    // CheckEquals takes a leading operator off the value and returns it, = when there is none. It
    // knows >< as <> but not =>, so =>5 yields = and leaves >5, and >> is taken as one operator.
    EXPECT_EQ(TSQLGather::CheckEquals(value), c.op);
    EXPECT_EQ(value, c.rest);
  }

  // AddNumber keeps the number as written, exponent included, and drops trailing text. AddAbsolute
  // compares the square of the field with the square of the value, 1.5 giving 2.25, and uses 0
  // when there is no number. AddData writes -3 as a plain value, without FilterData's special
  // meanings, and AddDate normalizes the date and cuts off any time.
  RunCases({
      {"number", [](TSQLGather& g) { g.AddNumber(u"and", u"Qty", u"<-1.5e2 pcs"); }, u"(Qty<-1.5e2)"},
      {"absolute", [](TSQLGather& g) { g.AddAbsolute(u"and", u"Diff", u">=5"); }, u"((Diff*Diff)>=25)"},
      {"absolute fraction", [](TSQLGather& g) { g.AddAbsolute(u"and", u"Diff", u"1.5"); },
       u"((Diff*Diff)=2.25)"},
      {"absolute no number", [](TSQLGather& g) { g.AddAbsolute(u"and", u"Diff", u"<x"); },
       u"((Diff*Diff)<0)"},
      {"data", [](TSQLGather& g) { g.AddData(u"and", u"Qty", -3); }, u"(Qty=-3)"},
      {"date", [](TSQLGather& g) { g.AddDate(u"and", u"Day", u">=2024-03-05"); }, u"(Day>='2024-03-05')"},
      {"date no operator", [](TSQLGather& g) { g.AddDate(u"and", u"Day", u"2024-3-5"); },
       u"(Day='2024-03-05')"},
      {"date time cut", [](TSQLGather& g) { g.AddDate(u"and", u"Day", u"<>2024-03-05 10:20"); },
       u"(Day<>'2024-03-05')"},
      {"date year only", [](TSQLGather& g) { g.AddDate(u"and", u"Day", u"<2024"); }, u"(Day<'2024-12-30')"},
      {"and or",
       [](TSQLGather& g) {
         String sql;
         // AddAndOr brackets each non-empty condition and puts the joiner given with it before it,
         // with a blank before the joiner but none after.
         TSQLGather::AddAndOr(sql, u"a=1", u"and");
         // An empty condition is skipped, its joiner with it.
         TSQLGather::AddAndOr(sql, u"", u"and");
         TSQLGather::AddAndOr(sql, u"b=2", u"or");
         g.Where = sql;
       },
       u"(a=1) or(b=2)"},
  });
}

// A user's text that is no number, and LIKE with another operator, raise and leave Where alone.
TEST(SQLConditions, OperatorOperationsRefuseBadInput) {
  // Each row names the message expected from EzelException; an exception of another type is not
  // caught and fails the test.
  const struct {
    const char* what;
    TBuild build;
    const char16_t* message;
  } cases[] = {
      {"comment", [](TSQLGather& g) { g.AddNumber(u"and", u"Qty", u"5--"); }, u"'5--' is not a valid number"},
      {"letters", [](TSQLGather& g) { g.AddNumber(u"and", u"Qty", u">abc"); },
       u"'>abc' is not a valid number"},
      {"empty", [](TSQLGather& g) { g.AddNumber(u"and", u"Qty", u""); }, u"'' is not a valid number"},
      {"like <", [](TSQLGather& g) { g.AddLike(u"and", u"Name", u"<ab"); },
       u"Operator \"<\" cannot be used with like"},
      {"like >=", [](TSQLGather& g) { g.AddLike(u"and", u"Name", u">=ab"); },
       u"Operator \">=\" cannot be used with like"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSQLGather g(u"T");
    g.Where = u" (X = 1)";
    try {
      c.build(g);
      // Reached only when build did not throw.
      ADD_FAILURE() << "no exception";
    } catch (const EzelException& e) {
      // The message quotes the whole user text, operator included.
      EXPECT_EQ(e.Message(), c.message);
    }
    // Checked on either path: the refusal must come before Where is touched.
    EXPECT_EQ(g.Where, u" (X = 1)");
  }
}

// A date the calendar refuses raises its own error before anything is written.
TEST(SQLConditions, AddDateRefusesImpossibleDates) {
  // Month 13, 29 February of a non-leap year and hour 24 are each refused by the calendar.
  for (const char16_t* text : {u"<2024-13-01", u"2023-02-29", u">=2024-01-01 24:00"}) {
    SCOPED_TRACE(StringToUtf8(text));
    TSQLGather g(u"T");
    g.Where = u" (X = 1)";
    EXPECT_THROW(g.AddDate(u"and", u"Day", text), EConvertError);
    EXPECT_EQ(g.Where, u" (X = 1)");
  }
}

TEST(SQLConditions, WhereOperations) {
  TSQLGather g(u"T");
  // AddWhere ignores empty text, puts where before the first condition, brackets a condition when
  // the flag is true and joins later ones with and.
  g.AddWhere(u"", true);
  EXPECT_EQ(g.Where, u"");
  g.AddWhere(u"a=1", true);
  g.AddWhere(u"b=2", false);
  EXPECT_EQ(g.Where, u"where (a=1) and b=2");
  // A leading blank is dropped but a leading line break is kept, so that join reads and with no
  // blank after it.
  g.AddWhere(u" c=3", false);
  g.AddWhere(u"\rd=4", false);
  EXPECT_EQ(g.Where, u"where (a=1) and b=2 and c=3 and\rd=4");
  // PlainWhere turns line breaks into blanks and, as the next line shows, also writes the result
  // back into Where.
  EXPECT_EQ(g.PlainWhere(), u"where (a=1) and b=2 and c=3 and d=4");
  EXPECT_EQ(g.Where, u"where (a=1) and b=2 and c=3 and d=4");

  TSQLGather a(u"T");
  String sql = u"select 1";
  // While Where is empty nothing is appended, neither to the given text nor to Where itself.
  a.AppendWhere(sql);
  a.AppendWhere();
  EXPECT_EQ(sql, u"select 1");
  EXPECT_EQ(a.Where, u"");
  a.Where = u"x = 1";
  // A non-empty Where is added after a line break and where; without an argument Where itself is
  // rewritten that way.
  a.AppendWhere(sql);
  EXPECT_EQ(sql, u"select 1\rwhere x = 1");
  a.AppendWhere();
  EXPECT_EQ(a.Where, u"\rwhere x = 1");

  TSQLGather s(u"T");
  // SqlFormat methods add a condition as the Filter methods do and return the whole Where so far.
  EXPECT_EQ(s.SqlFormatData(u"A", 3, u">"), u" (A>3)");
  EXPECT_EQ(s.SqlFormatNumber(u"B", Currency::FromInt(2), u"="), u" (A>3)\r      and (B=2)");
  TSQLGather d(u"T");
  // With no end date SqlFormatDate writes one equality; with both it writes the two bounds as
  // separate conditions.
  EXPECT_EQ(d.SqlFormatDate(u"D", Day(1), 0), u" (D='2024-03-01')");
  EXPECT_EQ(d.SqlFormatDate(u"E", Day(1), Day(5)),
            u" (D='2024-03-01')\r      and (E>='2024-03-01')\r      and (E<='2024-03-05')");

  // Empty names are skipped in both helpers; LikeConcat gives empty text when no name is left or
  // when the value passed is empty.
  EXPECT_EQ(TSQLGather::JoinFields({u"A", u"", u"B"}), u"A, B");
  EXPECT_EQ(TSQLGather::LikeConcat(TStringArray{u""}), u"");
  EXPECT_EQ(TSQLGather::LikeConcat({u"A", u"B"}), u"concat_ws(' ', A, B)");
  EXPECT_EQ(TSQLGather::LikeConcat({u"A", u"B"}, u"x"), u"concat_ws(' ', A, B) like '%x%'");
  EXPECT_EQ(TSQLGather::LikeConcat({u"A"}, u""), u"");
}

// Under PostgreSQL quoting a single filter field is quoted, but the fields inside concat_ws are
// not.
TEST(SQLConditions, PostgreSQLQuotesFilterFields) {
  TSQLGather g(u"T");
  g.SetSQLEngine(PostgreSQLEngine(true));
  g.FilterText(u"Name", u"x", u"and");
  g.FilterLike(TStringArray{u"A", u"B"}, u"y", u"or");
  EXPECT_EQ(g.Where, u" (\"Name\" = 'x')\r      or (concat_ws(' ', A, B) like '%y%')");
}

// Every value a filter writes as text goes through the one literal writer, and LIKE values escape
// their wildcards; the shapes of the texts stay those of the filters.
TEST(SQLConditions, ValuesAreEscaped) {
  // Quotes are doubled in every literal. In LIKE patterns %, _ and ! get a ! in front, and escape
  // '!' follows the pattern when it holds any of these or a backslash, which itself is left as is.
  // Each word of FilterLikeWords gets its own clause or none.
  RunCases({
      {"text", [](TSQLGather& g) { g.FilterText(u"F", u"O'Neil", u"and"); }, u" (F = 'O''Neil')"},
      {"text attack", [](TSQLGather& g) { g.FilterText(u"F", u"x') or ('1'='1", u"and"); },
       u" (F = 'x'') or (''1''=''1')"},
      {"like", [](TSQLGather& g) { g.FilterLike(u"F", u"O'Neil", u"and"); }, u" (F like '%O''Neil%')"},
      {"like wildcards", [](TSQLGather& g) { g.FilterLike(u"F", u"50%_a!", u"and"); },
       u" (F like '%50!%!_a!!%' escape '!')"},
      {"like backslash", [](TSQLGather& g) { g.FilterLike(u"F", u"a\\b", u"and"); },
       u" (F like '%a\\b%' escape '!')"},
      {"like function", [](TSQLGather& g) { g.FilterLike(u"F", u"O'_", u"and", u"upper"); },
       u" (upper(F) like upper('%O''!_%') escape '!')"},
      {"left like", [](TSQLGather& g) { g.FilterLeftLike(u"F", u"O'%", u"and"); },
       u" (F like 'O''!%%' escape '!')"},
      {"not like", [](TSQLGather& g) { g.FilterNotLike(u"F", u"O'Neil", u"and"); },
       u" (F not like '%O''Neil%')"},
      {"like words", [](TSQLGather& g) { g.FilterLikeWords(u"F", u"O'Neil' 5%", u"and"); },
       u"(\r       (F like '%O''Neil''%') and\r       (F like '%5!%%' escape '!'))"},
      {"like concat", [](TSQLGather& g) { g.Where = TSQLGather::LikeConcat({u"A"}, u"O'_"); },
       u"concat_ws(' ', A) like '%O''!_%' escape '!'"},
      {"in values",
       [](TSQLGather& g) {
         g.FilterIn(u"F", TStringArray{u"O'Neil", u"a"}, u"in", u"and");
       },
       u" (F in ('O''Neil', 'a'))"},
      {"str", [](TSQLGather& g) { g.FilterStr(u"F", u"O'Neil", u"", u"and"); }, u" (F='O''Neil')"},
      {"variant", [](TSQLGather& g) { g.FilterVariant(u"F", Variant(u"O'Neil"), u"", u"and"); },
       u" (F='O''Neil')"},
      {"any", [](TSQLGather& g) { g.FilterAny(u"F", u"{O'Neil}", u"", u"and"); }, u" (F = any('{O''Neil}'))"},
      {"overlaps", [](TSQLGather& g) { g.FilterOverlaps(u"F", u"{O'Neil}", u"and"); },
       u" (F && '{O''Neil}')"},
      {"add like", [](TSQLGather& g) { g.AddLike(u"and", u"F", u"=O'Neil%"); },
       u"(F like '%O''Neil!%%' escape '!')"},
      {"add like not", [](TSQLGather& g) { g.AddLike(u"and", u"F", u"<>O'Neil"); },
       u"( not F like '%O''Neil%')"},
      {"json",
       [](TSQLGather& g) {
         // A JSON text value becomes an escaped LIKE condition inside a group.
         const Owned<TJSONValue> data = Json(R"({"Name": "O'Neil_"})");
         g.FilterParam(TStringArray{u"Name"}, data.get(), u"and");
       },
       u"( (Name like '%O''Neil!_%' escape '!'))"},
  });
}

// FilterDate and FilterDateTime treat 0, and for an upper bound MaxDate or later, as no limit,
// while FilterDateEx still writes MaxDate as the upper end of a between.
TEST(SQLDateFilters, WorkedExamples) {
  // 10:30 on 2024-03-05, to show which filters keep the time and which move to the end of the day.
  const TDateTime at1030 = Day(5) + EncodeTime(10, 30, 0, 0);
  // FilterToDateTime and FilterDateTime move an upper day to 23:59:59, dropping any time;
  // FilterEqualDateTime compares the day through date_trunc; FilterNotDate writes < for a lone
  // start, > for a lone end and not between for both. The field-pair form widens the second
  // field's day by 24*60*60 - 1 = 86399 seconds so the whole last day falls inside.
  RunCases({
      {"date", [](TSQLGather& g) { g.FilterDate(u"Date", Day(5), u">=", u"and", false); },
       u" (Date>='2024-03-05')"},
      {"date time", [](TSQLGather& g) { g.FilterDate(u"Date", Day(5), u">=", u"and", true); },
       u" (Date>='2024-03-05 00:00:00')"},
      {"date 0", [](TSQLGather& g) { g.FilterDate(u"Date", 0, u">=", u"and", false); }, u""},
      {"date max", [](TSQLGather& g) { g.FilterDate(u"Date", MaxDate, u"<=", u"and", false); }, u""},
      {"date later", [](TSQLGather& g) { g.FilterDate(u"Date", MaxDate + 1, u"<=", u"and", false); }, u""},
      {"to date time", [&](TSQLGather& g) { g.FilterToDateTime(u"Date", at1030, u"and"); },
       u" (Date<='2024-03-05 23:59:59')"},
      {"equal date time", [&](TSQLGather& g) { g.FilterEqualDateTime(u"Date", at1030, u"and"); },
       u" ( date_trunc('day', Date) = '2024-03-05' )"},
      {"date time range", [](TSQLGather& g) { g.FilterDateTime(u"Date", Day(1), Day(5), u"and"); },
       u" (Date between '2024-03-01' and '2024-03-05 23:59:59')"},
      {"date time to", [](TSQLGather& g) { g.FilterDateTime(u"Date", 0, Day(5), u"and"); },
       u" (Date<='2024-03-05 23:59:59')"},
      {"date time to max", [](TSQLGather& g) { g.FilterDateTime(u"Date", 0, MaxDate, u"and"); }, u""},
      {"date time from to max",
       [](TSQLGather& g) { g.FilterDateEx(u"Date", Day(1), MaxDate, u"and", false); },
       u" (Date between '2024-03-01' and '3000-12-31')"},
      {"date ex cast", [](TSQLGather& g) { g.FilterDateEx(u"Date", Day(1), 0, u"and", true); },
       u" (cast(Date as Date)>='2024-03-01')"},
      {"not date from", [](TSQLGather& g) { g.FilterNotDate(u"Date", Day(1), 0, u"and"); },
       u" (Date<'2024-03-01')"},
      {"not date both", [](TSQLGather& g) { g.FilterNotDate(u"Date", Day(1), Day(5), u"and"); },
       u" (Date not between '2024-03-01' and '2024-03-05')"},
      {"not date to", [](TSQLGather& g) { g.FilterNotDate(u"Date", 0, Day(5), u"and"); },
       u" (Date>'2024-03-05')"},
      {"between date time", [&](TSQLGather& g) { g.FilterBetweenDateTime(u"At", Day(1), at1030, u"and"); },
       u" (At between '2024-03-01 00:00:00' and '2024-03-05 10:30:00')"},
      {"range date", [](TSQLGather& g) { g.FilterRangeDate(u"D", Day(1), 0); }, u" (D>='2024-03-01')"},
      {"time from", [](TSQLGather& g) { g.FilterTime(u"At", EncodeTime(8, 0, 0, 0), 0, u"and"); },
       u" (At >= '08:00:00')"},
      {"time to", [](TSQLGather& g) { g.FilterTime(u"At", 0, EncodeTime(17, 5, 9, 0), u"and"); },
       u" (At <= '17:05:09')"},
      {"time both",
       [](TSQLGather& g) { g.FilterTime(u"At", EncodeTime(8, 0, 0, 0), EncodeTime(9, 0, 0, 0), u"and"); },
       u" (At between '08:00:00' and '09:00:00')"},
      {"time none", [](TSQLGather& g) { g.FilterTime(u"At", 0, 0, u"and"); }, u""},
      {"date between fields", [](TSQLGather& g) { g.FilterDateTime(Day(5), u"F1", u"F2", u"and"); },
       u" ('2024-03-05' between (date_trunc('day', F1)) and (date_trunc('day', F2) + (24*60*60 - 1) * "
       u"interval '1 second'))"},
      {"overlaps", [&](TSQLGather& g) { g.FilterOverlaps(u"F1", u"F2", Day(1), at1030, u"and"); },
       u" ((F1, F2) overlaps ('2024-03-01 00:00:00', '2024-03-05 10:30:00'))"},
  });
}

TEST(SQLDateFilters, FilterParamFromJson) {
  // The object mixes kinds: a text, a Boolean, a number with five decimals, a null, an object, an
  // empty text, a day number and a date text.
  const Owned<TJSONValue> data =
      Json(R"({"Name": "ab", "Active": true, "Qty": 2.50005, "Skip": null, "Obj": {}, "Empty": "",
               "At": 45356.25, "Day": "2024-03-05"})");
  RunCases({
      {"example",
       [&](TSQLGather& g) {
         // Text values become LIKE and Booleans equality, all bracketed as one group joined by
         // single blanks.
         g.FilterParam(TStringArray{u"Name", u"Active"}, data.get(), u"and");
       },
       u"( (Name like '%ab%') and (Active = True))"},
      {"kinds",
       [&](TSQLGather& g) {
         // Only Qty is written, as 2.5; the null, the object, the empty text and the missing key
         // add nothing.
         g.FilterParam(TStringArray{u"Qty", u"Skip", u"Obj", u"Empty", u"Missing"}, data.get(), u"and");
       },
       u"( (Qty=2.5))"},
      {"dates",
       [&](TSQLGather& g) {
         // A field in the date list is written as a date whether its value is a day number or a
         // date text; At, also in the first list, appears once, with >=, and Day with =.
         g.FilterParam(TStringArray{u"Name", u"At"}, TStringArray{u"At", u"Day", u"Empty", u"None"},
                       data.get(), u"and");
       },
       u"( (Name like '%ab%') and (At>='2024-03-05') and (Day='2024-03-05'))"},
      {"nothing", [&](TSQLGather& g) { g.FilterParam(TStringArray{u"Missing"}, data.get(), u"and"); }, u""},
      {"no data", [](TSQLGather& g) { g.FilterParam(TStringArray{u"Name"}, nullptr, u"and"); }, u""},
      {"no fields",
       [&](TSQLGather& g) { g.FilterParam(TStringArray{}, TStringArray{u"Day"}, data.get(), u"and"); }, u""},
  });
  // Joined to an earlier condition with the caller's joiner; names from the list are data.
  TSQLGather g(u"T");
  // With an earlier condition the new group comes first and the earlier text follows, bracketed,
  // after the joiner; the JSON key is enclosed in double quotes as StrictDBName does, even in the
  // default dialect.
  g.Where = u" (X = 1)";
  const Owned<TJSONValue> odd = Json(R"({"a b": 1})");
  g.FilterParam(TStringArray{u"a b"}, odd.get(), u"or");
  EXPECT_EQ(g.Where, u"( (\"a b\"=1))\r      or ( (X = 1))");
}
