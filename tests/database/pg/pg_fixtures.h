// The throw-away server of pg_server.sh (its endpoint, password and CA in VANTREL_PG_*), and a
// fixture that checks after every test that each libpq result obtained was released once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/tavPools.h"
#include "database/zelPostgre.h"
#include "tests/support/Pool.h"

namespace vantrel::testing_pg {

inline String PGEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? Utf8ToString(value) : String();
}

inline bool PGServerGiven() { return !PGEnv("VANTREL_PG_PORT").empty(); }

// A connection of class T to the test server's database (not connected).
template <class T = TqucPGConnection>
Owned<T> PGMake(const String& database = u"postgres") {
  Owned<T> connection = New<T>();
  connection->SetHost(PGEnv("VANTREL_PG_HOST"));
  connection->SetPort(PGEnv("VANTREL_PG_PORT"));
  connection->SetUserName(PGEnv("VANTREL_PG_USER"));
  connection->SetPassword(PGEnv("VANTREL_PG_PASSWORD"));
  connection->SetResource(database);
  return connection;
}

template <class T = TqucPGConnection>
Owned<T> PGOpen(const String& database = u"postgres") {
  Owned<T> connection = PGMake<T>(database);
  connection->Connect();
  return connection;
}

// The first field of the first row of a statement on a new transaction of the connection.
inline String PGScalar(TqucSQLConnection& connection, const String& sql) {
  Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
  Owned<TqucSQLCommand> command = transaction->CreateCommand(sql);
  if (!command->Execute()) return u"<no row>";
  return command->Fields()->GetItem(0)->AsString();
}

template <class F>
String PGMessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<nothing raised>";
}

class PGTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PGServerGiven()) GTEST_SKIP() << "no server: run through scripts/pg-tests or ctest -L pg";
    FBefore = PGResultCounts();
  }
  void TearDown() override {
    if (!PGServerGiven()) return;
    test_support::DrainPool();
    const TqucPGResultCounts after = PGResultCounts();
    EXPECT_EQ(after.Obtained - FBefore.Obtained, after.Released - FBefore.Released)
        << "libpq results obtained and released differ";
  }

 private:
  TqucPGResultCounts FBefore{};
};

}  // namespace vantrel::testing_pg
