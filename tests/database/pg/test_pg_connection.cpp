// The PostgreSQL connection against a real server: what it hands libpq, TLS with the test CA,
// logins, session settings, notices, databases with awkward names, LISTEN/NOTIFY through the
// dispatchers, advisory locks, a session killed mid-transaction.
#include <gtest/gtest.h>

#include <filesystem>

#include "pg_fixtures.h"

namespace vantrel {
namespace {

using testing_pg::PGEnv;
using testing_pg::PGMake;
using testing_pg::PGMessageOf;
using testing_pg::PGOpen;
using testing_pg::PGScalar;
using testing_pg::PGTest;

// Returns "<absent>" for a missing keyword so that an absent keyword and an empty value can be
// told apart.
std::string PGKeyword(const TqucPGConnectParams& params, const char* keyword) {
  const std::string* value = params.Find(keyword);
  return value ? *value : std::string("<absent>");
}

// No server needed: the keyword arrays themselves.
TEST(PGConnectParams, KeywordsForEveryMode) {
  Owned<TqucPGConnection> c = New<TqucPGConnection>();
  // The resource becomes dbname verbatim, quote and blank included; with nothing else set, host,
  // port and sslmode take defaults, user and password are left out, and application_name is
  // present but empty.
  c->SetResource(u"Db 'x");
  TqucPGConnectParams p = c->ConnectParams();
  EXPECT_FALSE(p.Simple);
  EXPECT_EQ(PGKeyword(p, "host"), "127.0.0.1");
  EXPECT_EQ(PGKeyword(p, "port"), "5432");
  EXPECT_EQ(PGKeyword(p, "dbname"), "Db 'x");
  EXPECT_EQ(PGKeyword(p, "user"), "<absent>");
  EXPECT_EQ(PGKeyword(p, "password"), "<absent>");
  EXPECT_EQ(PGKeyword(p, "sslmode"), "disable");
  EXPECT_EQ(PGKeyword(p, "sslcompression"), "0");
  EXPECT_EQ(PGKeyword(p, "sslrootcert"), "<absent>");
  EXPECT_EQ(PGKeyword(p, "application_name"), "");

  // Setting only a password adds both user (empty) and password; the quote and "host=" text stay
  // inside the password value and leave host unchanged.
  c->SetPassword(u"p' host=evil");  // only a password: both keywords, the value kept whole
  c->SetAppName(u"Vantrel");
  // The argument replaces dbname for this parameter set.
  p = c->ConnectParams(u"other");
  EXPECT_EQ(PGKeyword(p, "user"), "");
  EXPECT_EQ(PGKeyword(p, "password"), "p' host=evil");
  EXPECT_EQ(PGKeyword(p, "host"), "127.0.0.1");
  EXPECT_EQ(PGKeyword(p, "dbname"), "other");
  EXPECT_EQ(PGKeyword(p, "application_name"), "Vantrel");

  // UseSSL switches sslmode to verify-full and adds sslrootcert, defaulting to qucPGSystemRootCert
  // until the SSLRootCert parameter names a file.
  c->SetUseSSL(true);
  p = c->ConnectParams();
  EXPECT_EQ(PGKeyword(p, "sslmode"), "verify-full");
  EXPECT_EQ(PGKeyword(p, "sslcompression"), "0");
  EXPECT_EQ(PGKeyword(p, "sslrootcert"), qucPGSystemRootCert);
  c->Params()->SetValues(u"SSLRootCert", u"/tmp/ca.crt");
  EXPECT_EQ(PGKeyword(c->ConnectParams(), "sslrootcert"), "/tmp/ca.crt");

  // A simple connection omits sslmode and application_name even with UseSSL on, and takes host,
  // port and user as set.
  c->SetSimpleConnection(true);
  c->SetUserName(u"u");
  c->SetHost(u"db.example");
  c->SetPort(u"6543");
  p = c->ConnectParams();
  EXPECT_TRUE(p.Simple);
  EXPECT_EQ(PGKeyword(p, "host"), "db.example");
  EXPECT_EQ(PGKeyword(p, "port"), "6543");
  EXPECT_EQ(PGKeyword(p, "user"), "u");
  EXPECT_EQ(PGKeyword(p, "sslmode"), "<absent>");
  EXPECT_EQ(PGKeyword(p, "application_name"), "<absent>");
}

TEST(PGConnectParams, EngineConstants) {
  Owned<TqucPGConnection> c = New<TqucPGConnection>();
  EXPECT_EQ(c->EngineName(), u"PostgreSQL");
  EXPECT_EQ(c->GetParamChar(), u"$");
  EXPECT_FALSE(c->Connected());
  EXPECT_FALSE(c->TestConnected());
  // Without a connection ReceiveNotifications still returns a list, empty rather than null.
  Owned<TStringList> none = c->ReceiveNotifications();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Count(), 0);
}

// A library under the name "libpq" that lacks the entry points fails to load, naming the first.
TEST(PGConnectParams, ALibraryWithoutTheEntryPointsFailsToLoad) {
  const char* other = "/usr/lib/x86_64-linux-gnu/libsqlite3.so.0";
  if (!std::filesystem::exists(other)) GTEST_SKIP() << "SKIPPED: " << other << " is missing";
  // Another library is loaded under the name "libpq"; the override is cleared right after Load so
  // it does not stay in force.
  TquLibrary::SetPathOverride(u"libpq", other);
  Owned<TqucPGLib> lib = New<TqucPGLib>();
  const String message = PGMessageOf([&] { lib->Load(false); });
  TquLibrary::SetPathOverride(u"libpq", "");
  // Load names the first entry point it cannot find.
  EXPECT_TRUE(StartsStr(u"PQconnectdbParams not found in ", message)) << StringToUtf8(message);
  EXPECT_FALSE(lib->IsLoaded());
}

TEST_F(PGTest, LoginsQuotedPasswordSimpleConnectionAndRefusals) {
  // The server's password holds a quote and a blank.
  ASSERT_NE(PGEnv("VANTREL_PG_PASSWORD").find(u'\''), String::npos);
  Owned<TqucPGConnection> c = PGOpen();
  EXPECT_TRUE(c->TestConnected());
  EXPECT_EQ(PGScalar(*c, u"select current_user"), PGEnv("VANTREL_PG_USER"));

  Owned<TqucPGConnection> simple = PGMake();
  simple->SetSimpleConnection(true);
  simple->Connect();
  EXPECT_EQ(PGScalar(*simple, u"select 1"), u"1");

  Owned<TqucPGConnection> wrong = PGMake();
  wrong->SetPassword(u"not it");
  // A wrong password raises "Postgre connection failed", a carriage return, then the server's
  // text; the connection keeps no handle.
  const String message = PGMessageOf([&] { wrong->Connect(); });
  EXPECT_TRUE(StartsStr(u"Postgre connection failed\r", message)) << message.size();
  EXPECT_NE(message.find(u"password authentication failed"), String::npos);
  EXPECT_FALSE(wrong->Connected());
  EXPECT_EQ(wrong->Handle(), nullptr);

  // The database name with blanks is passed whole, so the server reports it as not existing.
  Owned<TqucPGConnection> nobody = PGMake(u"no such database");
  EXPECT_NE(PGMessageOf([&] { nobody->Connect(); }).find(u"does not exist"), String::npos);
}

TEST_F(PGTest, TLSVerifiedWithTheTestCAAndRefusedWithoutIt) {
  Owned<TqucPGConnection> c = PGMake();
  c->SetUseSSL(true);
  // The test CA from the environment verifies the server under verify-full.
  c->Params()->SetValues(u"SSLRootCert", PGEnv("VANTREL_PG_CA"));
  c->Connect();
  EXPECT_EQ(PGScalar(*c, u"select ssl from pg_stat_ssl where pid = pg_backend_pid()"), u"t");
  // A clone keeps UseSSL and the root certificate.
  Owned<TqucSQLConnection> clone = c->Clone(true);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(PGScalar(*clone, u"select ssl from pg_stat_ssl where pid = pg_backend_pid()"), u"t");

  Owned<TqucPGConnection> untrusted = PGMake();
  // Without SSLRootCert the system root file is used, which does not hold the test CA, so the
  // handshake fails.
  untrusted->SetUseSSL(true);  // the system's CAs do not know the test CA
  const String message = PGMessageOf([&] { untrusted->Connect(); });
  EXPECT_TRUE(StartsStr(u"Postgre connection failed\r", message));
  EXPECT_FALSE(untrusted->Connected());

  Owned<TqucPGConnection> plain = PGOpen();
  EXPECT_EQ(PGScalar(*plain, u"select ssl from pg_stat_ssl where pid = pg_backend_pid()"), u"f");
}

TEST_F(PGTest, SessionSettingsOnlyWhenSet) {
  // Nothing set: the session shows server defaults (bytea hex, no lock timeout).
  Owned<TqucPGConnection> bare = PGOpen();
  EXPECT_EQ(PGScalar(*bare, u"show bytea_output"), u"hex");
  EXPECT_EQ(PGScalar(*bare, u"show lock_timeout"), u"0");

  Owned<TqucPGConnection> set = PGMake();
  set->SetDateStyle(u"SQL, DMY");
  set->SetByteaOutput(u"escape");
  // 1500 is taken as milliseconds, shown by the server as "1500ms".
  set->SetLockTimeout(1500);
  set->Connect();
  EXPECT_EQ(PGScalar(*set, u"show datestyle"), u"SQL, DMY");
  EXPECT_EQ(PGScalar(*set, u"show bytea_output"), u"escape");
  EXPECT_EQ(PGScalar(*set, u"show lock_timeout"), u"1500ms");

  // TzelPGConnection sets client_encoding, bytea_output and datestyle on its own without any
  // setter being called.
  Owned<TzelPGConnection> framework = PGOpen<TzelPGConnection>();
  EXPECT_EQ(PGScalar(*framework, u"show client_encoding"), u"UNICODE");
  EXPECT_EQ(PGScalar(*framework, u"show bytea_output"), u"escape");
  EXPECT_EQ(PGScalar(*framework, u"show datestyle"), u"ISO, MDY");
}

TEST(PGNotices, LevelsFromTheLeadingWord) {
  struct Case {
    const char16_t* text;
    TqucPGNoticeLevel level;
    const char16_t* message;
    const char16_t* display;
  };
  // The level comes from the word before the colon, in any letter case; LOG maps to INFO. ERROR
  // and text without a known word give mpnNone and keep the whole text; otherwise the message
  // drops the "WORD:  " prefix and the trailing newline, and the display text uses a single space.
  const Case cases[] = {
      {u"NOTICE:  text\n", mpnNOTICE, u"text", u"NOTICE: text"},
      {u"LOG:  started", mpnINFO, u"started", u"INFO: started"},
      {u"warning:  low", mpnWARNING, u"low", u"WARNING: low"},
      {u"DEBUG:  d", mpnDEBUG, u"d", u"DEBUG: d"},
      {u"ERROR:  boom", mpnNone, u"ERROR:  boom", u"ERROR:  boom"},
      {u"plain words", mpnNone, u"plain words", u"plain words"},
  };
  for (const Case& c : cases) {
    Owned<TqucPGNoticeItems> items = New<TqucPGNoticeItems>();
    items->AddServerMessage(c.text);
    ASSERT_EQ(items->Count(), 1) << StringToUtf8(c.text);
    EXPECT_EQ(items->GetItem(0)->Level(), c.level) << StringToUtf8(c.text);
    EXPECT_EQ(items->GetItem(0)->Message(), c.message);
    EXPECT_EQ(items->GetItem(0)->DisplayText(), c.display);
  }
  Owned<TqucPGNoticeItems> items = New<TqucPGNoticeItems>();
  // An empty message adds no item.
  items->AddServerMessage(u"");
  EXPECT_EQ(items->Count(), 0);
  items->AddServerMessage(u"NOTICE:  a");
  items->AddServerMessage(u"WARNING:  b");
  // Message joins the display texts with "\r ".
  EXPECT_EQ(items->Message(), u"NOTICE: a\r WARNING: b");
  EXPECT_TRUE(items->HasLevel(mpnWARNING));
  EXPECT_FALSE(items->HasLevel(mpnERROR));
}

TEST_F(PGTest, NoticesOfTheServerLiveUntilTheTransactionEnds) {
  Owned<TqucPGConnection> c = PGOpen();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  t->Start();
  // The notices raised by the block are collected on the connection in order; Commit clears them.
  t->Execute(u"do $$ begin raise notice 'text'; raise warning 'careful'; end $$");
  ASSERT_EQ(c->Notices()->Count(), 2);
  EXPECT_EQ(c->Notices()->GetItem(0)->Level(), mpnNOTICE);
  EXPECT_EQ(c->Notices()->GetItem(0)->Message(), u"text");
  EXPECT_EQ(c->Notices()->GetItem(0)->DisplayText(), u"NOTICE: text");
  EXPECT_EQ(c->Notices()->GetItem(1)->Level(), mpnWARNING);
  t->Commit();
  EXPECT_EQ(c->Notices()->Count(), 0);
}

TEST_F(PGTest, DatabasesWithAwkwardNames) {
  Owned<TqucPGConnection> c = PGOpen();
  // Existing copies are dropped first so a rerun starts clean.
  const String base = u"Vt \"Db\";'x";  // mixed case, both quotes, a blank and ";"
  c->DropDatabase(base, false);
  c->DropDatabase(base + u"1", false);
  c->DropDatabase(base + u"2", false);
  c->DropDatabase(u"vt renamed;'", false);
  EXPECT_FALSE(c->IsDatabaseExists(base));
  // A free name comes back unchanged; with base and base + "1" taken, the next free one is base +
  // "2".
  EXPECT_EQ(c->UniqueDBName(base), base);
  c->CreateDatabase(base, false);
  EXPECT_TRUE(c->IsDatabaseExists(base));
  // Lookup matches the exact letter case, as the name was quoted when created.
  EXPECT_FALSE(c->IsDatabaseExists(u"vt \"db\";'x"));  // the exact name, as created
  c->CreateDatabase(base + u"1", false);
  EXPECT_EQ(c->UniqueDBName(base), base + u"2");

  Owned<TStringList> names = c->EnumDatabases();
  ASSERT_NE(names, nullptr);
  EXPECT_GE(names->IndexOf(base), 0);
  EXPECT_GE(names->IndexOf(u"postgres"), 0);
  // The list includes postgres but not template0.
  EXPECT_LT(names->IndexOf(u"template0"), 0);

  // A session on the database is ended by TerminateConnections.
  Owned<TqucPGConnection> user = PGOpen(base);
  EXPECT_EQ(PGScalar(*user, u"select current_database()"), base);
  // TerminateConnections ends the other session; its next statement raises and the connection is
  // marked as reconnecting.
  c->TerminateConnections(base);
  EXPECT_TRUE(StartsStr(u"Postgre command: ", PGMessageOf([&] { PGScalar(*user, u"select 1"); })));
  EXPECT_FALSE(user->TestConnected());
  EXPECT_TRUE(user->IsReconnecting());
  user.reset();

  // Both the old and new names are quoted, so the quote and semicolon stay part of the name.
  c->RenameDatabase(base + u"1", u"vt renamed;'");
  EXPECT_TRUE(c->IsDatabaseExists(u"vt renamed;'"));
  EXPECT_FALSE(c->IsDatabaseExists(base + u"1"));
  c->DropDatabase(base, false);
  c->DropDatabase(u"vt renamed;'", false);
  EXPECT_FALSE(c->IsDatabaseExists(base));
  c->DropDatabase(base, false);  // "if exists": no failure
}

TEST_F(PGTest, NotificationsReachTheDispatchers) {
  Owned<TqucPGConnection> listener = PGOpen();
  Owned<TqucPGConnection> sender = PGOpen();
  const String senderPid = PGScalar(*sender, u"select pg_backend_pid()");
  std::vector<String> seen;
  std::vector<int32_t> pids;
  auto record = [&](const String& payload, TObject* object, bool&) {
    seen.push_back(payload);
    // The object is a TDBNotifySender whose ProcessID is the sending backend's pid; -1 stands for
    // no object.
    pids.push_back(object ? static_cast<TDBNotifySender*>(object)->ProcessID : -1);
  };
  listener->Dispatchers()->RegisterDispatcher(u"mixed", u"MyChan", record);
  listener->Dispatchers()->RegisterDispatcher(u"odd", u"a\"b; drop", record);
  // The dispatcher registered as "MyChan" still receives it.
  sender->Execute(u"notify MyChan, 'one'");  // folded to mychan by the server
  // The quote in the payload is doubled for SQL; the dispatcher receives "two's".
  sender->Execute(u"select pg_notify('a\"b; drop', 'two''s')");
  // A statement of the listener's makes its server deliver what is queued for it.
  PGScalar(*listener, u"select 1");
  listener->Dispatchers()->Process();
  EXPECT_EQ(seen, (std::vector<String>{u"two's", u"one"}));  // newest first
  EXPECT_EQ(pids, (std::vector<int32_t>{StrToInt(senderPid), StrToInt(senderPid)}));

  seen.clear();
  // Once unregistered, a notification on its channel reaches no callback.
  listener->Dispatchers()->UnregisterDispatcher(u"mixed");
  sender->Execute(u"notify mychan, 'three'");
  PGScalar(*listener, u"select 1");
  listener->Dispatchers()->Process();
  EXPECT_TRUE(seen.empty());
}

TEST_F(PGTest, ListensOutliveConnectResetAndALetterCaseTwin) {
  // Made unconnected, so the first dispatcher is registered before Connect.
  Owned<TzelPGConnection> listener = PGMake<TzelPGConnection>();
  Owned<TqucPGConnection> sender = PGOpen();
  std::vector<String> seen;
  auto record = [&](const char16_t* who) {
    return [&, who](const String& payload, TObject*, bool&) { seen.push_back(String(who) + u" " + payload); };
  };
  auto deliver = [&](const String& payload) {
    sender->Execute(u"notify twin, '" + payload + u"'");
    PGScalar(*listener, u"select 1");
    listener->Dispatchers()->Process();
  };
  // Registered before Connect: listened to once connected.
  listener->Dispatchers()->RegisterDispatcher(u"upper", u"Twin", record(u"upper"));
  listener->Connect();
  deliver(u"0");
  EXPECT_EQ(seen, (std::vector<String>{u"upper 0"}));
  seen.clear();
  listener->Dispatchers()->RegisterDispatcher(u"lower", u"twin", record(u"lower"));
  deliver(u"1");
  // Both dispatchers hear one notification on twin, each callback called once.
  EXPECT_EQ(seen, (std::vector<String>{u"upper 1", u"lower 1"}));
  // The twin of another letter case still hears its channel.
  listener->Dispatchers()->UnregisterDispatcher(u"upper");
  seen.clear();
  deliver(u"2");
  EXPECT_EQ(seen, (std::vector<String>{u"lower 2"}));
  // A reset session gets its settings and listens back.
  Owned<TqucPGConnection> admin = PGOpen();
  // The listener's own backend is ended from another session; its next statement raises.
  admin->Execute(u"select pg_terminate_backend(" + PGScalar(*listener, u"select pg_backend_pid()") + u")");
  EXPECT_ANY_THROW(PGScalar(*listener, u"select 1"));
  // Reconnecting reapplies this connection class's session settings and listens again, so "lower"
  // hears "3".
  listener->RecoverConnection();
  ASSERT_TRUE(listener->TestConnected());
  EXPECT_EQ(PGScalar(*listener, u"show bytea_output"), u"escape");
  EXPECT_EQ(PGScalar(*listener, u"show DateStyle"), u"ISO, MDY");
  seen.clear();
  deliver(u"3");
  EXPECT_EQ(seen, (std::vector<String>{u"lower 3"}));
}

TEST_F(PGTest, AdvisoryLockBelongsToOneSession) {
  Owned<TqucPGConnection> a = PGOpen();
  Owned<TqucPGConnection> b = PGOpen();
  // An advisory lock belongs to the session that took it: b cannot take 4711 until a releases it.
  EXPECT_TRUE(a->TryAdvisoryLock(4711));
  EXPECT_FALSE(b->TryAdvisoryLock(4711));
  EXPECT_TRUE(a->AdvisoryUnlock(4711));
  EXPECT_TRUE(b->TryAdvisoryLock(4711));
  // Unlocking a lock held by another session returns false.
  EXPECT_FALSE(a->AdvisoryUnlock(4711));  // not a's (the server adds a warning notice)
  EXPECT_TRUE(b->AdvisoryUnlock(4711));
}

TEST_F(PGTest, SessionKilledMidTransactionCommitsNothing) {
  Owned<TqucPGConnection> admin = PGOpen();
  // A real table, not a temp one, so the admin session can count its rows after the other session
  // ends.
  admin->Execute(u"drop table if exists pg_killed; create table pg_killed (id int)");
  Owned<TqucPGConnection> c = PGOpen();
  const String pid = PGScalar(*c, u"select pg_backend_pid()");
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  t->Start();
  t->Execute(u"insert into pg_killed values (1)");
  // The insert of 1 is uncommitted when its session is ended, so the server discards it.
  admin->Execute(u"select pg_terminate_backend(" + pid + u")");
  const String message = PGMessageOf([&] { t->Execute(u"insert into pg_killed values (2)"); });
  EXPECT_TRUE(StartsStr(u"Postgre command: ", message));
  EXPECT_FALSE(c->TestConnected());
  EXPECT_TRUE(c->IsReconnecting());
  // The commit raises, and the table holds no rows.
  EXPECT_ANY_THROW(t->Commit());
  EXPECT_EQ(PGScalar(*admin, u"select count(*) from pg_killed"), u"0");
  // The transaction is freed before its connection.
  t.reset();
  c.reset();
  admin->Execute(u"drop table pg_killed");
}

}  // namespace
}  // namespace vantrel
