// What a careless caller hands the PostgreSQL engine: sequence names with apostrophes, NUL
// characters in names, values, statements and logins, names longer than the server keeps, and a
// failed large-object call inside a transaction that is then committed.
#include <gtest/gtest.h>

#include "pg_fixtures.h"
#include "platform/Streams.h"

namespace vantrel {
namespace {

using testing_pg::PGMake;
using testing_pg::PGMessageOf;
using testing_pg::PGOpen;
using testing_pg::PGScalar;
using testing_pg::PGTest;

String PGBadNul(const char16_t* head, const char16_t* tail) { return String(head) + u'\0' + tail; }

TEST_F(PGTest, SequenceNamesStayLiterals) {
  Owned<TqucPGConnection> c = PGOpen();
  c->Execute(u"drop sequence if exists \"it's\"; create sequence \"it's\"");
  EXPECT_EQ(c->GetNextID(u"\"it's\"", 1), 1);
  EXPECT_EQ(c->GetNextID(u"\"it's\"", 5), 6);
  // A name that would close the literal and call a function is one (unknown) relation name.
  c->Execute(u"drop sequence if exists pg_bad_seq; create sequence pg_bad_seq");
  const String message = PGMessageOf([&] { c->GetNextID(u"x'), nextval('pg_bad_seq'), nextval('x", 1); });
  EXPECT_TRUE(StartsStr(u"Postgre command: ", message)) << StringToUtf8(message);
  EXPECT_EQ(PGScalar(*c, u"select last_value from pg_bad_seq"), u"1");
  EXPECT_EQ(PGScalar(*c, u"select is_called from pg_bad_seq"), u"f");
  c->Execute(u"drop sequence \"it's\"; drop sequence pg_bad_seq");
}

TEST_F(PGTest, NulCharactersAreRefusedNotCutShort) {
  Owned<TqucPGConnection> c = PGOpen();
  const String nul = msg::SqucPGNulCharacter;
  c->DropDatabase(u"pg_victim", false);
  c->CreateDatabase(u"pg_victim", false);
  // Cut at the NUL, each would reach pg_victim.
  EXPECT_EQ(PGMessageOf([&] { c->IsDatabaseExists(PGBadNul(u"pg_victim", u"x")); }),
            u"Postgre command: " + nul);
  EXPECT_EQ(PGMessageOf([&] { c->DropDatabase(PGBadNul(u"pg_victim", u"x"), false); }),
            u"Postgre command: " + nul);
  EXPECT_TRUE(c->IsDatabaseExists(u"pg_victim"));
  c->DropDatabase(u"pg_victim", false);

  EXPECT_EQ(PGMessageOf([&] { c->Execute(PGBadNul(u"select 1", u"; select 2")); }),
            u"Postgre command: " + nul);
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  Owned<TqucSQLCommand> value = t->CreateCommand(u"select ?V::text");
  value->Prepare();
  value->GetParam(u"V")->SetAsString(PGBadNul(u"kept", u"lost"));
  EXPECT_EQ(PGMessageOf([&] { value->Execute(); }), u"Postgre command: " + nul);
  Owned<TqucSQLCommand> statement = t->CreateCommand(PGBadNul(u"select 1", u"x"));
  EXPECT_EQ(PGMessageOf([&] { statement->Execute(); }), u"Postgre command: " + nul);
  EXPECT_EQ(PGScalar(*c, u"select 3"), u"3");  // the connection goes on

  Owned<TqucPGConnection> login = PGMake();
  login->SetPassword(login->Password() + u'\0' + u"more");
  EXPECT_EQ(PGMessageOf([&] { login->Connect(); }), String(msg::SqucPGConnectionFailed) + u"\r" + nul);
  EXPECT_FALSE(login->Connected());
}

TEST_F(PGTest, NamesLongerThanTheServerKeepsAreRefused) {
  Owned<TqucPGConnection> c = PGOpen();
  const String kept(63, u'k');
  c->DropDatabase(kept, false);
  c->CreateDatabase(kept, false);
  EXPECT_TRUE(c->IsDatabaseExists(kept));
  // The server would cut the name to `kept` and drop that database.
  EXPECT_TRUE(StartsStr(u"Postgre command: a name longer than 63 bytes: ",
                        PGMessageOf([&] { c->DropDatabase(kept + u"x", false); })));
  EXPECT_TRUE(c->IsDatabaseExists(kept));
  c->DropDatabase(kept, false);
  // 32 two-byte letters are 64 bytes.
  EXPECT_TRUE(StartsStr(u"Postgre command: a name longer",
                        PGMessageOf([&] { c->CreateDatabase(String(32, u'\u00e4'), false); })));

  // A channel of 10,000 characters would be listened under its first 63 bytes, and no
  // notification would ever carry its name: refused, nothing registered (also before Connect).
  for (const bool connected : {true, false}) {
    Owned<TqucPGConnection> listener = connected ? PGOpen() : PGMake();
    const String message = PGMessageOf(
        [&] { listener->Dispatchers()->RegisterDispatcher(u"long", String(10000, u'c'), nullptr); });
    EXPECT_TRUE(StartsStr(u"Postgre command: a name longer", message));
    EXPECT_LT(message.size(), 200u);  // not the whole name
    EXPECT_EQ(listener->Dispatchers()->Count(), 0);
    EXPECT_EQ(listener->Dispatchers()->Channels()->Count(), 0);
  }
  // Unicode and a quote in a channel within the limit are delivered.
  Owned<TqucPGConnection> listener = PGOpen();
  Owned<TqucPGConnection> sender = PGOpen();
  String got;
  listener->Dispatchers()->RegisterDispatcher(u"uni", u"kanäle \"☃\"",
                                              [&](const String& p, TObject*, bool&) { got = p; });
  sender->Execute(u"select pg_notify('kanäle \"☃\"', 'schnee ☃')");
  PGScalar(*listener, u"select 1");
  listener->Dispatchers()->Process();
  EXPECT_EQ(got, u"schnee ☃");
}

TEST_F(PGTest, AFailedLargeObjectCallMakesTheCommitRaise) {
  Owned<TzelPGConnection> c = PGOpen<TzelPGConnection>();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  t->Start();
  Scoped<TMemoryStream> source;
  source.WriteBuffer("abc", 3);
  source.SetPosition(0);
  const uint32_t oid = c->ImportLargeObject(source, 0);
  ASSERT_NE(oid, 0u);
  Scoped<TMemoryStream> back;
  EXPECT_EQ(c->ExportLargeObject(4000000123u, back), -1);  // the server aborts the transaction
  // The server answers COMMIT with a rollback: the import is gone, and the commit says so.
  EXPECT_TRUE(StartsStr(u"Postgre command: ", PGMessageOf([&] { t->Commit(); })));
  Owned<TqucPGConnection> other = PGOpen();
  EXPECT_EQ(PGScalar(*other, Format(u"select count(*) from pg_largeobject_metadata where oid = %u", {oid})),
            u"0");
  t->Start();  // the connection goes on
  EXPECT_EQ(c->UnlinkLargeObject(4000000123u), -1);
  EXPECT_TRUE(StartsStr(u"Postgre command: ", PGMessageOf([&] { t->Commit(); })));
}

}  // namespace
}  // namespace vantrel
