// The PostgreSQL builder against bad input and a hostile server: schema names and values holding
// quotes, ";" and blanks; a rebuild whose source session is ended half way through the copy, whose
// backup name is taken, whose "_" copy another session holds, or whose name leaves no room for
// the backup name; values the copy must keep exactly (dates at their zero, fractions, bytes).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "schema/PGScriptor.h"
#include "tests/database/pg/pg_fixtures.h"
#include "tests/schema/schema_fixtures.h"

namespace vantrel::testing_pg_input {
namespace {

using testing_pg::PGEnv;
using testing_pg::PGMessageOf;
using testing_pg::PGOpen;
using testing_pg::PGScalar;
using testing_pg::PGServerGiven;

std::string In8(const String& text) { return StringToUtf8(text); }

// A builder whose hooks let a test act at chosen moments of a run.
class THookedPGScriptor : public TPGScriptor {
 public:
  std::function<void(TqucSQLTransaction* source)> OnBeforePump;
  std::function<void()> OnValue;  // before each value of the copy is bound
  std::function<void(const String& name, TDatabaseOperation operation, const String& newName)> OnOperation;

  bool DatabaseOperation(const String& vName, TDatabaseOperation vOperation,
                         const String& vNewName) override {
    if (OnOperation) OnOperation(vName, vOperation, vNewName);
    return TPGScriptor::DatabaseOperation(vName, vOperation, vNewName);
  }

 protected:
  void BeforePump(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst, TExecuteAction vAction,
                  TDatabaseMode vMode) override {
    if (OnBeforePump) OnBeforePump(vSrc);
    TPGScriptor::BeforePump(vSrc, vDst, vAction, vMode);
  }
  void DoAssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField,
                     TqucParam* vParam) override {
    if (OnValue) OnValue();
    TPGScriptor::DoAssignValue(vSrc, vDst, vField, vParam);
  }
};

Owned<THookedPGScriptor> HookedBuilder() {
  Owned<THookedPGScriptor> builder = New<THookedPGScriptor>();
  builder->Params()->Param(u"DBHost")->SetAsString(PGEnv("VANTREL_PG_HOST"));
  builder->Params()->Param(u"DBPort")->SetAsString(PGEnv("VANTREL_PG_PORT"));
  builder->SetUserName(PGEnv("VANTREL_PG_USER"));
  builder->SetPassword(PGEnv("VANTREL_PG_PASSWORD"));
  return builder;
}

String InputScalar(const String& database, const String& sql) {
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(database);
  return PGScalar(*connection, sql);
}

void InputExec(const String& database, const String& sql) {
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(database);
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->Execute(sql);
  transaction->Commit();
}

std::string Databases(const String& prefix) {
  return In8(InputScalar(u"postgres",
                         u"select coalesce(string_agg(datname, ',' order by datname), '') from "
                         u"pg_database where starts_with(datname, '" +
                             prefix + u"')"));
}

void DropDatabases(const String& prefix) {
  Owned<TqucPGConnection> admin = PGOpen(u"postgres");
  Owned<TqucSQLTransaction> transaction = admin->CreateTransaction();
  Owned<TqucSQLCommand> list = transaction->CreateCommand(
      u"select datname from pg_database where starts_with(datname, '" + prefix + u"')");
  Scoped<TStringList> names;
  for (bool row = list->Execute(); row; row = list->Next()) names.Add(list->Fields()->Items(0)->AsString());
  list->Close();
  transaction->Commit();
  for (int32_t i = 0; i < names.Count(); ++i) admin->DropDatabase(names[i], false);
}

// A database item with one table of the given fields (name, text), GUIDs made from the number.
TzelSQLItem* OneTable(TzelSQLItem& root, const char16_t* table, const char16_t* tableText,
                      const std::vector<std::pair<const char16_t*, const char16_t*>>& fields,
                      const char16_t* tableGuid = u"{7E0C1A52-0000-4000-8000-0000000000A1}") {
  using schema_test::AddChild;
  TzelSQLItem* db = AddChild(root, u"Bad", u"Database", u"", u"{7E0C1A52-0000-4000-8000-0000000000A0}");
  db->SetVersion(1);
  TzelSQLItem* t = AddChild(*db, table, u"Table", tableText, tableGuid);
  int n = 0;
  for (const auto& [name, text] : fields) {
    ++n;
    const String guid =
        u"{7E0C1A52-0000-4000-8000-0000000001" + String(n < 10 ? u"0" : u"") + IntToStr(n) + u"}";
    AddChild(*t, name, u"Field", text, guid.c_str());
  }
  return db;
}

class PGBuilderInput : public testing_pg::PGTest {
 protected:
  void SetUp() override {
    PGTest::SetUp();
    if (IsSkipped()) return;
    DropDatabases(u"pgbad");
  }
  void TearDown() override {
    if (PGServerGiven()) DropDatabases(u"pgbad");
    PGTest::TearDown();
  }
};

// Names and values with quotes, ";" and blanks: what the server takes builds (and rebuilds with
// its rows); what it refuses fails with its message and leaves no database.
TEST_F(PGBuilderInput, NamesAndValuesHoldingQuotesSemicolonsAndBlanks) {
  struct TCase {
    const char* Title;
    const char16_t* Table;
    const char16_t* TableText;
    std::vector<std::pair<const char16_t*, const char16_t*>> Fields;
    bool Master;
    const char16_t* Insert;  // built: a row, then the rows read back before and after a rebuild
    const char16_t* Select;
    const char* Rows;
    const char* Titles;   // the catalogue's titles and captions
    const char* Refusal;  // refused: part of the server's message
  };
  const TCase cases[] = {
      {"names with a quote, a blank and a semicolon; titles with quotes",
       u"Odd\"Name; x",
       u"Prefix=Od",
       {{u"A b", u"DataType=varchar(30)\rTitle=It's; \"x\"\rCaption=a 'b'"}, {u"N", u"DataType=integer"}},
       false,
       u"insert into \"Odd\"\"Name; x\" (\"OdA b\", \"OdN\") values ('it''s; \"q\" b', 1)",
       u"select string_agg(\"OdA b\" || '/' || \"OdN\", ',') from \"Odd\"\"Name; x\"",
       "it's; \"q\" b/1",
       "It's; \"x\"|a 'b'",
       nullptr},
      {"defaults, titles and a GUID with quotes, replicated",
       u"Notes",
       u"Prefix=Nte\rSyncClass=Data\rSyncCodeFld=NteText",
       {{u"ID", u"DataType=integer\rPrimary=True\rAutoInc=True"},
        {u"Text", u"DataType=varchar(30)\rNotNull=True\rDefault='it''s; done'\rTitle=Say \"hi\"; 'x'"}},
       true,
       u"insert into \"Notes\" (\"NteText\") values (null), ('b c''d')",
       u"select string_agg(\"NteID\" || '/' || \"NteText\", ',' order by \"NteID\") from \"Notes\"",
       "1/it's; done,2/b c'd",
       "Say \"hi\"; 'x'|",
       nullptr},
      {"a sequence name with a blank",
       u"Lines",
       u"Prefix=Ln x",
       {{u"ID", u"DataType=integer\rAutoInc=True"}},
       false,
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "syntax error"},
      {"a default that is no SQL",
       u"Notes",
       u"Prefix=Nte",
       {{u"Text", u"DataType=varchar(30)\rDefault='x"}},
       false,
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "syntax error"},
      {"a default holding a second statement",
       u"Notes",
       u"Prefix=Nte",
       {{u"Text", u"DataType=varchar(30)\rDefault=''; drop table \"Guids\"; --"}},
       false,
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "syntax error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    DropDatabases(u"pgbad");
    Owned<THookedPGScriptor> builder = HookedBuilder();
    TzelSQLItem* db = OneTable(*builder->Root(), c.Table, c.TableText, c.Fields,
                               c.Master ? u"{7E0C1A52-'1}" : u"{7E0C1A52-0000-4000-8000-0000000000A1}");
    if (c.Refusal) {
      const std::string message = In8(PGMessageOf([&] { builder->CreateDB(u"pgbad"); }));
      EXPECT_NE(message.find(c.Refusal), std::string::npos) << message;
      EXPECT_EQ(Databases(u"pgbad"), "");
      continue;
    }
    ASSERT_TRUE(c.Master ? builder->CreateMasterDB(u"pgbad") : builder->CreateDB(u"pgbad"));
    InputExec(u"pgbad", c.Insert);
    EXPECT_EQ(In8(InputScalar(u"pgbad", c.Select)), c.Rows);
    EXPECT_EQ(In8(InputScalar(
                  u"pgbad",
                  u"select string_agg(\"GudTitle\" || '|' || coalesce(\"GudCaption\", ''), "
                  u"',') from \"Guids\" where \"GudTitle\" is not null and \"GudTitle\" not like 'Sync%'")),
              c.Titles);
    db->SetVersion(2);
    ASSERT_TRUE(builder->RebuildDB(u"pgbad"));
    EXPECT_EQ(In8(InputScalar(u"pgbad", c.Select)), c.Rows);
  }
}

// The values as stored, whatever their type: a date at the zero of the date-time numbers
// (1899-12-30) and midnight are no null, fractions keep every digit, bytes every byte.
TEST_F(PGBuilderInput, RebuildKeepsEveryValueAsStored) {
  Owned<THookedPGScriptor> builder = HookedBuilder();
  TzelSQLItem* db = OneTable(*builder->Root(), u"Vals", u"Prefix=Val",
                             {{u"ID", u"DataType=integer\rPrimary=True"},
                              {u"D", u"DataType=date\rNotNull=True"},
                              {u"T", u"DataType=time"},
                              {u"TS", u"DataType=timestamp"},
                              {u"N", u"DataType=numeric(40,12)"},
                              {u"F", u"DataType=double precision"},
                              {u"B", u"DataType=bytea"},
                              {u"Flag", u"DataType=boolean"},
                              {u"Txt", u"DataType=varchar(10)\rNotNull=True"}});
  ASSERT_TRUE(builder->CreateDB(u"pgbad"));
  InputExec(u"pgbad",
            u"insert into \"Vals\" values (1, '1899-12-30', '00:00:00', '1899-12-30 00:00:00', "
            u"12345678901234567890.123456789012, 0.30000000000000004, '\\x00ff0a', false, ''), "
            u"(2, '2026-12-14', '23:59:59.999999', '2026-12-14 21:30:00.123456', -0.000000000001, 1e300, '', "
            u"true, 'x'), (3, '0001-01-01', null, null, null, null, null, null, '')");
  const String rows = u"select string_agg(v::text, ',' order by \"ValID\") from \"Vals\" v";
  const std::string before = In8(InputScalar(u"pgbad", rows));
  EXPECT_NE(before.find("(1,1899-12-30,00:00:00,\"1899-12-30 00:00:00\""), std::string::npos) << before;
  db->SetVersion(2);
  ASSERT_TRUE(builder->RebuildDB(u"pgbad"));
  EXPECT_EQ(In8(InputScalar(u"pgbad", rows)), before);
}

// The source's session ended by the server half way through the copy: the failure is raised,
// the database stays as it was under its name and the "_" copy is gone.
TEST_F(PGBuilderInput, RebuildWhoseSourceSessionEndsHalfWay) {
  Owned<THookedPGScriptor> builder = HookedBuilder();
  TzelSQLItem* db =
      OneTable(*builder->Root(), u"Items", u"Prefix=Itm",
               {{u"ID", u"DataType=integer\rPrimary=True"}, {u"Code", u"DataType=varchar(20)"}});
  ASSERT_TRUE(builder->CreateDB(u"pgbad"));
  InputExec(u"pgbad", u"insert into \"Items\" select g, 'c' || g from generate_series(1, 2000) g");
  String pid;
  builder->OnBeforePump = [&](TqucSQLTransaction* source) {
    Owned<TqucSQLCommand> command = source->CreateCommand(u"select pg_backend_pid()");
    ASSERT_TRUE(command->Execute());
    pid = command->Fields()->Items(0)->AsString();
    command->Close();
  };
  int values = 0;
  builder->OnValue = [&] {
    if (++values != 1000) return;  // half way through the rows
    Owned<TqucPGConnection> admin = PGOpen(u"postgres");
    EXPECT_EQ(In8(PGScalar(*admin, u"select pg_terminate_backend(" + pid + u", 10000)")), "t");
  };
  db->SetVersion(2);
  const std::string message = In8(PGMessageOf([&] { builder->RebuildDB(u"pgbad"); }));
  // The server's notice of the end, or libpq's word for the connection it found closed.
  EXPECT_TRUE(message.starts_with("Postgre command: ") &&
              (message.find("terminating connection") != std::string::npos ||
               message.find("server closed the connection") != std::string::npos))
      << message;
  EXPECT_EQ(values, 1000);  // the row after the 500th could not be read
  EXPECT_EQ(Databases(u"pgbad"), "pgbad");
  EXPECT_EQ(In8(InputScalar(u"pgbad", u"select count(*) || ':' || sum(\"ItmID\") from \"Items\"")),
            "2000:2001000");
  EXPECT_EQ(builder->Check(u"pgbad")->State, TDatabaseInfoStates{dsNeedRebuild});
}

// A database name holding a quote, a double quote, ";" and blanks is a name like any other.
TEST_F(PGBuilderInput, DatabaseNameHoldingQuotesAndBlanks) {
  Owned<THookedPGScriptor> builder = HookedBuilder();
  TzelSQLItem* db =
      OneTable(*builder->Root(), u"Items", u"Prefix=Itm",
               {{u"ID", u"DataType=integer\rPrimary=True"}, {u"Code", u"DataType=varchar(20)"}});
  const String name = u"pgbad'q; \"x\" y";
  ASSERT_TRUE(builder->CreateDB(name));
  InputExec(name, u"insert into \"Items\" values (1, 'a')");
  EXPECT_TRUE(builder->Check(name)->State.IsEmpty());
  db->SetVersion(2);
  ASSERT_TRUE(builder->RebuildDB(name));
  EXPECT_EQ(In8(InputScalar(name, u"select \"ItmCode\" from \"Items\"")), "a");
  EXPECT_EQ(
      In8(InputScalar(u"postgres",
                      u"select count(*) from pg_database where starts_with(datname, 'pgbad''q; \"x\" y_')")),
      "1");
}

// A rebuild that cannot put its copy in place answers false: the original keeps its name and
// rows, the "_" copy is dropped (or, held by another session, left to it), the reason logged.
TEST_F(PGBuilderInput, RebuildWhoseTargetNamesAreTaken) {
  Owned<THookedPGScriptor> builder = HookedBuilder();
  std::vector<std::string> lines;
  builder->OnMessage = [&](TObject*, const String& text) { lines.push_back(In8(text)); };
  auto logged = [&](const std::string& part) {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  };
  TzelSQLItem* db =
      OneTable(*builder->Root(), u"Items", u"Prefix=Itm",
               {{u"ID", u"DataType=integer\rPrimary=True"}, {u"Code", u"DataType=varchar(20)"}});
  ASSERT_TRUE(builder->CreateDB(u"pgbad"));
  InputExec(u"pgbad", u"insert into \"Items\" values (1, 'a'), (2, 'b')");
  db->SetVersion(2);
  const String rows = u"select string_agg(\"ItmID\" || \"ItmCode\", ',' order by \"ItmID\") from \"Items\"";

  // A creation over an existing database is refused by the server and touches nothing.
  EXPECT_FALSE(builder->CreateDB(u"pgbad"));
  EXPECT_TRUE(logged("Error Create pgbad: ")) << testing::PrintToString(lines);
  EXPECT_EQ(In8(InputScalar(u"pgbad", rows)), "1a,2b");

  // The backup name is taken the moment the original is to get it.
  String backup;
  builder->OnOperation = [&](const String& name, TDatabaseOperation operation, const String& newName) {
    if (operation != dboRename || name != u"pgbad") return;
    backup = newName;
    PGOpen(u"postgres")->CreateDatabase(newName, false);
  };
  EXPECT_FALSE(builder->RebuildDB(u"pgbad"));
  builder->OnOperation = nullptr;
  EXPECT_TRUE(logged("Error Rename pgbad to " + In8(backup) + ": ")) << testing::PrintToString(lines);
  EXPECT_TRUE(logged("already exists"));
  EXPECT_EQ(Databases(u"pgbad"), "pgbad," + In8(backup));
  EXPECT_EQ(In8(InputScalar(u"pgbad", rows)), "1a,2b");

  // A "_" database that another session holds is not the builder's to drop.
  DropDatabases(u"pgbad_");
  PGOpen(u"postgres")->CreateDatabase(u"pgbad_", false);
  {
    Owned<TzelPGConnection> holder = PGOpen<TzelPGConnection>(u"pgbad_");
    lines.clear();
    EXPECT_FALSE(builder->RebuildDB(u"pgbad"));
    EXPECT_TRUE(logged("Error Drop pgbad_: ")) << testing::PrintToString(lines);
    EXPECT_TRUE(logged("Abort _Init"));
  }
  EXPECT_EQ(Databases(u"pgbad"), "pgbad,pgbad_");
  EXPECT_EQ(In8(InputScalar(u"pgbad", rows)), "1a,2b");

  // A name that leaves no room for "_yymmddhhnnss_old" within the server's 63 bytes.
  DropDatabases(u"pgbad");
  const String longName = u"pgbad" + String(50, u'x');
  ASSERT_TRUE(builder->CreateDB(longName));
  lines.clear();
  EXPECT_FALSE(builder->RebuildDB(longName));
  EXPECT_TRUE(logged("Error Rename " + In8(longName) + " to ")) << testing::PrintToString(lines);
  EXPECT_EQ(Databases(u"pgbad"), In8(longName));
}

}  // namespace
}  // namespace vantrel::testing_pg_input
