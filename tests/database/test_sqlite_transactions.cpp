// SQLite transactions under failure: transactions SQLite ends by itself, a rollback that fails
// after a failure, and another process holding a lock (the busy time-out).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "database/zelDB_queries.h"
#include "sqlite_fixtures.h"

namespace vantrel {
namespace {

using testing_db::RaisedMessage;
using testing_db::SQLiteTest;
using testing_db::TRecordingConnection;

String Scalar(TqucSQLTransaction& t, const String& sql) {
  Owned<TqucSQLCommand> command = t.CreateCommand(sql);
  if (!command->Execute()) return u"<no row>";
  return command->Fields()->GetItem(0)->AsString();
}

// ---- transactions SQLite ends by itself -----------------------------------------------------------

class SQLiteEndedTransaction : public SQLiteTest {
 protected:
  void SetUp() override {
    SQLiteTest::SetUp();
    FConnection = Open();
    FConnection->Execute(u"create table u(a integer unique)");
  }
  void TearDown() override {
    FConnection.reset();
    SQLiteTest::TearDown();
  }
  // An "OR ROLLBACK" conflict: SQLite rolls the whole transaction back and raises.
  // Through a prepared command (a failed step), or through the library's exec call.
  void ConflictThatRollsBack(TqucSQLTransaction& t, bool throughCommand = true) {
    t.Execute(u"insert into u values(1)");
    int64_t code = 0;
    const String conflict = u"insert or rollback into u values(1)";
    if (throughCommand) {
      Owned<TqucSQLCommand> command = t.CreateCommand(conflict);
      EXPECT_EQ(RaisedMessage([&] { command->Execute(); }, &code), u"sqlite: UNIQUE constraint failed: u.a");
    } else {
      EXPECT_EQ(RaisedMessage([&] { t.Execute(conflict); }, &code),
                u"sqlite: UNIQUE constraint failed: u.a - UNIQUE constraint failed: u.a");
    }
    EXPECT_EQ(code, SQLITE_CONSTRAINT_UNIQUE);
  }
  String Count() {
    Owned<TqucSQLTransaction> reader = FConnection->CreateTransaction();
    return Scalar(*reader, u"select count(*) from u");
  }
  Owned<TRecordingConnection> FConnection;
};

TEST_F(SQLiteEndedTransaction, CountsFollowSQLiteAndTheNextStartBeginsAgain) {
  Owned<TqucSQLTransaction> t = FConnection->CreateTransaction();
  t->Start();
  ConflictThatRollsBack(*t);
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(FConnection->StartCount(), 0);
  // The rollback asked for after the failure is done already: no error, nothing sent.
  FConnection->Log.clear();
  EXPECT_EQ(RaisedMessage([&] { t->Rollback(); }), u"<nothing raised>");
  EXPECT_TRUE(FConnection->Log.empty());
  // The next transaction is a real one: its rollback undoes its rows.
  t->Start();
  EXPECT_EQ(FConnection->Log, std::vector<String>{u"BEGIN"});
  t->Execute(u"insert into u values(2)");
  t->Rollback();
  EXPECT_EQ(Count(), u"0");
}

TEST_F(SQLiteEndedTransaction, NestedStartsAndOtherTransactionObjectsAreResetToo) {
  Owned<TqucSQLTransaction> outer = FConnection->CreateTransaction();
  Owned<TqucSQLTransaction> inner = FConnection->CreateTransaction();
  outer->Start();
  inner->Start();
  inner->Start();
  ConflictThatRollsBack(*inner, false);
  EXPECT_FALSE(outer->Active());
  EXPECT_FALSE(inner->Active());
  EXPECT_EQ(FConnection->StartCount(), 0);
  inner->Rollback();
  outer->Rollback();
  // Later work of the outer caller runs in a transaction of its own again.
  outer->Start();
  outer->Execute(u"insert into u values(3)");
  outer->Rollback();
  EXPECT_EQ(Count(), u"0");
}

TEST_F(SQLiteEndedTransaction, ACommitAfterSQLiteEndedTheTransactionStillFails) {
  Owned<TqucSQLTransaction> t = FConnection->CreateTransaction();
  t->Start();
  t->Execute(u"insert into u values(1)");
  // Ended behind the counts' back (as a failed step does on a full disk): the commit cannot
  // succeed, and the counts do not stay behind.
  FConnection->Execute(u"ROLLBACK");
  EXPECT_EQ(RaisedMessage([&] { t->Commit(); }),
            u"sqlite: cannot commit - no transaction is active - cannot commit - no transaction is active");
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(FConnection->StartCount(), 0);
  t->Start();
  t->Execute(u"insert into u values(4)");
  t->Commit();
  EXPECT_EQ(Count(), u"1");
}

// Mended: once a failed statement had ended the transaction (the counts reset at once), a commit
// on the transaction object did nothing and raised nothing, so a caller that went on after the
// failure was told its writes were committed while SQLite had rolled them back.
TEST_F(SQLiteEndedTransaction, ACommitAfterAFailedStatementEndedItRaises) {
  struct TCase {
    const char* What;
    std::function<void(TqucSQLTransaction&)> Fail;
  };
  const TCase cases[] = {
      {"exec call",
       [](TqucSQLTransaction& t) {
         (void)RaisedMessage([&] { t.Execute(u"insert or rollback into u values(1)"); });
       }},
      {"prepared command",
       [](TqucSQLTransaction& t) {
         Owned<TqucSQLCommand> c = t.CreateCommand(u"insert or rollback into u values(?a)");
         c->GetParam(u"a")->SetAsInteger(1);
         (void)RaisedMessage([&] { c->Execute(); });
       }},
      {"second statement of a text",
       [](TqucSQLTransaction& t) {
         Owned<TqucSQLCommand> c =
             t.CreateCommand(u"insert into u values(?a + 1); insert or rollback into u values(?a)");
         c->GetParam(u"a")->SetAsInteger(1);
         (void)RaisedMessage([&] { c->Execute(); });
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    FConnection->Execute(u"delete from u");
    Owned<TqucSQLTransaction> t = FConnection->CreateTransaction();
    t->Start();
    t->Execute(u"insert into u values(1)");
    c.Fail(*t);
    EXPECT_FALSE(t->Active());
    EXPECT_TRUE(t->EndedByEngine());
    EXPECT_EQ(RaisedMessage([&] { t->Commit(); }), String(msg::SqucTransactionEndedByEngine));
    EXPECT_EQ(Count(), u"0");
    // Said once: the object is usable again, a rollback of such a transaction counts as done.
    t->Commit();
    t->Start();
    t->Execute(u"insert into u values(5)");
    c.Fail(*t);
    t->Rollback();
    EXPECT_FALSE(t->EndedByEngine());
    t->Start();
    t->Execute(u"insert into u values(6)");
    t->Commit();
    EXPECT_EQ(Count(), u"1");
  }
  // TRExecute with a procedure that swallowed the failure: its error, not a success.
  FConnection->Execute(u"delete from u");
  Owned<TqucSQLTransaction> t = FConnection->CreateTransaction();
  EXPECT_EQ(RaisedMessage([&] {
              TRExecute(*t, TTransactionProc([](TqucSQLTransaction& tr) {
                tr.Execute(u"insert into u values(1)");
                (void)RaisedMessage([&] { tr.Execute(u"insert or rollback into u values(1)"); });
                tr.Execute(u"insert into u values(2)");  // autocommit: the transaction is gone
              }),
                        false);
            }),
            String(msg::SqucTransactionEndedByEngine));
}

TEST_F(SQLiteEndedTransaction, DisconnectResetsTheCounts) {
  Owned<TqucSQLTransaction> t = FConnection->CreateTransaction();
  t->Start();
  t->Execute(u"insert into u values(1)");
  FConnection->Disconnect();
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(FConnection->StartCount(), 0);
  FConnection->Connect();
  FConnection->Log.clear();
  t->Start();
  EXPECT_EQ(FConnection->Log, std::vector<String>{u"BEGIN"});
  t->Execute(u"insert into u values(5)");
  t->Rollback();
  EXPECT_EQ(Count(), u"0");
}

// The same on a full disk: a 192 KiB file system of its own (tmpfs; the test is skipped where it
// cannot mount one). Whether SQLite keeps the transaction after SQLITE_FULL depends on where the
// write failed; either way the rollback succeeds and the next transaction is a real one.
class SQLiteFullDisk : public SQLiteTest {
 protected:
  void SetUp() override {
    SQLiteTest::SetUp();
    FDisk = FFolder + "/disk";
    std::filesystem::create_directory(FDisk);
    if (::mount("tmpfs", FDisk.c_str(), "tmpfs", 0, "size=192k") != 0) {
      const int error = errno;
      FDisk.clear();
      GTEST_SKIP() << "no small file system to fill (mount tmpfs: " << strerror(error) << ")";
    }
  }
  void TearDown() override {
    FConnection.reset();
    if (!FDisk.empty()) ::umount2(FDisk.c_str(), MNT_DETACH);
    SQLiteTest::TearDown();
  }
  std::string FDisk;
  Owned<TRecordingConnection> FConnection;
};

TEST_F(SQLiteFullDisk, AFailedWriteLeavesNoCountBehind) {
  FConnection = Open("disk/full.sqlite");
  FConnection->Execute(u"PRAGMA cache_size=8; create table big(b blob)");
  Owned<TqucSQLTransaction> t = FConnection->CreateTransaction();
  t->Start();
  Owned<TqucSQLCommand> insert = t->CreateCommand(u"insert into big values(zeroblob(8192))");
  int64_t code = 0;
  for (int i = 0; i < 1000 && code == 0; ++i) {
    try {
      insert->Execute();
    } catch (const EqucException& e) {
      code = e.Code();
    }
  }
  ASSERT_EQ(code & 0xFF, SQLITE_FULL);
  std::cout << "SQLite " << (FConnection->EngineInTransaction() ? "kept" : "ended") << " the transaction\n";
  EXPECT_EQ(t->Active(), FConnection->EngineInTransaction());
  EXPECT_EQ(RaisedMessage([&] { t->Rollback(); }), u"<nothing raised>");
  EXPECT_EQ(FConnection->StartCount(), 0);
  Owned<TqucSQLTransaction> reader = FConnection->CreateTransaction();
  EXPECT_EQ(Scalar(*reader, u"select count(*) from big"), u"0");
  t->Start();
  insert->Execute();
  t->Rollback();
  EXPECT_EQ(Scalar(*reader, u"select count(*) from big"), u"0");
}

// An immediate transaction holds the write lock from its start: another connection cannot
// write until it ends (a retaining commit keeps it).
TEST_F(SQLiteEndedTransaction, AnImmediateTransactionHoldsTheWriteLockFromItsStart) {
  // Another handle of the library, outside the shared cache, that does not wait.
  TqucSQLiteLib& lib = SQLiteLib();
  sqlite3* other = nullptr;
  ASSERT_EQ(lib.open_v2(StringToUtf8(PathOf("test.sqlite")).c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  auto otherWrites = [&] { return lib.exec(other, "insert into u values(9)", nullptr, nullptr, nullptr); };
  Owned<TqucSQLiteTransaction> t = New<TqucSQLiteTransaction>(FConnection.get());
  t->SetImmediate(true);
  FConnection->Log.clear();
  t->Start();
  EXPECT_EQ(FConnection->Log, std::vector<String>{u"BEGIN IMMEDIATE"});
  EXPECT_EQ(otherWrites(), SQLITE_BUSY);
  t->CommitRetaining();
  EXPECT_EQ(otherWrites(), SQLITE_BUSY);
  t->Commit();
  EXPECT_EQ(otherWrites(), SQLITE_OK);
  lib.close(other);
  EXPECT_EQ(Count(), u"1");
}

// ---- a rollback that fails after a failure -----------------------------------------------------

// A transaction whose ROLLBACK fails (as it does on a full disk or a lost file).
class TFailingRollback : public TqucSQLiteTransaction {
 public:
  using TqucSQLiteTransaction::TqucSQLiteTransaction;

 protected:
  void DoStop(TqucTransactionAction how, bool retaining) override {
    if (how == sdaRollback) throw EqucException(u"sqlite: cannot rollback - disk I/O error", SQLITE_IOERR);
    TqucSQLiteTransaction::DoStop(how, retaining);
  }
};

using SQLiteRollbackAfterFailure = SQLiteTest;

TEST_F(SQLiteRollbackAfterFailure, KeepsTheFailureAndAttachesTheRollbacksError) {
  Owned<TRecordingConnection> c = Open();
  Owned<TFailingRollback> t = New<TFailingRollback>(c.get());
  // Through TRExecute and through the helper itself.
  const std::function<void()> runs[] = {
      [&] {
        TRExecute(*t, TTransactionProc([](TqucSQLTransaction&) {
          throw EqucException(u"sqlite: UNIQUE constraint failed: t.a", SQLITE_CONSTRAINT_UNIQUE);
        }),
                  false);
      },
      [&] {
        t->Start();
        try {
          throw EqucException(u"sqlite: UNIQUE constraint failed: t.a", SQLITE_CONSTRAINT_UNIQUE);
        } catch (...) {
          qucRollbackAfterFailure(*t);
        }
      }};
  for (const auto& run : runs) {
    try {
      run();
      ADD_FAILURE() << "nothing raised";
    } catch (const EqucException& e) {
      EXPECT_EQ(e.Message(), u"sqlite: UNIQUE constraint failed: t.a");
      EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT_UNIQUE);
      ASSERT_TRUE(e.Cause());
      try {
        std::rethrow_exception(e.Cause());
      } catch (const Exception& cause) {
        EXPECT_EQ(cause.Message(), u"sqlite: cannot rollback - disk I/O error");
        EXPECT_EQ(cause.Code(), SQLITE_IOERR);
      }
    }
    // This transaction's rollback never succeeds: end it by hand.
    c->Execute(u"ROLLBACK");
    c->ResetStarts();
  }
}

TEST_F(SQLiteRollbackAfterFailure, ACauseTheFailureAlreadyHadIsKeptFirst) {
  Owned<TRecordingConnection> c = Open();
  Owned<TFailingRollback> t = New<TFailingRollback>(c.get());
  t->Start();
  try {
    try {
      throw Exception(u"lower");
    } catch (...) {
      throw Exception(u"upper", std::nullopt, std::current_exception());
    }
  } catch (...) {
    try {
      qucRollbackAfterFailure(*t);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"upper");
      try {
        std::rethrow_exception(e.Cause());
      } catch (const Exception& lower) {
        EXPECT_EQ(lower.Message(), u"lower");
        ASSERT_TRUE(lower.Cause());
        EXPECT_EQ(RaisedMessage([&] { std::rethrow_exception(lower.Cause()); }),
                  u"sqlite: cannot rollback - disk I/O error");
      }
    }
  }
  c->Execute(u"ROLLBACK");
  c->ResetStarts();
}

// ---- busy time-out -----------------------------------------------------------------------------

using SQLiteBusyTimeout = SQLiteTest;

// Another process reads in a transaction for about a second; the write waits for it and succeeds
// (without a time-out it fails at once with "database is locked").
TEST_F(SQLiteBusyTimeout, AWriteWaitsForAnotherProcesssReadLock) {
  Owned<TRecordingConnection> c = Open("shared.sqlite");
  EXPECT_EQ(c->BusyTimeout(), qucDefaultBusyTimeout);
  c->Execute(u"create table b(x); insert into b values(1)");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string path = StringToUtf8(PathOf("shared.sqlite"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child: its own handle, a read transaction with its shared lock, held for a second.
    TqucSQLiteLib& lib = SQLiteLib();
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    int rc = lib.open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = lib.exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = lib.prepare16_v2(db, u"select x from b", -1, &read, nullptr);
    if (rc == SQLITE_OK && lib.step(read) != SQLITE_ROW) rc = SQLITE_ERROR;
    const char signal = rc == SQLITE_OK ? 'R' : 'E';
    (void)!::write(ready[1], &signal, 1);
    ::usleep(1000 * 1000);
    lib.finalize(read);
    lib.exec(db, "COMMIT", nullptr, nullptr, nullptr);
    lib.close(db);
    ::_exit(0);
  }
  ::close(ready[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(signal, 'R');
  EXPECT_EQ(RaisedMessage([&] { c->Execute(u"insert into b values(2)"); }), u"<nothing raised>");
  int status = 0;
  ::waitpid(child, &status, 0);
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  EXPECT_EQ(Scalar(*t, u"select count(*) from b"), u"2");
}

TEST_F(SQLiteBusyTimeout, SettingGoesToTheOpenHandleAndToClones) {
  Owned<TRecordingConnection> c = Open("b.sqlite");
  c->SetBusyTimeout(250);
  EXPECT_EQ(c->BusyTimeout(), 250);
  EXPECT_EQ(RaisedMessage([&] { c->SetBusyTimeout(-1); }), msg::SqucSetBusyTimeout);
  EXPECT_EQ(c->BusyTimeout(), 250);
  Owned<TqucSQLConnection> clone = c->Clone(false);
  ASSERT_TRUE(clone);
  EXPECT_EQ(dynamic_cast<TqucSQLiteConnection&>(*clone).BusyTimeout(), 250);
}

}  // namespace
}  // namespace vantrel
