// The SQLite command: binding, row reading, column types, date corrections and errors, on real
// database files.
#include <gtest/gtest.h>

#include <cmath>

#include "database/zelSQL.h"
#include "sqlite_fixtures.h"

namespace vantrel {
namespace {

using testing_db::RaisedMessage;
using testing_db::SQLiteTest;
using testing_db::TRecordingConnection;

// Each test gets its own connection and transaction; TearDown releases the transaction before the
// connection that made it.
class SQLiteCommand : public SQLiteTest {
 protected:
  void SetUp() override {
    SQLiteTest::SetUp();
    FConnection = Open();
    FTransaction = FConnection->CreateTransaction();
  }
  void TearDown() override {
    FTransaction.reset();
    FConnection.reset();
    SQLiteTest::TearDown();
  }
  Owned<TqucSQLCommand> Command(const String& sql) { return FTransaction->CreateCommand(sql); }
  // typeof() and the text of the first column of the first row.
  String Raw(const String& sql) {
    Owned<TqucSQLCommand> command = Command(sql);
    // Execute returns true only when a row is ready, so a statement with no result gives "<no
    // row>".
    if (!command->Execute()) return u"<no row>";
    String out;
    // All fields of the first row are joined with "|", so a query of several columns comes back as
    // one text.
    for (TqucField* f : *command->Fields()) out += (out.empty() ? u"" : u"|") + f->AsString();
    return out;
  }

  Owned<TRecordingConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};

TEST_F(SQLiteCommand, AttendanceInsertProcessesToPositionalMarkers) {
  FConnection->Execute(
      u"create table AttcItems(AtctmDate datetime, AtctmElement integer, AtctmFinger integer)");
  Owned<TqucSQLCommand> insert = Command(u"");
  insert->Add(u"insert into AttcItems(AtctmDate, AtctmElement, AtctmFinger)");
  insert->Add(u"values(?AtctmDate, ?AtctmElement, ?AtctmFinger)");
  insert->Prepare();
  // Prepare replaces each named marker with a positional "?" and joins the added lines with
  // "\r\n"; the processed text ends with a space.
  EXPECT_EQ(insert->GetProcessedSQL(),
            u"insert into AttcItems(AtctmDate, AtctmElement, AtctmFinger)\r\nvalues(?, ?, ?) ");
  EXPECT_EQ(insert->Binds()->Count(), 3);
  insert->GetParam(u"AtctmDate")->SetAsDateTime(45000.25);
  // Parameter lookup ignores case.
  insert->GetParam(u"atctmelement")->SetAsInteger(17);
  insert->GetParam(u"AtctmFinger")->SetAsInteger(3);
  // An insert yields no row, so Execute returns false.
  EXPECT_FALSE(insert->Execute());
  // The date is stored as a real; subtracting 2415018.5 gives 45000.25 back, so what is written is
  // the value plus that offset.
  EXPECT_EQ(Raw(u"select typeof(AtctmDate), AtctmDate - 2415018.5, AtctmElement, AtctmFinger from AttcItems"),
            u"real|45000.25|17|3");
  insert->GetParam(u"AtctmElement")->SetAsInteger(18);  // executes again without compiling
  insert->Execute();
  // Two rows, the second holding the new value 18.
  EXPECT_EQ(Raw(u"select count(*), max(AtctmElement) from AttcItems"), u"2|18");
}

TEST_F(SQLiteCommand, ParameterUsedTwiceBindsTwice) {
  FConnection->Execute(u"create table p(a text, b text)");
  Owned<TqucSQLCommand> insert = Command(u"insert into p(a, b) values(?Name, ?NAME)");
  insert->GetParam(u"name")->SetAsString(u"Zeynab");
  insert->Execute();
  // Both markers name one parameter, ignoring case, so there is one parameter with two bindings
  // and both columns get the same text.
  EXPECT_EQ(insert->Params()->Count(), 1);
  EXPECT_EQ(insert->Binds()->Count(), 2);
  EXPECT_EQ(Raw(u"select a, b from p"), u"Zeynab|Zeynab");
}

TEST_F(SQLiteCommand, ValuesRoundTrip) {
  FConnection->Execute(
      u"create table v(i integer, big integer, r real, t text, e text, n integer, "
      u"b blob, s integer, c real, flag integer)");
  Owned<TqucSQLCommand> insert =
      Command(u"insert into v values(?i, ?big, ?r, ?t, ?e, ?n, ?b, ?s, ?c, ?flag)");
  // 2^40 + 5 does not fit in 32 bits.
  const int64_t big = (int64_t(1) << 40) + 5;
  insert->GetParam(u"i")->SetAsInteger(-7);
  insert->GetParam(u"big")->SetAsInt64(big);
  insert->GetParam(u"r")->SetAsDouble(2.5);
  insert->GetParam(u"t")->SetAsString(u"Grüße \u0645\u0631\u062D\u0628\u0627 \U0001F600");
  // An empty text is bound as NULL, as the null type of e below shows.
  insert->GetParam(u"e")->SetAsString(u"");
  insert->GetParam(u"n")->Clear();
  insert->GetParam(u"b")->SetAsBytes({0, 1, 2, 255});
  insert->GetParam(u"s")->SetValue(Variant(int16_t(5)));
  // A scaled currency of 12345 is bound as the real 1.2345.
  insert->GetParam(u"c")->SetAsCurrency(Currency::FromScaled(12345));
  insert->GetParam(u"flag")->SetAsBoolean(true);
  insert->Execute();
  // The 16-bit value and the boolean are both stored as integers.
  EXPECT_EQ(Raw(u"select typeof(i), typeof(big), typeof(r), typeof(t), typeof(e), typeof(n), typeof(b), "
                u"typeof(s), typeof(c), typeof(flag) from v"),
            u"integer|integer|real|text|null|null|blob|integer|real|integer");

  Owned<TqucSQLCommand> select = Command(u"select * from v");
  ASSERT_TRUE(select->Execute());
  EXPECT_EQ(select->GetField(u"i")->AsInteger(), -7);
  EXPECT_EQ(select->GetField(u"big")->AsInt64(), big);
  // An integer is read as a 64-bit variant only when it needs one; -7 stays a plain integer.
  EXPECT_EQ(select->GetField(u"big")->Value().VarType(), varInt64);
  EXPECT_EQ(select->GetField(u"i")->Value().VarType(), varInteger);
  EXPECT_EQ(select->GetField(u"r")->AsDouble(), 2.5);
  EXPECT_EQ(select->GetField(u"t")->AsString(), u"Grüße \u0645\u0631\u062D\u0628\u0627 \U0001F600");
  EXPECT_TRUE(select->GetField(u"e")->IsNull());
  EXPECT_TRUE(select->GetField(u"n")->IsNull());
  EXPECT_EQ(select->GetField(u"b")->AsBytes(), (TBytes{0, 1, 2, 255}));
  EXPECT_EQ(select->GetField(u"s")->AsInteger(), 5);
  EXPECT_EQ(select->GetField(u"c")->AsDouble(), 1.2345);
  EXPECT_TRUE(select->GetField(u"flag")->AsBoolean());
  // The table has one row, so Next finds no other.
  EXPECT_FALSE(select->Next());
}

TEST_F(SQLiteCommand, ParametersChangeKindBetweenExecutions) {
  FConnection->Execute(u"create table k(v)");
  Owned<TqucSQLCommand> insert = Command(u"insert into k values(?v)");
  TqucParam* v = insert->GetParam(u"v");
  v->SetAsString(u"a long enough text to need memory");
  EXPECT_EQ(v->GetValue().AsString(), u"a long enough text to need memory");
  insert->Execute();
  // Switching from text to numbers changes the variant kind each time, and AsString formats the
  // number.
  v->SetAsInteger(42);
  EXPECT_EQ(v->GetValue().VarType(), varInteger);
  EXPECT_EQ(v->AsString(), u"42");
  insert->Execute();
  v->SetAsInt64(int64_t(1) << 40);
  EXPECT_EQ(v->GetValue().VarType(), varInt64);
  v->SetAsDouble(0.5);
  EXPECT_EQ(v->GetValue().VarType(), varDouble);
  EXPECT_FALSE(v->IsNull());
  // A lone surrogate cannot be written as UTF-8; it is stored as U+FFFD, as the last check shows.
  v->SetAsString(String(u"lone ") + Char(0xD800) + u" surrogate");
  insert->Execute();
  v->SetAsString(u"x");
  // Clear after setting a text binds NULL.
  v->Clear();
  insert->Execute();
  // Four rows in insertion order; the 2^40 and 0.5 settings were overwritten before any Execute,
  // so they never reach the table.
  EXPECT_EQ(Raw(u"select group_concat(typeof(v) || ':' || coalesce(v, 'null'), ';') from k"),
            u"text:a long enough text to need memory;integer:42;text:lone \uFFFD surrogate;null:null");
}

// Mended: integers used to be read as 32 bits, so a value beyond them came back truncated.
TEST_F(SQLiteCommand, IntegersBeyond32BitsAreReadWhole) {
  Owned<TqucSQLCommand> select = Command(u"select 4294967301, -4294967301, 9223372036854775807");
  ASSERT_TRUE(select->Execute());
  // Values beyond 32 bits of either sign and the largest 64-bit value come back whole, also as
  // text.
  EXPECT_EQ(select->Fields()->GetItem(0)->AsInt64(), 4294967301);
  EXPECT_EQ(select->Fields()->GetItem(1)->AsInt64(), -4294967301);
  EXPECT_EQ(select->Fields()->GetItem(2)->AsInt64(), INT64_MAX);
  EXPECT_EQ(select->Fields()->GetItem(0)->AsString(), u"4294967301");
}

TEST_F(SQLiteCommand, ColumnsNamesAndDeclaredTypes) {
  FConnection->Execute(u"create table k(id integer, \"Quoted Name\" text, d datetime, x blob, m numeric)");
  FConnection->Execute(
      u"insert into k values(null, 'a', '2024-01-02 03:04:05', 'raw', 1.5), (5, 'b', null, null, 2)");
  Owned<TqucSQLCommand> select =
      Command(u"select id, \"Quoted Name\", d, x, m, count(*) over () as total from k");
  ASSERT_TRUE(select->Execute());
  const TqucColumns& columns = *select->Columns();
  ASSERT_EQ(columns.Count(), 6);
  EXPECT_EQ(columns.GetItem(1)->Name(), u"Quoted Name");
  // Mended: the type comes from the declared type, not from the first row's value.
  EXPECT_EQ(columns.GetItem(0)->DataType(), dtInteger);   // first value NULL
  EXPECT_EQ(columns.GetItem(2)->DataType(), dtDateTime);  // first value TEXT
  EXPECT_EQ(columns.GetItem(3)->DataType(), dtBlob);
  // A declared numeric type fixes no kind, so 1.5 in the first row makes the column a float.
  EXPECT_EQ(columns.GetItem(4)->DataType(), dtFloat);  // numeric affinity: from the first value
  // The window count has no declared type; its kind comes from its value, and MetaType is empty.
  EXPECT_EQ(columns.GetItem(5)->DataType(), dtInteger);
  EXPECT_EQ(columns.GetItem(2)->MetaType(), u"datetime");
  EXPECT_EQ(columns.GetItem(5)->MetaType(), u"");
  // Text in a datetime column is read as a date.
  EXPECT_EQ(select->GetField(u"d")->AsDateTime(), EncodeDateTime(2024, 1, 2, 3, 4, 5, 0));
  EXPECT_EQ(select->GetField(u"x")->AsBytes(), (TBytes{'r', 'a', 'w'}));
  // AsText shows a blob as hexadecimal, two digits per byte.
  EXPECT_EQ(select->GetField(u"x")->AsText(), u"726177");
  // Field lookup by name ignores case.
  EXPECT_TRUE(select->GetField(u"ID")->IsNull());
  TqucField* id = select->GetField(u"id");
  ASSERT_TRUE(select->Next());
  EXPECT_EQ(id, select->GetField(u"id"));  // the row's fields stay for the whole result
  EXPECT_EQ(id->AsInteger(), 5);
  EXPECT_TRUE(select->GetField(u"d")->IsNull());

  Owned<TqucSQLCommand> count = Command(u"select count(*) from k");
  ASSERT_TRUE(count->Execute());
  EXPECT_EQ(count->Columns()->GetItem(0)->DataType(), dtInteger);
  EXPECT_EQ(count->Columns()->GetItem(0)->MetaType(), u"");
}

// Mended: an INTEGER Julian day read with the date correction used to be truncated toward zero
// to whole days (a half-day shift, and the wrong way before 1899-12-30).
TEST_F(SQLiteCommand, DateColumnsAndTheJulianCorrection) {
  FConnection->Execute(u"create table d(day date, at datetime)");
  Owned<TqucSQLCommand> insert = Command(u"insert into d values(?day, ?at)");
  // With the correction on, the integer Julian day 2415020 reads back as 1.5 (2415020 -
  // 2415018.5), keeping the half day; 2415000 gives -18.5, before day zero.
  insert->GetParam(u"day")->SetValue(Variant(int64_t(2415020)));
  // The date-time 0.75 is stored as the real 0.75 + 2415018.5 = 2415019.25 and reads back as 0.75.
  insert->GetParam(u"at")->SetAsDateTime(0.75);
  insert->Execute();
  insert->GetParam(u"day")->SetValue(Variant(int64_t(2415000)));
  // A negative date reads back unchanged as -1.25.
  insert->GetParam(u"at")->SetValue(Variant::FromDate(-1.25));
  insert->Execute();
  EXPECT_EQ(Raw(u"select typeof(at), at + 0 from d"), u"real|2415019.25");

  Owned<TqucSQLCommand> select = Command(u"select day, at from d");
  ASSERT_TRUE(select->Execute());
  // A column declared as date reports dtDate.
  EXPECT_EQ(select->Columns()->GetItem(0)->DataType(), dtDate);
  EXPECT_EQ(select->GetField(u"day")->AsDateTime(), 1.5);
  EXPECT_EQ(select->GetField(u"at")->AsDateTime(), 0.75);
  ASSERT_TRUE(select->Next());
  EXPECT_EQ(select->GetField(u"day")->AsDateTime(), -18.5);
  EXPECT_EQ(select->GetField(u"at")->Value().AsDouble(), -1.25);

  // With the correction off, a command created afterwards reads the stored Julian number
  // unchanged.
  static_cast<TqucSQLiteConnection*>(FConnection.get())->SetCorrectDateTime(false);
  Owned<TqucSQLCommand> plain = Command(u"select day from d");
  ASSERT_TRUE(plain->Execute());
  EXPECT_EQ(plain->GetField(u"day")->AsDateTime(), 2415020.0);
}

TEST_F(SQLiteCommand, UniqueViolationRaisesAtExecuteWithItsCode) {
  FConnection->Execute(u"create table u(a integer unique)");
  Owned<TqucSQLCommand> insert = Command(u"insert into u values(?a)");
  insert->GetParam(u"a")->SetAsInteger(1);
  insert->Execute();
  int64_t code = 0;
  // The message carries the engine's text after "sqlite: ", and the extended result code is
  // reported.
  EXPECT_EQ(RaisedMessage([&] { insert->Execute(); }, &code), u"sqlite: UNIQUE constraint failed: u.a");
  EXPECT_EQ(code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_FALSE(insert->Active());  // the statement is gone; close before running again
  insert->Close();
  insert->GetParam(u"a")->SetAsInteger(2);
  insert->Execute();
  EXPECT_EQ(Raw(u"select group_concat(a) from u"), u"1,2");
}

TEST_F(SQLiteCommand, CompileErrorsRaiseAtPrepare) {
  int64_t code = 0;
  Owned<TqucSQLCommand> bad = Command(u"select * from missing");
  // A missing table is found when the statement is compiled, so Prepare raises and leaves the
  // command unprepared.
  EXPECT_EQ(RaisedMessage([&] { bad->Prepare(); }, &code), u"sqlite: no such table: missing");
  EXPECT_EQ(code, SQLITE_ERROR);
  EXPECT_FALSE(bad->Prepared());
}

// Mended: only the first statement of a text used to run (an index item with two "create index"
// lines made one), and nothing said so.
TEST_F(SQLiteCommand, EveryStatementOfACommandRuns) {
  FConnection->Execute(u"create table f(a, b)");
  Owned<TqucSQLCommand> two =
      Command(u"insert into f values(1, 'x'); insert into f values(2, 'y');\r\n-- done\r\n");
  // Two inserts and a trailing comment: the last statement gives no rows, so Execute returns
  // false, and both rows are in the table.
  EXPECT_FALSE(two->Execute());
  EXPECT_EQ(Raw(u"select group_concat(a) from f"), u"1,2");
  // A table made by the first statement is there for the second; markers bind statement by
  // statement; the rows are those of the last statement; running again runs them all again.
  Owned<TqucSQLCommand> script = Command(
      u"create table if not exists g(v); insert into g values(?first); insert into g values(?second);"
      u" select group_concat(v) from g where v <> ?first");
  script->GetParam(u"first")->SetAsInteger(7);
  script->GetParam(u"second")->SetAsInteger(8);
  ASSERT_TRUE(script->Execute());
  // Only 7 and 8 are in g and the last statement excludes 7; the second run adds 7 and 9, so the
  // table holds 7, 8, 7, 9 and the result is "8,9".
  EXPECT_EQ(script->Fields()->GetItem(0)->AsString(), u"8");
  script->GetParam(u"second")->SetAsInteger(9);
  ASSERT_TRUE(script->Execute());
  EXPECT_EQ(script->Fields()->GetItem(0)->AsString(), u"8,9");
  EXPECT_EQ(Raw(u"select count(*) from g"), u"4");
  Owned<TqucSQLCommand> index = Command(u"create index fa on f(a);\ncreate index fb on f(b)");
  index->Execute();
  EXPECT_EQ(Raw(u"select group_concat(name) from (select name from sqlite_master where type = 'index' order "
                u"by name)"),
            u"fa,fb");
  // A text with nothing to run returns false without raising.
  Owned<TqucSQLCommand> nothing = Command(u"/* only a comment */");
  EXPECT_FALSE(nothing->Execute());
  // Many statements, each with its own markers (one parameter used by all of them).
  String many = u"create table m(a, b);";
  for (int i = 0; i < 2000; ++i) many += u"insert into m values(" + IntToStr(i) + u", ?b);";
  Owned<TqucSQLCommand> bulk = Command(many);
  bulk->GetParam(u"b")->SetAsString(u"x");
  EXPECT_FALSE(bulk->Execute());
  // The sum of 0 to 1999 is 1999000, and every row got the value bound to the one parameter.
  EXPECT_EQ(Raw(u"select count(*), sum(a), min(b), max(b) from m"), u"2000|1999000|x|x");
}

TEST_F(SQLiteCommand, ALaterStatementThatCannotRunRaises) {
  FConnection->Execute(u"create table h(a)");
  int64_t code = 0;
  Owned<TqucSQLCommand> bad = Command(u"insert into h values(1); insert into nowhere values(2)");
  // The first statement runs, then the missing table raises with SQLITE_ERROR.
  EXPECT_EQ(RaisedMessage([&] { bad->Execute(); }, &code), u"sqlite: no such table: nowhere");
  EXPECT_EQ(code, SQLITE_ERROR);
  Owned<TqucSQLCommand> garbage = Command(u"insert into h values(3); this is no statement");
  // Text that is no statement raises the engine's syntax error naming its first word.
  EXPECT_EQ(RaisedMessage([&] { garbage->Execute(); }), u"sqlite: near \"this\": syntax error");
}

// Mended: after a failed step the statement was finalized and the next Execute of the prepared
// command took it for an empty text: it did nothing and raised nothing (later writes were lost).
TEST_F(SQLiteCommand, APreparedCommandRunsAgainAfterAFailedStep) {
  FConnection->Execute(u"create table u(a integer unique)");
  Owned<TqucSQLCommand> insert = Command(u"insert into u values(?a)");
  insert->GetParam(u"a")->SetAsInteger(1);
  insert->Execute();
  EXPECT_EQ(RaisedMessage([&] { insert->Execute(); }), u"sqlite: UNIQUE constraint failed: u.a");
  // The command stays prepared after the failed step, so the next Execute runs the statement again
  // with the new value.
  EXPECT_TRUE(insert->Prepared());
  insert->GetParam(u"a")->SetAsInteger(2);
  insert->Execute();
  insert->GetParam(u"a")->SetAsInteger(2);
  // A second duplicate raises again, and the insert of 3 afterwards still goes in.
  EXPECT_EQ(RaisedMessage([&] { insert->Execute(); }), u"sqlite: UNIQUE constraint failed: u.a");
  insert->GetParam(u"a")->SetAsInteger(3);
  insert->Execute();
  EXPECT_EQ(Raw(u"select group_concat(a) from u"), u"1,2,3");
}

// One rule for TEXT in a date column: a real ISO date(-time) reads as a date, any other text
// (garbage, an impossible date) as the text itself (garbage used to read as 1899-12-30).
TEST_F(SQLiteCommand, DateColumnTextsReadAsDatesOnlyWhenTheyAreDates) {
  FConnection->Execute(u"create table dt(at datetime)");
  struct Case {
    const char16_t* stored;
    TDateTime date;  // -1: read as the text
  } cases[] = {
      {u"2024-01-02", EncodeDateTime(2024, 1, 2, 0, 0, 0, 0)},
      {u"2024-01-02 03:04:05", EncodeDateTime(2024, 1, 2, 3, 4, 5, 0)},
      {u"2024-01-02T03:04", EncodeDateTime(2024, 1, 2, 3, 4, 0, 0)},
      {u"2024-01-02 03:04:05.250", EncodeDateTime(2024, 1, 2, 3, 4, 5, 0)},
      {u"2024-01-02T03:04:05Z", EncodeDateTime(2024, 1, 2, 3, 4, 5, 0)},
      {u"2024-01-02 03:04:05-05:00", -1},
      {u"2024-02-30", -1},
      {u"garbage", -1},
      {u"", -1},
      {u"2024-1-2", -1},
      {u"10:20:30", EncodeDateTime(1899, 12, 30, 10, 20, 30, 0)},
      {u"2024-01-02 nonsense", -1},
  };
  for (const Case& c : cases) {
    FConnection->Execute(u"delete from dt");
    // The cast keeps the bound value as text, so the column's rule for reading text is what is
    // checked.
    Owned<TqucSQLCommand> insert = Command(u"insert into dt values(cast(?v as text))");
    insert->GetParam(u"v")->SetAsString(c.stored);
    insert->Execute();
    Owned<TqucSQLCommand> select = Command(u"select at from dt");
    ASSERT_TRUE(select->Execute());
    const Variant value = select->GetField(u"at")->Value();
    // A negative expected date means the value reads back as the stored text; the empty text is
    // bound as NULL and reads back as null.
    if (c.date < 0) {
      if (String(c.stored).empty())
        EXPECT_TRUE(value.IsNull()) << "empty text binds NULL";
      else
        EXPECT_EQ(value.AsString(), c.stored);
    } else {
      // The expected values have zero milliseconds, so a fraction of a second is not carried into
      // the date; a trailing Z is accepted but an offset is not, and a time alone falls on
      // 1899-12-30.
      EXPECT_EQ(value.AsDateTime(), c.date) << StringToUtf8(c.stored);
    }
  }
}

TEST_F(SQLiteCommand, LikeOverSeveralFieldsRunsOnSQLite) {
  FConnection->Execute(
      u"create table p(First text, Last text);"
      u"insert into p values('Ali', 'Hassan'), ('Mona', null), (null, 'Omar'), ('O''Neil', 'Sean')");
  TSQLGather gather;
  gather.SetSQLEngine(SQLiteSQLEngine());
  // Each word must be found in the two fields taken together; "li" and "Ha" both occur only in Ali
  // Hassan.
  gather.FilterLike(TStringArray{u"First", u"Last"}, u"li Ha", u"and", u"");
  // The query depends on Where starting with a space, since it is appended straight after "where".
  EXPECT_EQ(Raw(u"select count(*) from p where" + gather.Where), u"1");
  TSQLGather nulls;
  nulls.SetSQLEngine(SQLiteSQLEngine());
  nulls.FilterLike(TStringArray{u"First", u"Last"}, u"Mona", u"and", u"");
  // A null Last does not stop the match on First.
  EXPECT_EQ(Raw(u"select count(*) from p where" + nulls.Where), u"1");
  // Without a pattern LikeConcat gives the joined text, in which a null First leaves only "Omar".
  EXPECT_EQ(Raw(u"select " + TSQLGather::LikeConcat({u"First", u"Last"}, SQLiteSQLEngine()) +
                u" from p where First is null"),
            u"Omar");
  // With a pattern it gives a truth value: 1 for the row whose fields hold "O'N".
  EXPECT_EQ(Raw(u"select " + TSQLGather::LikeConcat({u"First", u"Last"}, u"O'N", SQLiteSQLEngine()) +
                u" from p where Last = 'Sean'"),
            u"1");
}

TEST_F(SQLiteCommand, ReExecutingWithNewValuesAndFieldsAfterTheLastRow) {
  FConnection->Execute(u"create table r(a integer, b text); insert into r values(1, 'one'), (2, 'two')");
  Owned<TqucSQLCommand> select = Command(u"select b from r where a = ?a");
  select->GetParam(u"a")->SetAsInteger(1);
  ASSERT_TRUE(select->Execute());
  TqucField* b = select->GetField(u"b");
  EXPECT_EQ(b->AsString(), u"one");
  EXPECT_FALSE(select->Next());
  // After the last row Next returns false, but the fields keep the last values.
  EXPECT_EQ(select->GetField(u"b")->AsString(), u"one");  // the last row's value stays readable
  select->GetParam(u"a")->SetAsInteger(2);
  // Executing again with a new value rebinds and reads the new row into the same field.
  ASSERT_TRUE(select->Execute());
  EXPECT_EQ(select->GetField(u"b")->AsString(), u"two");
  select->GetParam(u"a")->SetAsInteger(3);
  // No row has a = 3, so Execute returns false.
  EXPECT_FALSE(select->Execute());
}

// A command run again keeps its columns only while they still fit: the kinds of the first row,
// the declared types and the names (a schema change recompiles the statement under us).
TEST_F(SQLiteCommand, ColumnsFollowTheFirstRowAndTheSchemaAcrossRuns) {
  FConnection->Execute(
      u"create table m(a integer, d datetime);"
      u"insert into m values(1, 45000.5), (2, null)");
  Owned<TqucSQLCommand> select = Command(u"select ?p as v, d, a from m where a = ?a");
  select->Prepare();
  struct TRun {
    Variant P;
    int A;
    TquDataType Kind;
    const char16_t* Text;
  };
  // The kind of the parameter column follows the first row of each run: integer, text or real. The
  // declared datetime column keeps dtDateTime, also when the row's value is null (a = 2).
  const TRun runs[] = {
      {Variant(int32_t(7)), 1, dtInteger, u"7"},  {Variant(String(u"x")), 1, dtString, u"x"},
      {Variant(int32_t(8)), 2, dtInteger, u"8"},  {Variant(0.25), 2, dtFloat, u"0.25"},
      {Variant(String(u"y")), 1, dtString, u"y"},
  };
  for (const TRun& run : runs) {
    select->GetParam(u"p")->SetValue(run.P);
    select->GetParam(u"a")->SetAsInteger(run.A);
    ASSERT_TRUE(select->Execute());
    TqucField* v = select->GetField(u"v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Column()->DataType(), run.Kind) << StringToUtf8(run.Text);
    EXPECT_EQ(v->AsString(), run.Text);
    EXPECT_EQ(select->GetField(u"d")->Column()->DataType(), dtDateTime);
    EXPECT_EQ(select->GetField(u"d")->IsNull(), run.A == 2);
    EXPECT_EQ(select->GetField(u"a")->AsInteger(), run.A);
  }

  Owned<TqucSQLCommand> all = Command(u"select * from m order by 1 limit 1");
  all->Prepare();
  ASSERT_TRUE(all->Execute());
  EXPECT_EQ(all->Fields()->Count(), 2);
  // After a rename the command run again reports the new name and no longer the old one.
  FConnection->Execute(u"alter table m rename column a to b");
  ASSERT_TRUE(all->Execute());
  EXPECT_EQ(all->GetField(u"a"), nullptr);
  ASSERT_NE(all->GetField(u"b"), nullptr);
  EXPECT_EQ(all->GetField(u"b")->AsInteger(), 1);
  // An added column appears in the next run with its default value, making three fields.
  FConnection->Execute(u"alter table m add column c text default 'new'");
  ASSERT_TRUE(all->Execute());
  ASSERT_EQ(all->Fields()->Count(), 3);
  EXPECT_EQ(all->GetField(u"c")->AsString(), u"new");
}

TEST_F(SQLiteCommand, NextIdQueryAndCommandsOutlivingTheirConnection) {
  EXPECT_EQ(FConnection->GetNextID(u"SyncSequence", 1), 1);
  EXPECT_EQ(FConnection->GetNextID(u"it's')+100--", 2), 2);  // the name stays a literal
  Owned<TqucSQLCommand> command = Command(u"select 1");
  command->Execute();
  // Once its transaction is released the command reports no transaction, and Close can still be
  // called.
  FTransaction.reset();
  EXPECT_EQ(command->Transaction(), nullptr);
  command->Close();
}

}  // namespace
}  // namespace vantrel
