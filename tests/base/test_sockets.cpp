// Sockets, socket streams and client streams over real TCP on 127.0.0.1 (ephemeral ports only).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/quClients.h"
#include "base/quSockets.h"
#include "base/quWinSockets.h"

using namespace vantrel;

namespace {

// A listening socket on 127.0.0.1 with a port the system chose.
struct TestListener {
  Owned<TquCustomSocket> socket;
  String port = u"0";

  explicit TestListener(TqusoOptions options = {}) {
    int32_t error = -2;
    WallSocket().Bind(options, 3000, port, u"127.0.0.1", socket, error);
    EXPECT_TRUE(socket) << "bind error " << error;
    if (socket) {
      EXPECT_EQ(socket->Listen(), erSuccess);
    }
  }

  // The next waiting client as a server stream.
  Owned<TquSocketStream> Accept(TqusoOptions options = {}, int32_t readTimeout = 3000) {
    auto accepted = socket->Accept(options, readTimeout);
    EXPECT_TRUE(accepted);
    auto stream = New<TquSocketStream>(std::move(accepted));
    stream->SetOptions(options);
    return stream;
  }
};

Owned<TquClientSocket> ConnectTo(const TestListener& listener, TqusoOptions options = {}) {
  auto client = New<TquClientSocket>(u"127.0.0.1", listener.port, options);
  client->Connect();
  return client;
}

String ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

}  // namespace

TEST(Sockets, LinesTravelBothWays) {
  TestListener listener;
  EXPECT_NE(listener.port, u"0");
  EXPECT_GT(StrToIntDef(listener.port, 0), 0);
  EXPECT_EQ(listener.socket->Kind(), skListener);

  auto client = ConnectTo(listener);
  auto server = listener.Accept();
  EXPECT_EQ(client->Socket()->Kind(), skClient);
  EXPECT_EQ(client->Socket()->HostAddress(), u"127.0.0.1");
  EXPECT_EQ(server->Socket()->Kind(), skServer);
  EXPECT_EQ(server->Socket()->GetRemoteAddress(), u"127.0.0.1");

  EXPECT_EQ(client->WriteUTF8Line(std::string("hello")), 6);
  EXPECT_EQ(server->ReadLineUTF8(), "hello");
  EXPECT_EQ(server->WriteLine(String(u"ok")), 6);
  EXPECT_EQ(client->ReadLine(), u"ok");

  client->SetEndOfLine(u"\r\n");
  server->SetEndOfLine(u"\r\n");
  client->WriteRawByte("a\r\r\nb\r\n");
  EXPECT_EQ(server->ReadLineUTF8(), "a\r");
  EXPECT_EQ(server->ReadLineUTF8(), "b");

  client->WriteRawByte("pk\r\n");
  char peeked[8];
  int32_t count = sizeof peeked;
  ASSERT_TRUE(server->WaitToRead());
  EXPECT_TRUE(server->Peek(peeked, count));
  EXPECT_EQ(std::string(peeked, size_t(count)), "pk\r\n");
  EXPECT_EQ(server->ReadLineUTF8(), "pk");

  // An empty write moves nothing and keeps the connection.
  EXPECT_EQ(client->WriteUTF8String(std::string()), 0);
  int32_t none = 0;
  EXPECT_EQ(client->Socket()->Send("", none), erSuccess);
  EXPECT_TRUE(client->Connected());
}

TEST(Sockets, ConnectToAClosedPortReportsTheSystemCode) {
  String closedPort;
  {
    TestListener probe;  // take a free port, then give it back
    closedPort = probe.port;
  }
  for (int32_t connectTimeout : {3750, -1}) {  // non-blocking wait and plain blocking connect
    SCOPED_TRACE(connectTimeout);
    auto client = New<TquClientSocket>(u"127.0.0.1", closedPort, TqusoOptions{});
    client->ConnectTimeout = connectTimeout;
    try {
      client->Connect();
      FAIL() << "connected";
    } catch (const EquSocketException& e) {
      EXPECT_EQ(e.Message(), u"Connect failed [#111]");
    }
    EXPECT_EQ(client->Socket(), nullptr);
    EXPECT_FALSE(client->Connected());
  }
}

TEST(Sockets, ReceiveTimeoutIsNotADisconnect) {
  struct Case {
    const char* name;
    TqusoOptions options;
    bool stillConnected;
  } cases[] = {
      {"receive time-out on the socket", {}, true},
      {"wait before read", {soWaitBeforeRead}, true},
      {"close on time-out", {soCloseTimeout}, false},
      {"wait, close on time-out", {soWaitBeforeRead, soCloseTimeout}, false},
  };
  TestListener listener;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = ConnectTo(listener);
    auto server = listener.Accept(c.options, 150);
    server->ReadTimeout = 150;  // the wait before a read
    std::string line = "x";
    EXPECT_FALSE(server->ReadUTF8Line(line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(server->Connected(), c.stillConnected);
    EXPECT_EQ(server->CanRead(), c.stillConnected);
    if (!c.stillConnected) continue;
    client->WriteUTF8Line(std::string("late"));
    EXPECT_EQ(server->ReadLineUTF8(), "late");
  }
}

TEST(Sockets, PeerCloseEndsTheReadSide) {
  TestListener listener;
  auto client = ConnectTo(listener);
  auto server = listener.Accept();
  client->WriteRawByte("tail");
  client->Disconnect();
  EXPECT_FALSE(client->Connected());
  EXPECT_TRUE(client->State().Contains(cloRead));
  EXPECT_TRUE(client->State().Contains(cloWrite));

  std::string line;
  EXPECT_TRUE(server->ReadUTF8Line(line));  // the last partial line
  EXPECT_EQ(line, "tail");
  EXPECT_FALSE(server->ReadUTF8Line(line));
  EXPECT_FALSE(server->Connected());
  EXPECT_TRUE(server->State().Contains(cloRead));
}

TEST(Sockets, WriteOnADisconnectedStreamKeepsTheSocketObject) {
  TestListener listener;
  auto client = ConnectTo(listener);
  auto first = listener.Accept();
  EXPECT_EQ(ErrorText([&] { client->Connect(); }), u"Already connected");

  client->Disconnect();
  TquCustomSocket* held = client->Socket();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(client->WriteUTF8Line(std::string("lost")), 0);
  EXPECT_EQ(client->Socket(), held);  // closed, never freed behind another thread's back
  EXPECT_EQ(ErrorText([&] { client->Connect(); }), u"Socket must be nil");

  client->FreeSocket();
  client->Connect();
  EXPECT_TRUE(client->Connected());
  auto second = listener.Accept();
  client->WriteUTF8Line(std::string("again"));
  EXPECT_EQ(second->ReadLineUTF8(), "again");
}

TEST(Sockets, DisconnectFromAnotherThreadWakesABlockedRead) {
  TestListener listener;
  auto client = ConnectTo(listener);
  auto server = listener.Accept({}, -1);  // no receive time-out: the read blocks
  auto reader = std::async(std::launch::async, [&] {
    std::string line;
    const bool answer = server->ReadUTF8Line(line);
    return answer || !line.empty();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server->Disconnect();
  if (reader.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    client->Disconnect();  // unblock the reader so that the test ends
    FAIL() << "the blocked read did not wake up";
  }
  EXPECT_FALSE(reader.get());
  EXPECT_FALSE(server->Connected());
}

TEST(Sockets, ShutdownRecordsTheDirection) {
  TestListener listener;
  auto client = ConnectTo(listener);
  auto server = listener.Accept();
  TquCustomSocket* socket = client->Socket();
  EXPECT_EQ(socket->Shutdown({}), erSuccess);
  EXPECT_TRUE(socket->States().IsEmpty());
  EXPECT_EQ(socket->Shutdown({sdSend}), erSuccess);
  EXPECT_TRUE(socket->States() == TquSocketStates{sdSend});
  EXPECT_TRUE(socket->Connected());
  std::string line;
  EXPECT_FALSE(server->ReadUTF8Line(line));  // the peer saw the end of the data
  EXPECT_FALSE(server->Connected());
}

TEST(ClientSocket, AddressForms) {
  struct Case {
    std::function<Owned<TquClientSocket>()> make;
    String address, port;
  } cases[] = {
      {[] { return New<TquClientSocket>(u"h:8080", TqusoOptions{}); }, u"h", u"8080"},
      {[] { return New<TquClientSocket>(u"h", TqusoOptions{}); }, u"h", u""},
      {[] { return TquClientSocket::CreateBy(u"h", u"980", {}); }, u"h", u"980"},
      {[] { return TquClientSocket::CreateBy(u"h:81", u"980", {}); }, u"h", u"81"},
      {[] { return New<TquClientSocket>(u"h", u"5", TqusoOptions{}); }, u"h", u"5"},
      {[] { return New<TquClientSocket>(u"h:1:2", u"5", TqusoOptions{}); }, u"h", u"1"},
  };
  for (const Case& c : cases) {
    auto client = c.make();
    EXPECT_EQ(client->Address(), c.address);
    EXPECT_EQ(client->Port(), c.port);
    EXPECT_EQ(client->FullAddress(), c.address + u":" + c.port);
  }
}

TEST(ClientSocket, AddressIsFixedWhileConnected) {
  TestListener listener;
  auto client = ConnectTo(listener);
  client->SetPort(listener.port);  // unchanged: allowed
  EXPECT_EQ(ErrorText([&] { client->SetPort(u"1"); }), u"Can not change Port value when active");
  EXPECT_EQ(ErrorText([&] { client->SetAddress(u"10.0.0.1"); }),
            u"Can not change Address value when active");
  EXPECT_EQ(ErrorText([&] { client->SetFullAddress(client->FullAddress()); }),
            u"Can not change Address value when active");
}

TEST(WallSocket, ResolvesDottedTextAndNames) {
  struct Case {
    String in, out;
  } cases[] = {{u"", u""}, {u"127.0.0.1", u"127.0.0.1"}, {u"localhost", u"127.0.0.1"}};
  for (const Case& c : cases) EXPECT_EQ(WallSocket().ResolveIP(c.in), c.out) << StringToUtf8(c.in);
}

namespace {

// A stand-in TLS layer whose sessions move plain bytes, to see the socket's calls into it.
struct SessionLog {
  int handshakes = 0, writes = 0, reads = 0, shutdowns = 0, contextsFreed = 0;
  bool handshakeOk = true;
};

class TPlainSession : public TquSocketSSL {
 public:
  explicit TPlainSession(SessionLog* log) : FLog(log) {}
  bool Active() const override { return FActive; }
  void Init(TContext*) override { FActive = true; }
  void SetHostName(const std::string&) override {}
  void SetSocket(int32_t handle) override { FFd = handle; }
  bool ClientHandshake() override { return ++FLog->handshakes, FLog->handshakeOk; }
  bool ServerHandshake() override { return ++FLog->handshakes, FLog->handshakeOk; }
  TquError Read(void* buffer, int32_t size, int32_t& readSize) override {
    ++FLog->reads;
    const ssize_t n = ::recv(FFd, buffer, size_t(size), 0);
    readSize = n > 0 ? int32_t(n) : 0;
    return n > 0 ? erSuccess : n == 0 ? erClosed : erInvalid;
  }
  bool Write(const void* buffer, int32_t size, int32_t& writeSize) override {
    ++FLog->writes;
    writeSize = int32_t(::send(FFd, buffer, size_t(size), MSG_NOSIGNAL));
    return writeSize > 0;
  }
  bool Pending() override { return false; }
  void ShutDown() override {
    ++FLog->shutdowns;
    FActive = false;
  }
  void Free() override { FActive = false; }

 private:
  SessionLog* FLog;
  int FFd = -1;
  bool FActive = false;
};

class TPlainProvider : public TquSSLProvider {
 public:
  explicit TPlainProvider(SessionLog* log) : FLog(log) {}
  std::unique_ptr<TquSocketSSL> NewSession() override { return std::make_unique<TPlainSession>(FLog); }
  TContext* NewContext(bool) override { return reinterpret_cast<TContext*>(&FContextToken); }
  void FreeContext(TContext*) override { ++FLog->contextsFreed; }

 private:
  SessionLog* FLog;
  int FContextToken = 0;
};

}  // namespace

TEST(SocketTls, WithoutATlsLayerAClientFailsAndAServerSocketCloses) {
  ASSERT_EQ(SSLProvider(), nullptr);
  TestListener listener;
  auto client = New<TquClientSocket>(u"127.0.0.1", listener.port, TqusoOptions{soSSL});
  EXPECT_EQ(ErrorText([&] { client->Connect(); }), u"SSL Connect failed");
  EXPECT_FALSE(client->Connected());

  auto server = listener.Accept({soSSL});
  server->Prepare();  // quietly closes the accepted socket
  EXPECT_FALSE(server->Connected());
}

TEST(SocketTls, TransfersRideOnTheSession) {
  SessionLog log;
  TPlainProvider provider(&log);
  SetSSLProvider(&provider);
  {
    TestListener listener;
    auto client = New<TquClientSocket>(u"127.0.0.1", listener.port, TqusoOptions{soSSL});
    client->Connect();
    auto server = listener.Accept();
    EXPECT_EQ(log.handshakes, 1);
    EXPECT_TRUE(client->Socket()->SSLActive());
    EXPECT_TRUE(client->Socket()->Options().Contains(soWaitBeforeRead));
    EXPECT_FALSE(client->Options().Contains(soWaitBeforeRead));  // the stream's own options stay

    client->WriteUTF8Line(std::string("secret"));
    EXPECT_EQ(log.writes, 1);
    EXPECT_EQ(server->ReadLineUTF8(), "secret");
    server->WriteUTF8Line(std::string("reply"));
    EXPECT_EQ(client->ReadLineUTF8(), "reply");
    EXPECT_GE(log.reads, 1);

    client->Disconnect();
    EXPECT_EQ(log.shutdowns, 1);

    log.handshakeOk = false;
    auto refused = New<TquClientSocket>(u"127.0.0.1", listener.port, TqusoOptions{soSSL});
    EXPECT_EQ(ErrorText([&] { refused->Connect(); }), u"SSL Connect failed");
    EXPECT_FALSE(refused->Connected());
  }
  SetSSLProvider(nullptr);
  EXPECT_EQ(log.contextsFreed, 2);  // each client owned the context it created
}
