// Commands: markers and bindings, rows, procedures, cursors, counts.
#include <gtest/gtest.h>

#include "tests/database/fb/fb_fixtures.h"

namespace vantrel {
namespace {

using namespace testing_fb;

// One database per suite, created once; each test then gets its own transaction over four freshly
// inserted rows, rolled back afterwards so tests cannot see one another's changes.
class FBCommand : public FBTest {
 protected:
  static void SetUpTestSuite() {
    // Without a server nothing is created; FBTest::SetUp then skips every test.
    if (!FBServerGiven()) return;
    // A static member cannot hold an Owned, so the raw pointer keeps the connection until
    // TearDownTestSuite takes ownership back.
    FConnection = FBCreate(u"commands").release();  // freed in TearDownTestSuite
    FBRun(*FConnection,
          {u"create table items (id integer not null primary key, name varchar(20), a integer, b integer)",
           u"create procedure twice (x integer) returns (y integer, z varchar(10)) as "
           u"begin y = x * 2; z = 'done'; suspend; end",
           u"create procedure swap_out (x integer) returns (y integer) as begin y = -x; end"});
  }
  static void TearDownTestSuite() {
    if (FConnection) Owned<TqucFBConnection>(FConnection).reset();
    FConnection = nullptr;
  }
  void SetUp() override {
    FBTest::SetUp();
    // GTEST_SKIP in the base SetUp only returns from that function, so this check stops the
    // fixture from using a null connection.
    if (IsSkipped()) return;
    FTransaction = FConnection->CreateTransaction();
    FTransaction->Start();
    // Clears what is left in the table, then inserts ids 1 to 4 with names n1 to n4 and zero in a
    // and b.
    FTransaction->Execute(u"delete from items");
    for (int i = 1; i <= 4; ++i)
      FTransaction->Execute(Format(u"insert into items values (%d, 'n%d', 0, 0)", {i, i}));
  }
  void TearDown() override {
    // Guarded because a test may already have ended the transaction; the rollback also undoes the
    // seed rows.
    if (FTransaction && FTransaction->Active()) FTransaction->Rollback();
    FTransaction.reset();
  }
  static TqucFBConnection* FConnection;
  Owned<TqucSQLTransaction> FTransaction;
};
TqucFBConnection* FBCommand::FConnection = nullptr;

TEST_F(FBCommand, SelectWithAliasAndParameter) {
  Owned<TqucSQLCommand> command =
      FTransaction->CreateCommand(u"select id, name as label from items where id > ?MinID order by id");
  command->Prepare();
  EXPECT_EQ(command->Binds()->Count(), 1);
  ASSERT_EQ(command->Columns()->Count(), 2);
  // Names come back in upper case, and the alias replaces the column name.
  EXPECT_EQ(command->Columns()->GetItem(0)->Name(), u"ID");
  EXPECT_EQ(command->Columns()->GetItem(1)->Name(), u"LABEL");
  EXPECT_EQ(command->Columns()->GetItem(0)->DataType(), dtInteger);
  EXPECT_EQ(static_cast<TqucFBCommand*>(command.get())->SQLType(), SQLSelect);
  command->GetParam(u"MinID")->SetAsInteger(2);
  std::vector<String> rows;
  // Execute reports whether a first row exists, Next whether another follows; with MinID 2 that
  // gives ids 3 and 4.
  for (bool row = command->Execute(); row; row = command->Next())
    rows.push_back(command->GetField(u"id")->AsString() + u":" + command->GetField(u"LABEL")->AsString());
  EXPECT_EQ(rows, (std::vector<String>{u"3:n3", u"4:n4"}));
  EXPECT_FALSE(command->Next());
  // Once the rows are exhausted, the fields read as null.
  EXPECT_TRUE(command->Fields()->GetItem(0)->IsNull());
  // For a select, the count is the two rows fetched.
  EXPECT_EQ(command->GetRowsChanged(), 2);
  // Executed again with another value, without a new prepare.
  command->GetParam(u"MinID")->SetAsInteger(3);
  ASSERT_TRUE(command->Execute());
  EXPECT_EQ(command->Fields()->GetItem(0)->AsInteger(), 4);
  command->Close();
  command->Close();  // closing twice raises nothing
  // Re-prepared: as many columns as the statement returns.
  command->Prepare();
  EXPECT_EQ(command->Columns()->Count(), 2);
  EXPECT_EQ(command->Fields()->Count(), 2);
}

TEST_F(FBCommand, OneNameTwoMarkers) {
  Owned<TqucSQLCommand> command =
      FTransaction->CreateCommand(u"update items set a = ?v, b = ?v + 1 where id = ?id");
  command->Prepare();
  // Each ?v marker is its own bind, three in all, but the two uses share one parameter, so setting
  // v fills both.
  EXPECT_EQ(command->Binds()->Count(), 3);
  EXPECT_EQ(command->Params()->Count(), 2);
  command->GetParam(u"v")->SetAsInteger(41);
  command->GetParam(u"id")->SetAsInteger(1);
  command->Execute();
  EXPECT_EQ(command->GetRowsChanged(), 1);
  // A second transaction on the same connection runs while this one is still open.
  EXPECT_EQ(FBScalar(*FConnection, u"select 1 from rdb$database"), u"1");
  Owned<TqucSQLCommand> check = FTransaction->CreateCommand(u"select a, b from items where id = 1");
  ASSERT_TRUE(check->Execute());
  EXPECT_EQ(check->Fields()->GetItem(0)->AsInteger(), 41);
  // b was set to v + 1, so 41 gives 42.
  EXPECT_EQ(check->Fields()->GetItem(1)->AsInteger(), 42);
}

TEST_F(FBCommand, ProceduresGiveOneRow) {
  Owned<TqucSQLCommand> command = FTransaction->CreateCommand(u"execute procedure swap_out(?x)");
  command->Prepare();
  EXPECT_EQ(static_cast<TqucFBCommand*>(command.get())->SQLType(), SQLExecProcedure);
  command->GetParam(u"x")->SetAsInteger(5);
  ASSERT_TRUE(command->Execute());
  // An executed procedure gives exactly one row: its output, and after it no more rows and null
  // fields.
  EXPECT_EQ(command->GetField(u"y")->AsInteger(), -5);
  EXPECT_FALSE(command->Next());
  EXPECT_TRUE(command->GetField(u"y")->IsNull());
  // A selectable procedure is a select.
  Owned<TqucSQLCommand> selectable = FTransaction->CreateCommand(u"select y, z from twice(?x)");
  selectable->Prepare();
  selectable->GetParam(u"x")->SetAsInteger(21);
  ASSERT_TRUE(selectable->Execute());
  EXPECT_EQ(selectable->Fields()->GetItem(0)->AsInteger(), 42);
  EXPECT_EQ(selectable->Fields()->GetItem(1)->AsString(), u"done");
}

TEST_F(FBCommand, NamedCursor) {
  Owned<TqucSQLCommand> command = FTransaction->CreateCommand(u"select id from items order by id for update");
  auto* fb = static_cast<TqucFBCommand*>(command.get());
  // The cursor name must be set before the statement opens; a positioned update then refers to it
  // by that name.
  fb->SetCursor(u"ITEMS_CURSOR");
  ASSERT_TRUE(command->Execute());
  EXPECT_THROW(fb->SetCursor(u"OTHER"), EqucException);  // not while open
  fb->RunSQL(u"update items set name = 'first' where current of ITEMS_CURSOR");
  command->Close();
  Owned<TqucSQLCommand> check = FTransaction->CreateCommand(u"select name from items where id = 1");
  ASSERT_TRUE(check->Execute());
  EXPECT_EQ(check->Fields()->GetItem(0)->AsString(), u"first");
}

TEST_F(FBCommand, RowCounts) {
  Owned<TqucSQLCommand> command = FTransaction->CreateCommand(u"delete from items where id <= 3");
  auto* fb = static_cast<TqucFBCommand*>(command.get());
  // -1 stands for "no count": before any prepare, and below for a DDL statement.
  EXPECT_EQ(fb->GetRowsChanged(), -1);  // not prepared
  command->Execute();
  // Ids 1 to 3 of the four seeded rows are deleted.
  EXPECT_EQ(fb->GetRowsChanged(), 3);
  Owned<TqucSQLCommand> ddl = FTransaction->CreateCommand(u"create table scratch (id integer)");
  ddl->Execute();
  EXPECT_EQ(static_cast<TqucFBCommand*>(ddl.get())->GetRowsChanged(), -1);
}

TEST_F(FBCommand, BadStatementsFailCleanly) {
  Owned<TqucSQLCommand> command = FTransaction->CreateCommand(u"select nothing from nowhere");
  EXPECT_THROW(command->Prepare(), EFBError);
  // A failed prepare leaves no statement handle and the command unprepared.
  EXPECT_EQ(static_cast<TqucFBCommand*>(command.get())->Handle(), 0u);
  EXPECT_FALSE(command->Prepared());
  // A failed prepare leaves the command usable with another text.
  command->SQL()->Text();
  // The text is replaced by clearing the SQL list and adding a new statement, then executing
  // without an explicit prepare.
  command->SQL()->Clear();
  command->Add(u"select count(*) from items");
  ASSERT_TRUE(command->Execute());
  EXPECT_EQ(command->Fields()->GetItem(0)->AsInteger(), 4);
  // A NUL would cut the statement short at the server: refused. A text over 64 KiB goes whole.
  EXPECT_THROW(FTransaction->Execute(String(u"delete from items") + u'\0' + u" where id = 1"),
               EFBClientError);
  Owned<TqucSQLCommand> longText = FTransaction->CreateCommand(u"select count(*) from items /* " +
                                                               String(70000, u'x') + u" */ where id > ?low");
  longText->GetParam(u"low")->SetAsInteger(2);
  ASSERT_TRUE(longText->Execute());
  EXPECT_EQ(longText->Fields()->GetItem(0)->AsInteger(), 2);
  // The transaction goes on after a failed statement.
  EXPECT_THROW(FTransaction->Execute(u"insert into items values (1, 'dup', 0, 0)"), EFBError);
  // The check uses a transaction of its own, showing the connection still answers after the server
  // error.
  EXPECT_EQ(FBScalar(*FConnection, u"select count(*) from rdb$database"), u"1");
}

}  // namespace
}  // namespace vantrel
