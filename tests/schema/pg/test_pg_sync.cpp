// Replication on the throw-away server of pg_server.sh: a master and a slave made by the builder
// from the depot fixture (Groups: Cache, Items: Data with a code and a reference to Groups,
// Notes: detail rows of Items, Nodes: a tree), synchronised by TPGSyncScriptor's manager.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/zelClasses_logger.h"
#include "platform/MainQueue.h"
#include "schema/PGScriptor_sync.h"
#include "tests/database/pg/pg_fixtures.h"

namespace vantrel::testing_pg {
namespace {

std::string SyncU8(const String& text) { return StringToUtf8(text); }

std::filesystem::path SyncSchemaFolder() {
  return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "pgsync";
}

template <class T>
Owned<T> SyncBuilderOf() {
  Owned<T> builder = New<T>();
  IMiscParams* params = builder->Params();
  params->Param(u"DBHost")->SetAsString(PGEnv("VANTREL_PG_HOST"));
  params->Param(u"DBPort")->SetAsString(PGEnv("VANTREL_PG_PORT"));
  builder->SetUserName(PGEnv("VANTREL_PG_USER"));
  builder->SetPassword(PGEnv("VANTREL_PG_PASSWORD"));
  params->Param(u"MasterHost")->SetAsString(PGEnv("VANTREL_PG_HOST"));
  params->Param(u"MasterPort")->SetAsString(PGEnv("VANTREL_PG_PORT"));
  params->Param(u"MasterUserName")->SetAsString(PGEnv("VANTREL_PG_USER"));
  params->Param(u"MasterPassword")->SetAsString(PGEnv("VANTREL_PG_PASSWORD"));
  params->Param(u"DBName")->SetAsString(u"pgsync_s");
  params->Param(u"MasterName")->SetAsString(u"pgsync_m");
  builder->EnumFiles(Utf8ToString(SyncSchemaFolder().string()));
  return builder;
}

// Collects the logger's lines while it lives.
class TSyncLog : public ILogger {
 public:
  TSyncLog() {
    GetLogger()->SetLogger(this);
    Flush();
    FLines.clear();
  }
  ~TSyncLog() { GetLogger()->SetLogger(nullptr); }
  TSyncLog(const TSyncLog&) = delete;
  TSyncLog& operator=(const TSyncLog&) = delete;
  void LogWrite(const String& s, TColor) override { FLines.push_back(s); }
  void LogWriteLn(const String& s, TColor) override { FLines.push_back(s); }
  static void Flush() {
    while (CheckSynchronize(0)) {
    }
  }
  String All() {
    Flush();
    String all;
    for (const String& line : FLines) all += line + u"\n";
    return all;
  }
  bool Has(const String& text) { return All().find(text) != String::npos; }
  std::vector<String> Lines() {
    Flush();
    return FLines;
  }

 private:
  std::vector<String> FLines;
};

// The slave's commit fails after the master's.
class THalfCommitManager : public TPGSyncManager {
 public:
  using TPGSyncManager::TPGSyncManager;
  ~THalfCommitManager() override;

 protected:
  void BeforeSlaveCommit() override { throw Exception(u"slave commit refused by the test"); }
};
THalfCommitManager::~THalfCommitManager() = default;

class THalfCommitScriptor : public TPGSyncScriptor {
 public:
  ~THalfCommitScriptor() override;

 protected:
  TDBSyncManagerClass GetSyncManagerClass() const override {
    return SyncManagerClassOf<THalfCommitManager>();
  }
};

THalfCommitScriptor::~THalfCommitScriptor() = default;

void SyncDropAll(const String& prefix) {
  Owned<TqucPGConnection> admin = PGOpen(u"postgres");
  Owned<TqucSQLTransaction> transaction = admin->CreateTransaction();
  Owned<TqucSQLCommand> list =
      transaction->CreateCommand(u"select datname from pg_database where datname like ?P");
  list->GetParam(u"P")->SetAsString(prefix + u"%");
  std::vector<String> names;
  for (bool row = list->Execute(); row; row = list->Next())
    names.push_back(list->Fields()->Items(0)->AsString());
  list->Close();
  transaction->Commit();
  for (const String& name : names) admin->DropDatabase(name, false);
}

class PGSyncTest : public PGTest {
 protected:
  void SetUp() override {
    PGTest::SetUp();
    if (IsSkipped()) return;
    SyncDropAll(u"pgsync");
    FBuilder = SyncBuilderOf<TPGSyncScriptor>();
    ASSERT_TRUE(FBuilder->CreateMasterDB(u"pgsync_m"));
    ASSERT_TRUE(FBuilder->CreateSlaveDB(u"pgsync_m", u"pgsync_s"));
    FMaster = PGOpen<TzelPGConnection>(u"pgsync_m");
    FSlave = PGOpen<TzelPGConnection>(u"pgsync_s");
  }
  void TearDown() override {
    FMaster.reset();
    FSlave.reset();
    FBuilder.reset();
    if (PGServerGiven()) SyncDropAll(u"pgsync");
    PGTest::TearDown();
  }

  static void Run(TqucSQLConnection& connection, const String& sql) {
    Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
    transaction->Execute(sql);
    transaction->Commit();
  }
  static std::string Value(TqucSQLConnection& connection, const String& sql) {
    return SyncU8(PGScalar(connection, sql));
  }
  std::string M(const String& sql) { return Value(*FMaster, sql); }
  std::string S(const String& sql) { return Value(*FSlave, sql); }
  // Code:Name of every item, by code.
  static String ItemsQuery() {
    return u"select coalesce(string_agg(\"ItmCode\" || ':' || coalesce(\"ItmName\", '-'), ',' order by "
           u"\"ItmCode\"), '') from \"Items\"";
  }
  bool Sync() { return FBuilder->Sync(); }

  Owned<TPGSyncScriptor> FBuilder;
  Owned<TzelPGConnection> FMaster, FSlave;
};

TEST_F(PGSyncTest, WithoutAManagerNothingIsTouched) {
  Owned<TPGScriptor> plain = SyncBuilderOf<TPGScriptor>();
  const std::string before = M(u"select count(*) from \"Syncs\"");
  EXPECT_FALSE(plain->Sync());
  EXPECT_EQ(M(u"select count(*) from \"Syncs\""), before);
  EXPECT_EQ(S(u"select count(*) from \"Syncs\""), "1");
  // The slave keeps no password of the master.
  EXPECT_EQ(S(u"select count(*) from \"System\" where \"SysIdent\" = 'MasterPassword'"), "0");
  EXPECT_EQ(S(u"select count(*) from \"System\" where \"SysIdent\" = 'MasterName'"), "1");
}

TEST_F(PGSyncTest, CheckRefusesPairsThatAreNoMasterAndSlave) {
  ASSERT_TRUE(FBuilder->CreateDB(u"pgsync_plain"));
  ASSERT_TRUE(FBuilder->CreateMasterDB(u"pgsync_m2"));
  ASSERT_TRUE(FBuilder->CreateSlaveDB(u"pgsync_m2", u"pgsync_s2"));
  const struct {
    const char16_t* slave;
    const char16_t* message;
  } cases[] = {{u"pgsync_plain", u"Destination database not slave!"},
               {u"pgsync_s2", u"Destination database not slave of Source Databse!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(SyncU8(c.slave));
    FBuilder->Params()->Param(u"DBName")->SetAsString(c.slave);
    TSyncLog log;
    EXPECT_FALSE(Sync());
    EXPECT_TRUE(log.Has(c.message)) << SyncU8(log.All());
    EXPECT_EQ(M(u"select count(*) from \"Syncs\" where \"SyncMode\" = 100"), "0");
  }
  // Databases of the master that the slave's catalogue names otherwise: one line naming them all.
  FBuilder->Params()->Param(u"DBName")->SetAsString(u"pgsync_s");
  Run(*FSlave, u"update \"Guids\" set \"GudName\" = \"GudName\" || 'X' where \"GudClassGuid\" = 'Database'");
  TSyncLog log;
  EXPECT_FALSE(Sync());
  EXPECT_TRUE(log.Has(u"Missing Databases: Depot,Ledger")) << SyncU8(log.All());
  EXPECT_EQ(S(u"select count(*) from \"Syncs\""), "1");
}

TEST_F(PGSyncTest, CyclesWithoutChangesStampBothDatabases) {
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  const String rows =
      u"select string_agg(\"SyncID\" || '/' || \"SyncFinal\" || '/' || \"SyncMode\", ',' order by "
      u"\"SyncID\") "
      u"from \"Syncs\" where \"SyncMode\" = 100";
  EXPECT_EQ(M(rows), S(rows));
  EXPECT_EQ(M(u"select count(*) from \"Syncs\" where \"SyncMode\" = 100 and \"SyncFinal\" > \"SyncID\""),
            "2");
  const String dashes(20, u'\u2014');
  const std::vector<String> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), dashes + u"START" + dashes);
  EXPECT_EQ(lines.back(), dashes + u"END" + dashes);
  EXPECT_TRUE(log.Has(u"\rCompleted Successfully ................\r"));
}

TEST_F(PGSyncTest, RowsTravelBothWaysOnce) {
  Run(*FMaster, u"insert into \"Groups\" (\"GrpName\") values ('tools')");
  Run(*FMaster,
      u"insert into \"Items\" (\"ItmCode\", \"ItmName\", \"ItmGrp\", \"ItmPrice\") select 'M1', 'hammer', "
      u"\"GrpID\", 12.50 from \"Groups\"");
  Run(*FMaster, u"insert into \"Notes\" (\"NotItem\", \"NotBody\") select \"ItmID\", 'n1' from \"Items\"");
  // The slave's own keys differ from the master's: a foreign key has to be translated.
  Run(*FSlave, u"select setval('SeqGrpID', 500)");
  Run(*FSlave, u"select setval('SeqItmID', 700)");
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('S1', 'saw')");
  {
    TSyncLog log;
    ASSERT_TRUE(Sync()) << SyncU8(log.All());
  }
  EXPECT_EQ(S(ItemsQuery()), "M1:hammer,S1:saw");
  EXPECT_EQ(M(ItemsQuery()), "M1:hammer,S1:saw");
  // The master row arrived with its master id, its group translated to the slave's key.
  EXPECT_EQ(S(u"select \"ItmSyncMaster\" from \"Items\" where \"ItmCode\" = 'M1'"),
            M(u"select \"ItmSyncID\" from \"Items\" where \"ItmCode\" = 'M1'"));
  EXPECT_EQ(S(u"select \"GrpName\" from \"Items\" join \"Groups\" on \"GrpID\" = \"ItmGrp\" where "
              u"\"ItmCode\" = 'M1'"),
            "tools");
  EXPECT_EQ(S(u"select \"ItmPrice\" from \"Items\" where \"ItmCode\" = 'M1'"), "12.50");
  // AutoInc keys are never copied: each side numbers its own rows.
  EXPECT_EQ(S(u"select \"ItmID\" from \"Items\" where \"ItmCode\" = 'M1'"), "702");
  EXPECT_EQ(M(u"select \"ItmID\" from \"Items\" where \"ItmCode\" = 'S1'"), "2");
  // The slave row learnt the master id the master gave it in the same cycle.
  EXPECT_EQ(S(u"select \"ItmSyncMaster\" from \"Items\" where \"ItmCode\" = 'S1'"),
            M(u"select \"ItmSyncID\" from \"Items\" where \"ItmCode\" = 'S1'"));
  // Detail rows were copied with the slave's key of their master row.
  EXPECT_EQ(S(u"select \"NotBody\" from \"Notes\" join \"Items\" on \"ItmID\" = \"NotItem\""), "n1");
  EXPECT_EQ(S(u"select count(*) from \"SyncLogs\""), "0");

  // Nothing is replayed twice: the next cycles change nothing.
  ASSERT_TRUE(Sync());
  ASSERT_TRUE(Sync());
  EXPECT_EQ(S(u"select count(*) from \"Items\""), "2");
  EXPECT_EQ(M(u"select count(*) from \"Items\""), "2");
  EXPECT_EQ(S(u"select count(*) from \"Notes\""), "1");

  // A later slave update reaches that master row; a master update replaces the detail rows.
  Run(*FSlave, u"update \"Items\" set \"ItmName\" = 'big saw' where \"ItmCode\" = 'S1'");
  Run(*FMaster, u"update \"Items\" set \"ItmName\" = 'big hammer' where \"ItmCode\" = 'M1'");
  Run(*FMaster,
      u"insert into \"Notes\" (\"NotItem\", \"NotBody\") select \"ItmID\", 'n2' from \"Items\" where "
      u"\"ItmCode\" = 'M1'");
  ASSERT_TRUE(Sync());
  EXPECT_EQ(M(ItemsQuery()), "M1:big hammer,S1:big saw");
  EXPECT_EQ(S(ItemsQuery()), "M1:big hammer,S1:big saw");
  EXPECT_EQ(S(u"select string_agg(\"NotBody\", ',' order by \"NotBody\") from \"Notes\""), "n1,n2");

  // A master delete removes the slave row and its details (and its cached keys).
  Run(*FMaster, u"delete from \"Notes\"");
  Run(*FMaster, u"delete from \"Items\" where \"ItmCode\" = 'M1'");
  ASSERT_TRUE(Sync());
  EXPECT_EQ(S(ItemsQuery()), "S1:big saw");
  EXPECT_EQ(S(u"select count(*) from \"Notes\""), "0");
}

// Sync ids past 32 bits: cycles, master ids and keys keep their values.
TEST_F(PGSyncTest, IdsBeyond32Bits) {
  Run(*FMaster, u"select setval('SyncSequence', 5000000000)");
  Run(*FSlave, u"select setval('SyncSequence', 7000000000)");
  Run(*FMaster, u"insert into \"Groups\" (\"GrpName\") values ('big')");
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmGrp\") select 'B1', \"GrpID\" from \"Groups\"");
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\") values ('B2')");
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(S(u"select \"ItmSyncMaster\" from \"Items\" where \"ItmCode\" = 'B1'"), "5000000002");
  EXPECT_EQ(S(u"select \"ItmSyncMaster\" from \"Items\" where \"ItmCode\" = 'B2'"),
            M(u"select \"ItmSyncID\" from \"Items\" where \"ItmCode\" = 'B2'"));
  EXPECT_EQ(S(u"select \"GrpName\" from \"Items\" join \"Groups\" on \"GrpID\" = \"ItmGrp\""), "big");
  EXPECT_EQ(M(u"select count(*) from \"Syncs\" where \"SyncID\" > 5000000000 and \"SyncFinal\" > \"SyncID\""),
            "2");
  EXPECT_EQ(S(u"select count(*) from \"Items\""), "2");
  EXPECT_EQ(M(u"select count(*) from \"Items\""), "2");
}

// Logs read in portions of two entries: every entry of both logs is replayed once.
TEST_F(PGSyncTest, LogsReadInPortions) {
  Run(*FMaster, u"insert into \"Groups\" (\"GrpName\") select 'm' || g from generate_series(1, 7) g");
  Run(*FSlave, u"insert into \"Groups\" (\"GrpName\") select 's' || g from generate_series(1, 5) g");
  Owned<TPGSyncManager> manager = New<TPGSyncManager>(FBuilder.get());
  manager->SetLogPortion(2);
  TSyncLog log;
  ASSERT_TRUE(manager->Sync()) << SyncU8(log.All());
  const String names = u"select string_agg(\"GrpName\", ',' order by \"GrpName\") from \"Groups\"";
  EXPECT_EQ(M(names), "m1,m2,m3,m4,m5,m6,m7,s1,s2,s3,s4,s5");
  EXPECT_EQ(S(names), M(names));
}

TEST_F(PGSyncTest, WindowSkipsTheLastFinalAndLowerCaseLettersReplay) {
  ASSERT_TRUE(Sync());
  const String lastFinal = Utf8ToString(S(u"select max(\"SyncFinal\") from \"Syncs\""));
  // An entry stamped with the slave's last final id is an echo of its own cycle: skipped.
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('E1', 'echo')");
  Run(*FMaster, u"update \"SyncLogs\" set \"SclgSync\" = " + lastFinal + u" where \"SclgCode\" = 'E1'");
  // A lower-case letter replays like the upper-case one.
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('L1', 'lower')");
  Run(*FMaster, u"update \"SyncLogs\" set \"SclgAction\" = 'i' where \"SclgCode\" = 'L1'");
  ASSERT_TRUE(Sync());
  EXPECT_EQ(S(ItemsQuery()), "L1:lower");
}

TEST_F(PGSyncTest, BadLogEntriesRollBothBackAndTheNextCycleRuns) {
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('S1', 'saw')");
  const struct {
    const char16_t* fault;  // a statement on the master's log
    const char16_t* logged;
  } cases[] = {
      {u"insert into \"SyncLogs\" (\"SclgGuid\", \"SclgAction\", \"SclgSyncID\") values ('{NO-SUCH-TABLE}', "
       u"'I', 1)",
       u"missing table :{NO-SUCH-TABLE}"},
      {u"insert into \"SyncLogs\" (\"SclgGuid\", \"SclgAction\", \"SclgSyncID\") values "
       u"('{7C3E0A10-5B2D-4F6A-8E41-2D9B0C000020}', 'X', 1)",
       u"Invalid Action"},
      {u"insert into \"SyncLogs\" (\"SclgGuid\", \"SclgAction\", \"SclgSyncID\") values "
       u"('{7C3E0A10-5B2D-4F6A-8E41-2D9B0C000020}', null, 1)",
       u"Invalid Action"},
      {u"insert into \"SyncLogs\" (\"SclgGuid\", \"SclgAction\", \"SclgSyncID\") values "
       u"('{7C3E0A10-5B2D-4F6A-8E41-2D9B0C000020}', 'U', null)",
       u"Log entry without SclgSyncID"},
      {u"insert into \"Items\" (\"ItmCode\", \"ItmGrp\") values ('D1', 4242)",
       u"Dangling reference: Items.ItmGrp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SyncU8(c.logged));
    Run(*FMaster, u"delete from \"SyncLogs\"");
    Run(*FMaster, u"delete from \"Items\"");
    Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('M1', 'hammer')");
    Run(*FMaster, c.fault);
    const std::string masterSyncs = M(u"select count(*) from \"Syncs\"");
    TSyncLog log;
    EXPECT_FALSE(Sync());
    EXPECT_TRUE(log.Has(String(u"Sync failed: ") + c.logged)) << SyncU8(log.All());
    // Both rolled back: no cycle row, no copied row, the slave's log kept.
    EXPECT_EQ(M(u"select count(*) from \"Syncs\""), masterSyncs);
    EXPECT_EQ(S(u"select count(*) from \"Syncs\""), "1");
    EXPECT_EQ(S(ItemsQuery()), "S1:saw");
    EXPECT_EQ(M(u"select count(*) from \"Items\" where \"ItmCode\" = 'S1'"), "0");
    EXPECT_EQ(S(u"select count(*) from \"SyncLogs\""), "1");
  }
  // Once the cause is gone the next cycle runs normally.
  Run(*FMaster, u"delete from \"SyncLogs\" where \"SclgCode\" is distinct from 'M1'");
  Run(*FMaster, u"delete from \"Items\" where \"ItmCode\" <> 'M1'");
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(S(ItemsQuery()), "M1:hammer,S1:saw");
  EXPECT_EQ(M(ItemsQuery()), "M1:hammer,S1:saw");
}

// A row the slave refuses: the dump names the statement's parameters with kinds and lengths, and
// no text value of the row reaches the log.
TEST_F(PGSyncTest, FailingRowIsDumpedWithoutItsTexts) {
  Run(*FSlave, u"alter table \"Items\" add constraint chkName check (\"ItmName\" <> 'Jane Roe private')");
  Run(*FMaster,
      u"insert into \"Items\" (\"ItmCode\", \"ItmName\", \"ItmPrice\") values ('P1', 'Jane Roe private', 3)");
  TSyncLog log;
  EXPECT_FALSE(Sync());
  const String all = log.All();
  EXPECT_NE(all.find(u"  Destination Query:"), String::npos) << SyncU8(all);
  EXPECT_NE(all.find(u"  Source Query:"), String::npos) << SyncU8(all);
  EXPECT_NE(all.find(u"    ItmName = "), String::npos) << SyncU8(all);
  EXPECT_EQ(all.find(u"Jane Roe"), String::npos) << SyncU8(all);
  EXPECT_NE(all.find(u"Sync failed: "), String::npos) << SyncU8(all);
  EXPECT_NE(all.find(u"chkname"), String::npos) << SyncU8(all);
  EXPECT_EQ(S(u"select count(*) from \"Items\""), "0");
}

TEST_F(PGSyncTest, CodeConflicts) {
  for (const char16_t* code : {u"C1", u"O'Neil"}) {
    SCOPED_TRACE(SyncU8(code));
    const String quoted = StringReplace(code, u"'", u"''", true, false);
    Run(*FMaster, u"delete from \"SyncLogs\"");
    Run(*FSlave, u"delete from \"SyncLogs\"");
    Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('" + quoted + u"', 'master')");
    Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('" + quoted + u"', 'slave')");
    TSyncLog log;
    EXPECT_FALSE(Sync());
    const String message =
        String(u"conflict Items: \r  Src Insert: SyncID: ") +
        Utf8ToString(M(u"select \"ItmSyncID\" from \"Items\" where \"ItmCode\" = '" + quoted + u"'")) +
        u"  Code: " + code + u"\r  Dst Insert: SyncID: " +
        Utf8ToString(S(u"select \"ItmSyncID\" from \"Items\" where \"ItmCode\" = '" + quoted + u"'")) +
        u"  \r";
    EXPECT_TRUE(log.Has(message)) << SyncU8(log.All());
    EXPECT_EQ(S(u"select count(*) from \"Items\""), "1");
    EXPECT_EQ(M(u"select count(*) from \"Items\""), "1");
    EXPECT_EQ(S(u"select count(*) from \"Syncs\""), "1");
    Run(*FMaster, u"delete from \"Items\"");
    Run(*FSlave, u"delete from \"Items\"");
  }
  // With ConflictUseNasterData an insert/insert conflict becomes an update of the slave row.
  Run(*FMaster, u"delete from \"SyncLogs\"");
  Run(*FSlave, u"delete from \"SyncLogs\"");
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('C2', 'master')");
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('C2', 'slave')");
  {
    Owned<TPGSyncManager> manager = New<TPGSyncManager>(FBuilder.get());
    manager->SetConflictUseNasterData(true);
    TSyncLog log;
    ASSERT_TRUE(manager->Sync()) << SyncU8(log.All());
  }
  EXPECT_EQ(S(ItemsQuery()), "C2:master");
  EXPECT_EQ(M(ItemsQuery()), "C2:master");
  EXPECT_EQ(S(u"select \"ItmSyncMaster\" from \"Items\""), M(u"select \"ItmSyncID\" from \"Items\""));
}

TEST_F(PGSyncTest, TreeChildBeforeItsParentAndNullParents) {
  // The child is logged before its parent (its parent column set afterwards by an update in the
  // same synchronisation, which the log folds into the insert).
  Run(*FMaster, u"insert into \"Nodes\" (\"NodName\", \"NodParent\") values ('root', null), ('top', 0)");
  Run(*FMaster, u"insert into \"Nodes\" (\"NodName\") values ('child')");
  Run(*FMaster, u"insert into \"Nodes\" (\"NodName\") values ('parent')");
  Run(*FMaster,
      u"update \"Nodes\" set \"NodParent\" = (select \"NodID\" from \"Nodes\" where \"NodName\" = 'parent') "
      u"where \"NodName\" = 'child'");
  Run(*FSlave, u"select setval('SeqNodID', 900)");
  // A slave tree too: child first, parent after.
  Run(*FSlave, u"insert into \"Nodes\" (\"NodName\") values ('s-child')");
  Run(*FSlave, u"insert into \"Nodes\" (\"NodName\") values ('s-parent')");
  Run(*FSlave,
      u"update \"Nodes\" set \"NodParent\" = (select \"NodID\" from \"Nodes\" where \"NodName\" = "
      u"'s-parent') "
      u"where \"NodName\" = 's-child'");
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  const String tree =
      u"select string_agg(c.\"NodName\" || '>' || coalesce(p.\"NodName\", coalesce(c.\"NodParent\"::text, "
      u"'null')), "
      u"',' order by c.\"NodName\") from \"Nodes\" c left join \"Nodes\" p on p.\"NodID\" = c.\"NodParent\"";
  EXPECT_EQ(M(tree), "child>parent,parent>null,root>null,s-child>s-parent,s-parent>null,top>0");
  EXPECT_EQ(S(tree), M(tree));
}

TEST_F(PGSyncTest, AHalfCommittedCycleIsRefusedNextTime) {
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('M1', 'hammer')");
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('S1', 'saw')");
  Owned<THalfCommitScriptor> half = SyncBuilderOf<THalfCommitScriptor>();
  {
    TSyncLog log;
    EXPECT_FALSE(half->Sync());
    EXPECT_TRUE(log.Has(u"Sync failed: slave commit refused by the test")) << SyncU8(log.All());
  }
  // The master kept its part; the slave kept its log.
  EXPECT_EQ(M(ItemsQuery()), "M1:hammer,S1:saw");
  EXPECT_EQ(S(ItemsQuery()), "S1:saw");
  TSyncLog log;
  EXPECT_FALSE(Sync());
  EXPECT_TRUE(log.Has(u"Sync refused: the master finished the cycle")) << SyncU8(log.All());
  for (TqucSQLConnection* connection :
       {static_cast<TqucSQLConnection*>(FMaster.get()), static_cast<TqucSQLConnection*>(FSlave.get())})
    EXPECT_EQ(Value(*connection,
                    u"select count(*) from (select \"ItmCode\" from \"Items\" group by \"ItmCode\" "
                    u"having count(*) > 1) d"),
              "0");
  EXPECT_EQ(M(u"select count(*) from \"Items\""), "2");
}

// The slave's session ends in the middle of a cycle (its server gone): both roll back, the
// failure is logged and the next cycle runs.
class TDroppedSlaveManager : public TPGSyncManager {
 public:
  using TPGSyncManager::TPGSyncManager;
  ~TDroppedSlaveManager() override;
  void SetSyncVariable(TqucSQLTransaction* vTrans, const String& vName, const String& vValue) override {
    TPGSyncManager::SetSyncVariable(vTrans, vName, vValue);
    if (vTrans != DstTrans() || vName != u"SyncID") return;
    Owned<TqucSQLCommand> pid = vTrans->CreateCommand(u"select pg_backend_pid()");
    pid->Execute();
    const int64_t backend = pid->Fields()->Items(0)->AsInt64();
    pid->Close();
    Owned<TzelPGConnection> admin = PGOpen<TzelPGConnection>(u"postgres");
    PGScalar(*admin, Format(u"select pg_terminate_backend(%d)", {backend}));
  }
};
TDroppedSlaveManager::~TDroppedSlaveManager() = default;

TEST_F(PGSyncTest, SlaveLostMidCycle) {
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('M1', 'hammer')");
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('S1', 'saw')");
  const std::string masterSyncs = M(u"select count(*) from \"Syncs\"");
  {
    Owned<TDroppedSlaveManager> manager = New<TDroppedSlaveManager>(FBuilder.get());
    TSyncLog log;
    EXPECT_FALSE(manager->Sync());
    EXPECT_TRUE(log.Has(u"Sync failed: ")) << SyncU8(log.All());
  }
  EXPECT_EQ(M(u"select count(*) from \"Syncs\""), masterSyncs);
  EXPECT_EQ(M(ItemsQuery()), "M1:hammer");
  EXPECT_EQ(S(ItemsQuery()), "S1:saw");
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(M(ItemsQuery()), "M1:hammer,S1:saw");
  EXPECT_EQ(S(ItemsQuery()), "M1:hammer,S1:saw");
}

// A second cycle of the same pair (another zlqdb) starts while the first holds its changes
// uncommitted: no row may end up twice on either side.
class TOverlappedManager : public TPGSyncManager {
 public:
  using TPGSyncManager::TPGSyncManager;
  ~TOverlappedManager() override;
  std::string Command;
  int Status = -1;
  void AfterSync() override {
    TPGSyncManager::AfterSync();
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until the other cycle ends or waits for a lock this cycle holds.
    Owned<TzelPGConnection> admin = PGOpen<TzelPGConnection>(u"postgres");
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(child, &Status, WNOHANG) == child) return;
      if (PGScalar(*admin,
                   u"select count(*) from pg_stat_activity where wait_event_type = 'Lock' and "
                   u"datname like 'pgsync%'") != u"0")
        break;
      ::usleep(50000);
    }
    Child = child;
  }
  pid_t Child = 0;
};
TOverlappedManager::~TOverlappedManager() = default;

// The command-line tool: a cycle, and a failed one reported by its exit status.
TEST_F(PGSyncTest, ZlqdbSync) {
  const std::filesystem::path pw =
      std::filesystem::temp_directory_path() / ("vantrel_zlqdb_sync_pw_" + std::to_string(::getpid()));
  {
    std::FILE* f = std::fopen(pw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s\n", SyncU8(PGEnv("VANTREL_PG_PASSWORD")).c_str());
    std::fclose(f);
  }
  const std::string base = std::string(VANTREL_ZLQDB) + " --engine postgresql --host '" +
                           SyncU8(PGEnv("VANTREL_PG_HOST")) + "' --port " + SyncU8(PGEnv("VANTREL_PG_PORT")) +
                           " --user " + SyncU8(PGEnv("VANTREL_PG_USER")) + " --password-file " + pw.string() +
                           " sync " + SyncSchemaFolder().string() + " ";
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('Z1', 'zlqdb')");
  EXPECT_EQ(std::system((base + "pgsync_m pgsync_s 2>/dev/null").c_str()), 0);
  EXPECT_EQ(S(ItemsQuery()), "Z1:zlqdb");
  Run(*FMaster,
      u"insert into \"SyncLogs\" (\"SclgGuid\", \"SclgAction\", \"SclgSyncID\") values ('{X}', 'I', 1)");
  const int status = std::system((base + "pgsync_m pgsync_s 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::filesystem::remove(pw);
}

TEST_F(PGSyncTest, TwoCyclesOfOnePairAtOnce) {
  const std::filesystem::path pw =
      std::filesystem::temp_directory_path() / ("vantrel_zlqdb_overlap_pw_" + std::to_string(::getpid()));
  {
    std::FILE* f = std::fopen(pw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s\n", SyncU8(PGEnv("VANTREL_PG_PASSWORD")).c_str());
    std::fclose(f);
  }
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('M1', 'hammer')");
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('S1', 'saw')");
  Owned<TOverlappedManager> manager = New<TOverlappedManager>(FBuilder.get());
  manager->Command = std::string(VANTREL_ZLQDB) + " --engine postgresql --host '" +
                     SyncU8(PGEnv("VANTREL_PG_HOST")) + "' --port " + SyncU8(PGEnv("VANTREL_PG_PORT")) +
                     " --user " + SyncU8(PGEnv("VANTREL_PG_USER")) + " --password-file " + pw.string() +
                     " sync " + SyncSchemaFolder().string() + " pgsync_m pgsync_s >/dev/null 2>&1";
  {
    TSyncLog log;
    EXPECT_TRUE(manager->Sync()) << SyncU8(log.All());
  }
  if (manager->Child != 0) ::waitpid(manager->Child, &manager->Status, 0);
  std::filesystem::remove(pw);
  // The second cycle was refused (exit status 1), not run beside the first.
  EXPECT_TRUE(WIFEXITED(manager->Status) && WEXITSTATUS(manager->Status) == 1) << manager->Status;
  for (TqucSQLConnection* connection :
       {static_cast<TqucSQLConnection*>(FMaster.get()), static_cast<TqucSQLConnection*>(FSlave.get())})
    EXPECT_EQ(Value(*connection, u"select count(*) from \"Items\""), "2");
  // The pair goes on normally.
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(M(ItemsQuery()), "M1:hammer,S1:saw");
  EXPECT_EQ(S(ItemsQuery()), "M1:hammer,S1:saw");
}

// A slave user's insert open when the cycle starts and a master row held by another session: the
// cycle waits for both and loses nothing (the insert replayed once; the slave's log then empty).
TEST_F(PGSyncTest, OpenSlaveInsertAndHeldMasterRowAreWaitedFor) {
  Run(*FSlave, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('S1', 'saw')");
  ASSERT_TRUE(Sync());
  Run(*FSlave, u"update \"Items\" set \"ItmName\" = 'big saw' where \"ItmCode\" = 'S1'");
  // A slave user's insert, not committed yet when the cycle starts.
  Owned<TzelPGConnection> user = PGOpen<TzelPGConnection>(u"pgsync_s");
  Owned<TqucSQLTransaction> userTrans = user->CreateTransaction();
  userTrans->StartTransaction();
  userTrans->Execute(u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('S2', 'late')");
  // A master session holding the row the replay updates: the cycle waits there.
  Owned<TzelPGConnection> holder = PGOpen<TzelPGConnection>(u"pgsync_m");
  Owned<TqucSQLTransaction> holderTrans = holder->CreateTransaction();
  holderTrans->StartTransaction();
  Owned<TqucSQLCommand> hold =
      holderTrans->CreateCommand(u"select \"ItmID\" from \"Items\" where \"ItmCode\" = 'S1' for update");
  ASSERT_TRUE(hold->Execute());
  hold->Close();
  Owned<TzelPGConnection> admin = PGOpen<TzelPGConnection>(u"postgres");
  std::thread release([&] {
    for (int i = 0; i < 400; ++i) {
      if (PGScalar(*admin,
                   u"select count(*) from pg_stat_activity where wait_event_type = 'Lock' and "
                   u"datname like 'pgsync%'") != u"0")
        break;
      ::usleep(50000);
    }
    userTrans->Commit();
    holderTrans->Rollback();
  });
  TSyncLog log;
  const bool first = Sync();
  release.join();
  EXPECT_TRUE(first) << SyncU8(log.All());
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(M(ItemsQuery()), "S1:big saw,S2:late");
  EXPECT_EQ(S(ItemsQuery()), "S1:big saw,S2:late");
  EXPECT_EQ(S(u"select count(*) from \"SyncLogs\""), "0");
}

// A database that cannot be reached: the cycle answers false and logs why.
TEST_F(PGSyncTest, UnreachableDatabaseIsReported) {
  for (const char16_t* param : {u"DBName", u"MasterName"}) {
    SCOPED_TRACE(SyncU8(param));
    Owned<TPGSyncScriptor> builder = SyncBuilderOf<TPGSyncScriptor>();
    builder->Params()->Param(param)->SetAsString(u"pgsync_nosuch");
    TSyncLog log;
    bool synced = true;
    EXPECT_NO_THROW(synced = builder->Sync());
    EXPECT_FALSE(synced);
    EXPECT_TRUE(log.Has(u"Sync failed: ")) << SyncU8(log.All());
    EXPECT_TRUE(log.Has(u"\"pgsync_nosuch\" does not exist")) << SyncU8(log.All());
  }
  EXPECT_EQ(M(u"select count(*) from \"Syncs\" where \"SyncMode\" = 100"), "0");
}

// ---- writers whose transactions are open across a cycle ----------------------------------------

// Whether a session of the database waits for a lock, asked every 25 ms for at most 20 s.
// Gives up early once *vStop is set.
bool SyncSomeoneWaits(const String& database, const std::atomic<bool>* vStop = nullptr) {
  Owned<TzelPGConnection> admin = PGOpen<TzelPGConnection>(u"postgres");
  for (int i = 0; i < 800 && !(vStop && *vStop); ++i) {
    if (PGScalar(*admin, Format(u"select count(*) from pg_stat_activity where wait_event_type = 'Lock' and "
                                u"datname = '%s'",
                                {database})) != u"0")
      return true;
    ::usleep(25000);
  }
  return false;
}

// A user's session on one side, its transaction left open.
struct TSyncWriter {
  explicit TSyncWriter(const String& database)
      : Connection(PGOpen<TzelPGConnection>(database)), Transaction(Connection->CreateTransaction()) {}
  void Begin(const String& sql) {
    Transaction->StartTransaction();
    Transaction->Execute(sql);
  }
  Owned<TzelPGConnection> Connection;
  Owned<TqucSQLTransaction> Transaction;
};

String SyncItemSQL(const char16_t* pattern, const char16_t* code) { return Format(pattern, {String(code)}); }

struct TSyncWriterCase {
  const char* Name;
  bool OnSlave;            // the writer works on the slave
  const char16_t* Code;    // the row (made on the master and synced first, unless "-")
  const char16_t* Before;  // committed on the writer's side before the cycle (%s: the code)
  const char16_t* Open;    // the writer's statement (%s: the code)
  const char* Expected;    // the row's name on both sides afterwards ("<no row>": gone)
};

// "new row": a row of its own; "logged row": one with an entry of the current cycle already (the
// trigger then adds none, which the cycle must not take for a finished change).
const TSyncWriterCase kSyncWriterCases[] = {
    {"master insert", false, u"A1", nullptr,
     u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('%s-new', 'late')", "late"},
    {"master update of a logged row", false, u"A2",
     u"update \"Items\" set \"ItmName\" = 'a' where \"ItmCode\" = '%s'",
     u"update \"Items\" set \"ItmName\" = 'b' where \"ItmCode\" = '%s'", "b"},
    {"master delete of a logged row", false, u"A3",
     u"update \"Items\" set \"ItmName\" = 'a' where \"ItmCode\" = '%s'",
     u"delete from \"Items\" where \"ItmCode\" = '%s'", "<no row>"},
    {"slave insert", true, u"A4", nullptr,
     u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('%s-new', 'late')", "late"},
    {"slave update of a logged row", true, u"A5",
     u"update \"Items\" set \"ItmName\" = 'a' where \"ItmCode\" = '%s'",
     u"update \"Items\" set \"ItmName\" = 'b' where \"ItmCode\" = '%s'", "b"},
};

// The name of the case's row (its "-new" row for an insert) on one side.
std::string SyncCaseRow(TqucSQLConnection& connection, const TSyncWriterCase& c) {
  const bool insert = String(c.Open).starts_with(u"insert");
  return SyncU8(PGScalar(connection, Format(u"select \"ItmName\" from \"Items\" where \"ItmCode\" = '%s%s'",
                                            {String(c.Code), String(insert ? u"-new" : u"")})));
}

// A writer's transaction is open when the cycle starts: the cycle waits for its commit and
// replays the change; the next cycle writes nothing twice.
TEST_F(PGSyncTest, OpenWritersAreWaitedFor) {
  for (const TSyncWriterCase& c : kSyncWriterCases) {
    SCOPED_TRACE(c.Name);
    Run(*FMaster,
        SyncItemSQL(u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('%s', 'new')", c.Code));
    ASSERT_TRUE(Sync());
    TzelPGConnection& side = c.OnSlave ? *FSlave : *FMaster;
    if (c.Before) Run(side, SyncItemSQL(c.Before, c.Code));
    TSyncWriter writer(c.OnSlave ? u"pgsync_s" : u"pgsync_m");
    writer.Begin(SyncItemSQL(c.Open, c.Code));
    bool waited = false;
    std::thread commit([&] {
      waited = SyncSomeoneWaits(c.OnSlave ? u"pgsync_s" : u"pgsync_m");
      writer.Transaction->Commit();
    });
    TSyncLog log;
    const bool first = Sync();
    commit.join();
    EXPECT_TRUE(first) << SyncU8(log.All());
    EXPECT_TRUE(waited);
    ASSERT_TRUE(Sync()) << SyncU8(log.All());
    EXPECT_EQ(SyncCaseRow(*FMaster, c), c.Expected);
    EXPECT_EQ(SyncCaseRow(*FSlave, c), c.Expected);
    EXPECT_EQ(M(ItemsQuery()), S(ItemsQuery()));
  }
  EXPECT_EQ(M(u"select count(*) from \"Items\""), "6");
}

// Runs a user's statement on one side after the cycle's replay, before its commit.
class TLateWriterManager : public TPGSyncManager {
 public:
  using TPGSyncManager::TPGSyncManager;
  ~TLateWriterManager() override;
  String Database, Statement;
  std::thread Writer;
  std::atomic<bool> Done{false};
  std::atomic<bool> Failed{false};
  bool DoneBeforeCommit = false;  // the statement ended before the cycle did
  bool WriterWaited = false;
  void AfterSync() override {
    TPGSyncManager::AfterSync();
    Writer = std::thread([this, user = PGOpen<TzelPGConnection>(Database)]() mutable {
      try {
        Owned<TqucSQLTransaction> transaction = user->CreateTransaction();
        transaction->Execute(Statement);
        transaction->Commit();
      } catch (...) {
        Failed = true;
      }
      Done = true;
    });
    WriterWaited = SyncSomeoneWaits(Database, &Done);
    DoneBeforeCommit = Done;
  }
};
TLateWriterManager::~TLateWriterManager() = default;

// A writer that logs while a cycle runs waits for the cycle's commit; the next cycle replays it.
TEST_F(PGSyncTest, WritersDuringTheCycleWaitForItsCommit) {
  for (const TSyncWriterCase& c : kSyncWriterCases) {
    SCOPED_TRACE(c.Name);
    Run(*FMaster,
        SyncItemSQL(u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('%s', 'new')", c.Code));
    ASSERT_TRUE(Sync());
    TzelPGConnection& side = c.OnSlave ? *FSlave : *FMaster;
    if (c.Before) Run(side, SyncItemSQL(c.Before, c.Code));
    Owned<TLateWriterManager> manager = New<TLateWriterManager>(FBuilder.get());
    manager->Database = c.OnSlave ? u"pgsync_s" : u"pgsync_m";
    manager->Statement = SyncItemSQL(c.Open, c.Code);
    TSyncLog log;
    const bool first = manager->Sync();
    if (manager->Writer.joinable()) manager->Writer.join();
    EXPECT_TRUE(first) << SyncU8(log.All());
    EXPECT_TRUE(manager->WriterWaited);
    EXPECT_FALSE(manager->DoneBeforeCommit);
    EXPECT_FALSE(manager->Failed);
    ASSERT_TRUE(Sync()) << SyncU8(log.All());
    EXPECT_EQ(SyncCaseRow(*FMaster, c), c.Expected);
    EXPECT_EQ(SyncCaseRow(*FSlave, c), c.Expected);
    EXPECT_EQ(M(ItemsQuery()), S(ItemsQuery()));
  }
}

// A writer that keeps its transaction open past the lock time-out: the cycle fails, changes
// nothing on either side and says why; once the writer committed the next cycle delivers its row.
TEST_F(PGSyncTest, WriterPastTheLockTimeOutFailsTheCycle) {
  for (const bool onSlave : {false, true}) {
    const String code = onSlave ? u"T2" : u"T1";
    SCOPED_TRACE(SyncU8(code));
    const std::string masterSyncs = M(u"select count(*) from \"Syncs\"");
    const std::string slaveSyncs = S(u"select count(*) from \"Syncs\"");
    const std::string masterItems = M(ItemsQuery()), slaveItems = S(ItemsQuery());
    TSyncWriter writer(onSlave ? u"pgsync_s" : u"pgsync_m");
    writer.Begin(Format(u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('%s', 'open')", {code}));
    {
      Owned<TPGSyncManager> manager = New<TPGSyncManager>(FBuilder.get());
      EXPECT_EQ(manager->LogLockTimeout(), 30000);
      manager->SetLogLockTimeout(300);
      TSyncLog log;
      EXPECT_FALSE(manager->Sync());
      EXPECT_TRUE(
          log.Has(Format(u"Sync failed: open transactions on the %s kept its change log busy longer "
                         u"than the lock time-out (300 ms)",
                         {String(onSlave ? u"slave" : u"master")})))
          << SyncU8(log.All());
    }
    EXPECT_EQ(M(u"select count(*) from \"Syncs\""), masterSyncs);
    EXPECT_EQ(S(u"select count(*) from \"Syncs\""), slaveSyncs);
    EXPECT_EQ(M(ItemsQuery()), masterItems);
    EXPECT_EQ(S(ItemsQuery()), slaveItems);
    writer.Transaction->Commit();
    TSyncLog log;
    ASSERT_TRUE(Sync()) << SyncU8(log.All());
    EXPECT_EQ(M(ItemsQuery()), S(ItemsQuery()));
    EXPECT_EQ(SyncU8(PGScalar(onSlave ? *FMaster : *FSlave,
                              Format(u"select \"ItmName\" from \"Items\" where \"ItmCode\" = '%s'", {code}))),
              "open");
  }
}

// Runs a cycle of another slave of the same master while this one holds the master.
class TSecondSlaveManager : public TPGSyncManager {
 public:
  using TPGSyncManager::TPGSyncManager;
  ~TSecondSlaveManager() override;
  TPGSyncScriptor* Other = nullptr;
  bool OtherSynced = true;
  void AfterSync() override {
    TPGSyncManager::AfterSync();
    OtherSynced = Other->Sync();
  }
};
TSecondSlaveManager::~TSecondSlaveManager() = default;

TEST_F(PGSyncTest, SecondSlaveIsRefusedWhileACycleHoldsTheMaster) {
  ASSERT_TRUE(FBuilder->CreateSlaveDB(u"pgsync_m", u"pgsync_s2"));
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('M1', 'hammer')");
  Owned<TPGSyncScriptor> other = SyncBuilderOf<TPGSyncScriptor>();
  other->Params()->Param(u"DBName")->SetAsString(u"pgsync_s2");
  Owned<TSecondSlaveManager> manager = New<TSecondSlaveManager>(FBuilder.get());
  manager->Other = other.get();
  TSyncLog log;
  EXPECT_TRUE(manager->Sync()) << SyncU8(log.All());
  EXPECT_FALSE(manager->OtherSynced);
  EXPECT_TRUE(log.Has(u"Sync failed: another sync cycle of this master is running")) << SyncU8(log.All());
  ASSERT_TRUE(other->Sync()) << SyncU8(log.All());
  Owned<TzelPGConnection> second = PGOpen<TzelPGConnection>(u"pgsync_s2");
  EXPECT_EQ(Value(*second, ItemsQuery()), "M1:hammer");
  EXPECT_EQ(S(ItemsQuery()), "M1:hammer");
}

// A master user updates, once the cycle holds the logs, the row the cycle's replay of a slave change
// writes next.
class TRowWriterManager : public TPGSyncManager {
 public:
  using TPGSyncManager::TPGSyncManager;
  ~TRowWriterManager() override;
  std::thread Writer;
  std::atomic<bool> Done{false};
  bool WriterWaited = false;
  String Error;
  void BeforeSync() override {
    TPGSyncManager::BeforeSync();
    Writer = std::thread([this, user = PGOpen<TzelPGConnection>(u"pgsync_m")]() mutable {
      try {
        Owned<TqucSQLTransaction> transaction = user->CreateTransaction();
        transaction->Execute(u"update \"Items\" set \"ItmName\" = 'master' where \"ItmCode\" = 'R1'");
        transaction->Commit();
      } catch (...) {
        Error = ExceptionText(std::current_exception());
      }
      Done = true;
    });
    WriterWaited = SyncSomeoneWaits(u"pgsync_m", &Done);
  }
};
TRowWriterManager::~TRowWriterManager() = default;

// The writer waits before its statement touches a row, so the replay does not wait for the writer
// in turn (a deadlock the server would end by failing one of them): both complete, the later
// change wins on both sides.
TEST_F(PGSyncTest, WaitingWriterHoldsNoRowTheReplayWrites) {
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('R1', 'new')");
  ASSERT_TRUE(Sync());
  Run(*FSlave, u"update \"Items\" set \"ItmName\" = 'slave' where \"ItmCode\" = 'R1'");
  Owned<TRowWriterManager> manager = New<TRowWriterManager>(FBuilder.get());
  TSyncLog log;
  const bool first = manager->Sync();
  manager->Writer.join();
  EXPECT_TRUE(first) << SyncU8(log.All());
  EXPECT_TRUE(manager->WriterWaited);
  EXPECT_EQ(SyncU8(manager->Error), "");
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(M(ItemsQuery()), "R1:master");
  EXPECT_EQ(S(ItemsQuery()), "R1:master");
}

// Codes longer than 40 characters are logged and travel both ways (the log's code column has no
// length limit).
TEST_F(PGSyncTest, LongCodesAreLoggedAndReplicated) {
  const String masterCode(60, u'M'), slaveCode(60, u'S');
  Run(*FMaster,
      Format(u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('%s', 'long')", {masterCode}));
  Run(*FSlave,
      Format(u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('%s', 'long')", {slaveCode}));
  EXPECT_EQ(M(u"select max(length(\"SclgCode\")) from \"SyncLogs\""), "60");
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  const std::string both = SyncU8(masterCode + u":long," + slaveCode + u":long");
  EXPECT_EQ(M(ItemsQuery()), both);
  EXPECT_EQ(S(ItemsQuery()), both);
  // A later change of the long-coded row goes through the code conflict check and arrives.
  Run(*FMaster,
      Format(u"update \"Items\" set \"ItmName\" = 'longer' where \"ItmCode\" = '%s'", {masterCode}));
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(S(Format(u"select \"ItmName\" from \"Items\" where \"ItmCode\" = '%s'", {masterCode})), "longer");
}

// A transaction whose snapshot is older than its statements read the cycle id and the log as
// they were before a cycle that committed since it began: its change was logged behind the next
// window (or folded into an entry already replayed) and never travelled. Such writers are refused.
TEST_F(PGSyncTest, WritersOutsideReadCommittedAreRefused) {
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('I1', 'new')");
  ASSERT_TRUE(Sync());
  const struct {
    bool OnSlave;
    const char16_t* Level;
    const char16_t* Statement;
  } cases[] = {
      {false, u"repeatable read", u"update \"Items\" set \"ItmName\" = 'late' where \"ItmCode\" = 'I1'"},
      {false, u"serializable", u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('I2', 'late')"},
      {true, u"repeatable read", u"delete from \"Items\" where \"ItmCode\" = 'I1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SyncU8(String(c.Level) + u": " + c.Statement));
    TSyncWriter writer(c.OnSlave ? u"pgsync_s" : u"pgsync_m");
    // The engine begins read committed; another client begins as it likes.
    writer.Begin(u"commit");
    writer.Transaction->Execute(Format(u"begin isolation level %s", {String(c.Level)}));
    writer.Transaction->Execute(u"select count(*) from \"Items\"");  // the snapshot
    ASSERT_TRUE(Sync());
    const String error = PGMessageOf([&] { writer.Transaction->Execute(c.Statement); });
    EXPECT_NE(error.find(u"need a read committed transaction, not " + String(c.Level)), String::npos)
        << SyncU8(error);
    writer.Transaction->Rollback();
  }
  ASSERT_TRUE(Sync());
  EXPECT_EQ(M(ItemsQuery()), "I1:new");
  EXPECT_EQ(S(ItemsQuery()), "I1:new");
}

// A user holds (select for update, left open) the master row the replay of a slave change writes:
// the cycle gives up after the lock time-out instead of holding the change logs, and every writer
// waiting for them, for as long as that transaction stays open.
TEST_F(PGSyncTest, RowHeldPastTheLockTimeOutFailsTheCycle) {
  Run(*FMaster, u"insert into \"Items\" (\"ItmCode\", \"ItmName\") values ('H1', 'new')");
  ASSERT_TRUE(Sync());
  Run(*FSlave, u"update \"Items\" set \"ItmName\" = 'slave' where \"ItmCode\" = 'H1'");
  TSyncWriter holder(u"pgsync_m");
  holder.Begin(u"select \"ItmID\" from \"Items\" where \"ItmCode\" = 'H1' for update");
  const std::string masterSyncs = M(u"select count(*) from \"Syncs\"");
  {
    Owned<TPGSyncManager> manager = New<TPGSyncManager>(FBuilder.get());
    manager->SetLogLockTimeout(300);
    // A cycle that would wait without limit: the holder lets go after 20 s, the cycle then completes.
    std::atomic<bool> ended{false};
    std::thread release([&] {
      for (int i = 0; i < 800 && !ended; ++i) ::usleep(25000);
      if (!ended) holder.Transaction->Rollback();
    });
    TSyncLog log;
    EXPECT_FALSE(manager->Sync());
    ended = true;
    release.join();
    EXPECT_TRUE(
        log.Has(u"Sync failed: another transaction held what the replay writes longer than the lock "
                u"time-out (300 ms)"))
        << SyncU8(log.All());
  }
  EXPECT_EQ(M(u"select count(*) from \"Syncs\""), masterSyncs);
  EXPECT_EQ(M(ItemsQuery()), "H1:new");
  if (holder.Transaction->Active()) holder.Transaction->Rollback();
  TSyncLog log;
  ASSERT_TRUE(Sync()) << SyncU8(log.All());
  EXPECT_EQ(M(ItemsQuery()), "H1:slave");
  EXPECT_EQ(S(ItemsQuery()), "H1:slave");
}

}  // namespace
}  // namespace vantrel::testing_pg
