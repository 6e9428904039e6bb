// The throw-away server of fb_server.sh (its endpoint, password and data folder in VANTREL_FB_*)
// and helpers: connections to it, one database per test suite, exception capture.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "database/qucFirebird.h"

namespace vantrel::testing_fb {

inline String FBEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? Utf8ToString(value) : String();
}

inline bool FBServerGiven() { return !FBEnv("VANTREL_FB_PORT").empty(); }

// The path of a database file in the shared data folder.
inline String FBPath(const String& name) { return FBEnv("VANTREL_FB_DATA") + u"/" + name + u".fdb"; }

// A connection to the test server (not connected), as SYSDBA unless told otherwise.
inline Owned<TqucFBConnection> FBMake(const String& name) {
  Owned<TqucFBConnection> connection = New<TqucFBConnection>();
  connection->SetHost(FBEnv("VANTREL_FB_HOST"));
  connection->SetPort(FBEnv("VANTREL_FB_PORT"));
  connection->SetUserName(FBEnv("VANTREL_FB_USER"));
  connection->SetPassword(FBEnv("VANTREL_FB_PASSWORD"));
  connection->SetResource(FBPath(name));
  return connection;
}

// A new database `name` (an old file of that name is removed first), then a connection to it.
inline Owned<TqucFBConnection> FBCreate(const String& name) {
  ::unlink(StringToUtf8(FBPath(name)).c_str());
  Owned<TqucFBConnection> connection = FBMake(name);
  connection->CreateDatabase(false);
  connection->Connect();
  return connection;
}

// The first field of the first row of a statement on a new transaction, as text.
inline String FBScalar(TqucSQLConnection& connection, const String& sql) {
  Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
  transaction->Start();
  Owned<TqucSQLCommand> command = transaction->CreateCommand(sql);
  String value = command->Execute() ? command->Fields()->GetItem(0)->AsString() : String(u"<no row>");
  command->Close();
  transaction->Commit();
  return value;
}

// Statements, each in a transaction of its own, committed.
inline void FBRun(TqucSQLConnection& connection, std::initializer_list<const char16_t*> statements) {
  for (const char16_t* sql : statements) {
    Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
    transaction->Start();
    transaction->Execute(sql);
    transaction->Commit();
  }
}

template <class E = Exception, class F>
String FBMessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return u"<nothing raised>";
}

class FBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FBServerGiven()) GTEST_SKIP() << "no server: run through scripts/fb-tests or ctest -L fb";
  }
};

}  // namespace vantrel::testing_fb
