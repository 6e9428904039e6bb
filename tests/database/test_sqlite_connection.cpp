// The SQLite engine's connection and transaction on real database files.
#include <gtest/gtest.h>

#include "database/qucDB.h"
#include "sqlite_fixtures.h"

namespace vantrel {
namespace {

using testing_db::RaisedMessage;
using testing_db::SQLiteTest;
using testing_db::TRecordingConnection;

// Builds the expected statement list from literals in the given order, so it compares element by
// element with the connection's Log vector; an empty list gives an empty vector.
std::vector<String> Names(std::initializer_list<const char16_t*> items) {
  std::vector<String> out;
  for (const char16_t* item : items) out.emplace_back(item);
  return out;
}

// The first field of the first row of `sql`, as text.
String Scalar(TqucSQLConnection& c, const String& sql) {
  // Each call opens a transaction of its own, so the value is read apart from any transaction the
  // test holds. A query with no row yields the "<no row>" text, so an expectation fails visibly
  // instead of reading a field that is not there.
  Owned<TqucSQLTransaction> t = c.CreateTransaction();
  Owned<TqucSQLCommand> command = t->CreateCommand(sql);
  if (!command->Execute()) return u"<no row>";
  return command->Fields()->GetItem(0)->AsString();
}

using SQLiteConnection = SQLiteTest;

TEST_F(SQLiteConnection, DefaultPragmasAfterOpen) {
  Owned<TRecordingConnection> c = Open();
  EXPECT_TRUE(FileExists("test.sqlite"));
  EXPECT_TRUE(c->States().Contains(cstCreated));
  EXPECT_EQ(c->Log,
            Names({u"PRAGMA encoding=\"UTF-8\"", u"PRAGMA foreign_keys=ON", u"PRAGMA locking_mode=NORMAL",
                   u"PRAGMA journal_mode=DELETE", u"PRAGMA synchronous=FULL"}));
  EXPECT_EQ(Scalar(*c, u"PRAGMA foreign_keys"), u"1");
  EXPECT_EQ(Scalar(*c, u"PRAGMA locking_mode"), u"normal");
  EXPECT_EQ(Scalar(*c, u"PRAGMA journal_mode"), u"delete");
  EXPECT_EQ(Scalar(*c, u"PRAGMA synchronous"), u"2");
  EXPECT_EQ(c->GetExtension(), u".sqlite");
  EXPECT_FALSE(c->GetVersion().empty());

  // Open again on the same default file: cstCreated is set only when the connect made the file, so
  // the second connection does not carry it.
  c->Disconnect();
  Owned<TRecordingConnection> again = Open();  // an existing file: not created
  EXPECT_FALSE(again->States().Contains(cstCreated));
}

TEST_F(SQLiteConnection, EveryConnectionCountsOneMoreUserOfTheLoadedLibrary) {
  Owned<TRecordingConnection> first = New<TRecordingConnection>();
  // The count is read once the first connection exists, so only the second one's construction is
  // measured: one connection adds exactly one user of the library.
  const int32_t count = SQLiteLib().RefCount();
  Owned<TzelSQLiteConnection> second = New<TzelSQLiteConnection>();
  EXPECT_EQ(SQLiteLib().RefCount(), count + 1);
  EXPECT_TRUE(SQLiteLib().IsLoaded());
  EXPECT_EQ(SQLiteLib().LibraryName(), u"sqlite3.dll");
  // The bare library name resolves to the versioned shared object name expected on this platform.
  EXPECT_EQ(TquLibrary::ResolveFileName(u"sqlite3"), "libsqlite3.so.0");
}

TEST_F(SQLiteConnection, ExclusiveTempStoreJournalAndSynchronous) {
  Owned<TRecordingConnection> c = New<TRecordingConnection>();
  c->SetResource(PathOf("x.sqlite"));
  c->SetExclusive(true);
  c->SetTempStore(tmpMemory);
  c->SetJournalMode(jrmWal);
  c->SetSynchronous(syncNormal);
  c->Connect();
  EXPECT_EQ(c->Log,
            Names({u"PRAGMA encoding=\"UTF-8\"", u"PRAGMA foreign_keys=ON", u"PRAGMA locking_mode=EXCLUSIVE",
                   u"PRAGMA TEMP_STORE=2", u"PRAGMA journal_mode=WAL", u"PRAGMA synchronous=NORMAL"}));
  EXPECT_EQ(Scalar(*c, u"PRAGMA temp_store"), u"2");
  EXPECT_EQ(Scalar(*c, u"PRAGMA locking_mode"), u"exclusive");
  EXPECT_EQ(Scalar(*c, u"PRAGMA journal_mode"), u"wal");
  EXPECT_EQ(Scalar(*c, u"PRAGMA synchronous"), u"1");

  // Once connected, changing any of these four settings raises, even though the test started no
  // transaction. SetReadCommited raises as well, although it was never set before.
  EXPECT_EQ(RaisedMessage([&] { c->SetExclusive(false); }),
            u"You can not set Exclusive when Transaction active");
  EXPECT_EQ(RaisedMessage([&] { c->SetJournalMode(jrmOff); }),
            u"You can not set JournalMode when Transaction active");
  EXPECT_EQ(RaisedMessage([&] { c->SetReadCommited(true); }),
            u"You can not set ReadCommited when Transaction active");
  EXPECT_EQ(RaisedMessage([&] { c->SetTempStore(tmpFile); }),
            u"You can not set TempStore when Transaction active");
  // Passing the value already held is accepted without raising, and Exclusive keeps true.
  c->SetExclusive(true);  // the same value: nothing happens
  EXPECT_TRUE(c->Exclusive());
}

TEST_F(SQLiteConnection, MissingFileWithoutAutoCreateRaisesAndCreatesNothing) {
  Owned<TRecordingConnection> c = New<TRecordingConnection>();
  c->SetResource(PathOf("missing.sqlite"));
  c->SetAutoCreate(false);
  EXPECT_EQ(RaisedMessage([&] { c->Connect(); }),
            u"Database not exist: \"" + PathOf("missing.sqlite") + u"\"");
  EXPECT_FALSE(c->Connected());
  EXPECT_FALSE(FileExists("missing.sqlite"));
  EXPECT_TRUE(c->Log.empty());
}

// Mended: a failed open used to leave the library's handle assigned, so the connection counted
// as connected (and a second Connect raised "Connection is connected").
TEST_F(SQLiteConnection, FailedOpenLeavesTheConnectionClosed) {
  // The folder does not exist, so SQLite cannot make the file and the open fails with
  // SQLITE_CANTOPEN.
  Owned<TRecordingConnection> c = New<TRecordingConnection>();
  const String path = PathOf("no/such/folder.sqlite");
  c->SetResource(path);
  int64_t code = 0;
  // This message has the form "sqlite: <engine message> - <path>", and the code out-parameter
  // receives the engine's result code.
  EXPECT_EQ(RaisedMessage([&] { c->Connect(); }, &code), u"sqlite: unable to open database file - " + path);
  EXPECT_EQ(code, SQLITE_CANTOPEN);
  EXPECT_FALSE(c->Connected());
  // The handle is null after the failure, so the second Connect tries the open again and fails
  // with the same message.
  EXPECT_EQ(c->DBHandle(), nullptr);
  EXPECT_EQ(RaisedMessage([&] { c->Connect(); }), u"sqlite: unable to open database file - " + path);
}

TEST_F(SQLiteConnection, CorruptFileRaisesNotADatabaseAndStaysClosed) {
  // 4096 bytes of 'x' carry no SQLite header, so the connect fails with SQLITE_NOTADB and the
  // connection stays closed.
  WriteFile("bad.sqlite", std::string(4096, 'x'));
  Owned<TRecordingConnection> c = New<TRecordingConnection>();
  c->SetResource(PathOf("bad.sqlite"));
  int64_t code = 0;
  const String message = RaisedMessage([&] { c->Connect(); }, &code);
  // The engine's message appears twice, in the "sqlite: <message> - <message>" form that errors
  // from run statements take.
  EXPECT_EQ(message, u"sqlite: file is not a database - file is not a database");
  EXPECT_EQ(code, SQLITE_NOTADB);
  EXPECT_FALSE(c->Connected());
}

// Starts nest on a count. Only the outermost Start sends BEGIN, and only the Commit that brings
// the count back to zero sends COMMIT.
TEST_F(SQLiteConnection, NestedStartsSendOneBeginAndOneEnd) {
  Owned<TRecordingConnection> c = Open();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  c->Log.clear();
  t->Start();
  t->Start();
  t->Commit();
  t->Commit();
  EXPECT_EQ(c->Log, Names({u"BEGIN", u"COMMIT"}));

  // A Rollback at depth two sends ROLLBACK at once. The Commit after it sends nothing, because the
  // transaction has already ended.
  c->Log.clear();
  t->Start();
  t->Start();
  t->Rollback();
  t->Commit();
  EXPECT_EQ(c->Log, Names({u"BEGIN", u"ROLLBACK"}));

  c->Log.clear();
  // Both transaction objects share the connection's count. t starts (BEGIN) and other nests, so
  // t's Commit only lowers the count to one. CommitRetaining on other sends COMMIT then BEGIN,
  // which keeps a transaction open until the final COMMIT.
  Owned<TqucSQLTransaction> other = c->CreateTransaction();
  t->Start();
  other->Start();
  t->Commit();
  EXPECT_EQ(c->Log, Names({u"BEGIN"}));
  other->CommitRetaining();
  other->Commit();
  EXPECT_EQ(c->Log, Names({u"BEGIN", u"COMMIT", u"BEGIN", u"COMMIT"}));
}

TEST_F(SQLiteConnection, ExecuteOnClosedConnectionsRaises) {
  Owned<TRecordingConnection> c = New<TRecordingConnection>();
  c->SetResource(PathOf("closed.sqlite"));
  // A transaction can be created on a closed connection, but Execute and Start raise, and Active
  // stays false.
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  EXPECT_EQ(RaisedMessage([&] { c->Execute(u"create table a(x)"); }), u"Connection is not connected");
  EXPECT_EQ(RaisedMessage([&] { t->Execute(u"create table a(x)"); }), u"Connection is not connected");
  EXPECT_EQ(RaisedMessage([&] { t->Start(); }), u"Connection is not connected");
  EXPECT_FALSE(t->Active());
  // Vacuum returns quietly here, and the absent file shows it did not connect.
  c->Vacuum();  // nothing on a closed connection
  EXPECT_FALSE(FileExists("closed.sqlite"));
}

// The code out-parameter carries the engine's extended code: plain SQLITE_ERROR for a missing
// table, SQLITE_CONSTRAINT_UNIQUE for a duplicate key.
TEST_F(SQLiteConnection, EngineErrorsCarryTheExtendedResultCode) {
  Owned<TRecordingConnection> c = Open();
  int64_t code = 0;
  EXPECT_EQ(RaisedMessage([&] { c->Execute(u"select * from nowhere"); }, &code),
            u"sqlite: no such table: nowhere - no such table: nowhere");
  EXPECT_EQ(code, SQLITE_ERROR);
  // One Execute runs both statements of the text, so the table holds 1 before the duplicate
  // insert.
  c->Execute(u"create table u(a integer unique); insert into u values(1)");
  EXPECT_EQ(RaisedMessage([&] { c->Execute(u"insert into u values(1)"); }, &code),
            u"sqlite: UNIQUE constraint failed: u.a - UNIQUE constraint failed: u.a");
  EXPECT_EQ(code, SQLITE_CONSTRAINT_UNIQUE);
}

TEST_F(SQLiteConnection, BusyDatabaseIsToldApartByItsCode) {
  Owned<TRecordingConnection> c = Open("busy.sqlite");
  c->Execute(u"create table b(x)");
  // Another connection of the library, outside the shared cache, holds the write lock.
  TqucSQLiteLib& lib = SQLiteLib();
  // The handle is opened through the loaded library directly, not through a connection object, so
  // its BEGIN EXCLUSIVE holds the write lock against c.
  sqlite3* other = nullptr;
  ASSERT_EQ(lib.open_v2(StringToUtf8(PathOf("busy.sqlite")).c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(lib.exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  c->SetBusyTimeout(0);  // fail at once instead of waiting for the lock
  int64_t code = 0;
  EXPECT_EQ(RaisedMessage([&] { c->Execute(u"insert into b values(2)"); }, &code),
            u"sqlite: database is locked - database is locked");
  EXPECT_EQ(code, SQLITE_BUSY);
  // Once the lock is released and the handle closed, the same insert succeeds without raising.
  lib.exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  lib.close(other);
  c->Execute(u"insert into b values(2)");
}

// Without Start, Execute runs every statement of the text, and a separate transaction sees both
// rows. Reading GetLastRowID before Start raises.
TEST_F(SQLiteConnection, TransactionExecuteRunsEveryStatementAndRowCounters) {
  Owned<TRecordingConnection> c = Open();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  auto* sqlite = static_cast<TqucSQLiteTransaction*>(t.get());
  t->Execute(u"create table a(x); insert into a values(1); insert into a values(2)");
  EXPECT_EQ(Scalar(*c, u"select count(*) from a"), u"2");
  EXPECT_EQ(RaisedMessage([&] { sqlite->GetLastRowID(); }), u"Transaction is not active/opened");
  t->Start();
  t->Execute(u"update a set x = x + 1");
  // The update touches both rows, so 2 rows changed. The insert that follows gets rowid 3, after
  // rows 1 and 2.
  EXPECT_EQ(sqlite->GetRowsChanged(), 2);
  t->Execute(u"insert into a values(9)");
  EXPECT_EQ(sqlite->GetLastRowID(), 3);
  t->Commit();
}

TEST_F(SQLiteConnection, ScriptsNumberTheFailingStatement) {
  Owned<TRecordingConnection> c = Open();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Scoped<TStringList> script;
  // Split on ";", the statements number from 1: the create is 1, the insert spread over two lines
  // is 2, and the duplicate insert 3 fails. The row from statement 2 stays, so the count is 1.
  script.SetText(
      u"create table s(a integer primary key);\r\n\r\ninsert into s\r\n values(1) ;\r\n"
      u"insert into s values(1);\r\ninsert into s values(3);");
  EXPECT_EQ(RaisedMessage([&] { t->ExecuteScript(script, true, u";"); }),
            u"sqlite: UNIQUE constraint failed: s.a\r on script number 3");
  EXPECT_EQ(Scalar(*c, u"select count(*) from s"), u"1");

  // The file starts with a UTF-8 byte order mark and ends statements with "GO" or "go" in any
  // case, on its own line or after a statement, so 5, 6 and 7 are all inserted.
  WriteFile("script.sql",
            "\xEF\xBB\xBFinsert into s values(5)\nGO\ninsert into s values(6) go\ninsert into s values(7)\n");
  t->ExecuteFile(PathOf("script.sql"), false, u"go");
  EXPECT_EQ(Scalar(*c, u"select group_concat(a) from s"), u"1,5,6,7");
  EXPECT_THROW(t->ExecuteFile(PathOf("absent.sql"), false, u";"), EFOpenError);
}

TEST_F(SQLiteConnection, CommandScriptsClonesAndDatabaseFiles) {
  Owned<TRecordingConnection> c = Open("files.sqlite");
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Owned<TqucSQLCommand> command = t->CreateCommand();
  Scoped<TStringList> script;
  script.SetText(u"create table m(a text);\r\ninsert into m values(?x)");
  // Here ?x is a parameter marker with no value, so NULL is stored. In the next script '?x' sits
  // inside quotes and stays literal text; the failing select is statement number 2.
  command->ExecuteScript(script, u";");  // "?x" is a marker here: a NULL goes in
  script.SetText(u"insert into m\r\n\r\nvalues('?x')\r\n;\r\nselect bogus from m;");
  EXPECT_EQ(RaisedMessage([&] { command->ExecuteScript(script, u";"); }),
            u"sqlite: no such column: bogus\r on script number 2");
  EXPECT_EQ(Scalar(*c, u"select group_concat(coalesce(a, 'null')) from m"), u"null,?x");
  // The command is released before the clone operations work on the same file.
  command.reset();

  // CloneExecute puts the argument in place of %s and runs the statement on a clone opened on
  // files.sqlite; c then sees the third row.
  c->CloneExecute(PathOf("files.sqlite"), u"insert into m values(%s)", {String(u"'clone'")});
  EXPECT_EQ(Scalar(*c, u"select count(*) from m"), u"3");
  // A clone whose connect fails gives no connection instead of raising.
  EXPECT_FALSE(c->Clone(PathOf("no/folder.sqlite"), true));  // a failed connect answers none

  EXPECT_TRUE(c->IsDatabaseExists());
  c->CreateDatabase(PathOf("never.sqlite"), true);
  EXPECT_FALSE(FileExists("never.sqlite"));
  WriteFile("drop.sqlite", "x");
  // DropDatabase deletes the file. With false, the second call on a file that is already gone
  // raises nothing.
  c->DropDatabase(PathOf("drop.sqlite"), true);
  EXPECT_FALSE(FileExists("drop.sqlite"));
  c->DropDatabase(PathOf("drop.sqlite"), false);  // a failing delete is ignored
}

TEST_F(SQLiteConnection, RegistryFindsTheEngineAndComposesConnectionStrings) {
  // Lookup by name ignores case, and "SQLITE" is at index 0 because it was registered first; an
  // unknown name gives -1.
  TqucEngine* engine = Engines().Find(u"sqlite");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->Name, u"SQLite");
  EXPECT_EQ(engine->Title, u"SQLite Database");
  EXPECT_EQ(Engines().IndexOf(u"SQLITE"), 0);
  EXPECT_EQ(Engines().IndexOf(u"none"), -1);
  Owned<TqucConnection> made = Engines().CreateConnection(u"SQLite");
  EXPECT_NE(dynamic_cast<TqucSQLiteConnection*>(made.get()), nullptr);
  EXPECT_EQ(Engines().Find(*made), engine);
  Owned<TzelSQLiteConnection> derived = New<TzelSQLiteConnection>();
  // Lookup by connection matches the registered class exactly, so a derived class is not found.
  EXPECT_EQ(Engines().Find(*derived), nullptr);  // exactly the registered class only
  EXPECT_EQ(RaisedMessage([&] { Engines().CreateConnection(u"Nope"); }), u"Engine Nope not found");
  // Registering a name already taken raises, even with a different class.
  EXPECT_EQ(RaisedMessage([&] {
              Engines().RegisterConnection(u"sqlite", u"x", ConnectionClassOf<TzelSQLiteConnection>());
            }),
            u"sqlite is already registered");

  // Arguments go in as engine, resource, host, port, user, password, role, but the output always
  // lists Resource first, with every value in double quotes.
  EXPECT_EQ(TqucEngines::ComposeConnectionString(u"", u"", u"", u"", u"", u"", u""),
            u"Resource=\"\",Engine=\"\",Host=\"\",Port=\"\",User=\"\",Password=\"\",Role=\"\"");
  made->SetResource(u"/var/lib/qorData/att.sqlite");
  // The server info fills host, port, user, password and role in that order, as the composed
  // string shows.
  made->SetServerInfo({u"localhost", u"5432", u"admin", u"pw", u"r1"});
  const String composed = TqucEngines::ComposeConnectionString(*made);
  EXPECT_EQ(composed,
            u"Resource=\"/var/lib/qorData/att.sqlite\",Engine=\"SQLite\",Host=\"localhost\","
            u"Port=\"5432\",User=\"admin\",Password=\"pw\",Role=\"r1\"");
  // o is preset so the test shows Decompose overwrites it.
  String e, r, h, p, u, w, o = u"stale";
  TqucEngines::DecomposeConnectionString(composed, e, r, h, p, u, w, o);
  EXPECT_EQ((std::vector<String>{e, r, h, p, u, w, o}),
            (std::vector<String>{u"SQLite", u"/var/lib/qorData/att.sqlite", u"localhost", u"5432", u"admin",
                                 u"pw", u"r1"}));
  // Single quotes, any key order and a space after the comma are accepted. Role is absent and
  // comes back empty, although o held "r1" from the call before.
  TqucEngines::DecomposeConnectionString(u"Engine='SQLite', Resource=\"a b.db\"", e, r, h, p, u, w, o);
  EXPECT_EQ((std::vector<String>{e, r, o}), (std::vector<String>{u"SQLite", u"a b.db", u""}));

  Scoped<TStringList> titles;
  // Titles are listed in registration order, and each item's object is its engine.
  Engines().EnumConnections(titles);
  EXPECT_EQ(titles.Text(),
            u"SQLite Database\r\nFirebirdSQL Database\r\n");  // the engines of RegisterDatabase
  EXPECT_EQ(titles.Objects(0), engine);
  titles.Clear();
  // EnumORMs and EnumMatas append to the same list without clearing it, and each adds only SQLite.
  Engines().EnumORMs(titles);
  Engines().EnumMatas(titles);
  EXPECT_EQ(titles.Text(), u"SQLite Database\r\nSQLite Database\r\n");
}

// Mended: values were written as they stand, so a "," or "=" in one broke the round trip.
TEST_F(SQLiteConnection, ConnectionStringValuesRoundTripWhateverTheyHold) {
  // Each value holds characters the format uses: commas, equals signs, backslashes and quotes,
  // plus padding and the empty string. Host puts "h," in front so a comma also sits mid-value.
  const String values[] = {u"a,b",      u"x=y", u"back\\slash\\",    u"quote\"d", u"it's",
                           u" padded ", u"",    u"C:\\data\\att.db", u"\\,=\"'"};
  for (const String& v : values) {
    SCOPED_TRACE(StringToUtf8(v));
    const String composed = TqucEngines::ComposeConnectionString(u"SQLite", v, u"h," + v, u"5432", v, v, v);
    String e, r, h, p, u, w, o;
    TqucEngines::DecomposeConnectionString(composed, e, r, h, p, u, w, o);
    EXPECT_EQ((std::vector<String>{e, r, h, p, u, w, o}),
              (std::vector<String>{u"SQLite", v, u"h," + v, u"5432", v, v, v}));
  }
  // A worked case: "a,b=c" is written as a\,b\=c and "p\w" as p\\w, so a backslash marks escaped
  // characters and is doubled itself.
  EXPECT_EQ(TqucEngines::ComposeConnectionString(u"SQLite", u"a,b=c", u"", u"", u"", u"p\\w", u""),
            u"Resource=\"a\\,b\\=c\",Engine=\"SQLite\",Host=\"\",Port=\"\",User=\"\",Password=\"p\\\\w\","
            u"Role=\"\"");
  // Strings written before values were escaped read as they did.
  String e, r, h, p, u, w, o;
  // In this older unescaped string, the backslashes of the path read literally. The key "engine"
  // matches in lower case with spaces around "=", and its unquoted value is trimmed. The
  // single-quoted password keeps its inner space, and the absent Host comes back empty.
  TqucEngines::DecomposeConnectionString(u"Resource=\"C:\\data\\att.db\", engine = SQLite ,Password='p w'", e,
                                         r, h, p, u, w, o);
  EXPECT_EQ((std::vector<String>{e, r, w, h}),
            (std::vector<String>{u"SQLite", u"C:\\data\\att.db", u"p w", u""}));
}

}  // namespace
}  // namespace vantrel
