// The framework's PostgreSQL classes against a real server: results released on the task pool's
// worker, large objects (chunks, OIDs above 2^31, files, copies), session variables, session
// counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "pg_fixtures.h"
#include "platform/MainQueue.h"
#include "platform/Streams.h"

namespace vantrel {
namespace {

using testing_pg::PGMessageOf;
using testing_pg::PGOpen;
using testing_pg::PGScalar;
using testing_pg::PGTest;

// A memory stream that counts its reads and their sizes.
class TPGCountingStream : public TMemoryStream {
 public:
  std::vector<int64_t> Reads;
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t got = TMemoryStream::Read(buffer, count);
    Reads.push_back(got);
    return got;
  }
};

std::string PGBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

std::string PGStreamBytes(TMemoryStream& stream) {
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

class PGFrameworkTest : public PGTest {
 protected:
  void SetUp() override {
    PGTest::SetUp();
    if (IsSkipped()) return;
    FConnection = PGOpen<TzelPGConnection>();
    FTransaction = FConnection->CreateTransaction();
    FTransaction->Start();  // large objects need a transaction
  }
  void TearDown() override {
    if (FTransaction && FTransaction->Active()) FTransaction->Rollback();
    FTransaction.reset();
    FConnection.reset();
    PGTest::TearDown();
  }
  IPGAPI& API() { return *FConnection; }

  Owned<TzelPGConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};

TEST_F(PGFrameworkTest, ResultsAreReleasedOnThePoolWorker) {
  EXPECT_EQ(PGScalar(*FConnection, u"select 'x'"), u"x");
  test_support::DrainPool();
  EXPECT_NE(PGLastReleaseThread(), CurrentThreadID());
  EXPECT_NE(PGLastReleaseThread(), 0u);
}

// Results without rows are held and handed to the pool in batches: never more than a batch's worth
// waits, and the rest goes when the transaction ends or the command is freed, on the worker.
TEST_F(PGFrameworkTest, ResultsWithoutRowsGoToThePoolInBoundedBatches) {
  FConnection->Execute(u"create temporary table pg_batch (a int)");
  Owned<TqucSQLCommand> insert = FTransaction->CreateCommand(u"insert into pg_batch values (?A)");
  insert->Prepare();
  TqucPGResultCounts before = PGResultCounts();
  for (int32_t i = 0; i < 700; ++i) {
    insert->GetParam(u"A")->SetAsInteger(i);
    insert->Execute();
  }
  test_support::DrainPool();
  TqucPGResultCounts after = PGResultCounts();
  EXPECT_EQ(after.Obtained - before.Obtained, 700);
  EXPECT_GE(after.Released - before.Released, 512);  // two full batches at least
  EXPECT_LT(after.Obtained - after.Released, 256);

  FTransaction->Commit();  // the connection and the command stay
  test_support::DrainPool();
  after = PGResultCounts();
  EXPECT_EQ(after.Obtained - after.Released, 1);  // the command's last result, until it goes
  EXPECT_NE(PGLastReleaseThread(), CurrentThreadID());
  insert.reset();
  test_support::DrainPool();
  after = PGResultCounts();
  EXPECT_EQ(after.Obtained, after.Released);
  EXPECT_NE(PGLastReleaseThread(), CurrentThreadID());

  // Without a transaction: freeing the command hands its results over.
  before = PGResultCounts();
  {
    Owned<TqucSQLTransaction> autocommit = FConnection->CreateTransaction();
    Owned<TqucSQLCommand> set = autocommit->CreateCommand(u"set application_name = 'batch'");
    set->Execute();
    set->Execute();
  }
  test_support::DrainPool();
  after = PGResultCounts();
  EXPECT_GT(after.Obtained, before.Obtained);
  EXPECT_EQ(after.Obtained, after.Released);
}

// Small results with rows are held like those without: a statement run once per row wakes the pool
// once per batch, not per row. A large one goes at once, taking those held with it.
TEST_F(PGFrameworkTest, SmallResultsWithRowsAreHeldLargeOnesGoAtOnce) {
  Owned<TqucSQLCommand> select = FTransaction->CreateCommand(u"select ?A::int");
  select->Prepare();
  test_support::DrainPool();
  TqucPGResultCounts before = PGResultCounts();
  for (int32_t i = 0; i < 700; ++i) {
    select->GetParam(u"A")->SetAsInteger(i);
    ASSERT_TRUE(select->Execute());
    ASSERT_EQ(select->Fields()->Items(0)->AsInteger(), i);
    if (i == 2) {
      test_support::DrainPool();
      const TqucPGResultCounts held = PGResultCounts();
      EXPECT_EQ(held.Obtained - before.Obtained, 3);
      EXPECT_EQ(held.Released, before.Released);  // two held, the current one
    }
  }
  test_support::DrainPool();
  TqucPGResultCounts after = PGResultCounts();
  EXPECT_EQ(after.Obtained - before.Obtained, 700);
  EXPECT_GE(after.Released - before.Released, 256);  // handed over in batches
  EXPECT_LE(after.Obtained - after.Released, 256);   // never more than a batch waits

  Owned<TqucSQLCommand> large = FTransaction->CreateCommand(u"select repeat('x', 600000)");
  ASSERT_TRUE(large->Execute());
  ASSERT_TRUE(large->Execute());  // the first result, over the held budget, goes with all held
  test_support::DrainPool();
  after = PGResultCounts();
  EXPECT_EQ(after.Obtained - after.Released, 2);  // the two commands' current results
  EXPECT_NE(PGLastReleaseThread(), CurrentThreadID());
  large.reset();
  select.reset();
  test_support::DrainPool();
  after = PGResultCounts();
  EXPECT_EQ(after.Obtained, after.Released);
}

// Results waiting in the queue when the pool shuts down are released then; results a connection
// still holds go when it is freed, on the freeing thread (the pool runs tasks there once closed).
TEST(PGFrameworkDeathTest, ResultsQueuedOrHeldAtShutdownAreReleased) {
  if (!testing_pg::PGServerGiven()) GTEST_SKIP() << "no server: run through scripts/pg-tests or ctest -L pg";
  class TPGHoldWorker : public TPoolObject {
   protected:
    friend TPoolObjectFactory;
    explicit TPGHoldWorker(TEvent* started) : TPoolObject(u"hold"), FStarted(started) {}
    void DoExecute() override {
      FStarted->SetEvent();
      const uint64_t end = GetTickCount64() + test_support::kWaitMs;
      while (!TThread::CurrentThread()->Terminated() && GetTickCount64() < end) Sleep(1);
    }

   private:
    TEvent* FStarted;
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Owned<TzelPGConnection> connection = PGOpen<TzelPGConnection>();
        Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
        transaction->Start();
        // Each result takes more memory than a connection holds: it goes to the pool at once.
        Owned<TqucSQLCommand> select = transaction->CreateCommand(u"select repeat('x', 600000)");
        Owned<TqucSQLCommand> set = transaction->CreateCommand(u"set local application_name = 'held'");
        Scoped<TEvent> started(true, false);
        QueuePoolObject<TPGHoldWorker>(&started);
        if (started.WaitFor(test_support::kWaitMs) != wrSignaled) std::_Exit(3);
        set->Execute();
        set->Execute();                                     // held: no rows
        for (int32_t i = 0; i < 5; ++i) select->Execute();  // a task queued, the rest added to it
        const TqucPGResultCounts queued = PGResultCounts();
        PoolServices()->Shutdown();
        const TqucPGResultCounts shut = PGResultCounts();
        // Only the two commands' current results are left.
        std::fprintf(stderr, "at shutdown %lld\n", static_cast<long long>(shut.Obtained - shut.Released));
        set->Execute();
        set->Execute();  // held again, after shutdown
        select.reset();
        set.reset();
        transaction->Rollback();
        transaction.reset();
        connection.reset();
        const TqucPGResultCounts end = PGResultCounts();
        std::fprintf(stderr, "queued before shutdown %lld, at the end %lld\n",
                     static_cast<long long>(queued.Obtained - queued.Released),
                     static_cast<long long>(end.Obtained - end.Released));
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "at shutdown 2\nqueued before shutdown [1-9][0-9]*, at the end 0\n");
}

TEST_F(PGFrameworkTest, LargeObjectsRoundTripInChunks) {
  const std::string data = PGBytes(4096);
  Scoped<TPGCountingStream> source;
  source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  source.SetPosition(0);
  const uint32_t oid = API().ImportLargeObject(source, 0);
  ASSERT_NE(oid, 0u);
  EXPECT_EQ(source.Reads, (std::vector<int64_t>{2048, 2048, 0}));  // two writes, a final empty read

  Scoped<TMemoryStream> back;
  EXPECT_EQ(API().ExportLargeObject(oid, back), 4096);
  EXPECT_EQ(PGStreamBytes(back), data);

  const uint32_t copy = API().CopyLargeObject(oid);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, oid);
  Scoped<TMemoryStream> copied;
  EXPECT_EQ(API().ExportLargeObject(copy, copied), 4096);
  EXPECT_EQ(PGStreamBytes(copied), data);

  Scoped<TMemoryStream> none;
  EXPECT_EQ(API().ExportLargeObject(0, none), 0);
  EXPECT_EQ(none.Size(), 0);
  EXPECT_EQ(API().UnlinkLargeObject(copy), 1);
  EXPECT_EQ(API().UnlinkLargeObject(oid), 1);
}

TEST_F(PGFrameworkTest, AFixedOIDAbove2To31IsKept) {
  const uint32_t fixed =
      3000000000u + static_cast<uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
  Scoped<TMemoryStream> source;
  const std::string data = PGBytes(10);
  source.WriteBuffer(data.data(), 10);
  source.SetPosition(0);
  EXPECT_EQ(API().ImportLargeObject(source, fixed), fixed);
  EXPECT_EQ(
      PGScalar(*FConnection, Format(u"select count(*) from pg_largeobject_metadata where oid = %u", {fixed})),
      u"1");
  Scoped<TMemoryStream> back;
  EXPECT_EQ(API().ExportLargeObject(fixed, back), 10);
  EXPECT_EQ(PGStreamBytes(back), data);
  // The same OID again: the server refuses.
  source.SetPosition(0);
  EXPECT_TRUE(StartsStr(u"Postgre command: ", PGMessageOf([&] { API().ImportLargeObject(source, fixed); })));
}

TEST_F(PGFrameworkTest, AnUnknownOIDExportsMinusOne) {
  Scoped<TMemoryStream> back;
  EXPECT_EQ(API().ExportLargeObject(4000000123u, back), -1);
  EXPECT_EQ(back.Size(), 0);
}

TEST_F(PGFrameworkTest, LargeObjectFiles) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vantrel-pg-lo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string data = PGBytes(5000);
  const std::string in = (folder / "in.bin").string();
  const std::string out = (folder / "out.bin").string();
  std::ofstream(in, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  std::ofstream(out, std::ios::binary) << "old contents, longer than nothing";

  EXPECT_EQ(API().ImportLargeObjectFile(Utf8ToString((folder / "missing").string())), 0u);
  const uint32_t oid = API().ImportLargeObjectFile(Utf8ToString(in));
  ASSERT_NE(oid, 0u);
  EXPECT_EQ(API().ExportLargeObjectFile(oid, Utf8ToString(out)), 5000);
  std::ifstream check(out, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(check)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, data);
  EXPECT_ANY_THROW(
      API().ExportLargeObjectFile(oid, Utf8ToString((folder / "no" / "such" / "file").string())));
  std::filesystem::remove_all(folder);
}

TEST_F(PGFrameworkTest, SessionVariablesAreBound) {
  FConnection->SetVariable(u"SyncID", u"it's; 42");
  EXPECT_EQ(PGScalar(*FConnection, u"select current_setting('globals.SyncID')"), u"it's; 42");
  FConnection->SetVariable(u"Syncing", u"");
  EXPECT_EQ(PGScalar(*FConnection, u"select current_setting('globals.Syncing')"), u"");
  for (const char16_t* bad : {u"x; drop table t", u"", u"a.b", u"s'"}) {
    EXPECT_TRUE(StartsStr(u"Variable name must hold only",
                          PGMessageOf([&] { FConnection->SetVariable(bad, u"1"); })));
  }
}

TEST_F(PGFrameworkTest, SessionsCountedWhateverTheCase) {
  FTransaction->Rollback();
  const String name = u"CntDb";
  FConnection->DropDatabase(name, false);
  FConnection->CreateDatabase(name, false);
  {
    Owned<TzelPGConnection> user = PGOpen<TzelPGConnection>(name);
    EXPECT_EQ(CountDatabaseSessions(FConnection->Host(), FConnection->Port(), FConnection->UserName(),
                                    FConnection->Password(), u"cntdb"),
              1);
  }
  FConnection->DropDatabase(name, false);
}

TEST_F(PGFrameworkTest, ConnectionParamsFromABag) {
  Ref<IMiscParams> params = CreateMiscParams();
  params->AddValue(u"UseSSL", TypedValue::From(true));
  params->AddValue(u"SimpleConnection", TypedValue::From(true));
  Owned<TzelPGConnection> other = New<TzelPGConnection>();
  other->LoadConnectionParams(*params);
  EXPECT_TRUE(other->UseSSL());
  EXPECT_TRUE(other->SimpleConnection());
}

}  // namespace
}  // namespace vantrel
