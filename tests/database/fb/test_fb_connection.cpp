// Connections and transactions against the throw-away server; errors of the server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/database/fb/fb_fixtures.h"

namespace vantrel {
namespace {

using namespace testing_fb;

class FBConnection : public FBTest {};

TEST_F(FBConnection, CreateAttachAndAnswer) {
  Owned<TqucFBConnection> connection = FBCreate(u"attach");
  EXPECT_TRUE(connection->Connected());
  EXPECT_NE(connection->Handle(), 0u);
  EXPECT_EQ(connection->GetDialect(), 3);
  EXPECT_FALSE(connection->IsReadOnly());
  EXPECT_NE(connection->GetVersion().find(u"3.0"), String::npos) << StringToUtf8(connection->GetVersion());
  // The character set line of CREATE DATABASE took effect.
  EXPECT_EQ(Trim(FBScalar(*connection, u"select rdb$character_set_name from rdb$database")), u"UTF8");
  EXPECT_TRUE(connection->IsDatabaseExists());
  EXPECT_FALSE(connection->IsDatabaseExists(FBPath(u"no_such_file")));
  connection->Disconnect();
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(connection->Handle(), 0u);
}

// Only a file the server cannot open is missing: a folder, or a file that another engine holds
// (an embedded attachment), raises the server's reason (they answered "missing", and a check
// called a database in use nonexistent).
TEST_F(FBConnection, ExistsAnswersMissingOnlyForAFileThatCannotBeOpened) {
  Owned<TqucFBConnection> connection = FBCreate(u"exists");
  connection->Disconnect();
  const std::string folder = StringToUtf8(FBPath(u"exists_folder"));
  ::mkdir(folder.c_str(), 0777);
  EXPECT_NE(FBMessageOf([&] { connection->IsDatabaseExists(Utf8ToString(folder)); }).find(u"Is a directory"),
            String::npos);
  ::rmdir(folder.c_str());
  Owned<TqucFBConnection> embedded = FBMake(u"exists");
  embedded->SetHost(u"");
  embedded->SetPort(u"");
  embedded->Connect();
  const String message = FBMessageOf([&] { connection->IsDatabaseExists(); });
  EXPECT_NE(message.find(u"lock"), String::npos) << StringToUtf8(message);
  embedded->Disconnect();
  EXPECT_TRUE(connection->IsDatabaseExists());
}

// Quotes in the path and the password reach the server as text, not as SQL.
TEST_F(FBConnection, CreateQuotesItsLiterals) {
  Owned<TqucFBConnection> connection = FBCreate(u"it's");
  struct stat info {};
  EXPECT_EQ(::stat(StringToUtf8(FBPath(u"it's")).c_str(), &info), 0);
  connection->SetCharacterSet(u"UTF8; drop");
  EXPECT_THROW(connection->CreateDatabase(FBPath(u"other"), false), EFBClientError);
  FBRun(*connection, {u"create user vantrel_q password 'a''b'"});
  Owned<TqucFBConnection> quoted = FBMake(u"it's");
  quoted->SetUserName(u"vantrel_q");
  quoted->SetPassword(u"a'b");
  quoted->Connect();
  EXPECT_EQ(Trim(FBScalar(*quoted, u"select current_user from rdb$database")), u"VANTREL_Q");
  quoted->Disconnect();
  FBRun(*connection, {u"drop user vantrel_q"});
}

TEST_F(FBConnection, ParamsAndLoginOrder) {
  Owned<TqucFBConnection> connection = FBCreate(u"login");
  connection->Disconnect();
  // The user of Params when UserName is empty; a wrong one is refused by the server.
  connection->SetUserName(u"");
  connection->Params()->Add(u"user_name=" + FBEnv("VANTREL_FB_USER"));
  connection->Connect();
  connection->Disconnect();
  connection->SetUserName(u"nobody_here");
  EXPECT_THROW(connection->Connect(), EFBError);
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(connection->Handle(), 0u);
  // An lc_ctype line wins over CharacterSet.
  connection->SetUserName(FBEnv("VANTREL_FB_USER"));
  connection->Params()->Add(u"lc_ctype=NONE");
  connection->Connect();
  EXPECT_EQ(Trim(FBScalar(*connection,
                          u"select rdb$character_set_name from mon$attachments "
                          u"join rdb$character_sets on rdb$character_set_id = mon$character_set_id "
                          u"where mon$attachment_id = current_connection")),
            u"NONE");
  connection->Disconnect();
  // A refused parameter block is never sent: the connection stays closed.
  connection->Params()->Add(u"colour=red");
  EXPECT_THROW(connection->Connect(), EFBClientError);
  EXPECT_FALSE(connection->Connected());
}

TEST_F(FBConnection, DialectOneIsRefusedAndDetached) {
  ::unlink(StringToUtf8(FBPath(u"dialect1")).c_str());
  Owned<TqucFBConnection> connection = FBMake(u"dialect1");
  const std::string sql = StringToUtf8(
      u"CREATE DATABASE '" + MakeDatabasePath(FBPath(u"dialect1"), connection->Host(), connection->Port()) +
      u"' USER '" + connection->UserName() + u"' PASSWORD '" + connection->Password() + u"'");
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  TStatusVector status{};
  ASSERT_EQ(FBLib().isc_dsql_execute_immediate(status.data(), &db, &tr, 0, sql.c_str(), 1, nullptr), 0);
  FBLib().isc_detach_database(status.data(), &db);
  try {
    connection->Connect();
    ADD_FAILURE() << "a dialect 1 database was accepted";
  } catch (const EFBError& e) {
    EXPECT_EQ(e.SQLCode(), -1);
    EXPECT_EQ(e.Message(), msg::SqucFBDialect);
  }
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(connection->Handle(), 0u);
  connection->DropDatabase(false);  // nothing holds the file: the drop goes through
  EXPECT_FALSE(connection->IsDatabaseExists());
}

TEST_F(FBConnection, TransactionsWithAndWithoutParams) {
  Owned<TqucFBConnection> connection = FBCreate(u"transactions");
  FBRun(*connection, {u"create table t (id integer)"});
  Owned<TqucSQLTransaction> plain = connection->CreateTransaction();
  plain->Start();
  auto* fb = static_cast<TqucFBTransaction*>(plain.get());
  EXPECT_TRUE(fb->TPB().empty());
  EXPECT_NE(fb->Handle(), 0u);
  plain->Execute(u"insert into t values (1)");
  const isc_tr_handle before = fb->Handle();
  plain->Commit(true);  // retaining: the same transaction goes on
  EXPECT_TRUE(plain->Active());
  EXPECT_EQ(fb->Handle(), before);
  plain->Execute(u"insert into t values (2)");
  plain->Rollback(true);
  EXPECT_TRUE(plain->Active());
  plain->Commit();
  EXPECT_FALSE(plain->Active());
  EXPECT_EQ(fb->Handle(), 0u);

  Owned<TqucSQLTransaction> lined = connection->CreateTransaction();
  lined->Params()->Add(u"read_committed");
  lined->Params()->Add(u"rec_version");
  lined->Params()->Add(u"nowait");
  lined->Start();
  EXPECT_EQ(static_cast<TqucFBTransaction*>(lined.get())->TPB(), (TBytes{3, 15, 17, 7}));
  EXPECT_EQ(Trim(FBScalar(*connection, u"select count(*) from t")), u"1");
  // Two transactions of one connection at once; the read-committed one sees the other's commit.
  Owned<TqucSQLTransaction> other = connection->CreateTransaction();
  other->Start();
  other->Execute(u"insert into t values (3)");
  other->Commit();
  Owned<TqucSQLCommand> count = lined->CreateCommand(u"select count(*) from t");
  ASSERT_TRUE(count->Execute());
  EXPECT_EQ(count->Fields()->GetItem(0)->AsInteger(), 2);
  count->Close();
  lined->Commit();
  // A refused block starts nothing.
  Owned<TqucSQLTransaction> refused = connection->CreateTransaction();
  refused->Params()->Add(u"autocommit");
  EXPECT_THROW(refused->Start(), EFBClientError);
  EXPECT_FALSE(refused->Active());
}

TEST_F(FBConnection, ServerErrors) {
  Owned<TqucFBConnection> connection = FBCreate(u"errors");
  FBRun(*connection, {u"create table u (id integer not null primary key)",
                      u"create exception e_nope 'not allowed here'", u"create table guarded (id integer)",
                      u"create trigger guarded_bi for guarded before insert as begin exception e_nope; end"});
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->Start();
  transaction->Execute(u"insert into u values (1)");
  try {
    transaction->Execute(u"insert into u values (1)");
    ADD_FAILURE() << "a duplicate key was accepted";
  } catch (const EFBError& e) {
    EXPECT_EQ(typeid(e), typeid(EFBError));
    EXPECT_EQ(e.SQLCode(), -803);
    EXPECT_EQ(e.ErrorCode(), 335544665);  // isc_unique_key_violation
    const String tail = u"sqlcode: -803, fberrorcode: 335544665";
    EXPECT_TRUE(EndsStr(tail, e.Message())) << StringToUtf8(e.Message());
    EXPECT_NE(e.Message().find(u"\r\n"), String::npos);
  }
  try {
    transaction->Execute(u"insert into guarded values (1)");
    ADD_FAILURE() << "the trigger's exception was not raised";
  } catch (const EFBExceptionError& e) {
    EXPECT_EQ(e.SQLCode(), -836);
    EXPECT_EQ(e.ExceptionID(),
              std::stoi(StringToUtf8(Trim(FBScalar(*connection,
                                                   u"select rdb$exception_number from rdb$exceptions "
                                                   u"where rdb$exception_name = 'E_NOPE'")))));
    EXPECT_EQ(e.ExceptionName(), u"E_NOPE");
    EXPECT_EQ(e.ExceptionMsg(), u"not allowed here");
  }
  transaction->Rollback();
  // A user without a grant.
  FBRun(*connection, {u"create user vantrel_nogrant password 'pw'"});
  Owned<TqucFBConnection> limited = FBMake(u"errors");
  limited->SetUserName(u"vantrel_nogrant");
  limited->SetPassword(u"pw");
  limited->Connect();
  EXPECT_THROW(FBScalar(*limited, u"select count(*) from u"), EFBRoleError);
  limited->Disconnect();
  FBRun(*connection, {u"drop user vantrel_nogrant"});
  // A syntax error, from a direct execution on the connection too.
  EXPECT_THROW(connection->Execute(u"selec nothing"), EFBError);
  EXPECT_TRUE(connection->Connected());
}

// Execute on the connection commits its statement; a failing one leaves nothing behind.
TEST_F(FBConnection, ExecuteOnTheConnection) {
  Owned<TqucFBConnection> connection = FBCreate(u"direct");
  connection->Execute(u"create table d (id integer not null primary key)");
  connection->Execute(u"insert into d values (1)");
  EXPECT_THROW(connection->Execute(u"insert into d values (1)"), EFBError);
  EXPECT_EQ(FBScalar(*connection, u"select count(*) from d"), u"1");
  EXPECT_EQ(connection->Transactions()->Count(), 0);
}

TEST_F(FBConnection, SetVariableTakesAnyText) {
  Owned<TqucFBConnection> connection = FBCreate(u"variables");
  connection->SetVariable(u"name'); drop table x; --", u"it's");
  connection->SetVariable(u"plain", u"value");
  EXPECT_TRUE(connection->Connected());
}

TEST_F(FBConnection, DisconnectWithoutDetachForgetsTheHandle) {
  // The forgotten attachment stays open on the server until the process ends, so a repeated run
  // takes a database of its own.
  static int runs = 0;
  Owned<TqucFBConnection> connection = FBCreate(u"forget" + IntToStr(++runs));
  connection->SetErrorHandles({eonExecute});
  connection->Disconnect();
  EXPECT_FALSE(connection->Connected());
}

}  // namespace
}  // namespace vantrel
