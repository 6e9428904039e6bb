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
#include "schema/PGScriptor_maker.h"
#include "tests/database/pg/pg_fixtures.h"

namespace vantrel::testing_pg {
namespace {

std::string U8(const String& text) { return StringToUtf8(text); }

std::filesystem::path PgSchemaFolder() {
  return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "pg";
}

Owned<TPGScriptor> PgBuilder() {
  Owned<TPGScriptor> builder = New<TPGScriptor>();
  builder->Params()->Param(u"DBHost")->SetAsString(PGEnv("VANTREL_PG_HOST"));
  builder->Params()->Param(u"DBPort")->SetAsString(PGEnv("VANTREL_PG_PORT"));
  builder->SetUserName(PGEnv("VANTREL_PG_USER"));
  builder->SetPassword(PGEnv("VANTREL_PG_PASSWORD"));
  builder->EnumFiles(Utf8ToString(PgSchemaFolder().string()));
  return builder;
}

String Scalar(const String& database, const String& sql) {
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(database);
  return PGScalar(*connection, sql);
}

void Exec(TqucSQLConnection& connection, const String& sql) {
  Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
  transaction->Execute(sql);
  transaction->Commit();
}

void DropAll(const String& name) {
  Owned<TqucPGConnection> admin = PGOpen(u"postgres");
  Owned<TqucSQLTransaction> transaction = admin->CreateTransaction();
  Owned<TqucSQLCommand> list =
      transaction->CreateCommand(u"select datname from pg_database where datname like '" + name + u"%'");
  Scoped<TStringList> names;
  for (bool row = list->Execute(); row; row = list->Next()) names.Add(list->Fields()->Items(0)->AsString());
  list->Close();
  transaction->Commit();
  for (int32_t i = 0; i < names.Count(); ++i) admin->DropDatabase(names[i], false);
}

class PGScriptorTest : public PGTest {
 protected:
  void SetUp() override {
    PGTest::SetUp();
    if (IsSkipped()) return;
    DropAll(u"pgitems");
  }
  void TearDown() override {
    if (PGServerGiven()) DropAll(u"pgitems");
    PGTest::TearDown();
  }
};

TEST_F(PGScriptorTest, CreateCheckAndRebuildKeepRowsAndLargeObjects) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateDB(u"pgitems"));
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select \"GudVersion\" from \"Guids\" where \"GudName\" = 'Store'")), "1");
  EXPECT_TRUE(builder->Check(u"pgitems")->State.IsEmpty());

  {
    Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(u"pgitems");
    Exec(*connection, u"insert into \"Items\" (\"ItmID\", \"ItmCode\") values (null, 'a'), (7, '')");
    Exec(*connection, u"select lo_from_bytea(16500, 'large object')");
  }
  // An insert with a null AutoInc value takes the sequence.
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select min(\"ItmID\") from \"Items\"")), "1");

  builder->Root()->FindItem(u"Database", u"Store")->SetVersion(2);
  EXPECT_TRUE(builder->Check(u"pgitems")->State.Contains(dsNeedRebuild));
  ASSERT_TRUE(builder->RebuildDB(u"pgitems"));
  EXPECT_TRUE(builder->Check(u"pgitems")->State.IsEmpty());
  EXPECT_EQ(
      U8(Scalar(
          u"pgitems",
          u"select string_agg(\"ItmID\" || ':' || \"ItmCode\", ',' order by \"ItmID\") from \"Items\"")),
      "1:a,7:");
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select convert_from(lo_get(16500), 'UTF8')")), "large object");
  EXPECT_EQ(U8(Scalar(u"postgres", u"select count(*) from pg_database where datname like 'pgitems_%'")), "1");
  // evntFixSequence ran after the copy: the next value passes the copied ones.
  EXPECT_EQ(U8(Scalar(u"pgitems", u"select nextval('SeqItmID')")), "8");
}

TEST_F(PGScriptorTest, RebuildWithAnotherSessionFailsUntilClosed) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateDB(u"pgitems"));
  Owned<TzelPGConnection> other = PGOpen<TzelPGConnection>(u"pgitems");
  const String message = PGMessageOf([&] { builder->RebuildDB(u"pgitems"); });
  EXPECT_EQ(message, Translate(msg::SPGMoreThanOneConnection));
  EXPECT_EQ(U8(Scalar(u"postgres", u"select count(*) from pg_database where datname like 'pgitems%'")), "1");
  builder->CloseDBConnections(u"pgitems");
  EXPECT_TRUE(builder->RebuildDB(u"pgitems"));
}

TEST_F(PGScriptorTest, OtherOperationCodeAnswersFalse) {
  Owned<TPGScriptor> builder = PgBuilder();
  EXPECT_FALSE(builder->DatabaseOperation(u"pgitems", static_cast<TDatabaseOperation>(7), u""));
}

TEST_F(PGScriptorTest, GeneratedObjectsAndChangeLog) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateMasterDB(u"pgitems"));
  Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>(u"pgitems");
  Exec(*connection, u"insert into \"Syncs\" (\"SyncFinal\") values (0)");
  Exec(*connection, u"insert into \"Items\" (\"ItmCode\") values ('a')");
  Exec(*connection, u"update \"Items\" set \"ItmCode\" = 'b'");
  Exec(*connection, u"update \"Items\" set \"ItmCode\" = 'c'");
  Exec(*connection, u"insert into \"Items\" (\"ItmCode\") values ('x')");
  Exec(*connection, u"delete from \"Items\" where \"ItmCode\" = 'x'");
  EXPECT_EQ(
      U8(PGScalar(
          *connection,
          u"select string_agg(\"SclgAction\" || \"SclgCode\", ',' order by \"SclgID\") from \"SyncLogs\"")),
      "Ia");
  Exec(*connection, u"insert into \"Syncs\" (\"SyncFinal\") values (0)");
  Exec(*connection, u"update \"Items\" set \"ItmCode\" = 'd'");
  Exec(*connection, u"delete from \"Items\"");
  EXPECT_EQ(
      U8(PGScalar(
          *connection,
          u"select string_agg(\"SclgAction\" || \"SclgCode\", ',' order by \"SclgID\") from \"SyncLogs\"")),
      "Ia,Dd");
  // procFixSequences moves the sequence past a row inserted with its own number.
  Exec(*connection, u"insert into \"Items\" (\"ItmID\", \"ItmCode\") values (1000, 'k')");
  Exec(*connection, u"select procFixSequences()");
  EXPECT_EQ(U8(PGScalar(*connection, u"select nextval('SeqItmID')")), "1001");
  EXPECT_NE(U8(PGScalar(*connection, u"select prosrc from pg_proc where proname = 'trgfixsequence'"))
                .find("--aValue bigint;"),
            std::string::npos);
}

// On a slave, "Syncing" keeps a change out of the log only for members of the sync role.
TEST_F(PGScriptorTest, SlaveSyncingIsHonouredOnlyForTheSyncRole) {
  Owned<TPGScriptor> builder = PgBuilder();
  ASSERT_TRUE(builder->CreateMasterDB(u"pgitems_m"));
  ASSERT_TRUE(builder->CreateSlaveDB(u"pgitems_m", u"pgitems_s"));
  {
    Owned<TzelPGConnection> admin = PGOpen<TzelPGConnection>(u"pgitems_s");
    Exec(*admin, u"drop role if exists vantrel_clerk");
    Exec(*admin, u"create role vantrel_clerk login password 'clerk'");
    Exec(*admin, u"grant all on all tables in schema public to vantrel_clerk");
    Exec(*admin, u"grant all on all sequences in schema public to vantrel_clerk");
  }
  auto insertSyncing = [](Owned<TzelPGConnection>& connection, const String& code) {
    Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
    transaction->Execute(u"set globals.Syncing = '1'");
    transaction->Execute(u"insert into \"Items\" (\"ItmCode\") values ('" + code + u"')");
    transaction->Commit();
  };
  Owned<TzelPGConnection> member = PGOpen<TzelPGConnection>(u"pgitems_s");
  insertSyncing(member, u"m");
  Owned<TzelPGConnection> clerk = PGMake<TzelPGConnection>(u"pgitems_s");
  clerk->SetUserName(u"vantrel_clerk");
  clerk->SetPassword(u"clerk");
  clerk->Connect();
  insertSyncing(clerk, u"c");
  EXPECT_EQ(
      U8(PGScalar(*member, u"select string_agg(\"SclgAction\" || \"SclgCode\", ',') from \"SyncLogs\"")),
      "Ic");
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
  const std::string base = std::string(VANTREL_ZLQDB) + " --engine postgresql --host '" +
                           U8(PGEnv("VANTREL_PG_HOST")) + "' --port " + U8(PGEnv("VANTREL_PG_PORT")) +
                           " --user " + U8(PGEnv("VANTREL_PG_USER")) + " --password-file " + pw.string() +
                           " ";
  const std::string folder = PgSchemaFolder().string();
  EXPECT_EQ(std::system((base + "create " + folder + " pgitems 2>/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((base + "check " + folder + " pgitems >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(std::system((base + "rebuild " + folder + " pgitems 2>/dev/null").c_str()), 0);
  std::filesystem::remove(pw);
  EXPECT_NE(
      std::system(
          (std::string(VANTREL_ZLQDB) + " --password secret check " + folder + " x 2>/dev/null").c_str()),
      0);
}

}  // namespace
}  // namespace vantrel::testing_pg
