// The schema model and its SQLite generators: the script of a model line by line (a golden file
// for the plain case), the rules of keys, indexes, defaults, prefixes and quoting, the table texts,
// the callback's lines, failures before any text, and insert values with quotes run on a real
// SQLite file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/qucDB.h"
#include "database/qucSQLiteORM.h"
#include "sqlite_fixtures.h"

namespace vantrel {
namespace {

using testing_db::RaisedMessage;
using testing_db::SQLiteTest;
using TTable = TqucORM::TTable;
using TField = TqucORM::TField;

// Expected texts are written as narrow literals, so generated text is turned into UTF-8 before
// comparing.
std::string OrmU8(StringView text) { return StringToUtf8(text); }

// The lines, each followed by "\n".
std::string OrmLines(const TStrings& lines) {
  std::string out;
  // Every line, the last included, gets "\n", so a script ends with a newline and an empty list
  // gives an empty string.
  for (int32_t i = 0; i < lines.Count(); ++i) out += OrmU8(lines.Strings(i)) + "\n";
  return out;
}

std::string OrmScript(TqucORM& orm) {
  Scoped<TStringList> lines;
  orm.GenerateSQL(lines);
  return OrmLines(lines);
}

// A SQLite model with one database and one schema.
struct TOrmModel {
  // Database is initialised from Orm and Schema from Database. Members are initialised in
  // declaration order, so this order must stay.
  Owned<TqucSQLiteORM> Orm = New<TqucSQLiteORM>(u"Model");
  TqucORM::TDatabase* Database = Orm->AddDatabase(u"Main");
  TqucORM::TSchema* Schema = Orm->AddSchema(Database, u"Public");
};

class OrmSQLiteFile : public SQLiteTest {};

TEST_F(OrmSQLiteFile, ExampleMatchesTheGoldenFileAndRuns) {
  TOrmModel model;
  TTable* items = model.Orm->AddTable(model.Schema, u"Items");
  model.Orm->AddField(items, u"ID", ftInteger, {foPrimary, foSequenced});
  model.Orm->AddField(items, u"Name", ftString, {foNotNull, foIndexed});
  // Binary mode keeps the file's line ends unchanged for the comparison with lines joined by "\n".
  std::ifstream golden(std::filesystem::path(VANTREL_SOURCE_DIR) / "tests/fixtures/orm/items.sqlite.sql",
                       std::ios::binary);
  std::stringstream expected;
  expected << golden.rdbuf();
  Scoped<TStringList> lines;
  model.Orm->GenerateSQL(lines);
  EXPECT_EQ(OrmLines(lines), expected.str());
  auto connection = Open();
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  // The script's statements are separated by "^" lines, the separator the generator writes after
  // each statement.
  transaction->ExecuteScript(lines, true, u"^");
  Owned<TqucSQLCommand> command = transaction->CreateCommand(
      u"select count(*) as n from sqlite_master where name in ('Items', 'IDX_Items_Name')");
  command->Execute();
  EXPECT_EQ(command->GetField(u"n")->GetAsInteger(), 2);
}

TEST(OrmSQLite, TableRules) {
  TOrmModel model;
  model.Orm->SetQuoteChar(u"\"");
  // "Mst" is the table's prefix: each column is named by the prefix and the field name, so A
  // becomes MstA. With QuoteChar set, the create statement quotes those names.
  TTable* master = model.Orm->AddTable(model.Schema, u"Master", u"Mst");
  // Two primary fields give one "constraint PK_Master" line after the columns, while Detail's
  // single key is written inline as "primary key".
  TField* a = model.Orm->AddField(master, u"A", ftInteger, {foPrimary, foIndexed});
  model.Orm->AddField(master, u"B", ftBigInteger, {foPrimary});
  TField* flag = model.Orm->AddField(master, u"Flag", ftBoolean, {});
  // A true Boolean default is written as "default 1".
  flag->SetDefaultValue(true);
  TField* x = model.Orm->AddField(master, u"X", ftString, {foUnique});
  // X and Y share IDX_Pair, so they make one index, which is unique because X has foUnique.
  x->SetIndexName(u"IDX_Pair");
  x->SetFieldSize(20);
  TField* y = model.Orm->AddField(master, u"Y", ftCurrency, {});
  y->SetIndexName(u"IDX_Pair");
  TTable* detail = model.Orm->AddTable(model.Schema, u"Detail", u"Dtl");
  model.Orm->AddField(detail, u"ID", ftInteger, {foPrimary});
  TField* ref = model.Orm->AddField(detail, u"Master", ftInteger, {});
  // A reference constraint is named RF_, the table, an underscore, the referenced table and field:
  // Detail to Master.A gives RF_Detail_MasterA. One rule sets both delete and update; the second
  // reference sets them separately.
  ref->ReferenceTo(u"Master", u"A", rfCascade);
  TField* ref2 = model.Orm->AddField(detail, u"Other", ftSmallInteger, {});
  ref2->ReferenceTo(u"Master", u"B", rfoSetNull, rfoSetNull);
  EXPECT_EQ(OrmU8(a->QuotedSQLName()), "\"MstA\"");
  EXPECT_EQ(OrmScript(*model.Orm),
            "create table \"Master\"(\n"
            "    \"MstA\" integer not null,\n"
            "    \"MstB\" bigint not null,\n"
            "    \"MstFlag\" boolean default 1,\n"
            "    \"MstX\" varchar(20),\n"
            "    \"MstY\" decimal(12, 4),\n"
            "    constraint PK_Master primary key (\"MstA\", \"MstB\")\n"
            ")\n^\n"
            "create unique index IDX_Pair on Master(MstX ,MstY)\n^\n"
            "create table \"Detail\"(\n"
            "    \"DtlID\" integer not null primary key,\n"
            "    \"DtlMaster\" integer,\n"
            "    \"DtlOther\" smllint,\n"
            "    constraint RF_Detail_MasterA foreign key (\"DtlMaster\") references \"Master\"(\"MstA\")"
            " on delete cascade on update cascade,\n"
            "    constraint RF_Detail_MasterB foreign key (\"DtlOther\") references \"Master\"(\"MstB\")"
            " on delete set null on update set null\n"
            ")\n^\n");
  // Prefixes are applied when a name is asked for, so turning them off changes SQLName of a field
  // already added.
  model.Orm->SetUsePrefexes(false);
  EXPECT_EQ(OrmU8(a->SQLName()), "A");
}

TEST(OrmSQLite, TableTexts) {
  TOrmModel model;
  TTable* t = model.Orm->AddTable(model.Schema, u"T");
  model.Orm->AddField(t, u"A", ftInteger, {});
  TField* b = model.Orm->AddField(t, u"B", ftString, {});
  // B's filter lacks ffData, so the second select leaves B out.
  b->SetFilter({ffSelect, ffView});
  // An empty filter selects every field. Each key becomes "name=?name", and the keys are joined
  // with "and".
  EXPECT_EQ(OrmU8(t->SelectSQL({}, {u"ID"}, {})), "select A, B from T  where ID=?ID");
  // The extra field X is listed before the table's own fields.
  EXPECT_EQ(OrmU8(t->SelectSQL({ffData}, {u"ID", u"K"}, {u"X"})),
            "select X, A from T  where ID=?ID and K=?K");
  // The first flag picks update over insert. The names list gives the insert's returning columns
  // or the update's where keys. Lines inside the text are separated by "\r".
  EXPECT_EQ(OrmU8(t->SaveSQL(false, true, {}, {u"ID", u"Stamp"})),
            "insert into T (A, B) \rvalues (?A, ?B)\rreturning ID, Stamp");
  EXPECT_EQ(OrmU8(t->SaveSQL(true, true, {}, {u"ID"})), "update T set \rA=?A, B=?B\rwhere ID=?ID");
  Scoped<TStringList> aliases;
  b->SetTitle(u"Bee");
  // Each line is name=title; A has no title and shows its own name.
  t->GenAliases(aliases);
  EXPECT_EQ(OrmLines(aliases), "A=A\nB=Bee\n");
}

TEST(OrmSQLite, CallbackLinesAndFindGenerator) {
  Scoped<TStringList> lines;
  {
    // Leaving the block destroys the callback, and the text still pending then becomes a last
    // line. cboEndLine closes a line, and cboEndChunk adds a "^" line after it.
    Owned<TSQLCallbackObject> callback = New<TSQLCallbackObject>(&lines);
    callback->Add(u"a", {});
    callback->Add(u"b", {cboEndLine});
    callback->Add(u")", {cboEndLine, cboEndChunk});
    callback->Add(u"pending", {});
  }
  EXPECT_EQ(OrmLines(lines), "ab\n)\n^\npending\n");
  TOrmModel model;
  // The SQLite model maps the virtual field list to its own generator, while the plain field list
  // finds no derived class and gives nullptr.
  EXPECT_EQ(model.Orm->FindGenerator(ormClassOf<TqucORM::TVirtualFields>()),
            ormGeneratorClassOf<TqucSQLiteORM::TFieldsSQLite>());
  EXPECT_EQ(model.Orm->FindDerived(ormClassOf<TqucORM::TFields>()), nullptr);
}

TEST(OrmSQLite, EmptyTableAndFailuresBeforeAnyText) {
  {
    TOrmModel model;
    model.Orm->AddTable(model.Schema, u"Empty");
    // A table with no fields still gets its create statement, with nothing between the brackets.
    EXPECT_EQ(OrmScript(*model.Orm), "create table Empty(\n)\n^\n");
  }
  // In each case Detail.Ref cannot be resolved: an unknown table, an unknown field, or, with no
  // field named, a table with no primary key or with two.
  struct TCase {
    const char* Table;
    const char* Field;
    const char* Message;
  } cases[] = {
      {"X", "ID", "TqucORM.TTable: X not exists in Model"},
      {"Items", "Nope", "TqucORM.TField: Nope not exists in Items"},
      {"Keyless", "", "Detail.Ref: reference field missing"},
      {"TwoKeys", "", "Detail.Ref: reference field missing"},
  };
  for (const TCase& c : cases) {
    TOrmModel model;
    TTable* items = model.Orm->AddTable(model.Schema, u"Items");
    model.Orm->AddField(items, u"ID", ftInteger, {foPrimary});
    // Keyless and TwoKeys exist only to be referred to without a field name.
    model.Orm->AddField(model.Orm->AddTable(model.Schema, u"Keyless"), u"A", ftInteger, {});
    TTable* two = model.Orm->AddTable(model.Schema, u"TwoKeys");
    model.Orm->AddField(two, u"A", ftInteger, {foPrimary});
    model.Orm->AddField(two, u"B", ftInteger, {foPrimary});
    TTable* detail = model.Orm->AddTable(model.Schema, u"Detail");
    model.Orm->AddField(detail, u"Ref", ftInteger, {})
        ->ReferenceTo(Utf8ToString(c.Table), Utf8ToString(c.Field), rfRestrict);
    Scoped<TStringList> lines;
    EXPECT_EQ(OrmU8(RaisedMessage([&] { model.Orm->GenerateSQL(lines); })), c.Message) << c.Table;
    // Items is added before Detail, yet no line is left, so the reference fails before any text
    // reaches the list.
    EXPECT_EQ(lines.Count(), 0) << c.Table;
  }
  {
    // Without a field name, the referenced table's one primary key.
    TOrmModel model;
    TTable* items = model.Orm->AddTable(model.Schema, u"Items");
    model.Orm->AddField(items, u"ID", ftInteger, {foPrimary});
    TTable* detail = model.Orm->AddTable(model.Schema, u"Detail");
    // With no field named, the reference takes the one primary key of Items.
    model.Orm->AddField(detail, u"Ref", ftInteger, {})->ReferenceTo(u"Items", u"", rfRestrict);
    EXPECT_NE(OrmScript(*model.Orm).find("references Items(ID) on update cascade"), std::string::npos);
  }
  {
    TOrmModel model;
    // Insert data for an unknown table fails with the same message as a reference to one.
    TqucORM::TInsertData* data = model.Orm->AddInsertData(model.Database, u"Missing");
    data->AddValue(u"A", 1);
    Scoped<TStringList> lines;
    EXPECT_EQ(OrmU8(RaisedMessage([&] { model.Orm->GenerateSQL(lines); })),
              "TqucORM.TTable: Missing not exists in Model");
  }
  // The base TqucORM has no table generator, so AddTable raises and the schema stays empty.
  Owned<TqucORM> bare = New<TqucORM>(u"Bare");
  TqucORM::TDatabase* database = bare->AddDatabase(u"D");
  TqucORM::TSchema* schema = bare->AddSchema(database, u"S");
  EXPECT_EQ(OrmU8(RaisedMessage([&] { bare->AddTable(schema, u"T"); })),
            "Generator should be TableGenerator");
  EXPECT_EQ(schema->Count(), 0);
}

TEST_F(OrmSQLiteFile, QuotedValuesInsertAndReadBack) {
  TOrmModel model;
  TTable* people = model.Orm->AddTable(model.Schema, u"People", u"Ppl");
  model.Orm->AddField(people, u"ID", ftInteger, {foPrimary});
  TField* name = model.Orm->AddField(people, u"Name", ftString, {});
  name->SetDefaultValue(String(u"it's"));
  model.Orm->AddField(people, u"Note", ftText, {});
  // No row gives Flag a value, and the expected insert lines name only the three fields that were
  // given.
  model.Orm->AddField(people, u"Flag", ftBoolean, {});
  const String unicode = u"\u00d6'N\u00e9il \u0639\u0644\u064a";
  // Row 1's empty Variant is written as '' and row 2's Null as null. Row 3's name holds a quote, a
  // statement end and a comment mark, and must come back unchanged.
  struct TRow {
    int32_t ID;
    Variant Name;
    Variant Note;
  } rows[] = {{1, String(u"O'Neil"), Variant()},
              {2, unicode, Variant::Null()},
              {3, String(u"x');drop table People;--"), 7}};
  for (const TRow& row : rows) {
    TqucORM::TInsertData* data = model.Orm->AddInsertData(model.Database, u"People");
    data->AddValue(u"ID", row.ID);
    data->AddValue(u"Name", row.Name);
    data->AddValue(u"Note", row.Note);
  }
  Scoped<TStringList> lines;
  model.Orm->GenerateSQL(lines);
  // Each insert is followed by a "^" line, so the last six lines are the three inserts and their
  // separators: Count - 6 is the first insert and Count - 4 the second.
  EXPECT_EQ(OrmU8(lines.Strings(lines.Count() - 6)),
            "insert into People(PplID,PplName,PplNote) values (1,'O''Neil','')");
  EXPECT_EQ(OrmU8(lines.Strings(lines.Count() - 4)),
            OrmU8(u"insert into People(PplID,PplName,PplNote) values (2,'" +
                  String(u"\u00d6''N\u00e9il \u0639\u0644\u064a") + u"',null)"));
  auto connection = Open();
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->ExecuteScript(lines, true, u"^");
  Owned<TqucSQLCommand> command =
      transaction->CreateCommand(u"select PplName, PplNote from People order by PplID");
  std::vector<String> names;
  // Execute reads the first row and Next moves on; Done turns true after the last row.
  for (command->Execute(); !command->Done(); command->Next())
    names.push_back(command->GetField(u"PplName")->GetAsString());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], u"O'Neil");
  EXPECT_EQ(names[1], unicode);
  EXPECT_EQ(names[2], u"x');drop table People;--");
  command = transaction->CreateCommand(
      u"select dflt_value from pragma_table_info('People') where name = 'PplName'");
  command->Execute();
  EXPECT_EQ(OrmU8(command->GetField(u"dflt_value")->GetAsString()), "'it''s'");
}

// Names are written as the model gives them: with QuoteChar a name with a blank or a semicolon is
// one identifier; without it the script fails with the library's error and leaves no table.
TEST_F(OrmSQLiteFile, NamesThatNeedQuotes) {
  for (const bool quoted : {true, false}) {
    TOrmModel model;
    if (quoted) model.Orm->SetQuoteChar(u"\"");
    TTable* table = model.Orm->AddTable(model.Schema, u"Sales Lines;");
    model.Orm->AddField(table, u"Unit Price", ftCurrency, {foNotNull});
    Scoped<TStringList> lines;
    model.Orm->GenerateSQL(lines);
    // Each pass opens its own file, so the bare pass cannot see the table made by the quoted one.
    auto connection = Open(quoted ? "quoted.sqlite" : "bare.sqlite");
    Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
    if (quoted) {
      transaction->ExecuteScript(lines, true, u"^");
    } else {
      // Without quotes the blank and the semicolon break the statement and SQLite reports a syntax
      // error. The count below then shows that no table was left.
      EXPECT_NE(RaisedMessage([&] { transaction->ExecuteScript(lines, true, u"^"); }).find(u"syntax error"),
                String::npos);
    }
    Owned<TqucSQLCommand> command = transaction->CreateCommand(u"select count(*) as n from sqlite_master");
    command->Execute();
    EXPECT_EQ(command->GetField(u"n")->GetAsInteger(), quoted ? 1 : 0) << quoted;
  }
}

// A QuoteChar inside a name is doubled: the name stays one identifier and cannot end the
// statement early.
TEST_F(OrmSQLiteFile, QuoteCharInsideANameIsDoubled) {
  TOrmModel model;
  model.Orm->SetQuoteChar(u"\"");
  // The field name holds quotes, a semicolon and more statements; doubling each quote keeps the
  // whole text one identifier.
  const String hostile = u"a\" integer); drop table Victim; create table \"z";
  TTable* table = model.Orm->AddTable(model.Schema, u"T\"1");
  TField* field = model.Orm->AddField(table, hostile, ftInteger, {});
  EXPECT_EQ(OrmU8(field->QuotedSQLName()), "\"a\"\" integer); drop table Victim; create table \"\"z\"");
  Scoped<TStringList> lines;
  model.Orm->GenerateSQL(lines);
  auto connection = Open("doubled.sqlite");
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  // Victim exists before the script runs, so the union's second row shows it is still there
  // afterwards.
  transaction->CreateCommand(u"create table Victim(x)")->Execute();
  transaction->ExecuteScript(lines, true, u"^");
  // The first row is the column of table T"1, which must equal the name as given.
  Owned<TqucSQLCommand> command = transaction->CreateCommand(
      u"select name from pragma_table_info('T\"1') union all "
      u"select name from sqlite_master where name = 'Victim'");
  command->Execute();
  EXPECT_EQ(command->GetField(u"name")->GetAsString(), hostile);
  command->Next();
  ASSERT_FALSE(command->Done());
  EXPECT_EQ(command->GetField(u"name")->GetAsString(), u"Victim");
}

TEST(OrmRegistry, SQLiteHasAllThreeClasses) {
  // Engines are found by name after RegisterAll, which the global test environment runs once.
  TqucEngine* engine = Engines().Find(u"sqlite");
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(engine->ConnectionClass, nullptr);
  EXPECT_EQ(engine->ORMClass, ClassRefOf<TqucSQLiteORM>());
  EXPECT_NE(engine->MetaClass, nullptr);
  Scoped<TStringList> orms;
  Engines().EnumORMs(orms);
  // Both lists name the SQLite engine as "SQLite Database".
  EXPECT_GE(orms.IndexOf(u"SQLite Database"), 0);
  Scoped<TStringList> metas;
  Engines().EnumMatas(metas);
  EXPECT_GE(metas.IndexOf(u"SQLite Database"), 0);
  Owned<TObject> orm = engine->ORMClass->Create();
  // A connection is created from an ORM instance, and the engine that owns the ORM's class names
  // itself "SQLite".
  Owned<TqucConnection> connection = Engines().CreateConnection(*orm);
  EXPECT_EQ(connection->EngineName(), u"SQLite");
}

}  // namespace
}  // namespace vantrel
