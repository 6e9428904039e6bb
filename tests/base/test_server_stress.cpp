// Many real loopback clients against the server while it is stopped half way: every client ends
// (served, refused or cut off), every connection thread is ended and freed, nothing hangs.
#include <gtest/gtest.h>

#include <thread>

#include "server_fixtures.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

TEST(quServerStress, TwoHundredClientsWhileTheServerStopsHalfWay) {
  constexpr int kWorkers = 20;
  constexpr int kClientsEach = 10;
  constexpr int kClients = kWorkers * kClientsEach;
  constexpr int kLines = 3;

  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.Start(true);
  const String port = server.Port();

  std::atomic<int> finished{0}, served{0}, failedBeforeStop{0};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int c = 0; c < kClientsEach; ++c) {
        bool ok = false;
        {
          TLineClient client;
          if (client.Connect(port)) {
            ok = true;
            for (int i = 0; i < kLines && ok; ++i) {
              const std::string text = "client " + std::to_string(w) + "." + std::to_string(c) + " line " +
                                       std::to_string(i) + "\n";
              std::string echo;
              ok = client.Send(text) && client.ReadLine(echo) && echo == text;
            }
          }
        }
        if (ok) ++served;
        if (!ok && !stopping.load()) ++failedBeforeStop;
        ++finished;
      }
    });
  }

  // Half way, stop the server while the other clients are connecting and talking.
  ASSERT_TRUE(PumpUntil([&] { return finished.load() >= kClients / 2; }, 120000));
  stopping.store(true);
  server.Stop();
  EXPECT_EQ(server.Count(), 0);
  EXPECT_EQ(TEchoConnection::Alive.load(), 0);

  for (auto& worker : workers) worker.join();
  EXPECT_EQ(finished.load(), kClients);
  EXPECT_EQ(failedBeforeStop.load(), 0);
  EXPECT_GE(served.load(), kClients / 2);
  EXPECT_EQ(server.OffMainThread.load(), 0);

  // The server starts again and serves (a new port: the old one holds the closed connections).
  server.SetPort(u"0");
  server.Start(true);
  TLineClient again;
  std::string echo;
  ASSERT_TRUE(again.Connect(server.Port()));
  ASSERT_TRUE(again.Send("again\n"));
  ASSERT_TRUE(again.ReadLine(echo));
  EXPECT_EQ(echo, "again\n");
  again.Close();
  server.Stop();
  EXPECT_EQ(TEchoConnection::Alive.load(), 0);
}

}  // namespace
