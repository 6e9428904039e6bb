// The command, row and transaction helpers on real SQLite files: row conversions, parameters from
// JSON and typed values, the log of a command, the lookups, deletes, counts and writes, and
// values with quotes in every helper.
#include <gtest/gtest.h>

#include "base/tavClasses_helpers.h"
#include "database/zelDB_queries.h"
#include "framework/zelClasses_logger.h"
#include "platform/MainQueue.h"
#include "sqlite_fixtures.h"

namespace vantrel {
namespace {

using testing_db::RaisedMessage;
using testing_db::SQLiteTest;
using testing_db::TRecordingConnection;

// Both write calls append the text as one entry and ignore the colour, so tests compare whole
// logged lines.
class TLogSink : public TComponent, public ILogger {
 public:
  std::vector<String> Lines;
  void LogWrite(const String& s, TColor) override { Lines.push_back(s); }
  void LogWriteLn(const String& s, TColor) override { Lines.push_back(s); }
};

// Each test gets a fresh file whose Persons table holds ID 1 (UID O'Neil, Num 7, Code C1, Sara),
// ID 2 (u2, 8, empty Code, Ali) and ID 3 (u3, 9, C3, Name O'Neil), so O'Neil is both a UID and a
// Name.
class DBHelpers : public SQLiteTest {
 protected:
  void SetUp() override {
    SQLiteTest::SetUp();
    FConnection = Open();
    FTransaction = FConnection->CreateTransaction();
    FConnection->Execute(
        u"create table Persons(ID integer primary key, UID text, Num integer, Code text, Name text)");
    FConnection->Execute(
        u"insert into Persons values(1, 'O''Neil', 7, 'C1', 'Sara'), (2, 'u2', 8, '', 'Ali'), "
        u"(3, 'u3', 9, 'C3', 'O''Neil')");
  }
  void TearDown() override {
    // The transaction goes before the connection that created it.
    FTransaction.reset();
    FConnection.reset();
    SQLiteTest::TearDown();
  }
  Owned<TqucSQLCommand> Command(const String& sql) { return FTransaction->CreateCommand(sql); }
  // Runs sql and returns the first column of the first row through AsNullString, or "<no row>"
  // when Execute finds none.
  String Scalar(const String& sql) {
    Owned<TqucSQLCommand> command = Command(sql);
    return command->Execute() ? command->Fields()->GetItem(0)->AsNullString() : String(u"<no row>");
  }
  static String Json(const TJSONValue* value) { return value ? value->ToJSON() : String(u"<none>"); }
  // "<missing>" tells an absent entry apart from one holding empty text.
  static String Get(TManagedParams& record, StringView name) {
    const PDataString data = record.Find(name);
    return data ? data->Text() : String(u"<missing>");
  }

  Owned<TRecordingConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};

// ---- command and row helpers ---------------------------------------------------------------------

TEST_F(DBHelpers, AddSQLBuildsOneStatementOfTwoLines) {
  Owned<TqucSQLCommand> command = Command(u"");
  // AddSQL and AddSQLFormat each append one line; the %s and %d of the format are filled from the
  // list in order.
  AddSQL(*command, u"select ID, Name");
  AddSQLFormat(*command, u"from %s where ID = %d", {String(u"Persons"), 3});
  EXPECT_EQ(command->SQL()->Count(), 2);
  ASSERT_TRUE(command->Execute());
  // GetDone stays false while a row is current.
  EXPECT_FALSE(GetDone(*command));
  EXPECT_EQ(command->Fields()->FieldByName(u"Name")->AsString(), u"O'Neil");
  // ForSelect replaces the text with a select of the listed columns whose where clause binds a
  // parameter named after the key column, ?ID.
  ForSelect(*command, u"Persons", {u"Name"}, {u"ID"});
  EXPECT_EQ(command->SQL()->Text(), u"select \r\n  Name \r\nfrom Persons\r\nwhere  (ID = ?ID)\r\n");
  command->GetParam(u"ID")->SetAsInteger(2);
  ASSERT_TRUE(command->Execute());
  EXPECT_EQ(command->Fields()->GetItem(0)->AsString(), u"Ali");
}

TEST_F(DBHelpers, RowConversions) {
  FConnection->Execute(
      u"create table v(i integer, r real, s text, j text, bad text, d datetime, nd datetime, e text)");
  FConnection->Execute(
      u"insert into v values(5, 2.5, 'O''Neil', '[1,2]', '[oops', '1970-01-02 00:00:00', null, '')");
  Owned<TqucSQLCommand> command = Command(u"select * from v");
  ASSERT_TRUE(command->Execute());
  const Owned<TJSONObject> object = AsJsonObject(*command->Fields());
  // Numbers stay numbers, text that parses as JSON (j) is nested while "[oops" stays text, a
  // datetime becomes seconds since 1970 (1970-01-02 gives 86400), and the empty text e becomes
  // null like the null date.
  EXPECT_EQ(object->ToJSON(),
            uR"({"i":5,"r":2.5,"s":"O'Neil","j":[1,2],"bad":"[oops","d":86400,"nd":null,"e":null})");

  TManagedParams record;
  record.Force(u"kept")->SetAsString(u"x");
  record.Force(u"S")->SetAsString(u"old");
  // Existing entries are overwritten when they match a column ignoring case ("S" by s); entries
  // with no column ("kept") stay as they were.
  AsManagedParams(*command->Fields(), record);
  EXPECT_EQ(Get(record, u"kept"), u"x");
  EXPECT_EQ(Get(record, u"s"), u"O'Neil");  // found ignoring letter case
  EXPECT_EQ(Get(record, u"d"), u"86400");
  EXPECT_EQ(Get(record, u"nd"), u"-2209161600");  // a null date reads as day 0
  EXPECT_EQ(Get(record, u"j"), u"[1,2]");

  const std::vector<TypedValue> values = AsValueArray(*command->Fields());
  ASSERT_EQ(values.size(), 8u);
  EXPECT_EQ(values[0].Kind(), tyInteger);
  EXPECT_EQ(values[1].Kind(), tyFloat);
  EXPECT_EQ(values[2].Text(), u"O'Neil");
  EXPECT_EQ(values[5].TypeInfo().DateKind, dkDateTime);
  // Both a null column and empty text give an empty TypedValue.
  EXPECT_TRUE(values[6].IsEmpty());
  EXPECT_TRUE(values[7].IsEmpty());

  // Integer columns beyond 32 bits keep their value.
  Owned<TqucSQLCommand> big = Command(u"select ID from Persons where ID = 1");
  FConnection->Execute(u"update Persons set ID = 1099511627776 where ID = 1");
  // Prepare with a text replaces the statement the command was created with.
  big->Prepare(u"select ID from Persons where ID = 1099511627776");
  ASSERT_TRUE(big->Execute());
  EXPECT_EQ(AsJsonObject(*big->Fields())->ToJSON(), uR"({"ID":1099511627776})");
  // A value above 32 bits is typed tyInt64: 2 to the 40th is 1099511627776.
  EXPECT_EQ(AsValueArray(*big->Fields())[0].Kind(), tyInt64);
  EXPECT_EQ(AsValueArray(*big->Fields())[0].Ordinal(), int64_t(1) << 40);

  String seen;
  EXPECT_TRUE(
      JsonDelegate(*command->Fields()->FieldByName(u"j"), [&](TJSONValue* v) { seen = v->ToJSON(); }));
  EXPECT_EQ(seen, u"[1,2]");
  // JsonDelegate runs the callback only when the field's text parses as JSON and returns whether
  // it did, so "[oops" leaves seen as it was.
  EXPECT_FALSE(JsonDelegate(*command->Fields()->FieldByName(u"bad"), [&](TJSONValue*) { seen = u"called"; }));
  EXPECT_EQ(seen, u"[1,2]");
}

TEST_F(DBHelpers, AllRowsAsJsonCsvAndRecords) {
  Owned<TqucSQLCommand> never = Command(u"select ID, Name from Persons");
  // A command never executed exports nothing.
  EXPECT_EQ(ExportCSV(*never), u"");

  Owned<TqucSQLCommand> csv = Command(u"select ID, Name from Persons order by ID");
  csv->Execute();
  // A header of column names, each value followed by ";", rows joined by CR LF with none after the
  // last; every row is read, so the command is Done and a second export is empty.
  EXPECT_EQ(ExportCSV(*csv), u"ID;Name;\r\n1;Sara;\r\n2;Ali;\r\n3;O'Neil;");
  EXPECT_TRUE(csv->Done());
  EXPECT_EQ(ExportCSV(*csv), u"");

  Owned<TqucSQLCommand> json = Command(u"select ID, Code from Persons where ID < 3 order by ID");
  json->Execute();
  // Row 2's empty Code comes out as null, as e did above.
  EXPECT_EQ(AsJsonArray(*json)->ToJSON(), uR"([{"ID":1,"Code":"C1"},{"ID":2,"Code":null}])");
  EXPECT_TRUE(json->Done());

  Owned<TqucSQLCommand> rows = Command(u"select ID, Name from Persons order by ID desc");
  rows->Execute();
  // Records keep the query's order: descending IDs put ID 3 first.
  std::vector<TManagedParams> records = AsManagedParams(*rows);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Get(records[0], u"Name"), u"O'Neil");
  EXPECT_EQ(Get(records[2], u"ID"), u"1");
}

TEST_F(DBHelpers, RowMD5KeepsTheLiteralSeparator) {
  const struct {
    const char16_t* sql;
    const char16_t* extra;
    const char16_t* digest;
  } cases[] = {
      {u"select 'a', 'b'", u"", u"a5357d82466323398ae713097696c404"},        // "a#13b"
      {u"select 'a', 'b'", u"x", u"3979465f349fc8d932bc9aa90ab4f779"},       // "x#13a#13b"
      {u"select 'O''Neil', 'ع'", u"", u"6745916bda3f20464812e079857f4e68"},  // UTF-8 bytes
  };
  for (const auto& c : cases) {
    Owned<TqucSQLCommand> command = Command(c.sql);
    ASSERT_TRUE(command->Execute());
    EXPECT_EQ(RowMD5(*command, c.extra), c.digest) << StringToUtf8(c.sql);
  }
}

TEST_F(DBHelpers, ParametersFromJsonAndTypedValues) {
  FConnection->Execute(u"create table p(a, b, c, d, e)");
  Owned<TqucSQLCommand> insert = Command(u"insert into p values(?a, ?b, ?c, ?d, ?e)");
  insert->Prepare();
  const Owned<TJSONValue> json = TJSONValue::ParseJSONValue(
      std::string_view(R"({"a": "O'Neil", "b": {"x": [1]}, "c": true, "e": 2.50})"));
  // A string binds as text, a nested object as its JSON text, true as 1, the absent key d leaves
  // null, and 2.50 binds as the text "2.50".
  LoadParams(*insert->Params(), *json);
  insert->Execute();
  EXPECT_EQ(
      Scalar(
          u"select a || '|' || b || '|' || c || '|' || coalesce(d, 'null') || '|' || typeof(e) || e from p"),
      uR"(O'Neil|{"x":[1]}|1|null|text2.50)");

  FConnection->Execute(u"delete from p");
  // Values bind by position: a type-info value binds as its name (dtInteger), an empty TypedValue
  // as null, and 1 shl 40 as 1099511627776.
  LoadValues(*insert, {TypedValue::From(int32_t(7)), TypedValue::From(dtInteger), TypedValue::From(true),
                       TypedValue(), TypedValue::From(int64_t(1) << 40)});
  insert->Execute();
  EXPECT_EQ(Scalar(u"select a || '|' || b || '|' || c || '|' || coalesce(d, 'null') || '|' || e from p"),
            u"7|dtInteger|1|null|1099511627776");

  // More values than parameters: the list-index error, the parameters before it set.
  EXPECT_THROW(LoadParams(*insert->Params(), std::vector<TypedValue>(6, TypedValue::From(int32_t(1)))),
               EArgumentOutOfRangeException);
  // Six values for five parameters: the first five are set, so e already holds 1, before the sixth
  // raises.
  EXPECT_EQ(insert->GetParam(u"e")->AsInteger(), 1);
}

TEST_F(DBHelpers, LogCommandValuesNamesKindsButNoTexts) {
  Owned<TLogSink> sink = New<TLogSink>();
  GetLogger()->SetLogger(sink.get());
  // Queued work is run until CheckSynchronize reports none, so earlier lines reach the sink and
  // are cleared before the test's own.
  while (CheckSynchronize(0)) {
  }
  sink->Lines.clear();

  Owned<TqucSQLCommand> plain = Command(u"select 1");
  // A command without parameters logs only its text, with no Params header.
  LogCommandValues(*plain);
  FConnection->Execute(u"create table f(Name text, Template blob, Element integer)");
  Owned<TqucSQLCommand> insert = Command(u"insert into f(Name, Template, Element)");
  AddSQL(*insert, u"values(?Name, ?Template, ?Element)");
  insert->Prepare();
  insert->GetParam(u"Name")->SetAsString(u"O'Neil");
  insert->GetParam(u"Template")->SetAsBytes(TBytes{1, 2, 3});
  insert->GetParam(u"Element")->SetAsInteger(17);
  insert->Execute();
  LogCommandValues(*insert);
  Owned<TqucSQLCommand> select = Command(u"select Name, Element, Template from f");
  select->Execute();
  LogCommandValues(*select);
  // Runs the queued work again so the lines reach the sink before it is detached.
  while (CheckSynchronize(0)) {
  }
  GetLogger()->SetLogger(nullptr);

  // Text values are logged only as their length and blobs as a byte count, integers with their
  // value; a select logs an empty Params header and then its fields in column order.
  const std::vector<String> expected = {
      u"select 1\r\n",
      u"insert into f(Name, Template, Element)\r\nvalues(?Name, ?Template, ?Element)\r\n",
      u"---------Params-----------",
      u"Name = text, 6 chars",
      u"Template = bytes, 3 bytes",
      u"Element = integer 17",
      u"select Name, Element, Template from f\r\n",
      u"---------Params-----------",
      u"---------Fields-----------",
      u"Name = text, 6 chars",
      u"Element = integer 17",
      u"Template = bytes, 3 bytes",
  };
  EXPECT_EQ(sink->Lines, expected);
}

// ---- transaction helpers -------------------------------------------------------------------------

// Every helper that takes a value finds the row whose value is O'Neil, with bound parameters.
TEST_F(DBHelpers, QuotedValuesInEveryHelper) {
  // The row comes back as a JSON object of the requested columns, or null when none matches.
  EXPECT_EQ(Json(LookupRow(*FTransaction, u"Persons", u"UID", String(u"O'Neil"), {u"ID", u"Name"}).get()),
            uR"({"ID":1,"Name":"Sara"})");
  // An empty column list returns every column.
  TManagedParams byUID = LookupRowEx(*FTransaction, u"Persons", u"UID", String(u"O'Neil"), {});
  EXPECT_EQ(Get(byUID, u"ID"), u"1");
  TManagedParams byUIDNumber =
      LookupRowEx(*FTransaction, u"Persons", u"UID", u"Num", String(u"O'Neil"), 7, {u"Code"});
  EXPECT_EQ(Get(byUIDNumber, u"Code"), u"C1");
  TManagedParams byGuidName =
      LookupRowEx(*FTransaction, u"Persons", u"UID", u"Name", String(u"u3"), String(u"O'Neil"), {u"ID"});
  EXPECT_EQ(Get(byGuidName, u"ID"), u"3");
  std::vector<TManagedParams> rows =
      LookupRows(*FTransaction, u"Persons", {u"ID"}, u"Name", String(u"O'Neil"), u"");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Get(rows[0], u"ID"), u"3");
  // Finds the row by UID and ID 1, sets Num to 70 and returns the matched key.
  EXPECT_EQ(
      UpdateDataNumber(*FTransaction, u"Persons", u"UID", u"ID", u"Num", String(u"O'Neil"), int64_t(1), 70),
      u"O'Neil");
  EXPECT_EQ(Scalar(u"select Num from Persons where ID = 1"), u"70");
  // Returns the text key of the deleted row, or empty text when none matched, as the next delete
  // shows.
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Persons", u"UID", String(u"O'Neil")), u"O'Neil");
  EXPECT_EQ(CountTable(*FTransaction, u"Persons"), 2);
  // A value that would close a formatted literal is only a value.
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Persons", u"UID", String(u"x' or '1'='1")), u"");
  // Still the two rows left after the delete of ID 1.
  EXPECT_EQ(CountTable(*FTransaction, u"Persons"), 2);
}

// The builder's filters through the layer: quotes and wildcards find exactly their rows.
TEST_F(DBHelpers, FiltersThroughTheLayer) {
  const Owned<TJSONValue> json = TJSONValue::ParseJSONValue(std::string_view(R"({"Name": "O'Neil"})"));
  const struct {
    const char* what;
    std::function<void(TSQLGather&)> build;
    std::vector<String> ids;
  } cases[] = {
      {"text", [](TSQLGather& g) { g.FilterText(u"Name", u"O'Neil", u"and"); }, {u"3"}},
      {"like", [](TSQLGather& g) { g.FilterLike(u"Name", u"'Ne", u"and"); }, {u"3"}},
      {"in",
       [](TSQLGather& g) {
         g.FilterIn(u"Name", TStringArray{u"O'Neil", u"Ali"}, u"in", u"and");
       },
       {u"2", u"3"}},
      {"add like", [](TSQLGather& g) { g.AddLike(u"and", u"UID", u"<>O'"); }, {u"2", u"3"}},
      {"json", [&](TSQLGather& g) { g.FilterParam(TStringArray{u"Name"}, json.get(), u"and"); }, {u"3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh builder per case, with ID as its only column and its order.
    TSQLGather g(u"Persons");
    g.RegisterField(u"ID");
    g.RegisterOrder(u"ID");
    c.build(g);
    std::vector<String> ids;
    LookupRows(*FTransaction, g,
               [&](const TManagedParams& row) { ids.push_back(row.Items(0).Value.Text()); });
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(DBHelpers, GuardsRunNoStatement) {
  // "Missing" is no table: a statement would raise.
  EXPECT_EQ(LookupRowEx(*FTransaction, u"Missing", u"ID", int64_t(0), {}).Count(), 0);
  // Zero numbers, empty texts and empty names each return an empty result here.
  EXPECT_EQ(LookupRowEx(*FTransaction, u"Missing", u"UID", String(), {}).Count(), 0);
  EXPECT_EQ(LookupRowEx(*FTransaction, u"Missing", u"ID", u"Num", int64_t(1), int64_t(0), {}).Count(), 0);
  EXPECT_EQ(LookupRowEx(*FTransaction, String()).Count(), 0);
  EXPECT_EQ(LookupRow(*FTransaction, u"Missing", u"UID", String(), {}), nullptr);
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Missing", u"ID", int64_t(0)), 0);
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Missing", u"ID", u"Num", int64_t(5), 0), 0);
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Missing", u"UID", String()), u"");
  EXPECT_EQ(ExecuteProcedure(*FTransaction, String()).Count(), 0);
  // The 32-bit LookupRow has no guard: 0 runs the statement.
  EXPECT_EQ(RaisedMessage([&] { LookupRow(*FTransaction, u"Missing", u"ID", 0, {}); }).substr(0, 8),
            u"sqlite: ");
  // On the real table ID 0 matches nothing, so the result is null.
  EXPECT_EQ(LookupRow(*FTransaction, u"Persons", u"ID", 0, {}), nullptr);
}

TEST_F(DBHelpers, LookupsByNumber) {
  EXPECT_EQ(Json(LookupRow(*FTransaction, u"Persons", u"ID", 2, {u"Name"}).get()), uR"({"Name":"Ali"})");
  // Two numeric keys with no column list return every column of the matching row.
  EXPECT_EQ(Json(LookupRow(*FTransaction, u"Persons", u"ID", u"Num", 3, 9).get()),
            uR"({"ID":3,"UID":"u3","Num":9,"Code":"C3","Name":"O'Neil"})");
  // ID 3 has Num 9, so Num 8 finds no row.
  EXPECT_EQ(Json(LookupRow(*FTransaction, u"Persons", u"ID", u"Num", 3, 8).get()), u"<none>");
  TManagedParams row =
      LookupRowEx(*FTransaction, u"Persons", u"ID", u"Num", int64_t(2), int64_t(8), {u"UID"});
  EXPECT_EQ(Get(row, u"UID"), u"u2");
  TSQLGather g(u"Persons");
  g.RegisterField(u"Name");
  g.FilterData(u"ID", int64_t(1), u"=", u"and");
  EXPECT_EQ(Json(LookupRow(*FTransaction, g).get()), uR"({"Name":"Sara"})");
  TManagedParams byGather = LookupRowEx(*FTransaction, g);
  EXPECT_EQ(Get(byGather, u"Name"), u"Sara");
  // With the same builder LookupTableInfo gives the same row as LookupRowEx.
  TManagedParams info = LookupTableInfo(*FTransaction, g);
  EXPECT_EQ(Get(info, u"Name"), u"Sara");
  // The %d is filled in the text itself, giving json_each('[7,8]'), whose first row's value is 7.
  TManagedParams call = ExecuteProcedure(*FTransaction, u"json_each('[%d,8]')", {7});
  EXPECT_EQ(Get(call, u"value"), u"7");

  // Code and Name are joined by space, en dash, space when Code is not empty; row 2's empty Code
  // gives only Ali, and a missing row gives empty text.
  EXPECT_EQ(LookupTableCodeName(*FTransaction, u"Persons", u"ID", u"Code", u"Name", 1), u"C1 \u2013 Sara");
  EXPECT_EQ(LookupTableCodeName(*FTransaction, u"Persons", u"ID", u"Code", u"Name", 2), u"Ali");
  EXPECT_EQ(LookupTableCodeName(*FTransaction, u"Persons", u"ID", u"Code", u"Name", 9), u"");
}

TEST_F(DBHelpers, ManyRowsOrderAndData) {
  auto ids = [](std::vector<TManagedParams> rows) {
    String out;
    for (TManagedParams& r : rows) out += Get(r, u"ID") + u";";
    return out;
  };
  EXPECT_EQ(ids(LookupRows(*FTransaction, u"Persons", {u"ID"})), u"1;2;3;");
  // A leading "-" orders by Name descending: Sara, O'Neil, Ali give 1;3;2.
  EXPECT_EQ(ids(LookupRows(*FTransaction, u"Persons", {u"ID"}, u"-Name")), u"1;3;2;");
  // The ID = 2 filter with no order.
  EXPECT_EQ(ids(LookupRows(*FTransaction, u"Persons", {u"ID"}, u"ID", int64_t(2), u"")), u"2;");
  EXPECT_EQ(LookupData(*FTransaction, u"Persons", {u"ID", u"Code"}, u"-ID")->ToJSON(),
            uR"([{"ID":3,"Code":"C3"},{"ID":2,"Code":null},{"ID":1,"Code":"C1"}])");
}

TEST_F(DBHelpers, NamesFromDataStayNames) {
  FConnection->Execute(u"create table \"odd name\"(\"my id\" integer, \"we\"\"ird\" text)");
  FConnection->Execute(u"insert into \"odd name\" values(4, 'x')");
  EXPECT_EQ(CountTable(*FTransaction, u"odd name"), 1);
  // Names passed to the helpers are quoted as identifiers, so a space and a doubled double quote
  // work.
  TManagedParams row = LookupRowEx(*FTransaction, u"odd name", u"my id", int64_t(4), {u"we\"ird"});
  EXPECT_EQ(Get(row, u"we\"ird"), u"x");
  // A table name that carries SQL stays one (missing) name.
  EXPECT_NE(RaisedMessage([&] {
              CountTable(*FTransaction, u"Persons; drop table Persons");
            }).find(u"no such table"),
            String::npos);
  EXPECT_EQ(CountTable(*FTransaction, u"Persons"), 3);
  // An empty list, or one of only empty names, selects "*"; plain names stay bare, others are
  // double-quoted with inner quotes doubled.
  EXPECT_EQ(HelperFieldList({}), u"*");
  EXPECT_EQ(HelperFieldList({u"", u""}), u"*");
  EXPECT_EQ(HelperFieldList({u"ID", u"count(*)", u"a\"b"}), u"ID,\"count(*)\",\"a\"\"b\"");
}

TEST_F(DBHelpers, CountWithConditionIsLogged) {
  Owned<TLogSink> sink = New<TLogSink>();
  GetLogger()->SetLogger(sink.get());
  while (CheckSynchronize(0)) {
  }
  sink->Lines.clear();
  // The condition is put into the statement as written, and the statement text is logged.
  EXPECT_EQ(CountTable(*FTransaction, u"Persons", u"Num > 7"), 2);
  while (CheckSynchronize(0)) {
  }
  GetLogger()->SetLogger(nullptr);
  EXPECT_EQ(sink->Lines, std::vector<String>{u"select count(*) from Persons where Num > 7"});
  // SQLite has no such setting, so the engine's error comes back with the "sqlite: " prefix.
  EXPECT_EQ(RaisedMessage([&] { ShowSetting(*FTransaction, u"Server_Encoding"); }).substr(0, 8), u"sqlite: ");
}

TEST_F(DBHelpers, WritesWithBoundValues) {
  std::vector<TypedValue> returned = InsertTableData(
      *FTransaction, u"Persons", {u"UID", u"Num", u"Name"},
      {TypedValue::From(String(u"O'Hara")), TypedValue::From(int32_t(11)), TypedValue::From(String(u"Li"))},
      {u"ID"});
  ASSERT_EQ(returned.size(), 1u);
  // Values bind in column order; the returned ID is 4, one above the highest ID 3.
  EXPECT_EQ(returned[0].Ordinal(), 4);
  EXPECT_TRUE(
      InsertTableData(*FTransaction, u"Persons", {u"UID"}, {TypedValue::From(String(u"n"))}, {}).empty());

  // An empty TypedValue sets Name to null.
  UpdateTableData(*FTransaction, u"Persons", u"ID", 4, {u"Code", u"Name", u"Num"},
                  {TypedValue::From(String(u"K'4")), TypedValue(), TypedValue::From(int64_t(12))});
  EXPECT_EQ(Scalar(u"select Code || '|' || coalesce(Name, 'null') || '|' || Num from Persons where ID = 4"),
            u"K'4|null|12");
  // Row 4 gets Num 99 and Code 5, and its key comes back as the text "4"; a key with no row (40)
  // returns empty text.
  EXPECT_EQ(UpdateDataNumber(*FTransaction, u"Persons", u"ID", u"Num", u"Code", int64_t(4), int64_t(99), 5),
            u"4");
  EXPECT_EQ(Scalar(u"select Num || '|' || Code from Persons where ID = 4"), u"99|5");
  EXPECT_EQ(UpdateDataNumber(*FTransaction, u"Persons", u"ID", u"Num", u"Code", int64_t(40), int64_t(1), 1),
            u"");
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Persons", u"ID", int64_t(4)), 4);
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Persons", u"ID", u"Num", int64_t(2), 8), 2);
  // Numeric deletes return the key of the deleted row, or 0: row 3 has Num 9, not 8.
  EXPECT_EQ(DeleteTableRows(*FTransaction, u"Persons", u"ID", u"Num", int64_t(3), 8), 0);
}

TEST_F(DBHelpers, TRExecuteCommitsOrRollsBack) {
  TRExecute(*FTransaction, TCommandProc([](TqucSQLCommand& c) {
    c.Prepare(u"delete from Persons where ID = 1");
    c.Execute();
  }),
            false);
  // After TRExecute the transaction is no longer active and the delete is kept.
  EXPECT_FALSE(FTransaction->Active());
  EXPECT_EQ(CountTable(*FTransaction, u"Persons"), 2);

  // The procedure commits itself: no second commit.
  TRExecute(*FTransaction, TTransactionProc([](TqucSQLTransaction& t) {
    t.Execute(u"delete from Persons where ID = 2");
    t.Commit();
  }),
            true);
  EXPECT_EQ(CountTable(*FTransaction, u"Persons"), 1);

  // A failure rolls back and passes on the same error; vFailProc sees it first.
  String seen;
  const String raised = RaisedMessage([&] {
    TRExecute(*FTransaction, TCommandProc([](TqucSQLCommand& c) {
      c.Prepare(u"delete from Persons");
      c.Execute();
      throw EzelException(u"stop");
    }),
              TExceptionProc([&](const Exception& e) { seen = e.Message(); }));
  });
  EXPECT_EQ(raised, u"stop");
  EXPECT_EQ(seen, u"stop");
  EXPECT_FALSE(FTransaction->Active());
  // The delete of every row was undone, so one row remains.
  EXPECT_EQ(CountTable(*FTransaction, u"Persons"), 1);

  // The connection forms: a transaction of their own.
  TRExecute(*FConnection, TCommandProc([](TqucSQLCommand& c) {
    c.Prepare(u"insert into Persons(ID) values(10)");
    c.Execute();
  }));
  // The insert is kept: two rows.
  EXPECT_EQ(CountTable(*FTransaction, u"Persons"), 2);
  bool started = true;
  // The transaction the connection form passes is not active while the procedure runs.
  TRExecute(*FConnection, TTransactionProc([&](TqucSQLTransaction& t) { started = t.Active(); }));
  EXPECT_FALSE(started);
  int calls = 0;
  // The plain callable form runs exactly once.
  TRExecute(*FTransaction, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // SQLConnection returns the connection the transaction was created from.
  EXPECT_EQ(SQLConnection(*FTransaction), FConnection.get());
  Enter(*FConnection);
  Enter(*FConnection);  // re-entrant
  // Each Enter is matched by one Leave, in reverse order.
  Leave(*FConnection);
  Leave(*FConnection);
}

}  // namespace
}  // namespace vantrel
