// The server killed under open statements (run alone: it takes the server down).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "tests/database/fb/fb_fixtures.h"

namespace vantrel {
namespace {

using namespace testing_fb;

void FBKillServer() {
  const pid_t pid = static_cast<pid_t>(std::stol(StringToUtf8(FBEnv("VANTREL_FB_SERVER_PID"))));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) ::usleep(20000);
}

TEST(FBLost, ServerKilledMidStatementClosesTheConnection) {
  if (FBEnv("VANTREL_FB_LOSE_SERVER").empty())
    GTEST_SKIP() << "takes the server down: ctest -R FirebirdLostServer";
  Owned<TqucFBConnection> reading = FBCreate(u"lost");
  Owned<TqucSQLTransaction> readTransaction = reading->CreateTransaction();
  readTransaction->Start();
  // More rows than the client fetches ahead, so the loop asks the dead server.
  Owned<TqucSQLCommand> select =
      readTransaction->CreateCommand(u"select a.rdb$type from rdb$types a cross join rdb$types b");
  ASSERT_TRUE(select->Execute());
  Owned<TqucFBConnection> writing = FBMake(u"lost");
  writing->Connect();
  Owned<TqucSQLTransaction> writeTransaction = writing->CreateTransaction();
  writeTransaction->Start();

  FBKillServer();

  // A fetch from the dead server is an error, not a crash or a hang, and closes the connection.
  const String fetchError = FBMessageOf<EFBError>([&] {
    while (select->Next()) {
    }
  });
  EXPECT_NE(fetchError.find(u"sqlcode: -902"), String::npos) << StringToUtf8(fetchError);
  EXPECT_FALSE(reading->Connected());
  EXPECT_EQ(reading->Handle(), 0u);
  // A statement on a transaction does the same.
  const String statementError =
      FBMessageOf<EFBError>([&] { writeTransaction->Execute(u"select 1 from rdb$database"); });
  EXPECT_NE(statementError.find(u"sqlcode: -902"), String::npos) << StringToUtf8(statementError);
  EXPECT_FALSE(writing->Connected());
  EXPECT_FALSE(writeTransaction->Active());
  // Teardown after the loss raises nothing; a new attach finds nobody listening.
  select.reset();
  readTransaction.reset();
  writeTransaction.reset();
  EXPECT_THROW(reading->Connect(), EFBError);
  EXPECT_FALSE(reading->Connected());
}

}  // namespace
}  // namespace vantrel
