// The listener and the server over real loopback sockets: hook order, bind results, logging,
// connection threads and the TLS seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "server_fixtures.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Hooks = std::vector<String>;

// Port "0" leaves the choice to the system; the test checks that the port actually bound is
// written back to both the server and its listener.
TEST(quServer, HooksRunInOrderOnStartAndStopAndPortZeroIsWrittenBack) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.SetLogging(true);
  server.Start(true);
  const String port = server.Port();
  EXPECT_GT(StrToIntDef(port, 0), 0);
  EXPECT_EQ(server.Listener()->Port(), port);
  EXPECT_TRUE(server.Active());
  EXPECT_TRUE(server.Connected());
  // The first seven hooks run inside Start; DoChanged, DoStarted and the start log line arrive
  // later, so pumping until ten are recorded (7 + 3) waits for all of them.
  ASSERT_TRUE(PumpUntil([&] { return server.Hooks().size() >= 10; }));

  server.Stop();
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(server.Listener(), nullptr);
  // On stop, DoLog comes after DoAfterClose and the stop line still names the port that was bound.
  EXPECT_EQ(server.Hooks(),
            (Hooks{u"Create", u"DoBeforeOpen", u"DoBeforeStart", u"DoCreateListener", u"CreateListener",
                   u"DoStart", u"DoAfterOpen", u"DoChanged", u"DoStarted",
                   u"DoLog:Server started at port: " + port, u"DoBeforeClose", u"DoBeforeStop", u"DoChanged",
                   u"DoAfterClose", u"DoLog:Server stopped at port: " + port, u"DoStop"}));
  // The recorder counts hooks that ran off the main thread, and none may have.
  EXPECT_EQ(server.OffMainThread.load(), 0);

  // A second Stop only runs DoStop.
  server.ClearHooks();
  // Stopping an already stopped server must stay harmless: no close hooks, no log line.
  server.Stop();
  EXPECT_EQ(server.Hooks(), (Hooks{u"DoStop"}));
}

TEST(quServer, WithLoggingOffNoLineIsKept) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.Start(true);
  // With logging off the listener keeps no log lines for the main thread to deliver.
  EXPECT_EQ(server.Listener()->PendingLogCount(), 0);
  server.Stop();
  // "DoLog:" is six characters, so this prefix test catches any log line recorded at all.
  for (const String& hook : server.Hooks()) EXPECT_NE(hook.substr(0, 6), u"DoLog:");
}

TEST(quServer, SecondServerOnATakenPortFailsStartWithTheBindMessage) {
  Scoped<TRecServer> first;
  first.SetPort(u"0");
  first.Start();
  // Both logging states are tried, each with a fresh second server on the port the first one
  // holds.
  for (bool logging : {false, true}) {
    Scoped<TRecServer> second;
    second.SetPort(first.Port());
    second.SetLogging(logging);
    const String expected =
        u"Bind fail [98] Address already in use on port " + first.Port() + u" address 0.0.0.0";
    try {
      second.Start();
      ADD_FAILURE() << "Start did not raise";
    } catch (const EquStreamException& e) {
      EXPECT_EQ(e.Message(), expected);
    }
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.Listener(), nullptr);
    // A failed start leaves no connection behind.
    EXPECT_EQ(second.Count(), 0);
    // Start ran the listener's queued calls before freeing it: the bind line when logging.
    EXPECT_EQ(second.Saw(u"DoLog:" + expected), logging);
    // DoAfterOpen must not run when the listener never bound.
    EXPECT_FALSE(second.Saw(u"DoAfterOpen"));
  }
  // The first server still serves.
  TLineClient client;
  ASSERT_TRUE(client.Connect(first.Port()));
  std::string line;
  ASSERT_TRUE(client.Send("still here\n"));
  ASSERT_TRUE(client.ReadLine(line));
  EXPECT_EQ(line, "still here\n");
}

TEST(quServer, PortAndBindCannotChangeWhileActive) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.Start();
  struct Case {
    std::function<void()> set;
    const char16_t* message;
  };
  // Bind and Address report the same message, so both setters go through the same active check.
  const Case cases[] = {
      {[&] { server.SetPort(u"1"); }, u"Can not change Port value when active"},
      {[&] { server.SetBind(u"127.0.0.1"); }, u"Can not change Address value when active"},
      {[&] { server.SetAddress(u"127.0.0.1"); }, u"Can not change Address value when active"},
  };
  for (const auto& c : cases) {
    try {
      c.set();
      ADD_FAILURE() << "no exception";
    } catch (const EquException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Setting Active to false stops the server, after which the bind address may change again.
  server.SetActive(false);
  EXPECT_FALSE(server.Active());
  server.SetBind(u"127.0.0.1");
  server.SetActive(true);
  EXPECT_TRUE(server.Active());
  // The new bind reaches the listener created by the restart.
  EXPECT_EQ(server.Listener()->Address(), u"127.0.0.1");
}

// Each client finishes a round trip before the next connects, so all six are accepted and their
// threads alive before counting.
TEST(quServer, EchoesOverConnectionThreadsAndStopEndsEveryOne) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.Start(true);
  // Connection IDs come from a shared counter, so the new ones are expected to follow this value.
  const int before = ConnectionCounter.load();
  constexpr int kClients = 6;
  std::vector<std::unique_ptr<TLineClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TLineClient>());
    ASSERT_TRUE(clients.back()->Connect(server.Port()));
    const std::string text = "line " + std::to_string(i) + "\n";
    std::string echo;
    ASSERT_TRUE(clients.back()->Send(text));
    ASSERT_TRUE(clients.back()->ReadLine(echo));
    EXPECT_EQ(echo, text);
  }
  // Count and the live echo connections must both equal the six clients.
  EXPECT_EQ(server.Count(), kClients);
  EXPECT_EQ(TEchoConnection::Alive.load(), kClients);
  {
    TquListener* listener = server.Listener();
    // The listener's lock is held while its list is walked, since connection threads can change
    // the list.
    std::lock_guard<TCriticalSection> guard(listener->Lock());
    std::vector<int32_t> ids;
    for (TquConnection* c : listener->List()) {
      // The server's listener holds server connections, which expose the remote address, TLS state
      // and ID.
      auto* sc = static_cast<TquServerConnection*>(c);
      EXPECT_EQ(sc->RemoteIP(), u"127.0.0.1");
      EXPECT_FALSE(sc->IsSSL());
      ids.push_back(sc->ID());
    }
    // The list order is not relied on: the IDs are sorted and must be before + 1 through before +
    // 6.
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(ids[size_t(i)], before + 1 + i);
  }
  // The clients stay connected, their threads blocked in reads: Stop ends and frees them all.
  server.Stop();
  // No echo connection object survives Stop, and every client then sees its socket closed.
  EXPECT_EQ(TEchoConnection::Alive.load(), 0);
  EXPECT_EQ(server.Count(), 0);
  for (auto& client : clients) EXPECT_TRUE(client->WaitForClose());
}

// A client that closes on its own must be removed and freed by its connection thread, with no Stop
// needed.
TEST(quServer, ConnectionsThatLeaveFreeThemselves) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.Start(true);
  {
    TLineClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    // Waiting for the accept first makes sure the close hits a running connection, not the
    // backlog.
    ASSERT_TRUE(PumpUntil([&] { return server.Count() == 1; }));
  }
  ASSERT_TRUE(PumpUntil([&] { return server.Count() == 0 && TEchoConnection::Alive.load() == 0; }));
  // A departing client leaves the server listening.
  EXPECT_TRUE(server.Active());
  server.Stop();
}

TEST(quServer, IdleRunsOnTheMainThreadWhileListening) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  // A short listener timeout makes the accept loop pass often, and an idle interval of -1 runs
  // DoIdle on every pass.
  server.ListenerTimeout = 20;
  server.SetIdleInterval(-1);
  server.Start(true);
  ASSERT_TRUE(PumpUntil([&] { return server.Idles.load() >= 2; }));
  server.Stop();
  // DoIdle must have run on the main thread each time.
  EXPECT_EQ(server.OffMainThread.load(), 0);
}

TEST(quServer, StopOffTheMainThreadWithdrawsTheListenersCalls) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.SetLogging(true);
  // Start(true) here leaves the started notifications queued, since nothing pumps before the stop.
  server.Start(true);  // the start notifications stay queued: nobody pumps
  const String port = server.Port();
  TLineClient client;
  ASSERT_TRUE(client.Connect(port));
  // Stop runs on a separate thread, so the listener's queued calls must be withdrawn rather than
  // left to run later.
  std::thread stopper([&] { server.Stop(); });
  stopper.join();
  // Nothing queued for the freed listener runs on the main thread afterwards; the stop line comes
  // from Log, which calls DoLog on the calling thread.
  while (CheckSynchronize(0)) {
  }
  // DoChanged, DoStarted and the start log line are missing: they were queued and withdrawn with
  // the listener.
  EXPECT_EQ(server.Hooks(),
            (Hooks{u"Create", u"DoBeforeOpen", u"DoBeforeStart", u"DoCreateListener", u"CreateListener",
                   u"DoStart", u"DoAfterOpen", u"DoBeforeClose", u"DoBeforeStop", u"DoAfterClose",
                   u"DoLog:Server stopped at port: " + port, u"DoStop"}));
  // The connected client's thread was ended by the off-thread Stop as well.
  EXPECT_EQ(TEchoConnection::Alive.load(), 0);
}

// One line through the server on a fresh client.
::testing::AssertionResult Echoes(TquServer& server, const std::string& text) {
  TLineClient client;
  std::string echo;
  if (!client.Connect(server.Port())) return ::testing::AssertionFailure() << "no connection";
  if (!client.Send(text) || !client.ReadLine(echo)) return ::testing::AssertionFailure() << "no echo";
  if (echo != text) return ::testing::AssertionFailure() << "echo " << echo;
  return ::testing::AssertionSuccess();
}

// Disconnect ends the accept loop but keeps the listener object; Wait lets the loop finish before
// the checks.
TEST(quServer, DisconnectEndsTheAcceptLoopAndStartOrActiveRevivesIt) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.Start(true);
  const String port = server.Port();
  server.Disconnect();
  server.Wait();
  EXPECT_FALSE(server.Active());
  EXPECT_FALSE(server.Connected());
  EXPECT_NE(server.Listener(), nullptr);
  // Start replaces the dead listener and must reuse the port first bound.
  server.Start();  // the dead listener goes, a new one listens on the same port
  EXPECT_TRUE(server.Active());
  EXPECT_EQ(server.Port(), port);
  EXPECT_TRUE(Echoes(server, "after Start\n"));

  server.Disconnect();
  server.Wait();
  ASSERT_NE(server.Listener(), nullptr);
  server.ClearHooks();
  // The listener still exists here, so SetActive(false) runs the full stop, close hooks included.
  server.SetActive(false);  // stops although the server no longer counts as active
  EXPECT_EQ(server.Listener(), nullptr);
  EXPECT_TRUE(server.Saw(u"DoAfterClose"));
  EXPECT_TRUE(server.Saw(u"DoStop"));
  // Setting Active to true after that stop starts a new listener that echoes again.
  server.SetActive(true);
  EXPECT_TRUE(server.Active());
  EXPECT_TRUE(Echoes(server, "after Active\n"));
  server.Stop();
}

TEST(quServer, StartsAgainOnItsPortAfterServingAClient) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.Start(true);
  const String port = server.Port();
  TLineClient client;
  ASSERT_TRUE(client.Connect(port));
  std::string echo;
  ASSERT_TRUE(client.Send("first\n"));
  ASSERT_TRUE(client.ReadLine(echo));
  // The server ends the connection first, so its side of it lingers on the port (TIME_WAIT).
  server.Stop();
  // Waiting for the client to see the close keeps the server as the side that closed first.
  EXPECT_TRUE(client.WaitForClose());
  client.Close();
  // Restarting on the same port must succeed although the old connection's server side still
  // lingers on it.
  server.Start(true);
  EXPECT_EQ(server.Port(), port);
  EXPECT_TRUE(Echoes(server, "second\n"));
  server.Stop();
}

namespace {

// Takes every free descriptor number up to the soft limit, which comes down to them; everything
// is given back at the end.
class TDescriptorShortage {
 public:
  // Descriptors are taken by duplicating one /dev/null descriptor; the soft limit is then lowered
  // to just above the highest one taken.
  TDescriptorShortage() {
    ::getrlimit(RLIMIT_NOFILE, &FOld);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    FTaken.push_back(null);
    int top = null;
    // The highest descriptor already open is read from /proc/self/fd; duplication goes on until it
    // passes that number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      top = std::max(top, std::stoi(entry.path().filename().string()));
    // dup takes the lowest free number: once it answers above every open one, no hole is left.
    for (;;) {
      const int fd = ::dup(null);
      // A failed dup means the existing limit is already reached.
      if (fd < 0) break;
      FTaken.push_back(fd);
      if (fd > top) break;
    }
    rlimit lowered = FOld;
    // The limit becomes one past the last descriptor taken: if it is 57, the limit is 58 and all
    // of 0..57 are in use.
    lowered.rlim_cur = rlim_t(FTaken.back() + 1);
    // End restores the limit only when lowering it succeeded.
    FActive = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~TDescriptorShortage() { End(); }
  // The limit is restored before the descriptors close; clearing the list and flag makes a second
  // End do nothing.
  void End() {
    if (FActive) ::setrlimit(RLIMIT_NOFILE, &FOld);
    FActive = false;
    for (int fd : FTaken) ::close(fd);
    FTaken.clear();
  }
  bool Active() const { return FActive; }

 private:
  rlimit FOld{};
  std::vector<int> FTaken;
  bool FActive = false;
};

}  // namespace

TEST(quServer, AcceptPausesAndLogsOnceWhileDescriptorsRunOut) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.SetLogging(true);
  // Counting idle calls thus counts passes of the accept loop.
  server.SetIdleInterval(-1);  // DoIdle once per pass of the accept loop
  server.ListenerTimeout = 1000;
  server.Start(true);
  const String port = server.Port();
  // The client's socket exists before the descriptors run out; its connect needs none.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(uint16_t(StrToInt(port)));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Error 24 is the Linux number for too many open files, which accept hits while the shortage
  // lasts.
  const String failLine = u"DoLog:Accept fail [24] on port " + port;
  int failLines = 0;
  {
    TDescriptorShortage shortage;
    ASSERT_TRUE(shortage.Active());
    // The connect completes in the kernel's backlog without the server needing a descriptor, so
    // accept keeps failing.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    ASSERT_TRUE(PumpUntil([&] { return server.Saw(failLine); }));
    // The loop pauses about 100 ms after each failed accept: whatever the load, it cannot pass
    // more often than that (a spinning loop passes thousands of times meanwhile).
    const int idlesBefore = server.Idles.load();
    const uint64_t start = GetTickCount64();
    PumpUntil([&] { return GetTickCount64() - start >= 500; });
    const uint64_t elapsed = GetTickCount64() - start;
    // With 500 ms elapsed, at most 500 / 100 + 3 = 8 passes are allowed.
    EXPECT_LE(server.Idles.load() - idlesBefore, int(elapsed / 100) + 3);
    for (const String& hook : server.Hooks()) failLines += hook == failLine ? 1 : 0;
  }
  // Although accept failed on every pass, the failure was logged just once.
  EXPECT_EQ(failLines, 1);
  // Descriptors back: the waiting client is served.
  const std::string text = "served\n";
  EXPECT_EQ(::send(client, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  // A 20-second receive timeout keeps the recv from hanging should the server never answer.
  const timeval limit{20, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string echo(text.size(), '\0');
  // MSG_WAITALL waits until the whole echoed line has arrived.
  EXPECT_EQ(::recv(client, echo.data(), echo.size(), MSG_WAITALL), ssize_t(text.size()));
  EXPECT_EQ(echo, text);
  ::close(client);
  server.Stop();
}

TEST(quServer, AcceptSocketRefusesNothing) {
  auto listener = New<TquListener>();
  try {
    // A null socket is refused with a stream exception before anything else happens.
    listener->AcceptSocket(nullptr);
    FAIL() << "no exception";
  } catch (const EquStreamException& e) {
    EXPECT_EQ(e.Message(), u"socket is null");
  }
}

TEST(quEventServer, EventsFollowTheirHooksAndStayQuietWhileDestroyed) {
  std::vector<String> events;
  auto server = New<TquEventServer>();
  server->SetPort(u"0");
  server->SetLogging(true);
  auto notify = [&](const char16_t* name) {
    // Each handler checks that the sender is the server itself and records the event's name.
    return [&events, name, s = server.get()](TObject* sender) {
      EXPECT_EQ(sender, s);
      events.push_back(name);
    };
  };
  server->OnBeforeOpen = notify(u"OnBeforeOpen");
  server->OnAfterOpen = notify(u"OnAfterOpen");
  server->OnBeforeClose = notify(u"OnBeforeClose");
  server->OnAfterClose = notify(u"OnAfterClose");
  // Only the first 14 characters are kept, which is just "Server started", so the port drops out.
  server->OnLog = [&](const String& s) { events.push_back(u"OnLog:" + s.substr(0, 14)); };
  server->OnChanged = [&](TquListener* l) {
    EXPECT_NE(l, nullptr);
    events.push_back(u"OnChanged");
  };
  server->OnStarted = [&](TquListener*) { events.push_back(u"OnStarted"); };
  server->Start(true);
  // Five events are expected: four come from handlers and the log line from OnLog.
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= 5; }));
  EXPECT_EQ(events,
            (Hooks{u"OnBeforeOpen", u"OnAfterOpen", u"OnChanged", u"OnStarted", u"OnLog:Server started"}));
  events.clear();
  // Destroying the server stops it, yet no close, change or log event may reach the handlers.
  server.reset();  // stops while destroyed: no event fires
  EXPECT_TRUE(events.empty());
}

// ---- the TLS seam ------------------------------------------------------------------------------

class TFakeTLS : public TquServerTLS {
 public:
  // Records each call the listener makes through the TLS layer, in order.
  std::vector<std::string> Calls;
  void InitLibraries() override { Calls.push_back("Init"); }
  TContext* NewServerContext() override {
    Calls.push_back("NewServerContext");
    return reinterpret_cast<TContext*>(&FContext);
  }
  void FreeContext(TContext*) override { Calls.push_back("FreeContext"); }
  void LoadFullChainFile(TContext*, const std::string& cert, const std::string& key) override {
    Calls.push_back("FullChain:" + cert + "," + key);
  }
  void LoadPFXFile(TContext*, const std::string& file, const std::string& password) override {
    Calls.push_back("PFX:" + file + "," + password);
  }
  void LoadSysStore(TContext*, const std::string& name) override { Calls.push_back("Store:" + name); }

 private:
  int FContext = 0;
};

class TLSSeam : public ::testing::Test {
 protected:
  // The layer is global, so it is cleared after each test to keep later tests without it.
  void TearDown() override { SetServerTLS(nullptr); }
  TFakeTLS tls;
};

TEST_F(TLSSeam, ReloadContextPicksTheLoaderByCertificateName) {
  SetServerTLS(&tls);
  struct Case {
    const char16_t* certificateFile;
    const char* call;
  };
  // "System:" matches in any case and takes the store name up to the next colon; a "PFX:" prefix
  // or ".pfx" ending passes the whole name with the password; any other name loads a full chain
  // with the private key.
  const Case cases[] = {
      {u"certificate.pem", "FullChain:certificate.pem,privatekey.pem"},
      {u"System:My:extra", "Store:My"},
      {u"system:Root", "Store:Root"},
      {u"PFX:bundle", "PFX:PFX:bundle,secret"},
      {u"keys/site.Pfx", "PFX:keys/site.Pfx,secret"},
  };
  for (const auto& c : cases) {
    auto listener = New<TquListener>();
    listener->SetOptions(TqusoOptions{soSSL});
    listener->CertificateFile = c.certificateFile;
    listener->PrivateKeyFile = u"privatekey.pem";
    listener->CertPassword = u"secret";
    tls.Calls.clear();
    // Prepare creates the context and then loads the certificate into it; Unprepare frees the
    // context.
    listener->Prepare();
    EXPECT_EQ(tls.Calls, (std::vector<std::string>{"NewServerContext", c.call}));
    listener->Unprepare();
    EXPECT_EQ(tls.Calls.back(), "FreeContext");
  }
}

TEST_F(TLSSeam, TlsServerStartsWithItsLineAndFailsWithoutTheLayer) {
  Scoped<TRecServer> server;
  server.SetPort(u"0");
  server.SetLogging(true);
  server.SetUseSSL(true);
  // With no TLS layer installed, a server set to use TLS fails to start with this message.
  try {
    server.Start();
    ADD_FAILURE() << "no exception";
  } catch (const EquException& e) {
    EXPECT_EQ(e.Message(), u"TLS is not available");
  }
  EXPECT_FALSE(server.Active());

  SetServerTLS(&tls);
  server.Start(true);
  EXPECT_TRUE(server.Listener()->Options().Contains(soSSL));
  // A TLS listener also gets soWaitBeforeRead, set by the server.
  EXPECT_TRUE(server.Listener()->Options().Contains(soWaitBeforeRead));
  // The start line marks a TLS port with an "SSL:" prefix.
  ASSERT_TRUE(PumpUntil([&] { return server.Saw(u"DoLog:Server started at port: SSL:" + server.Port()); }));
  server.Stop();
  // Init runs once, before the context is made, and the context is freed when the server stops.
  EXPECT_EQ(tls.Calls, (std::vector<std::string>{"Init", "NewServerContext",
                                                 "FullChain:certificate.pem,privatekey.pem", "FreeContext"}));
}

}  // namespace
