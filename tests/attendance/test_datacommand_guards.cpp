// The data-command server's guards against hostile peers, with short settings: the request's
// deadline and the body's pace, the cap per address and the slots kept for local clients, the
// request-memory budget, inflation that stops when the peer has gone, wrong passwords slowed down,
// repeated file-log lines held back, and the graceful stop that lets requests under way finish.
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol_fixture.h"

namespace vantrel::testing_protocol::guards {
namespace {

std::string RequestLine(const std::string& password = std::string()) {
  return "Protocol=KRN;Command=Data;Password=" + password + ";\r";
}

std::string EchoRequest(const std::string& buffer = std::string(),
                        const std::string& password = std::string()) {
  Scoped<TStreamData> request;
  request.SetName(u"Echo");
  if (!buffer.empty()) request.Buffer().Write(buffer);
  return RequestLine(password) + TStreamDataWriter::BodyBytes(request, dpKRN);
}

// A header block that inflates to `bytes` zero bytes.
std::string BombBody(size_t bytes) {
  const TBytes bomb = ZCompressBytes(TBytes(bytes, 0), zcMax);
  return SizeField(int64_t(bomb.size())) + Text(bomb) + SizeField(0);
}

class Guards : public ServerTest {
 protected:
  void SetGuards(const std::function<void(ThuxServerGuards&)>& change) {
    ThuxServerGuards guards = FServer->Guards();
    change(guards);
    FServer->SetGuards(guards);
  }
  void SetConnection(const std::function<void(ThuxConnectionSettings&)>& change) {
    ThuxConnectionSettings settings = FServer->ConnectionSettings();
    change(settings);
    FServer->SetConnectionSettings(settings);
  }
  bool Probe(TRawClient& client) {
    client.Send("Command=C\r");
    return client.Read(1) == "O";
  }
};

// ---- the request's deadline ---------------------------------------------------------------------

TEST_F(Guards, RequestsThatDoNotArriveInTimeAreDroppedWithOneLogLine) {
  EXPECT_EQ(FServer->ConnectionSettings().RequestTimeout, 10000);
  EXPECT_EQ(FServer->ConnectionSettings().MinBodyRate, 1024);
  SetConnection([](ThuxConnectionSettings& s) {
    s.RequestTimeout = 300;
    s.MinBodyRate = 1000;
  });
  StartServer();
  const std::string echo = EchoRequest(std::string(4000, 'b'));
  const size_t bodyStart = echo.size() - 4000;
  const struct {
    const char* Name;
    std::string Bytes;  // sent one piece of `Step` bytes every 60 ms
    size_t Step;
  } cases[] = {
      {"silent after the accept", "", 1},
      {"a request line a byte at a time", "Command=C" + std::string(20, ';') + "\r", 1},
      {"a header block a byte at a time", echo.substr(0, bodyStart), 1},
      {"a buffer at 160 bytes a second", echo, 10},
  };
  for (const auto& c : cases) {
    TRawClient client(FPort);
    size_t sent = 0;
    // The header part of the last case goes at once; its buffer trickles.
    if (c.Step > 1) sent = bodyStart;
    if (sent > 0) client.Send(c.Bytes.substr(0, sent));
    bool closed = false;
    while (!closed && sent < c.Bytes.size()) {
      closed = !client.Send(c.Bytes.substr(sent, c.Step));
      sent += c.Step;
      closed = closed || (client.Read(1, 60).empty() && client.Closed);
    }
    EXPECT_TRUE(closed || client.WaitClosed()) << c.Name;
    EXPECT_LT(sent, c.Bytes.size() + (c.Bytes.empty() ? 1 : 0)) << c.Name;
  }
  EXPECT_GE(CountFileLog(u"Request from 127.0.0.1 timed out"), 3);
  // The deadline of a later request starts with its first byte: an idle connection is kept.
  TRawClient idle(FPort);
  ASSERT_TRUE(Probe(idle));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Probe(idle));
  // A request at a fair pace is served.
  TRawClient quick(FPort);
  quick.Send(echo);
  EXPECT_TRUE(quick.ReadReply(dpKRN)->IsOK());
}

// ---- connections per address and local slots -----------------------------------------------------

TEST_F(Guards, AnAddressOverItsCapIsClosedAtOnceAndOthersAreServed) {
  EXPECT_EQ(FServer->Guards().MaxPerPeer, 16);
  EXPECT_EQ(FServer->Guards().LocalSlots, 4);
  SetGuards([](ThuxServerGuards& g) { g.MaxPerPeer = 2; });
  StartServer();
  TRawClient first(FPort);
  TRawClient second(FPort);
  ASSERT_TRUE(Probe(first));
  ASSERT_TRUE(Probe(second));
  {
    TRawClient third(FPort);
    third.Send("Command=C\r");
    EXPECT_TRUE(third.WaitClosed());
  }
  EXPECT_EQ(CountFileLog(u"Connection from 127.0.0.1 refused: 2 connections from that address are open"), 1);
  first.ShutdownWrite();
  ASSERT_TRUE(first.WaitClosed());
  ASSERT_TRUE(WaitForConnections(1));
  TRawClient next(FPort);
  EXPECT_TRUE(Probe(next));
}

// A local address of this machine that is not a loopback address, or empty.
std::string OwnNonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string();
  std::string found;
  for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

TEST_F(Guards, TheLastSlotsAreKeptForLoopbackPeers) {
  const std::string remote = OwnNonLoopbackAddress();
  if (remote.empty()) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
  FServer->SetBind(u"0.0.0.0");
  FServer->SetMaxConnections(4);
  SetGuards([](ThuxServerGuards& g) { g.LocalSlots = 2; });
  StartServer();
  // Connections to the machine's own address come from that address: not a loopback peer.
  TRawClient a(FPort, remote.c_str());
  TRawClient b(FPort, remote.c_str());
  ASSERT_TRUE(Probe(a));
  ASSERT_TRUE(Probe(b));
  {
    TRawClient c(FPort, remote.c_str());
    c.Send("Command=C\r");
    EXPECT_TRUE(c.WaitClosed());
  }
  EXPECT_EQ(CountFileLog(Utf8ToString("Connection from " + remote +
                                      " refused: the last 2 connections are kept for local clients")),
            1);
  TRawClient local1(FPort);
  TRawClient local2(FPort);
  EXPECT_TRUE(Probe(local1));
  EXPECT_TRUE(Probe(local2));
  TRawClient local3(FPort);
  local3.Send("Command=C\r");
  EXPECT_TRUE(local3.WaitClosed());  // the maximum holds for everyone
}

TEST(DataCommandGuards, LoopbackAddresses) {
  const struct {
    const char16_t* Address;
    bool Loopback;
  } cases[] = {{u"127.0.0.1", true},        {u"127.8.9.10", true}, {u"::1", true},
               {u"::ffff:127.0.0.1", true}, {u"10.0.0.1", false},  {u"192.0.2.2", false},
               {u"::ffff:10.0.0.1", false}, {u"1270::1", false},   {u"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackAddress(c.Address), c.Loopback) << StringToUtf8(c.Address);
}

// ---- memory ---------------------------------------------------------------------------------------

TEST(DataCommandGuards, TheBudgetLetsARequestWaitForRoomThenRefusesIt) {
  Scoped<TStreamDataBudget> budget(int64_t(1000));
  Scoped<TStreamDataBudget> defaults;
  EXPECT_EQ(defaults.Limit(), int64_t(512) << 20);
  TStreamDataTicket holder(&budget, 0);
  ASSERT_TRUE(holder.TryGrow(600));
  {
    TStreamDataTicket impatient(&budget, 0);
    EXPECT_FALSE(impatient.TryGrow(600));
    EXPECT_THROW(impatient.Grow(600), EStreamDataBudget);
    EXPECT_TRUE(impatient.TryGrow(400));
  }
  EXPECT_EQ(budget.Used(), 600);  // a ticket gives its share back when it goes
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    TStreamDataTicket patient(&budget, 20000);
    got = patient.TryGrow(900);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  holder.Release();
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(budget.Used(), 0);
}

TEST(DataCommandGuards, InflationReservesNoMoreThanTheLimit) {
  // A text of exactly the limit: the output never reserves room for more than the limit and one
  // byte (doubling the last block of 2 MiB would reserve 4 MiB). Each growth is counted whole on
  // the ticket, as the old block lives while the bytes move.
  const int64_t limit = (int64_t(3) << 20) + 1000;
  const TBytes packed = ZCompressBytes(TBytes(size_t(limit), 'a'), zcMax);
  Scoped<TStreamDataBudget> budget(3 * (limit + 1));
  TStreamDataTicket ticket(&budget, 0);
  const TBytes text = InflateRequestBytes(packed.data(), packed.size(), limit, msg::SStreamDataInflateLimit,
                                          &ticket, nullptr);
  EXPECT_EQ(int64_t(text.size()), limit);
  EXPECT_EQ(text.capacity(), size_t(limit + 1));
  EXPECT_EQ(ticket.Held(),
            (int64_t(4) << 20) - (int64_t(64) << 10) + limit + 1);  // 64 KiB .. 2 MiB, then the limit
  const TBytes over = ZCompressBytes(TBytes(size_t(limit) + 1, 'a'), zcMax);
  EXPECT_THROW(
      InflateRequestBytes(over.data(), over.size(), limit, msg::SStreamDataInflateLimit, nullptr, nullptr),
      EStreamDataLimit);
}

TEST_F(Guards, ARequestBeyondTheBudgetGetsAnErrorReplyAndTheConnectionServesOn) {
  EXPECT_EQ(FServer->Guards().MemoryBudget, int64_t(512) << 20);
  SetGuards([](ThuxServerGuards& g) { g.MemoryBudget = 1 << 20; });
  SetConnection([](ThuxConnectionSettings& s) {
    s.BudgetWait = 100;
    // Reading and dropping 2 MiB can outlast the 10-s request deadline in a sanitizer tree on a
    // loaded machine; the deadline is not what this test is about.
    s.RequestTimeout = kWaitMs;
  });
  StartServer();
  TRawClient client(FPort);
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"a buffer of 2 MiB", EchoRequest(std::string(2 << 20, 'x'))},
      {"a header block that inflates to 4 MiB", RequestLine() + BombBody(4 << 20)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(client.Send(c.Bytes)) << c.Name;
    const Owned<TStreamData> reply = client.ReadReply(dpKRN);
    EXPECT_EQ(reply->Name(), u"Error") << c.Name;
    EXPECT_EQ(reply->SysErrorText(), u"Server busy: the request memory budget of 1048576 bytes is in use")
        << c.Name;
    EXPECT_TRUE(Probe(client)) << c.Name;
  }
  EXPECT_EQ(FServer->Budget().Used(), 0);
  client.Send(EchoRequest(std::string(100000, 'y')));
  EXPECT_TRUE(client.ReadReply(dpKRN)->IsOK());
  EXPECT_EQ(CountFileLog(u"Request from 127.0.0.1 refused: Server busy: the request memory budget of 1048576 "
                         u"bytes is in use"),
            2);
}

TEST_F(Guards, InflationStopsWhenThePeerHasGone) {
  TStreamDataLimits limits;
  limits.InflatedHeader = int64_t(1) << 30;
  FServer->SetLimits(limits);
  StartServer();
  // The bomb is made before the connection: under a sanitizer on a loaded machine making it can
  // take longer than the server's header deadline, which would end the request first.
  const std::string request = RequestLine() + BombBody(size_t(64) << 20);
  {
    TRawClient client(FPort);
    client.Send(request);
  }  // closed at once
  // The server may not even have accepted the connection yet: wait for its line, then for the end.
  const String gone = u"Exception: [The peer closed the connection]";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (CountFileLog(gone) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(WaitForConnections(0));
  EXPECT_EQ(CountFileLog(gone), 1);
  EXPECT_EQ(FServer->Budget().Used(), 0);
}

// ---- passwords --------------------------------------------------------------------------------------

TEST(DataCommandGuards, WrongPasswordsDelayTheAddressDoublingUpToTheMaximum) {
  Scoped<ThuxPasswordGuard> guard;
  ThuxServerGuards settings;
  EXPECT_EQ(settings.PasswordFailures, 5);
  EXPECT_EQ(settings.PasswordWindow, 60000u);
  EXPECT_EQ(settings.PasswordDelayMax, 30000u);
  guard.SetGuards(settings);
  const uint32_t expected[] = {0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (size_t failures = 0; failures < std::size(expected); ++failures) {
    EXPECT_EQ(guard.DelayFor(u"10.0.0.9"), expected[failures]) << failures;
    EXPECT_EQ(guard.DelayFor(u"10.0.0.8"), 0u);
    guard.Failed(u"10.0.0.9");
  }
  guard.Succeeded(u"10.0.0.9");
  EXPECT_EQ(guard.DelayFor(u"10.0.0.9"), 0u);
}

TEST_F(Guards, AnAddressThatGuessesIsSlowedAndLoggedOncePerWindow) {
  FServer->SetPassword(u"s3cret");
  SetGuards([](ThuxServerGuards& g) {
    g.PasswordFailures = 2;
    g.PasswordDelay = 300;
    g.PasswordDelayMax = 300;
  });
  StartServer();
  for (int i = 0; i < 4; ++i) {
    TRawClient guess(FPort);
    guess.Send(RequestLine("wrong") + "Command=C\r");
    EXPECT_TRUE(guess.WaitClosed());
  }
  EXPECT_EQ(CountFileLog(u"Wrong password from 127.0.0.1: 2 failures within 60 seconds"), 1);
  EXPECT_EQ(FileLogEntries().size(), 1u);
  // The next attempt of the address waits first, even with the right password.
  TRawClient right(FPort);
  const auto start = std::chrono::steady_clock::now();
  right.Send("Command=C;Password=s3cret\r");
  EXPECT_EQ(right.Read(1), "O");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// ---- repeated log lines -------------------------------------------------------------------------------

TEST_F(Guards, RepeatedLogLinesAreHeldBackAndCounted) {
  SetGuards([](ThuxServerGuards& g) {
    g.MaxPerPeer = 1;
    g.LogInterval = 60000;
  });
  StartServer();
  TRawClient holder(FPort);
  ASSERT_TRUE(Probe(holder));
  for (int i = 0; i < 5; ++i) {
    TRawClient refused(FPort);
    EXPECT_TRUE(refused.WaitClosed());
  }
  std::vector<String> lines = FileLogEntries();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       u"Connection from 127.0.0.1 refused: 1 connections from that address are open"),
            1);
  FServer->LogLimiter().Flush();
  lines = FileLogEntries();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u"Connection refused: 4 more lines like it held back"), 1);
}

// ---- graceful stop -------------------------------------------------------------------------------------

TEST_F(Guards, AGracefulStopLetsRequestsUnderWayFinishAndAcceptsNoMore) {
  EXPECT_EQ(FServer->Guards().DrainTimeout, 10000u);
  StartServer();
  const std::string request = EchoRequest(std::string(1000, 'z'));
  TRawClient idle(FPort);
  ASSERT_TRUE(Probe(idle));
  const auto busy = [&](int32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (FServer->GetDBListener()->BusyCount() != count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return FServer->GetDBListener()->BusyCount() == count;
  };
  ASSERT_TRUE(busy(0));  // the probe's request has ended
  TRawClient inFlight(FPort);
  inFlight.Send(request.substr(0, request.size() - 100));
  ASSERT_TRUE(busy(1));  // the server has read the request line
  std::thread stopper([&] { FServer->StopGracefully(); });
  struct TJoin {
    std::thread& Thread;
    ~TJoin() {
      if (Thread.joinable()) Thread.join();
    }
  } join{stopper};
  // The listening socket closes: new clients are refused while the request is still under way.
  bool refused = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
       !refused && std::chrono::steady_clock::now() < until;) {
    TRawClient late(FPort);
    refused = !late.Connected;
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(FServer->GetDBListener()->BusyCount(), 1);
  inFlight.Send(request.substr(request.size() - 100));
  const Owned<TStreamData> reply = inFlight.ReadReply(dpKRN);
  EXPECT_TRUE(reply->IsOK());
  EXPECT_EQ(reply->Buffer().Count(), 1000);
  stopper.join();
  EXPECT_FALSE(FServer->Active());
  EXPECT_TRUE(idle.WaitClosed());
  // A request that outlasts the drain time is cut.
  SetGuards([](ThuxServerGuards& g) { g.DrainTimeout = 200; });
  StartServer();
  TRawClient slow(FPort);
  slow.Send(request.substr(0, request.size() - 100));
  ASSERT_TRUE(busy(1));
  FServer->StopGracefully();
  EXPECT_TRUE(slow.WaitClosed());
}

}  // namespace
}  // namespace vantrel::testing_protocol::guards
