// The generic layer over a scripted engine: connect and disconnect, transaction nesting and the
// strict checks, ownership in either order, command flags and rows, item lists.
#include <gtest/gtest.h>

#include "db_fixtures.h"

namespace vantrel {
namespace {

using testing_db::FakeCapabilities;
using testing_db::TFakeCommand;
using testing_db::TFakeConnection;
using testing_db::TFakeTransaction;

// Builds a vector of String from literals so logs and call lists compare in one EXPECT_EQ.
std::vector<String> L(std::initializer_list<const char16_t*> items) {
  std::vector<String> out;
  for (const char16_t* item : items) out.emplace_back(item);
  return out;
}

// Runs f and returns the message of the Exception it raised, or a marker text when nothing was
// raised, so a failed check prints the text actually seen.
template <class F>
String MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<nothing raised>";
}

class DbLayer : public ::testing::Test {
 protected:
  // The capabilities are global to the fakes; TearDown sets them back so a test that changes them
  // does not affect the next one.
  void SetUp() override { FakeCapabilities() = {ccDB, ccPath, ccCreate, ccDrop, ccSQL, ccTransaction}; }
  void TearDown() override { SetUp(); }
};

// ---- connections -------------------------------------------------------------------------------

TEST_F(DbLayer, ConnectAndDisconnectRunHooksAndEvents) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  int connected = 0, disconnected = 0;
  c->OnConnected = [&](TObject* sender) { connected += sender == c.get(); };
  c->OnDisconnected = [&](TObject* sender) { disconnected += sender == c.get(); };
  // Each hook counts only calls whose sender is this connection; the second Connect and Disconnect
  // raise, so each counter stays at 1 and the log holds one entry each.
  c->Connect();
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(MessageOf([&] { c->Connect(); }), u"Connection is connected");
  c->Disconnect();
  EXPECT_EQ(MessageOf([&] { c->Disconnect(); }), u"Connection is not connected");
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(c->Log, L({u"connect", u"disconnect"}));
}

// Mended: a Connect that leaves the connection closed used to pass silently.
TEST_F(DbLayer, ConnectThatLeavesTheConnectionClosedRaises) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  // The fake's connect step leaves the connection closed; Connect checks afterwards, raises, and
  // does not fire OnConnected.
  c->LeaveClosed = true;
  bool connected = false;
  c->OnConnected = [&](TObject*) { connected = true; };
  EXPECT_EQ(MessageOf([&] { c->Connect(); }), u"Connection is not connected");
  EXPECT_FALSE(c->Connected());
  EXPECT_FALSE(connected);
}

// Mended: Execute on a closed connection used to do nothing.
TEST_F(DbLayer, ExecuteOnAClosedConnectionRaises) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  EXPECT_EQ(MessageOf([&] { c->Execute(u"delete from t"); }), u"Connection is not connected");
  c->Connect();
  // The arguments are formatted into the text first: %s takes "t" and %d takes 5.
  c->Execute(u"delete from %s where id = %d", {String(u"t"), 5});
  EXPECT_EQ(c->Log, L({u"connect", u"exec delete from t where id = 5"}));
}

TEST_F(DbLayer, ParamsAndServerInfoCannotChangeWhileConnected) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Params()->Add(u"a=1");
  c->Connect();
  // While connected, adding a param raises and the list keeps only "a=1", whose text ends with
  // CRLF.
  EXPECT_EQ(MessageOf([&] { c->Params()->Add(u"b=2"); }), u"Connection is connected");
  EXPECT_EQ(c->Params()->Text(), u"a=1\r\n");
  EXPECT_EQ(MessageOf([&] { c->SetServerInfo({u"h", u"1", u"u", u"p", u"r"}); }), u"Connection is connected");
  c->SetHost(u"direct");  // the single properties are not guarded
  EXPECT_EQ(c->Host(), u"direct");
}

TEST_F(DbLayer, CloneCopiesServerInfoButNotRole) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->SetServerInfo({u"host", u"5432", u"user", u"secret", u"admin"});
  // With true, the clone comes back connected even though the source never connected; host and
  // password are copied and the role is left empty.
  Owned<TqucSQLConnection> clone = c->Clone(u"other.db", true);
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->Resource(), u"other.db");
  EXPECT_EQ(clone->Host(), u"host");
  EXPECT_EQ(clone->Password(), u"secret");
  EXPECT_EQ(clone->Role(), u"");
  EXPECT_TRUE(clone->Connected());
  EXPECT_EQ(c->GetNextID(u"Seq", 1), 0);  // no next-value statement: 0 without a query
}

// ---- transactions ------------------------------------------------------------------------------

TEST_F(DbLayer, EmulatedNestingSendsOneStartAndOneStop) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  // Emulated nesting: only the outermost Start and the matching last Commit reach the engine.
  EXPECT_EQ(t->Behaviors(), TqucTransactionBehaviors{sbhEmulate});
  t->Start();
  t->Start();
  t->Start();
  t->Commit();
  t->Commit();
  // Three starts need three commits; after two the transaction is still active.
  EXPECT_TRUE(t->Active());
  t->Commit();
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(c->Log, L({u"connect", u"start", u"commit"}));
}

TEST_F(DbLayer, InnerRollbackWinsOverALaterCommit) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  t->Start();
  t->Start();
  t->Rollback();
  // The inner rollback decides the outcome, so the outermost stop sends a rollback although the
  // last call was Commit.
  t->Commit();
  EXPECT_EQ(c->Log, L({u"connect", u"start", u"rollback"}));
}

TEST_F(DbLayer, TwoTransactionsShareOneDatabaseTransaction) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> a = c->CreateTransaction();
  Owned<TqucSQLTransaction> b = c->CreateTransaction();
  a->Start();
  b->Start();
  a->Commit();
  // The count lives on the connection: a and b each started once, a's commit leaves 1, and only
  // b's commit sends the stop.
  EXPECT_EQ(c->StartCount(), 1);
  b->Commit();
  EXPECT_EQ(c->Log, L({u"connect", u"start", u"commit"}));
}

TEST_F(DbLayer, RetainingStopReachesTheEngineAtOnceAndKeepsTheCounts) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  t->Start();
  t->Start();
  // CommitRetaining goes to the engine at once and changes no counts, so both stay at 2.
  t->CommitRetaining();
  EXPECT_EQ(t->StartCount(), 2);
  EXPECT_EQ(c->StartCount(), 2);
  EXPECT_EQ(c->Log, L({u"connect", u"start", u"commit retaining"}));
}

// Mended: a stop on an inactive non-strict transaction used to take the counts below 0 (or to
// raise "Transaction not started yet!"), and could end another transaction's nesting.
TEST_F(DbLayer, StopOnAnInactiveTransactionIsANoOp) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> idle = c->CreateTransaction();
  Owned<TqucSQLTransaction> busy = c->CreateTransaction();
  // On a transaction that never started, each stop is ignored: counts stay 0 and nothing is
  // logged.
  idle->Commit();
  idle->Rollback();
  idle->CommitRetaining();
  EXPECT_EQ(idle->StartCount(), 0);
  EXPECT_EQ(c->StartCount(), 0);
  busy->Start();
  busy->Start();
  idle->Commit();  // must not end busy's nesting
  // idle's commit did not take the shared count down from busy's 2.
  EXPECT_EQ(c->StartCount(), 2);
  busy->Commit();
  busy->Commit();
  EXPECT_EQ(c->Log, L({u"connect", u"start", u"commit"}));
  EXPECT_FALSE(idle->Active());
}

TEST_F(DbLayer, StrictChecks) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  // Strict mode checks connection state, started state, a second Start, and param changes while
  // active, each with its own message.
  c->SetMode({mcmStrict});
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  EXPECT_EQ(MessageOf([&] { t->Start(); }), u"Connection is not connected");
  EXPECT_EQ(MessageOf([&] { t->Commit(); }), u"Oops you have not started it yet!");
  c->Connect();
  t->Start();
  EXPECT_EQ(MessageOf([&] { t->Start(); }), u"Transaction is already active.");
  EXPECT_EQ(MessageOf([&] { t->Params()->Add(u"x=1"); }), u"Transaction is active/opened");
  t->Commit();
  EXPECT_EQ(t->StartCount(), 0);
}

TEST_F(DbLayer, BehavioursFollowTheEngine) {
  // With only SQL support the transaction has no behaviours: Start and Commit change Active but
  // send nothing.
  FakeCapabilities() = {ccSQL};
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> counting = c->CreateTransaction();
  EXPECT_TRUE(counting->Behaviors().IsEmpty());
  counting->Start();
  EXPECT_TRUE(counting->Active());
  counting->Commit();
  EXPECT_FALSE(counting->Active());
  EXPECT_EQ(c->Log, L({u"connect"}));

  FakeCapabilities() = {ccTransaction, ccMultiTransaction, ccStrict};
  Owned<TqucSQLTransaction> multiple = c->CreateTransaction();
  // Transaction, multi-transaction and strict support map to the strict and multiple behaviours,
  // and start and rollback then reach the engine.
  EXPECT_EQ(multiple->Behaviors(), (TqucTransactionBehaviors{sbhStrict, sbhMultiple}));
  multiple->Start();
  multiple->Rollback();
  EXPECT_EQ(c->Log, L({u"connect", u"start", u"rollback"}));
}

TEST_F(DbLayer, AutoStartStartsAtCreation) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  // With auto-start set, a transaction is active as soon as it is created.
  c->SetAutoStart(true);
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  EXPECT_TRUE(t->Active());
}

TEST_F(DbLayer, FreeingTheConnectionFirstStopsAndDetachesItsTransactions) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Owned<TqucSQLCommand> command = t->CreateCommand(u"select 1");
  t->Start();
  TFakeConnection* raw = c.get();
  std::vector<String> log;
  // The log is copied inside the handler because it goes away with the connection.
  raw->OnDisconnected = [&](TObject*) { log = raw->Log; };
  c.reset();
  // The active transaction was committed before the disconnect.
  EXPECT_EQ(log, L({u"connect", u"start", u"commit", u"disconnect"}));
  // The transaction outlives the connection but is detached from it, so a later Start raises.
  EXPECT_EQ(t->Connection(), nullptr);
  EXPECT_EQ(MessageOf([&] { t->Start(); }), u"Connection is not connected");
  t.reset();  // commands outlive their transaction
  EXPECT_EQ(command->Transaction(), nullptr);
  EXPECT_EQ(MessageOf([&] { command->Prepare(); }), u"Transaction not assigned");
}

TEST_F(DbLayer, CommandsJoinAndLeaveTheTransactionsLinks) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Owned<TqucSQLCommand> a = t->CreateCommand();
  // A command made through CreateBy joins the links just as one from CreateCommand does, in
  // creation order.
  Owned<TqucSQLCommand> b = TqucLinkObject::CreateBy<TFakeCommand>(t.get());
  ASSERT_EQ(t->Links()->Count(), 2);
  EXPECT_EQ(t->Links()->Last(), b.get());
  // Freeing a command removes it from the links, leaving b first.
  a.reset();
  EXPECT_EQ(t->Links()->Count(), 1);
  EXPECT_EQ(t->Links()->First(), b.get());
}

// ---- commands ----------------------------------------------------------------------------------

TEST_F(DbLayer, CommandFlagsAndRows) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Owned<TqucSQLCommand> command = t->CreateCommand(u"select ElmID, Name from t");
  auto* fake = static_cast<TFakeCommand*>(command.get());
  fake->ColumnNames = {u"ElmID", u"Name"};
  fake->Rows = {{Variant(1), Variant(u"one")}, {Variant(2), Variant(u"two")}};
  // Execute returns true when a row is there and points at row 0; lookups by field name ignore
  // case.
  EXPECT_TRUE(command->Execute());
  EXPECT_FALSE(command->Ready());
  EXPECT_EQ(command->Index(), 0);
  EXPECT_EQ(command->GetField(u"elmid")->AsInteger(), 1);
  EXPECT_EQ(command->GetValues(u"NAME").AsString(), u"one");
  EXPECT_TRUE(command->Next());
  EXPECT_EQ(command->Index(), 1);
  EXPECT_EQ(command->GetField(u"Name")->AsString(), u"two");
  // Moving past the last row returns false, sets Done and leaves Index on the last row.
  EXPECT_FALSE(command->Next());
  EXPECT_TRUE(command->Done());
  EXPECT_EQ(command->Index(), 1);
  // GetField answers nullptr for an unknown name, while FieldByName raises.
  EXPECT_EQ(command->GetField(u"missing"), nullptr);
  EXPECT_EQ(MessageOf([&] { command->Fields()->FieldByName(u"missing"); }), u"Field \"missing\" not found");
  EXPECT_EQ(MessageOf([&] { command->Prepare(); }), u"Command is already prepared!");
  command->SQL()->Add(u"where 1 = 1");  // a text change closes the open command
  EXPECT_FALSE(command->Active());
  EXPECT_FALSE(command->Parsed());
  // The prepared text has a space after its one line, and the close comes from the SQL change.
  EXPECT_EQ(fake->Calls, L({u"prepare select ElmID, Name from t ", u"execute", u"close"}));
}

TEST_F(DbLayer, StatementWithoutRowsAndTheEnumerator) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Owned<TqucSQLCommand> command = t->CreateCommand(u"delete from t");
  // A statement without rows returns false and is at once Done; GetField gives nullptr and
  // GetValues raises.
  EXPECT_FALSE(command->Execute());
  EXPECT_TRUE(command->Done());
  EXPECT_EQ(command->GetField(u"x"), nullptr);
  EXPECT_EQ(MessageOf([&] { command->GetValues(u"x"); }), u"Current record not found");

  Owned<TqucSQLCommand> rows = t->CreateCommand(u"select a from t");
  auto* fake = static_cast<TFakeCommand*>(rows.get());
  fake->ColumnNames = {u"a"};
  fake->Rows = {{Variant(10)}, {Variant(20)}, {Variant(30)}};
  Owned<TqucCommandEnumerator> e = rows->GetEnumerator();
  std::vector<int32_t> seen;
  while (e->MoveNext()) seen.push_back(e->Current()->GetField(u"A")->AsInteger());
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_FALSE(rows->Prepared());
}

TEST_F(DbLayer, GetParamPreparesOnceAndPrepareNullsValues) {
  Owned<TFakeConnection> c = New<TFakeConnection>();
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Owned<TqucSQLCommand> command = t->CreateCommand(u"select * from t where ElmID = ?ElmID");
  // The first GetParam prepares the command and finds ?ElmID ignoring case; a second lookup
  // returns the same object.
  TqucParam* p = command->GetParam(u"elmid");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(command->Prepared());
  EXPECT_EQ(command->GetParam(u"ELMID"), p);
  p->SetAsInteger(7);
  command->Close();
  // The param object survives a new Prepare, but its value is reset to null.
  command->Prepare();  // prepares again: the value is null
  EXPECT_TRUE(p->IsNull());
  // Clear empties the params, the binds and the SQL text.
  command->Clear();
  EXPECT_EQ(command->Params()->Count(), 0);
  EXPECT_EQ(command->Binds()->Count(), 0);
  EXPECT_EQ(command->SQL()->Count(), 0);
}

TEST_F(DbLayer, ItemListsFindByNameIgnoringCaseAndNeverKeepAFreedItem) {
  Owned<testing_db::TFakeParams> params = New<testing_db::TFakeParams>();
  TqucParam* first = params->Add(u"Größe");
  // Lookup compares lower-cased names: "GRÖßE" becomes "größe" and matches, while "GRÖSSE" becomes
  // "grösse" and does not.
  EXPECT_EQ(params->Find(u"GRÖSSE"), nullptr);  // linguistic lower case, not case folding
  EXPECT_EQ(params->Find(u"GRÖßE"), first);
  TqucParam* second = params->Add(u"größe");
  // Both items share the lower-cased key, and Find returns the one added last.
  EXPECT_EQ(params->Find(u"größe"), second);
  params->Remove(second);
  // Removing the second item dropped the shared key, so the first item is not found either.
  EXPECT_EQ(params->Find(u"größe"), nullptr);  // the key went with either item
  first->SetName(u"renamed");
  params->Remove(first);
  // The item is not found under its old name or its new one once it has been removed.
  EXPECT_EQ(params->Find(u"größe"), nullptr);
  EXPECT_EQ(params->Find(u"renamed"), nullptr);
  EXPECT_EQ(MessageOf([&] { params->ParamByName(u"x"); }), u"Param x not found");

  Owned<TqucColumns> columns = New<TqucColumns>();
  TqucColumn* column = columns->Add(u"Data", dtBlob);
  EXPECT_EQ(column->Index(), 0);
  // A column holds no value; values live in the fields built over the columns.
  EXPECT_EQ(MessageOf([&] { column->GetValue(); }),
            u"Field have no value, You must not use it, try use Fields!");
  // A fields list cannot be made without a columns list.
  EXPECT_EQ(MessageOf([&] { New<testing_db::TFakeFields>(nullptr); }), u"vColumns must be not nil");
  Owned<testing_db::TFakeFields> fields = New<testing_db::TFakeFields>(columns.get());
  // A field at index 5, past the one column, gets an empty name.
  TqucField* beyond = fields->Add(5, Variant(1));
  EXPECT_EQ(beyond->GetName(), u"");
  TqucField* blob = fields->Add(0, Variant(TBytes{0x41, 0x00}));
  // The bytes 0x41 and 0x00 read as "4100".
  EXPECT_EQ(blob->AsText(), u"4100");  // binary blobs read as hex text
}

}  // namespace
}  // namespace vantrel
