// The PostgreSQL builder on the throw-away server of pg_server.sh: create, check and rebuild of
// the replication fixture, the generated objects at work and the change log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/zelLangs.h"
#include "schema/PGScriptor.h"
#include "schema/PGScriptor_ini.h"
#include "schema/PGScriptor_maker.h"
#include "tests/database/pg/pg_fixtures.h"
#include "tests/schema/schema_fixtures.h"

namespace vantrel::testing_pg {
namespace {

// Converts to UTF-8 so the expectations compare std::string values and gtest prints failures
// readably.
std::string U8(const String& text) { return StringToUtf8(text); }

// Schema files for the single-database tests, found under the source tree given at build time.
std::filesystem::path PgSchemaFolder() {
  return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "pg";
}

// The builder on the test server with the schema files of the folder (none for an empty path).
Owned<TPGScriptor> PgBuilder(const std::filesystem::path& folder = PgSchemaFolder()) {
  // Host and port come from the environment the test server sets; an empty folder skips EnumFiles
  // and leaves the root empty, so a test can build the schema item by item.
  Owned<TPGScriptor> builder = New<TPGScriptor>();
  builder->Params()->Param(u"DBHost")->SetAsString(PGEnv("VANTREL_PG_HOST"));
  builder->Params()->Param(u"DBPort")->SetAsString(PGEnv("VANTREL_PG_PORT"));
  builder->SetUserName(PGEnv("VANTREL_PG_USER"));
  builder->SetPassword(PGEnv("VANTREL_PG_PASSWORD"));
  if (!folder.empty()) builder->EnumFiles(Utf8ToString(folder.string()));
  return builder;
}

// Each call opens its own session, which lives only for this one query, so it reads only what
// other sessions have committed.
String Scalar(const String& database, const String& sql) {
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(database);
  return PGScalar(*connection, sql);
}

// Commits each statement on its own so that a later Scalar, on a separate session, sees it.
void Exec(TqucSQLConnection& connection, const String& sql) {
  Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
  transaction->Execute(sql);
  transaction->Commit();
}

// LIKE with name + '%' matches every database that starts with the prefix, so "pgitems" also
// clears pgitems_m, pgitems_s and the pgitems_... copies a rebuild leaves.
void DropAll(const String& name) {
  Owned<TqucPGConnection> admin = PGOpen(u"postgres");
  Owned<TqucSQLTransaction> transaction = admin->CreateTransaction();
  Owned<TqucSQLCommand> list =
      transaction->CreateCommand(u"select datname from pg_database where datname like '" + name + u"%'");
  Scoped<TStringList> names;
  // Names are collected and the listing transaction committed before any drop, since PostgreSQL
  // does not run DROP DATABASE inside a transaction block.
  for (bool row = list->Execute(); row; row = list->Next()) names.Add(list->Fields()->Items(0)->AsString());
  list->Close();
  transaction->Commit();
  for (int32_t i = 0; i < names.Count(); ++i) admin->DropDatabase(names[i], false);
}

class PGScriptorTest : public PGTest {
 protected:
  void SetUp() override {
    PGTest::SetUp();
    // A skipped test has no server to clean.
    if (IsSkipped()) return;
    for (const char16_t* name : kDatabases) DropAll(name);
  }
  void TearDown() override {
    if (PGServerGiven())
      for (const char16_t* name : kDatabases) DropAll(name);
    PGTest::TearDown();
  }
  // Prefixes, not full names: each covers the master, slave and rebuild copies of its test.
  static constexpr const char16_t* kDatabases[] = {u"pgitems", u"pgshop", u"pginherit"};
};

TEST_F(PGScriptorTest, CreateCheckAndRebuildKeepRowsAndLargeObjects) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateDB(u"pgitems"));
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select \"GudVersion\" from \"Guids\" where \"GudName\" = 'Store'")), "1");
  // An empty state means the freshly created database matches the schema.
  EXPECT_TRUE(builder->Check(u"pgitems")->State.IsEmpty());

  {
    Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(u"pgitems");
    // A null AutoInc key and an explicit key of 7 with an empty code; both must survive the
    // rebuild.
    Exec(*connection, u"insert into \"Items\" (\"ItmID\", \"ItmCode\") values (null, 'a'), (7, '')");
    // Creates a large object with OID 16500, so the rebuild can be checked to carry large objects
    // over.
    Exec(*connection, u"select lo_from_bytea(16500, 'large object')");
  }
  // An insert with a null AutoInc value takes the sequence.
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select min(\"ItmID\") from \"Items\"")), "1");

  // Raises only the in-memory schema version; the database still says 1, so Check reports
  // dsNeedRebuild.
  builder->Root()->FindItem(u"Database", u"Store")->SetVersion(2);
  EXPECT_TRUE(builder->Check(u"pgitems")->State.Contains(dsNeedRebuild));
  ASSERT_TRUE(builder->RebuildDB(u"pgitems"));
  EXPECT_TRUE(builder->Check(u"pgitems")->State.IsEmpty());
  // "7:" shows the code came back as '' and not null: a null would make the concatenation null and
  // string_agg would skip the row.
  EXPECT_EQ(
      U8(Scalar(
          u"pgitems",
          u"select string_agg(\"ItmID\" || ':' || \"ItmCode\", ',' order by \"ItmID\") from \"Items\"")),
      "1:a,7:");
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select convert_from(lo_get(16500), 'UTF8')")), "large object");
  // '_' in LIKE matches any one character, so this counts databases with at least one character
  // after "pgitems": the one copy the rebuild kept.
  EXPECT_EQ(U8(Scalar(u"postgres", u"select count(*) from pg_database where datname like 'pgitems_%'")), "1");
  // evntFixSequence ran after the copy: the next value passes the copied ones.
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select nextval('SeqItmID')")), "8");
}

TEST_F(PGScriptorTest, RebuildWithAnotherSessionFailsUntilClosed) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateDB(u"pgitems"));
  Owned<TzelPGConnection> other = PGOpen<TzelPGConnection>(u"pgitems");
  // A second open session makes the rebuild fail with the builder's own message.
  const String message = PGMessageOf([&] { builder->RebuildDB(u"pgitems"); });
  EXPECT_EQ(message, Translate(msg::SPGMoreThanOneConnection));
  // "pgitems%" also counts pgitems itself, so "1" means the failed rebuild left no copy.
  EXPECT_EQ(U8(Scalar(u"postgres", u"select count(*) from pg_database where datname like 'pgitems%'")), "1");
  // Ends the other session on the server; the rebuild then goes through.
  builder->CloseDBConnections(u"pgitems");
  EXPECT_TRUE(builder->RebuildDB(u"pgitems"));
}

TEST_F(PGScriptorTest, OtherOperationCodeAnswersFalse) {
  Owned<TPGScriptor> builder = PgBuilder();
  const std::string before =
      U8(Scalar(u"postgres", u"select string_agg(datname, ',' order by datname) from pg_database"));
  // The cast gives an operation code the builder does not act on: it answers false and the
  // database list stays as it was.
  EXPECT_FALSE(builder->DatabaseOperation(u"pgitems", static_cast<TDatabaseOperation>(7), u""));
  EXPECT_EQ(U8(Scalar(u"postgres", u"select string_agg(datname, ',' order by datname) from pg_database")),
            before);
}

// The settings store finds its table whatever the letter case of the name asked for; the name
// is a bound value, never SQL.
TEST_F(PGScriptorTest, TableExistsIgnoresCase) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateDB(u"pgitems"));
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(u"pgitems");
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->Start();
  // The last name would match rows if it were pasted into the query text; expecting false shows it
  // is passed as a value.
  const struct {
    const char16_t* Name;
    bool Exists;
  } cases[] = {{u"System", true}, {u"system", true}, {u"SYSTEM", true},
               {u"Syste", false}, {u"", false},      {u"x' or ''='", false}};
  for (const auto& c : cases) {
    // "Sys" is the section; each case asks for the table under a different spelling.
    Owned<TzelCustomDBIni> ini = builder->CreateDBIni(transaction.get(), c.Name, u"Sys");
    EXPECT_EQ(ini->TableExist(), c.Exists) << U8(c.Name);
  }
  // Nothing is kept: the store only reads.
  transaction->Rollback();
}

// The Shop schema on the server. Its view reads "from Goods": on PostgreSQL that names the
// table goods, not "Goods"; a view's text is the schema author's SQL and passes as it stands, so
// the PostgreSQL copy of the schema quotes the name there.
TEST_F(PGScriptorTest, ShopCreateCheckAndRebuild) {
  {
    // The fixture as the SQLite builder takes it: the server's message, no database left.
    Owned<TPGScriptor> asWritten = PgBuilder(schema_test::ShopFile().parent_path());
    // Without the quoted name PostgreSQL folds Goods to goods, and the create fails with the
    // server's message.
    EXPECT_NE(
        U8(PGMessageOf([&] { asWritten->CreateDB(u"pgshop"); })).find("relation \"goods\" does not exist"),
        std::string::npos);
    // The failed create drops its half-made database.
    EXPECT_EQ(U8(Scalar(u"postgres", u"select count(*) from pg_database where datname like 'pgshop%'")), "0");
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vantrel_pgshop_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string shop = schema_test::ReadBytes(schema_test::ShopFile());
  const std::string unquoted = "select * from Goods";
  const size_t at = shop.find(unquoted);
  ASSERT_NE(at, std::string::npos);
  // Replaces the first occurrence only; the assertion above guarantees there is one.
  shop.replace(at, unquoted.size(), "select * from \"Goods\"");
  schema_test::WriteBytes(folder / "shop.zlq", shop);
  Owned<TPGScriptor> builder = PgBuilder(folder);
  // The builder keeps what EnumFiles read, so the copy can go before CreateDB runs.
  std::filesystem::remove_all(folder);

  ASSERT_TRUE(builder->CreateDB(u"pgshop"));
  EXPECT_EQ(U8(Scalar(u"pgshop",
                      u"select \"GudVersion\" from \"Guids\" where \"GudClassGuid\" = 'Database' and "
                      u"\"GudName\" = 'Shop'")),
            "3");
  EXPECT_EQ(U8(Scalar(u"pgshop",
                      u"select string_agg(\"SysIdent\" || '=' || \"SysValue\", ',' order by \"SysIdent\") "
                      u"from \"System\" where \"SysSection\" = 'System' and \"SysIdent\" <> 'Guid'")),
            "DatabaseMode=0,UseSync=0,Version=1");
  // The database's Guid is stored in braces.
  EXPECT_EQ(
      U8(Scalar(u"pgshop",
                u"select count(*) from \"System\" where \"SysIdent\" = 'Guid' and \"SysValue\" like '{%}'")),
      "1");
  Owned<TDatabaseInfoList> info = builder->Check(u"pgshop");
  EXPECT_TRUE(info->State.IsEmpty());
  {
    Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(u"pgshop");
    // A doubled quote, a semicolon and an empty name test that the rebuild's copy passes values as
    // they are.
    Exec(*connection, u"insert into \"Goods\" (\"GdsName\") values ('a'), ('it''s; x y'), ('')");
  }
  EXPECT_EQ(U8(Scalar(u"pgshop", u"select count(*) from viewGoods")), "3");

  builder->Root()->FindItem(u"Database", u"Shop")->SetVersion(4);
  // Equality, not Contains: the version change is the only difference Check finds.
  EXPECT_TRUE(builder->Check(u"pgshop")->State == TDatabaseInfoStates{dsNeedRebuild});
  ASSERT_TRUE(builder->RebuildDB(u"pgshop"));
  EXPECT_TRUE(builder->Check(u"pgshop")->State.IsEmpty());
  EXPECT_EQ(
      U8(Scalar(
          u"pgshop",
          u"select string_agg(\"GdsID\" || ':' || \"GdsName\", '|' order by \"GdsID\") from viewGoods")),
      "1:a|2:it's; x y|3:");
  EXPECT_EQ(U8(Scalar(u"pgshop", u"select nextval('SeqGdsID')")), "4");
  // The rebuild keeps the previous database under a name ending in "_old".
  EXPECT_EQ(U8(Scalar(u"postgres", u"select count(*) from pg_database where datname like 'pgshop_%_old'")),
            "1");
}

// An inheriting table gets the parent's key fields as its key and the parent's indexes and
// triggers made on itself; the base table ("IsBase") gets none of its triggers.
TEST_F(PGScriptorTest, InheritingTableGetsKeyIndexesAndTriggersOnTheServer) {
  // No schema files: the schema is built below by hand.
  Owned<TPGScriptor> builder = PgBuilder({});
  TzelSQLItem* root = builder->Root();
  using schema_test::AddChild;
  TzelSQLItem* db = AddChild(*root, u"Inherit", u"Database", u"", u"{7E0C1A52-0000-4000-8000-000000000001}");
  // The trigger function writes the name of the table it fired on into DocNote.
  AddChild(*db, u"fnStamp", u"Procedure",
           u"[Script]\rcreate or replace function fnStamp() returns trigger as $$\r"
           u"begin new.\"DocNote\" = TG_TABLE_NAME; return new; end; $$ language plpgsql;");
  TzelSQLItem* docs =
      AddChild(*db, u"Docs", u"Table", u"Prefix=Doc\rIsBase=True", u"{7E0C1A52-0000-4000-8000-000000000002}");
  AddChild(*docs, u"ID", u"Field", u"DataType=integer\rPrimary=True\rAutoInc=True",
           u"{7E0C1A52-0000-4000-8000-000000000003}");
  AddChild(*docs, u"Date", u"Field", u"DataType=date\rIndexed=True",
           u"{7E0C1A52-0000-4000-8000-000000000004}");
  AddChild(*docs, u"Note", u"Field", u"DataType=varchar(20)", u"{7E0C1A52-0000-4000-8000-000000000005}");
  // @{Table} is filled in per table; unquoted names fold to lower case, so on Invoices this
  // becomes trginvoicesstamp.
  AddChild(*docs, u"Stamp", u"Trigger",
           u"[Script]\rcreate trigger trg@{Table}Stamp before insert on \"@{Table}\" for each row "
           u"execute procedure fnStamp();");
  // Made on Docs and on Invoices; Indexed=True on Date adds the generated idx...docdate index
  // beside it.
  AddChild(*docs, u"idxDate", u"Index",
           u"[Script]\r  create index idx@{Table}Date on \"@{Table}\" (\"DocDate\")\r");
  TzelSQLItem* invoices = AddChild(*db, u"Invoices", u"Table", u"Prefix=Inv\rInherits=Docs",
                                   u"{7E0C1A52-0000-4000-8000-000000000006}");
  // This Primary flag is ignored: the key of Invoices is DocID, taken from Docs.
  AddChild(*invoices, u"Total", u"Field", u"DataType=numeric(12,2)\rPrimary=True",
           u"{7E0C1A52-0000-4000-8000-000000000007}");
  ASSERT_TRUE(builder->CreateDB(u"pginherit"));

  // The key of the inheriting table is the parent's field, not its own "Primary" flag.
  EXPECT_EQ(
      U8(Scalar(u"pginherit",
                u"select string_agg(c.conrelid::regclass || ':' || c.conname || ':' || "
                u"pg_get_constraintdef(c.oid), ',' order by c.conname) from pg_constraint c "
                u"where c.contype = 'p' and c.conrelid in ('\"Docs\"'::regclass, '\"Invoices\"'::regclass)")),
      "\"Docs\":pkdocs:PRIMARY KEY (\"DocID\"),\"Invoices\":pkinvoices:PRIMARY KEY (\"DocID\")");
  EXPECT_EQ(U8(Scalar(u"pginherit",
                      u"select string_agg(tablename || ':' || indexname, ',' order by tablename, indexname) "
                      u"from pg_indexes where schemaname = 'public' and tablename in ('Docs', 'Invoices')")),
            "Docs:idxdocsdate,Docs:idxdocsdocdate,Docs:pkdocs,"
            "Invoices:idxinvoicesdate,Invoices:idxinvoicesdocdate,Invoices:pkinvoices");
  // Docs keeps only its generated defaults trigger: being IsBase, it gets no Stamp trigger.
  EXPECT_EQ(U8(Scalar(u"pginherit",
                      u"select string_agg(tgrelid::regclass || ':' || tgname, ',' order by tgname) "
                      u"from pg_trigger where tgrelid in ('\"Docs\"'::regclass, '\"Invoices\"'::regclass)")),
            "\"Docs\":atrgfixdocsdefaultsbiu,\"Invoices\":atrgfixinvoicesdefaultsbiu,\"Invoices\":"
            "trginvoicesstamp");
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(u"pginherit");
  // The Docs row gets no stamp, as Docs has no Stamp trigger.
  Exec(*connection, u"insert into \"Docs\" (\"DocDate\") values ('2026-01-02')");
  Exec(*connection, u"insert into \"Invoices\" (\"DocDate\", \"InvTotal\") values ('2026-01-03', 5)");
  // Reading Docs includes rows of the inheriting table: the Invoices row takes DocID 2 from the
  // shared key and DocNote "Invoices" from TG_TABLE_NAME.
  EXPECT_EQ(U8(PGScalar(*connection,
                        u"select string_agg(\"DocID\" || ':' || coalesce(\"DocNote\", '-'), ',' "
                        u"order by \"DocID\") from \"Docs\"")),
            "1:-,2:Invoices");
}

TEST_F(PGScriptorTest, GeneratedObjectsAndChangeLog) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateMasterDB(u"pgitems"));
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(u"pgitems");
  // A new Syncs row opens a cycle; changes in it are folded per row.
  Exec(*connection, u"insert into \"Syncs\" (\"SyncFinal\") values (0)");
  Exec(*connection, u"insert into \"Items\" (\"ItmCode\") values ('a')");
  Exec(*connection, u"update \"Items\" set \"ItmCode\" = 'b'");
  Exec(*connection, u"update \"Items\" set \"ItmCode\" = 'c'");
  Exec(*connection, u"insert into \"Items\" (\"ItmCode\") values ('x')");
  Exec(*connection, u"delete from \"Items\" where \"ItmCode\" = 'x'");
  // Insert a, two updates: one "I" entry carrying the code "a" given at insert; the inserted and
  // deleted x leaves no entry.
  EXPECT_EQ(
      U8(PGScalar(
          *connection,
          u"select string_agg(\"SclgAction\" || \"SclgCode\", ',' order by \"SclgID\") from \"SyncLogs\"")),
      "Ia");
  Exec(*connection, u"insert into \"Syncs\" (\"SyncFinal\") values (0)");
  // In the next cycle an update followed by a delete folds into one "D" entry with the code "d".
  Exec(*connection, u"update \"Items\" set \"ItmCode\" = 'd'");
  Exec(*connection, u"delete from \"Items\"");
  EXPECT_EQ(
      U8(PGScalar(
          *connection,
          u"select string_agg(\"SclgAction\" || \"SclgCode\", ',' order by \"SclgID\") from \"SyncLogs\"")),
      "Ia,Dd");
  // procFixSequences moves the sequence past a row inserted with its own number.
  Exec(*connection, u"insert into \"Items\" (\"ItmID\", \"ItmCode\") values (1000, 'k')");
  // Moves the sequence past the 1000 inserted with its own key, so the next value is 1001.
  Exec(*connection, u"select procFixSequences()");
  EXPECT_EQ(U8(PGScalar(*connection, u"select nextval('SeqItmID')")), "1001");
  EXPECT_NE(U8(PGScalar(*connection, u"select prosrc from pg_proc where proname = 'trgfixsequence'"))
                .find("--aValue bigint;"),
            std::string::npos);
}

// On a slave, "Syncing" keeps a change out of the log only for members of the sync role.
TEST_F(PGScriptorTest, SlaveSyncingIsHonouredOnlyForTheSyncRole) {
  Owned<TPGScriptor> builder = PgBuilder();
  // Both names start with "pgitems", so the fixture's DropAll removes them.
  ASSERT_TRUE(builder->CreateMasterDB(u"pgitems_m"));
  ASSERT_TRUE(builder->CreateSlaveDB(u"pgitems_m", u"pgitems_s"));
  {
    Owned<TzelPGConnection> admin = PGOpen<TzelPGConnection>(u"pgitems_s");
    // A role belongs to the whole server and outlives the databases the fixture drops.
    Exec(*admin, u"drop role if exists vantrel_clerk");
    Exec(*admin, u"create role vantrel_clerk login password 'clerk'");
    Exec(*admin, u"grant all on all tables in schema public to vantrel_clerk");
    Exec(*admin, u"grant all on all sequences in schema public to vantrel_clerk");
  }
  auto insertSyncing = [](Owned<TzelPGConnection>& connection, const String& code) {
    Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
    // A plain SET lasts for the session, past this transaction.
    transaction->Execute(u"set globals.Syncing = '1'");
    transaction->Execute(u"insert into \"Items\" (\"ItmCode\") values ('" + code + u"')");
    transaction->Commit();
  };
  Owned<TzelPGConnection> member = PGOpen<TzelPGConnection>(u"pgitems_s");
  insertSyncing(member, u"m");
  // Made but not connected, so the clerk's login can be set first.
  Owned<TzelPGConnection> clerk = PGMake<TzelPGConnection>(u"pgitems_s");
  clerk->SetUserName(u"vantrel_clerk");
  clerk->SetPassword(u"clerk");
  clerk->Connect();
  insertSyncing(clerk, u"c");
  // "m" from the session user is missing and "c" from the clerk is logged: Syncing was honoured
  // only for the first.
  EXPECT_EQ(
      U8(PGScalar(*member, u"select string_agg(\"SclgAction\" || \"SclgCode\", ',') from \"SyncLogs\"")),
      "Ic");
  // The clerk's session ends first; the role must own nothing before it can be dropped, and DROP
  // OWNED also revokes its grants.
  clerk.reset();
  Exec(*member, u"reassign owned by vantrel_clerk to current_user");
  Exec(*member, u"drop owned by vantrel_clerk");
  member.reset();
  Owned<TzelPGConnection> admin = PGOpen<TzelPGConnection>(u"postgres");
  Exec(*admin, u"drop role vantrel_clerk");
}

// The command-line tool against the server: the password comes from a file only.
TEST_F(PGScriptorTest, ZlqdbCreatesAndChecksOnTheServer) {
  const std::filesystem::path pw =
      std::filesystem::temp_directory_path() / ("vantrel_zlqdb_pw_" + std::to_string(::getpid()));
  {
    std::FILE* f = std::fopen(pw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ::fchmod(::fileno(f), 0600);
    std::fprintf(f, "%s\n", U8(PGEnv("VANTREL_PG_PASSWORD")).c_str());
    std::fclose(f);
  }
  // The host is single-quoted for the shell.
  const std::string base = std::string(VANTREL_ZLQDB) + " --engine postgresql --host '" +
                           U8(PGEnv("VANTREL_PG_HOST")) + "' --port " + U8(PGEnv("VANTREL_PG_PORT")) +
                           " --user " + U8(PGEnv("VANTREL_PG_USER")) + " --password-file " + pw.string() +
                           " ";
  const std::string folder = PgSchemaFolder().string();
  // Each command must exit 0.
  EXPECT_EQ(std::system((base + "create " + folder + " pgitems 2>/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((base + "check " + folder + " pgitems >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(std::system((base + "rebuild " + folder + " pgitems 2>/dev/null").c_str()), 0);
  std::filesystem::remove(pw);
  // Run after the file is gone, with the password on the command line instead: the tool must
  // refuse.
  EXPECT_NE(
      std::system(
          (std::string(VANTREL_ZLQDB) + " --password secret check " + folder + " x 2>/dev/null").c_str()),
      0);
}

}  // namespace
}  // namespace vantrel::testing_pg
