// Sockets, socket streams and client streams over real TCP on 127.0.0.1 (ephemeral ports only).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/quClients.h"
#include "base/quSockets.h"
#include "base/quWinSockets.h"

using namespace vantrel;

namespace {

// A listening socket on 127.0.0.1 with a port the system chose.
struct TestListener {
  // The socket is empty when Bind fails. The constructor then records a test failure and does not
  // call Listen.
  Owned<TquCustomSocket> socket;
  // "0" lets the system choose the port. Bind writes the chosen port back here, and
  // LinesTravelBothWays checks that it is no longer "0".
  String port = u"0";

  explicit TestListener(TqusoOptions options = {}) {
    // The failure message prints whatever value Bind left here.
    int32_t error = -2;
    WallSocket().Bind(options, 3000, port, u"127.0.0.1", socket, error);
    EXPECT_TRUE(socket) << "bind error " << error;
    if (socket) {
      EXPECT_EQ(socket->Listen(), erSuccess);
    }
  }

  // The next waiting client as a server stream.
  Owned<TquSocketStream> Accept(TqusoOptions options = {}, int32_t readTimeout = 3000) {
    // readTimeout goes to Accept. ReceiveTimeoutIsNotADisconnect passes 150, and
    // DisconnectFromAnotherThreadWakesABlockedRead passes -1 so the read blocks.
    auto accepted = socket->Accept(options, readTimeout);
    EXPECT_TRUE(accepted);
    // The accepted socket moves into the stream, which owns it from here on. The options are
    // applied to the stream afterwards.
    auto stream = New<TquSocketStream>(std::move(accepted));
    stream->SetOptions(options);
    return stream;
  }
};

// A failing Connect throws out of this helper, so the tests that expect a failure call Connect
// themselves.
Owned<TquClientSocket> ConnectTo(const TestListener& listener, TqusoOptions options = {}) {
  auto client = New<TquClientSocket>(u"127.0.0.1", listener.port, options);
  client->Connect();
  return client;
}

// Returns the message of any Exception the action throws, or a fixed sentinel when it throws none,
// so each test compares a single string either way. Other exception types pass through.
String ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

// A listening socket on 127.0.0.1 with a backlog of 1 whose queue two waiting clients fill: the
// connection requests that follow are dropped, so their connects wait.
struct FullListener {
  static constexpr int kFillers = 2;
  Owned<TquCustomSocket> socket;
  String port = u"0";
  // These are the raw descriptors of the waiting clients. The destructor closes them, and Drain
  // takes them off the listener's side.
  std::vector<int> fillers;

  FullListener() {
    int32_t error = -2;
    WallSocket().Bind({}, 3000, port, u"127.0.0.1", socket, error);
    EXPECT_TRUE(socket) << "bind error " << error;
    if (!socket) return;
    // A direct listen with backlog 1, in place of Listen(), gives a queue short enough to fill.
    EXPECT_EQ(::listen(Fd(), 1), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // After Bind, `port` holds the system-chosen port as text.
    target.sin_port = htons(uint16_t(StrToInt(port)));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kFillers; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The 20 s send time-out also bounds a filler's blocking connect, so the fixture cannot hang
      // on a queue that is already full.
      const timeval limit{20, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
      fillers.push_back(fd);
    }
    // Full once both wait in the accept queue (a listening socket reports its queue length there).
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 1 ms for up to 20 s until both fillers are queued.
    while (Queued() < kFillers && std::chrono::steady_clock::now() < stop)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Queued(), kFillers);
  }
  // Only the fillers are closed here. The listening socket goes away with its Owned holder.
  ~FullListener() {
    for (int fd : fillers) ::close(fd);
  }
  int Fd() const { return int(socket->Handle()); }
  int Queued() const {
    tcp_info info{};
    socklen_t size = sizeof info;
    // Returns -1 when getsockopt fails. That never equals kFillers, so the constructor's wait runs
    // until its deadline and the check after it fails.
    return ::getsockopt(Fd(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? int(info.tcpi_unacked) : -1;
  }
  // Takes one waiting filler out: the next try of a waiting client gets in.
  void Drain() {
    // accept4 takes the oldest queued connection and closes it, which frees one slot. An empty
    // queue fails the test.
    const int fd = ::accept4(Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }
};

// A handler for SIGUSR2 installed without SA_RESTART, so the signal cuts a blocked system call;
// the old disposition comes back at the end.
class InterruptingSignal {
 public:
  // Caught is reset so that each test counts signals from zero.
  InterruptingSignal() {
    Caught.store(0);
    struct sigaction action {};
    // A captureless lambda converts to the plain function pointer that sa_handler needs. It only
    // bumps the atomic counter.
    action.sa_handler = [](int) { Caught.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a system call cut by the signal returns EINTR to the code under test,
    // which must retry or resume on its own.
    action.sa_flags = 0;
    ::sigaction(SIGUSR2, &action, &FOld);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR2, &FOld, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  // Cut reads this counter before it signals and then waits for the value to change.
  static inline std::atomic<int> Caught{0};

  // Waits until the thread `tid` sits in the system call `call`, then signals it and waits until
  // its handler ran. False when `ended` turned true first (or after 20 s).
  static bool Cut(std::thread& thread, const std::atomic<pid_t>& tid, long call,
                  const std::function<bool()>& ended) {
    // A single 20 s deadline covers both the wait for the blocked call and the wait for the
    // handler.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls /proc until the thread is blocked in `call`. A tid of 0, before the thread has
    // published its id, reads as -1.
    while (!ended() && SystemCallOf(tid.load()) != call) {
      if (std::chrono::steady_clock::now() > stop) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop also exits when `ended` turns true, so this check tells the two exits apart.
    if (ended()) return false;
    const int before = Caught.load();
    ::pthread_kill(thread.native_handle(), SIGUSR2);
    while (Caught.load() == before) {
      if (std::chrono::steady_clock::now() > stop) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  // The system call a thread of this process is blocked in; -1 while it runs or before it is known.
  static long SystemCallOf(pid_t tid) {
    if (tid == 0) return -1;
    // On Linux, the first field of this procfs file is the number of the system call the task is
    // blocked in.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return in >> call ? call : -1;  // "running" reads as no number
  }
  // Holds the disposition that the constructor saved and the destructor puts back.
  struct sigaction FOld {};
};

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

  // The count is the five bytes of "hello" plus the one-byte line end.
  EXPECT_EQ(client->WriteUTF8Line(std::string("hello")), 6);
  EXPECT_EQ(server->ReadLineUTF8(), "hello");
  EXPECT_EQ(server->WriteLine(String(u"ok")), 6);
  EXPECT_EQ(client->ReadLine(), u"ok");

  client->SetEndOfLine(u"\r\n");
  server->SetEndOfLine(u"\r\n");
  // With "\r\n" as the line end, a lone "\r" stays inside the line. "a\r\r\n" splits only at its
  // last two bytes and gives "a\r".
  client->WriteRawByte("a\r\r\nb\r\n");
  EXPECT_EQ(server->ReadLineUTF8(), "a\r");
  EXPECT_EQ(server->ReadLineUTF8(), "b");

  client->WriteRawByte("pk\r\n");
  char peeked[8];
  // `count` goes in as the buffer size and comes out as the number of bytes peeked.
  int32_t count = sizeof peeked;
  // Peek runs only after the data has arrived. Because it does not consume anything, the
  // ReadLineUTF8 call after it still returns "pk".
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
    // The port is freed when the probe's destructor runs, and the loop below expects it to still
    // be unused when it connects.
    TestListener probe;  // take a free port, then give it back
    closedPort = probe.port;
  }
  // Both connect paths must report the same message.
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
    // A failed connect leaves no socket behind. A disconnect, by contrast, keeps the socket
    // object, and Connect then refuses until FreeSocket runs.
    EXPECT_EQ(client->Socket(), nullptr);
    EXPECT_FALSE(client->Connected());
  }
}

TEST(Sockets, ASignalCuttingABlockedSendLosesNoByte) {
  InterruptingSignal signal;
  TestListener listener;
  auto client = ConnectTo(listener);
  auto server = listener.Accept();
  // Bounded buffers on both ends and a peer that reads only later: the one write blocks many times.
  const int small = 65536;
  ASSERT_EQ(::setsockopt(int(client->Socket()->Handle()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(::setsockopt(int(server->Socket()->Handle()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  TBytes data(2 << 20);
  // Bytes follow i * 7 % 251, a pattern that does not repeat on a power-of-two period, so a lost
  // or shifted byte breaks the final comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 % 251);

  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};
  int32_t written = -1;
  std::thread writer([&] {
    // The kernel thread id is needed here, because the /proc path takes it and a pthread id would
    // not do.
    tid.store(pid_t(::syscall(SYS_gettid)));
    written = client->WriteBytes(data);
    client->Disconnect();  // the peer's read ends even when bytes went missing
    ended.store(true);
  });
  constexpr int kSignals = 3;
  int cuts = 0;
  // Up to three cuts are made, each only while the writer is blocked in sendto. The loop stops
  // early when the writer has ended or Cut runs out of time.
  while (cuts < kSignals && InterruptingSignal::Cut(writer, tid, SYS_sendto, [&] { return ended.load(); }))
    ++cuts;
  // Reading starts only after the signals, since until then the send stays blocked on the full
  // buffers.
  const TBytes received = server->ReadBytes(int32_t(data.size()));
  writer.join();
  EXPECT_EQ(cuts, kSignals);  // each signal reached the writer inside a blocked send
  // The full count shows that every interrupted send was resumed, with no short return.
  EXPECT_EQ(written, int32_t(data.size()));
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST(Sockets, ASignalDuringABlockingConnectKeepsWaiting) {
  InterruptingSignal signal;
  FullListener full;
  ASSERT_TRUE(full.socket);
  auto client = New<TquClientSocket>(u"127.0.0.1", full.port, TqusoOptions{});
  client->ConnectTimeout = -1;  // a plain blocking connect

  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};
  String failure;
  std::thread connector([&] {
    tid.store(pid_t(::syscall(SYS_gettid)));
    // ErrorText turns an exception from Connect into a string, so nothing is thrown out of the
    // thread.
    failure = ErrorText([&] { client->Connect(); });
    ended.store(true);
  });
  // The connect is blocked because the listener's queue is full. The signal cuts it with EINTR,
  // and Connect must go on waiting rather than fail.
  const bool cut = InterruptingSignal::Cut(connector, tid, SYS_connect, [&] { return ended.load(); });
  full.Drain();  // room in the queue: the connect's next try gets in
  connector.join();
  EXPECT_TRUE(cut);
  EXPECT_EQ(failure, u"<no exception>");
  ASSERT_TRUE(client->Connected());
  client->WriteUTF8Line(std::string("through"));
  full.Drain();  // the other filler waits before the client
  // With both fillers gone, the client is now the head of the queue.
  auto accepted = full.socket->Accept({}, 3000);
  ASSERT_TRUE(accepted);
  Scoped<TquSocketStream> server(std::move(accepted));
  EXPECT_EQ(server.ReadLineUTF8(), "through");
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
    // On a time-out the read returns false and empties the line, which was set to "x" first to
    // show that.
    EXPECT_FALSE(server->ReadUTF8Line(line));
    EXPECT_EQ(line, "");
    // Only soCloseTimeout turns a receive time-out into a closed connection. soWaitBeforeRead
    // alone leaves it open.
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
  // Disconnect closes both directions, and State records them as cloRead and cloWrite.
  EXPECT_TRUE(client->State().Contains(cloRead));
  EXPECT_TRUE(client->State().Contains(cloWrite));

  std::string line;
  // Bytes without a line end that were sent before the close come back as one line with true. The
  // call after that returns false.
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
  // Calling Connect on a client that is already connected throws.
  EXPECT_EQ(ErrorText([&] { client->Connect(); }), u"Already connected");

  client->Disconnect();
  TquCustomSocket* held = client->Socket();
  ASSERT_NE(held, nullptr);
  // A write after the disconnect returns 0 instead of throwing.
  EXPECT_EQ(client->WriteUTF8Line(std::string("lost")), 0);
  EXPECT_EQ(client->Socket(), held);  // closed, never freed behind another thread's back
  // Connect refuses for as long as the old socket object is held, which is until FreeSocket runs.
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
  // The reader reports true if it got a line or any text.
  auto reader = std::async(std::launch::async, [&] {
    std::string line;
    const bool answer = server->ReadUTF8Line(line);
    return answer || !line.empty();
  });
  // The 50 ms pause gives the reader time to block, but nothing here makes sure it has.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server->Disconnect();
  if (reader.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    client->Disconnect();  // unblock the reader so that the test ends
    FAIL() << "the blocked read did not wake up";
  }
  // false means the read woke up with nothing read.
  EXPECT_FALSE(reader.get());
  EXPECT_FALSE(server->Connected());
}

TEST(Sockets, ShutdownRecordsTheDirection) {
  TestListener listener;
  auto client = ConnectTo(listener);
  auto server = listener.Accept();
  TquCustomSocket* socket = client->Socket();
  // An empty set shuts nothing down and records nothing.
  EXPECT_EQ(socket->Shutdown({}), erSuccess);
  EXPECT_TRUE(socket->States().IsEmpty());
  EXPECT_EQ(socket->Shutdown({sdSend}), erSuccess);
  // After a send-only shutdown, States holds sdSend while Connected stays true, because the read
  // side is still open.
  EXPECT_TRUE(socket->States() == TquSocketStates{sdSend});
  EXPECT_TRUE(socket->Connected());
  std::string line;
  EXPECT_FALSE(server->ReadUTF8Line(line));  // the peer saw the end of the data
  EXPECT_FALSE(server->Connected());
}

TEST(ClientSocket, AddressForms) {
  // A port inside the address text wins over the port argument ("h:81" with "980" gives 81). Only
  // the first part after the host counts ("h:1:2" gives 1). With no port at all, Port is empty and
  // FullAddress ends in a colon.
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

TEST(ClientSocket, ConnectFailuresNameTheirCause) {
  TestListener live;  // a name that does not resolve must never reach this host
  FullListener full;  // its queue is full: a connect waits out its time-out
  struct Case {
    const char* name;
    String address, port;
    int32_t connectTimeout;
    const char16_t* message;
  } cases[] = {
      {"name that does not resolve", u"no-such-host.invalid", live.port, 3750, u"Connect failed [#113]"},
      {"time-out: the system reports no error", u"127.0.0.1", full.port, 300, u"Connect failed [#0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = New<TquClientSocket>(c.address, c.port, TqusoOptions{});
    client->ConnectTimeout = c.connectTimeout;
    EXPECT_EQ(ErrorText([&] { client->Connect(); }), c.message);
    // Each kind of failure leaves no socket behind.
    EXPECT_EQ(client->Socket(), nullptr);
  }
}

TEST(ClientSocket, ReconnectStartsAfresh) {
  TestListener listener;
  auto client = ConnectTo(listener);
  auto first = listener.Accept();
  first->WriteRawByte("one\nstale\n");
  EXPECT_EQ(client->ReadLineUTF8(), "one");  // "stale" waits in the read buffer
  client->Disconnect();
  // The disconnect records the closed read side.
  EXPECT_TRUE(client->State().Contains(cloRead));

  client->FreeSocket();
  // After FreeSocket, Connect starts from an empty State and drops the buffered "stale" line, so
  // the first line read is "fresh".
  client->Connect();
  EXPECT_TRUE(client->State().IsEmpty());
  auto second = listener.Accept();
  second->WriteRawByte("fresh\n");
  std::string line;
  EXPECT_TRUE(client->ReadUTF8Line(line));
  EXPECT_EQ(line, "fresh");

  // The closes of the new connection run their hooks again.
  client->Disconnect();
  EXPECT_TRUE(client->State().Contains(cloRead));
  EXPECT_TRUE(client->State().Contains(cloWrite));
}

TEST(ClientSocket, AddressIsFixedWhileConnected) {
  TestListener listener;
  auto client = ConnectTo(listener);
  client->SetPort(listener.port);  // unchanged: allowed
  EXPECT_EQ(ErrorText([&] { client->SetPort(u"1"); }), u"Can not change Port value when active");
  EXPECT_EQ(ErrorText([&] { client->SetAddress(u"10.0.0.1"); }), u"Can not change Address value when active");
  // Setting the same full address still throws, unlike SetPort with an unchanged port.
  EXPECT_EQ(ErrorText([&] { client->SetFullAddress(client->FullAddress()); }),
            u"Can not change Address value when active");
}

TEST(WallSocket, ResolvesDottedTextAndNames) {
  struct Case {
    String in, out;
  } cases[] = {{u"", u""}, {u"127.0.0.1", u"127.0.0.1"}, {u"localhost", u"127.0.0.1"}};
  // An empty input gives an empty result rather than an error.
  for (const Case& c : cases) EXPECT_EQ(WallSocket().ResolveIP(c.in), c.out) << StringToUtf8(c.in);
}

namespace {

// A stand-in TLS layer whose sessions move plain bytes, to see the socket's calls into it.
struct SessionLog {
  // The session methods bump these counters. handshakeOk, which the test sets, decides what every
  // handshake returns.
  int handshakes = 0, writes = 0, reads = 0, shutdowns = 0, contextsFreed = 0;
  bool handshakeOk = true;
};

// Passes bytes through unchanged with recv and send on the socket's descriptor.
class TPlainSession : public TquSocketSSL {
 public:
  explicit TPlainSession(SessionLog* log) : FLog(log) {}
  bool Active() const override { return FActive; }
  void Init(TContext*) override { FActive = true; }
  void SetHostName(const std::string&) override {}
  void SetSocket(int32_t handle) override { FFd = handle; }
  // The comma operator counts the handshake first and then returns the flag.
  bool ClientHandshake() override { return ++FLog->handshakes, FLog->handshakeOk; }
  bool ServerHandshake() override { return ++FLog->handshakes, FLog->handshakeOk; }
  TquError Read(void* buffer, int32_t size, int32_t& readSize) override {
    ++FLog->reads;
    const ssize_t n = ::recv(FFd, buffer, size_t(size), 0);
    readSize = n > 0 ? int32_t(n) : 0;
    // Maps the recv result: a positive byte count gives erSuccess, 0 gives erClosed and a negative
    // result gives erInvalid, with readSize set to 0 in the last two cases.
    return n > 0 ? erSuccess : n == 0 ? erClosed : erInvalid;
  }
  TquError ReadNow(void* buffer, int32_t size, int32_t& readSize) override {
    ++FLog->reads;
    const ssize_t n = ::recv(FFd, buffer, size_t(size), MSG_DONTWAIT);
    readSize = n > 0 ? int32_t(n) : 0;
    // The non-blocking receive reports "no data yet" as erTimeout rather than as an error.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return erTimeout;
    return n > 0 ? erSuccess : n == 0 ? erClosed : erInvalid;
  }
  bool Write(const void* buffer, int32_t size, int32_t& writeSize) override {
    ++FLog->writes;
    // MSG_NOSIGNAL makes a closed peer produce an error return instead of SIGPIPE. The write
    // counts as successful only when at least one byte went out.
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
  // Every context is the same token pointer, which nothing here dereferences. FreeContext only
  // counts the call.
  TContext* NewContext(bool) override { return reinterpret_cast<TContext*>(&FContextToken); }
  void FreeContext(TContext*) override { ++FLog->contextsFreed; }

 private:
  SessionLog* FLog;
  int FContextToken = 0;
};

}  // namespace

TEST(SocketTls, WithoutATlsLayerAClientFailsAndAServerSocketCloses) {
  // No provider is installed at this point, so a TLS client's connect must fail and the server
  // stream's Prepare closes its accepted socket.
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
  // The provider is global. It is cleared after the block so that every socket using it is
  // destroyed first.
  SetSSLProvider(&provider);
  {
    TestListener listener;
    auto client = New<TquClientSocket>(u"127.0.0.1", listener.port, TqusoOptions{soSSL});
    client->Connect();
    auto server = listener.Accept();
    // Only the client shakes hands, because the server stream is accepted with default options and
    // so reads the plain bytes directly.
    EXPECT_EQ(log.handshakes, 1);
    EXPECT_TRUE(client->Socket()->SSLActive());
    // The TLS connect adds soWaitBeforeRead to the socket's options.
    EXPECT_TRUE(client->Socket()->Options().Contains(soWaitBeforeRead));
    EXPECT_FALSE(client->Options().Contains(soWaitBeforeRead));  // the stream's own options stay

    client->WriteUTF8Line(std::string("secret"));
    // Each line goes out as a single session write.
    EXPECT_EQ(log.writes, 1);
    EXPECT_EQ(server->ReadLineUTF8(), "secret");
    server->WriteUTF8Line(std::string("reply"));
    EXPECT_EQ(client->ReadLineUTF8(), "reply");
    EXPECT_GE(log.reads, 1);

    client->Disconnect();
    EXPECT_EQ(log.shutdowns, 1);

    // From here on, every handshake fails, so the next client must be refused.
    log.handshakeOk = false;
    auto refused = New<TquClientSocket>(u"127.0.0.1", listener.port, TqusoOptions{soSSL});
    EXPECT_EQ(ErrorText([&] { refused->Connect(); }), u"SSL Connect failed");
    EXPECT_FALSE(refused->Connected());
  }
  SetSSLProvider(nullptr);
  // Two contexts are freed: one by the connected client and one by the refused client.
  EXPECT_EQ(log.contextsFreed, 2);  // each client owned the context it created
}
