// PostgreSQL commands against a real server: "$n" markers and binds, columns, NULL parameters,
// field reads, row counts, statement names, failures, scripts, cursors, single-row mode,
// sequences, values whatever the process format settings, inputs the server refuses.
#include <gtest/gtest.h>

#include "pg_fixtures.h"

namespace vantrel {
namespace {

using testing_pg::PGMessageOf;
using testing_pg::PGOpen;
using testing_pg::PGScalar;
using testing_pg::PGTest;

// Gives each test its own open connection and one transaction made from it; Command builds every
// command on that transaction, so commands in one test share its session and its temp tables.
class PGCommandTest : public PGTest {
 protected:
  void SetUp() override {
    PGTest::SetUp();
    // When the base fixture skips (no server), both members stay null and the test body must not
    // use them.
    if (IsSkipped()) return;
    FConnection = PGOpen();
    FTransaction = FConnection->CreateTransaction();
  }
  void TearDown() override {
    // The transaction is freed before the connection it was created from, while that connection
    // still exists.
    FTransaction.reset();
    FConnection.reset();
    PGTest::TearDown();
  }
  Owned<TqucSQLCommand> Command(const String& sql) { return FTransaction->CreateCommand(sql); }
  // True only when exactly one prepared statement has this name. The name goes into the literal
  // unquoted, so it must hold no apostrophe; the handles checked here start with "pgtr_".
  bool PreparedExists(const String& name) {
    return PGScalar(*FConnection,
                    u"select count(*) from pg_prepared_statements where name = '" + name + u"'") == u"1";
  }

  // Null when the test is skipped.
  Owned<TqucPGConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};

TEST_F(PGCommandTest, ANameUsedTwiceIsTwoMarkersAndTwoBinds) {
  // Each "?A" outside quotes and comments becomes its own marker: $1 and $2, with one parameter A
  // feeding both binds, so A = 21 gives s = 21 + 21 = 42. The "?A" in the literal and after "--"
  // stays text.
  Owned<TqucSQLCommand> c = Command(u"select ?A::int + ?A::int as s, '?A' as q -- ?A");
  c->Prepare();
  // Trailing whitespace of the processed text is ignored here.
  EXPECT_EQ(TrimRight(c->GetProcessedSQL()), u"select $1::int + $2::int as s, '?A' as q -- ?A");
  EXPECT_EQ(c->Binds()->Count(), 2);
  EXPECT_EQ(c->Params()->Count(), 1);
  c->GetParam(u"A")->SetAsInteger(21);
  ASSERT_TRUE(c->Execute());
  EXPECT_EQ(c->GetField(u"s")->AsInteger(), 42);
  EXPECT_EQ(c->GetField(u"q")->AsString(), u"?A");
}

TEST_F(PGCommandTest, RepeatedColumnNamesAreNumbered) {
  // Names clash regardless of case: "ID" after "id" becomes "ID_1" and the third "id" becomes
  // "id_2", the suffix matching the column's position in this result.
  Owned<TqucSQLCommand> c =
      Command(u"select 1 as id, 2 as \"ID\", 3 as id, 'x'::text as t, 1.5::numeric as n");
  ASSERT_TRUE(c->Execute());
  auto* pg = static_cast<TqucPGCommand*>(c.get());
  ASSERT_EQ(pg->Columns()->Count(), 5);
  EXPECT_EQ(pg->Columns()->GetItem(0)->Name(), u"id");
  EXPECT_EQ(pg->Columns()->GetItem(1)->Name(), u"ID_1");
  EXPECT_EQ(pg->Columns()->GetItem(2)->Name(), u"id_2");
  EXPECT_EQ(pg->Columns()->GetItem(0)->DataType(), dtInteger);
  // Type 25 (text) maps to dtUnknown, while numeric maps to dtCurrency and int to dtInteger.
  EXPECT_EQ(pg->Columns()->GetItem(3)->PGType(), 25);
  EXPECT_EQ(pg->Columns()->GetItem(3)->DataType(), dtUnknown);
  EXPECT_EQ(pg->Columns()->GetItem(4)->DataType(), dtCurrency);
  EXPECT_EQ(c->GetField(u"id_2")->AsInteger(), 3);
}

TEST_F(PGCommandTest, EmptyTextAndDateZeroGoAsNull) {
  Owned<TqucSQLCommand> c = Command(u"select ?S::text is null, ?D::timestamp is null, ?V::text is null");
  c->Prepare();
  // An empty string, a date-time of 0 and a variant holding an empty String are each sent as SQL
  // NULL, so all three "is null" columns read true.
  c->GetParam(u"S")->SetAsString(u"");
  c->GetParam(u"D")->SetAsDateTime(0);
  c->GetParam(u"V")->SetValue(Variant(String()));
  ASSERT_TRUE(c->Execute());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c->Fields()->GetItem(i)->AsBoolean()) << i;
}

TEST_F(PGCommandTest, FieldReads) {
  struct Case {
    const char16_t* sql;
    bool boolean;
  };
  // 't', 'true', '1', 'Y' and true read as true; 'f', 'false', '0', null, empty text and false all
  // read as false.
  const Case cases[] = {{u"'t'", true},   {u"'true'", true}, {u"'1'", true},      {u"'Y'", true},
                        {u"true", true},  {u"'f'", false},   {u"'false'", false}, {u"'0'", false},
                        {u"null", false}, {u"''", false},    {u"false", false}};
  for (const Case& k : cases) {
    Owned<TqucSQLCommand> c = Command(String(u"select ") + k.sql + u" as v");
    ASSERT_TRUE(c->Execute());
    EXPECT_EQ(c->GetField(u"v")->AsBoolean(), k.boolean) << StringToUtf8(k.sql);
  }
  Owned<TqucSQLCommand> c = Command(
      u"select null::int as n, 'ab\u00e9'::text as t, 12345678901::bigint as b, 2.5::float8 as f, "
      u"'2024-02-29 13:14:15.250'::timestamp as d, 'x'::text as bad");
  ASSERT_TRUE(c->Execute());
  EXPECT_TRUE(c->GetField(u"n")->GetIsNull());
  EXPECT_TRUE(c->GetField(u"n")->Value().IsNull());
  // A null int still reads as 0 through AsInteger while GetIsNull and Value report null.
  EXPECT_EQ(c->GetField(u"n")->AsInteger(), 0);
  EXPECT_EQ(c->GetField(u"t")->AsString(), u"ab\u00e9");
  EXPECT_EQ(c->GetField(u"b")->AsInt64(), 12345678901);
  EXPECT_DOUBLE_EQ(c->GetField(u"f")->AsDouble(), 2.5);
  // Text that is no number reads as 0 rather than raising.
  EXPECT_EQ(c->GetField(u"bad")->AsInteger(), 0);
  // The milliseconds (.250) survive the round trip through TDateTime.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", c->GetField(u"d")->AsDateTime()),
            u"2024-02-29 13:14:15.250");
  EXPECT_EQ(static_cast<TqucPostgreFields*>(c->Fields())->IsNull(), false);
  // Fields are views of the result: writing raises.
  EXPECT_EQ(PGMessageOf([&] { c->GetField(u"t")->SetAsString(u"y"); }), u"msgErrorSetField");
  EXPECT_EQ(PGMessageOf([&] { c->GetField(u"b")->SetAsInteger(1); }), u"msgErrorSetField");
  EXPECT_EQ(PGMessageOf([&] { c->GetField(u"d")->SetAsDateTime(1); }), u"msgErrorSetField");
}

// A prepared command run again answers the same columns: its fields stay (found again by name at
// once) and read the new row; a run without rows leaves them null, a new text new columns.
TEST_F(PGCommandTest, ARunAgainKeepsItsFieldsAndReadsTheNewRow) {
  // The where clause yields no row when A is 0, which the end of the test uses for an empty run.
  Owned<TqucSQLCommand> c = Command(u"select ?A::bigint as v, 'x'::text as t where ?A::bigint <> 0");
  c->Prepare();
  // The extremes show a 64-bit value goes out and back unchanged.
  const int64_t values[] = {5, -123, 999999999999999999, INT64_MAX, INT64_MIN};
  TqucField* first = nullptr;
  for (int64_t value : values) {
    c->GetParam(u"A")->SetAsInt64(value);
    ASSERT_TRUE(c->Execute());
    if (!first) first = c->GetField(u"v");
    // The same field object each run, compared by pointer.
    EXPECT_EQ(c->GetField(u"v"), first);
    EXPECT_EQ(c->GetField(u"v")->AsInt64(), value);
    EXPECT_EQ(c->GetField(u"t")->AsString(), u"x");
  }
  c->GetParam(u"A")->SetAsInt64(0);
  // Execute returns false without a row; the fields stay but read null.
  EXPECT_FALSE(c->Execute());
  EXPECT_TRUE(c->GetField(u"v")->GetIsNull());
  EXPECT_TRUE(c->GetField(u"t")->GetIsNull());
  // A new text brings new columns: the old field "v" is no longer found.
  c->SQL()->SetText(u"select ?A::int as w");
  c->GetParam(u"A")->SetAsInteger(3);
  ASSERT_TRUE(c->Execute());
  EXPECT_EQ(c->GetField(u"v"), nullptr);
  EXPECT_EQ(c->GetField(u"w")->AsInteger(), 3);
}

TEST_F(PGCommandTest, RowsChangedAndStatementNames) {
  FConnection->Execute(u"create temp table rc (id int)");
  Owned<TqucSQLCommand> insert = Command(u"insert into rc select generate_series(1, 3)");
  // Inserting 3 rows returns no result rows, so Execute is false while the changed count is still
  // 3.
  EXPECT_FALSE(insert->Execute());  // no rows: done at once
  EXPECT_EQ(insert->GetRowsChanged(), 3);
  Owned<TqucSQLCommand> update = Command(u"update rc set id = id + 1 where id > ?Min");
  update->Prepare();
  // Only ids 2 and 3 are above 1, hence 2 rows changed.
  update->GetParam(u"Min")->SetAsInteger(1);
  update->Execute();
  EXPECT_EQ(update->GetRowsChanged(), 2);

  auto* pg = static_cast<TqucPGCommand*>(update.get());
  // The prepared statement's server name starts with "pgtr_" and is listed in
  // pg_prepared_statements while prepared.
  const String first = pg->Handle();
  EXPECT_TRUE(StartsStr(u"pgtr_", first));
  EXPECT_TRUE(PreparedExists(first));
  // Close deallocates the statement; GetRowsChanged then raises instead of returning a stale
  // count.
  update->Close();
  EXPECT_FALSE(PreparedExists(first));
  EXPECT_EQ(PGMessageOf([&] { update->GetRowsChanged(); }), u"Command is not active/opened");
  // Preparing again uses a new name, not the freed one.
  update->Prepare();
  EXPECT_NE(pg->Handle(), first);
  EXPECT_TRUE(StartsStr(u"pgtr_", pg->Handle()));
  const String second = pg->Handle();
  update.reset();  // freeing deallocates too
  EXPECT_FALSE(PreparedExists(second));
}

TEST_F(PGCommandTest, FailuresRaiseResetAndLeaveTheConnectionUsable) {
  // Each case fails at a different point: at run time, at parse time, or when the server converts
  // a bound value.
  struct Case {
    const char16_t* sql;
    const char16_t* value;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"select 1/0", nullptr, u"division by zero"},
      {u"selec 1", nullptr, u"syntax error"},
      {u"select ?X::int", u"abc", u"invalid input syntax"},
      {u"select ?X::smallint", u"99999", u"out of range"},
  };
  for (const Case& k : cases) {
    Owned<TqucSQLCommand> c = Command(k.sql);
    const String message = PGMessageOf([&] {
      c->Prepare();
      if (k.value) c->GetParam(u"X")->SetAsString(k.value);
      c->Execute();
    });
    EXPECT_TRUE(StartsStr(u"Postgre command: ", message)) << StringToUtf8(message);
    EXPECT_NE(message.find(k.expected), String::npos) << StringToUtf8(message);
    // After each failure the command is inactive while the connection stays connected and is not
    // marked as reconnecting.
    EXPECT_FALSE(c->Active());
    EXPECT_TRUE(FConnection->TestConnected());
    EXPECT_FALSE(FConnection->IsReconnecting());
  }
  EXPECT_EQ(PGScalar(*FConnection, u"select 7"), u"7");

  // More binds than the protocol carries.
  String sql = u"select ?P::int";
  // 1 + 70000 = 70001 binds, more than the 16-bit parameter count a protocol message holds (at
  // most 65535); the refusal must still be a command error and leave the connection usable.
  for (int i = 0; i < 70000; ++i) sql += u" + ?P::int";
  Owned<TqucSQLCommand> big = Command(sql);
  const String message = PGMessageOf([&] {
    big->Prepare();
    big->GetParam(u"P")->SetAsInteger(1);
    big->Execute();
  });
  // Only the first 200 characters are printed, since the message may carry the long text.
  EXPECT_TRUE(StartsStr(u"Postgre command: ", message)) << StringToUtf8(message.substr(0, 200));
  EXPECT_EQ(PGScalar(*FConnection, u"select 8"), u"8");
}

TEST_F(PGCommandTest, AFailedStatementInATransactionCommitsNothing) {
  FConnection->Execute(u"create temp table half (id int)");
  FTransaction->Start();
  // The second insert fails on 'x'; the server then aborts the whole transaction, so the commit
  // raises and the first row is lost too.
  FTransaction->Execute(u"insert into half values (1)");
  EXPECT_ANY_THROW(FTransaction->Execute(u"insert into half values ('x')"));
  EXPECT_ANY_THROW(FTransaction->Commit());
  EXPECT_FALSE(FTransaction->Active());
  EXPECT_EQ(PGScalar(*FConnection, u"select count(*) from half"), u"0");
  // A fresh Start after the aborted one works and its commit keeps row 2 alone.
  FTransaction->Start();  // the connection goes on
  FTransaction->Execute(u"insert into half values (2)");
  FTransaction->Commit();
  EXPECT_EQ(PGScalar(*FConnection, u"select count(*) from half"), u"1");
}

TEST_F(PGCommandTest, ADDLCommandRunsAWholeScript) {
  // A DDL command sends its whole text as one script: three statements run in one Execute, and
  // "?A" inside the literal is stored as typed.
  Owned<TqucPGDDLCommand> ddl = New<TqucPGDDLCommand>();
  ddl->SetTransaction(FTransaction.get());
  ddl->SQL()->Add(u"create temp table script (a text);");
  ddl->SQL()->Add(u"insert into script values ('?A');");
  ddl->SQL()->Add(u"insert into script values ('b');");
  // A script without a result set returns false.
  EXPECT_FALSE(ddl->Execute());
  EXPECT_EQ(PGScalar(*FConnection, u"select string_agg(a, ',' order by a) from script"), u"?A,b");
  ddl->SQL()->SetText(u"insert into nowhere values (1)");
  EXPECT_TRUE(StartsStr(u"Postgre command: ", PGMessageOf([&] { ddl->Execute(); })));
}

TEST_F(PGCommandTest, CursorsFetchOneRowAtATime) {
  // The cursor is declared, fetched and closed inside this transaction; the test rolls it back at
  // the end.
  FTransaction->Start();  // a cursor lives in a transaction
  Owned<TqucPGCursorCommand> cursor = New<TqucPGCursorCommand>();
  cursor->SetTransaction(FTransaction.get());
  cursor->SQL()->SetText(u"select g as n from generate_series(1, ?Top) g");
  cursor->Prepare();
  cursor->GetParam(u"Top")->SetAsInteger(3);
  std::vector<int32_t> got;
  // Execute fetches the first row and Next each further one; false ends the loop after row 3.
  for (bool row = cursor->Execute(); row; row = cursor->Next())
    got.push_back(cursor->GetField(u"n")->AsInteger());
  EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3}));
  const String name = cursor->Handle();
  // The cursor's name is also its prepared statement's name.
  EXPECT_TRUE(PreparedExists(name));
  cursor->Close();  // releases the last result and the declaration
  EXPECT_FALSE(PreparedExists(name));
  EXPECT_EQ(PGScalar(*FConnection, u"select count(*) from pg_cursors where name = '" + name + u"'"), u"0");

  cursor->SQL()->SetText(u"select 1 where false");
  // An empty result gives false on the first fetch.
  EXPECT_FALSE(cursor->Execute());  // done after the first fetch
  cursor->Close();

  // The first row (g = 1) divides by -1 and succeeds; the second (g = 2) divides by zero, so Next
  // raises.
  cursor->SQL()->SetText(u"select 1 / (g - 2) from generate_series(1, 3) g");
  cursor->Prepare();
  ASSERT_TRUE(cursor->Execute());
  const String message = PGMessageOf([&] { cursor->Next(); });
  EXPECT_TRUE(StartsStr(u"Postgre command: ", message));
  EXPECT_NE(message.find(u"division by zero"), String::npos);
  cursor->Close();
  // The error aborted the transaction, so it is rolled back rather than committed.
  FTransaction->Rollback();
}

TEST_F(PGCommandTest, SingleRowModeKeepsEachRowUntilTheNextFetch) {
  // -1 reads all three rows; 1 stops after the first, leaving two rows unread on the connection.
  for (const int stopAfter : {-1, 1}) {
    Owned<TqucSQLCommand> c = Command(u"select g as n, repeat('x', g) as t from generate_series(1, 3) g");
    auto* pg = static_cast<TqucPGCommand*>(c.get());
    pg->SetSingleRowMode(true);
    std::vector<String> got;
    for (bool row = c->Execute(); row; row = c->Next()) {
      got.push_back(c->GetField(u"t")->AsString());
      if (static_cast<int>(got.size()) == stopAfter) break;
    }
    if (stopAfter < 0) {
      EXPECT_EQ(got, (std::vector<String>{u"x", u"xx", u"xxx"}));
    }
    // Without draining, the next statement on this connection could not run; "select 5" proves it
    // does.
    c->Close();  // the rest of the results are drained
    EXPECT_EQ(PGScalar(*FConnection, u"select 5"), u"5");
  }
  Owned<TqucSQLCommand> none = Command(u"select 1 where false");
  static_cast<TqucPGCommand*>(none.get())->SetSingleRowMode(true);
  // Single-row mode with no rows also returns false and leaves the connection usable.
  EXPECT_FALSE(none->Execute());
  EXPECT_EQ(PGScalar(*FConnection, u"select 6"), u"6");
}

TEST_F(PGCommandTest, NextIDForSteps) {
  FConnection->Execute(u"create temp sequence nid");
  // Step 1 gives 1; step 0 gives the current value 1 without advancing; step 5 takes 2..6 and
  // returns the last, 6; the next step 1 then gives 7.
  EXPECT_EQ(FConnection->GetNextID(u"nid", 1), 1);
  EXPECT_EQ(FConnection->GetNextID(u"nid", 0), 1);
  EXPECT_EQ(FConnection->GetNextID(u"nid", 5), 6);  // reserves 2..6
  EXPECT_EQ(FConnection->GetNextID(u"nid", 1), 7);
}

TEST_F(PGCommandTest, ValuesGoOutTheSameWhateverTheFormatSettings) {
  const TFormatSettings saved = FormatSettings();
  // Comma decimals and dots as date and thousand separators; values sent and read must not follow
  // these.
  TFormatSettings comma = saved;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  comma.DateSeparator = u'.';
  SetFormatSettings(comma);
  Owned<TqucSQLCommand> c =
      Command(u"select ?F::float8 as f, ?D::timestamp(3) as d, ?D::timestamp(3)::text as dt");
  c->Prepare();
  c->GetParam(u"F")->SetAsDouble(1.25);
  const TDateTime when = EncodeDateTime(2023, 7, 9, 8, 7, 6, 123);
  c->GetParam(u"D")->SetAsDateTime(when);
  const bool row = c->Execute();
  // Values are read before the settings are restored, and the settings are restored before
  // ASSERT_TRUE, which would leave the test early and keep the changed process settings.
  const double f = row ? c->GetField(u"f")->AsDouble() : 0;
  const String dt = row ? c->GetField(u"dt")->AsString() : String();
  const TDateTime back = row ? c->GetField(u"d")->AsDateTime() : 0;
  SetFormatSettings(saved);
  ASSERT_TRUE(row);
  EXPECT_DOUBLE_EQ(f, 1.25);
  EXPECT_EQ(dt, u"2023-07-09 08:07:06.123");
  // TDateTime counts days, so 0.5 / 86400000 is half a millisecond.
  EXPECT_NEAR(back, when, 0.5 / 86400000.0);
}

}  // namespace
}  // namespace vantrel
