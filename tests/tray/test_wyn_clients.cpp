// The tray's newest-attendance client: where it connects, what it reads from scripted replies of
// the protocol's own server, how it fails (nobody listening, a size field of 0, a service that
// accepts and never answers), and the real Vantrel program end to end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "framework/zelClasses_logger.h"
#include "platform/DateTime.h"
#include "platform/ZStreams.h"
#include "tests/attendance/protocol_fixture.h"
#include "tray/trayCheck.h"
#include "tray/wynClients.h"
#include "tray_fixtures.h"

namespace vantrel {
namespace {

using testing_tray::NowMs;

TEST(TrayClientAddress, EmptyHostAndPortTakeTheDefaults) {
  const struct {
    String Host, Port, WantHost, WantPort;
  } cases[] = {
      {u"", u"", u"127.0.0.1", u"980"},
      {u"10.1.2.3", u"", u"10.1.2.3", u"980"},
      {u"", u"1234", u"127.0.0.1", u"1234"},
      {u"host.example", u"5", u"host.example", u"5"},
  };
  for (const auto& c : cases) {
    const TwynClientAddress address = ClientAddress(c.Host, c.Port);
    EXPECT_EQ(address.Host, c.WantHost) << StringToUtf8(c.Host);
    EXPECT_EQ(address.Port, c.WantPort) << StringToUtf8(c.Port);
  }
}

// A listening socket on 127.0.0.1 with an ephemeral port; `serve` (when given) runs on a thread of
// its own with the first connection accepted. Never accepting is a service that accepts and never
// answers: the system completes the connections.
class TTrayListener {
 public:
  explicit TTrayListener(std::function<void(int)> serve = nullptr) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(FSocket, 8) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    Port = ntohs(address.sin_port);
    if (serve)
      FThread = std::thread([this, serve] {
        pollfd entry{FSocket, POLLIN, 0};
        if (::poll(&entry, 1, testing_protocol::kWaitMs) <= 0) return;
        const int client = ::accept(FSocket, nullptr, nullptr);
        if (client < 0) return;
        serve(client);
        ::close(client);
      });
  }
  ~TTrayListener() {
    Close();
    if (FThread.joinable()) FThread.join();
  }
  void Close() {
    if (FSocket >= 0) ::shutdown(FSocket, SHUT_RDWR);  // wakes a thread waiting to accept
    if (FSocket >= 0) ::close(FSocket);
    FSocket = -1;
  }
  String PortText() const { return IntToStr(Port); }
  int Socket() const { return FSocket; }

  int Port = 0;

 private:
  int FSocket = -1;
  std::thread FThread;
};

// Reads what the client sends until it closes the connection (true) or the wait runs out.
bool ReadUntilClosed(int socket, int timeoutMs = testing_protocol::kWaitMs) {
  const uint64_t until = NowMs() + uint64_t(timeoutMs);
  for (;;) {
    const int64_t left = int64_t(until) - int64_t(NowMs());
    if (left <= 0) return false;
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, int(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

// A port nobody listens on: bound for a moment, then closed.
int FreeTrayPort() { return TTrayListener().Port; }

class TrayClient : public testing_protocol::LoggedTest {
 protected:
  size_t PendingLoggerLines() { return GetLogger()->PendingLines().size(); }
};

TEST_F(TrayClient, NoListenerGivesTheClearedRecordAtOnceAndLogsNothing) {
  const size_t pendingBefore = PendingLoggerLines();
  const String port = IntToStr(FreeTrayPort());
  const uint64_t start = NowMs();
  TwynLastData data;
  data.ID = 99;
  EXPECT_NO_THROW(data = ReadLastAttcClient(u"", port));
  EXPECT_LT(NowMs() - start, 1000u);
  EXPECT_EQ(data.ID, 0);
  EXPECT_EQ(data.Element, 0);
  EXPECT_EQ(data.Name, u"");
  EXPECT_EQ(CreateClientStream(u"127.0.0.1", port), nullptr);
  EXPECT_EQ(CreateCommandWriter(u"ReadLastAttc", u"127.0.0.1", port), nullptr);
  EXPECT_TRUE(FileLogEntries().empty());
  EXPECT_EQ(PendingLoggerLines(), pendingBefore);
}

TEST_F(TrayClient, TheConnectionWaitsTwoSecondsAtMostAndTheWriterOwnsIt) {
  TTrayListener listener;
  Owned<ThuxClientSocketStream> stream = CreateClientStream(u"", listener.PortText());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->ConnectTimeout, 2000);
  EXPECT_EQ(stream->ReadTimeout, 2000);
  EXPECT_EQ(stream->Address(), u"127.0.0.1");
  Owned<TStreamDataWriter> writer = CreateCommandWriter(u"ReadLastAttc", u"", listener.PortText());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Name(), u"ReadLastAttc");
  EXPECT_EQ(writer->Protocol(), dpKRN);
  EXPECT_NE(writer->ClientStream(), nullptr);
}

// What the scripted "ReadLastAttc" answers.
struct TTrayScript {
  String Name;
  String Section;
  bool AllHeaders = true;  // the six headers, else only "Name"
};

// The script of the running server's "ReadLastAttc": set by the test, read by each command.
class TTrayScriptBox {
 public:
  void Set(const TTrayScript& script) {
    std::lock_guard<std::mutex> guard(FLock);
    FScript = script;
  }
  TTrayScript Get() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FScript;
  }

 private:
  mutable std::mutex FLock;
  TTrayScript FScript;
};

class TTrayScriptedCommand : public ThuxDataCommand {
 public:
  TTrayScriptedCommand(ThuxDataCommandConnection* connection, const TTrayScriptBox& box)
      : ThuxDataCommand(connection), FScript(box.Get()) {}

  void Execute(TStreamDataWriter& reply) override {
    reply.SetName(FScript.Name);
    reply.RegisterHeader(FScript.Section, u"Name", u"Ann");
    if (!FScript.AllHeaders) return;
    reply.RegisterHeader(FScript.Section, u"ID", int32_t(12));
    reply.RegisterHeader(FScript.Section, u"Element", int32_t(34));
    reply.RegisterHeader(FScript.Section, u"Finger", int32_t(5));
    reply.RegisterDateTimeHeader(FScript.Section, u"Date", EncodeDateTime(2024, 3, 5, 9, 7, 0, 0));
    reply.RegisterHeader(FScript.Section, u"Barcode", u"123");
  }

 private:
  TTrayScript FScript;
};

class TrayScriptedServer : public testing_protocol::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    FServer->RegisterCommand(u"ReadLastAttc", [this](ThuxDataCommandConnection* connection) {
      return Owned<ThuxDataCommand>(New<TTrayScriptedCommand>(connection, FBox));
    });
    StartServer();
  }
  TwynLastData Ask(const TTrayScript& script) {
    FBox.Set(script);
    return ReadLastAttcClient(u"", FServer->Port());
  }

  TTrayScriptBox FBox;
};

TEST_F(TrayScriptedServer, OnlyAnOKReplyWithTheDataSectionFillsTheRecord) {
  const TDateTime date = EncodeDateTime(2024, 3, 5, 9, 7, 0, 0);
  TwynLastData data = Ask({u"OK", u"Data"});
  EXPECT_EQ(data.ID, 12);
  EXPECT_EQ(data.Element, 34);
  EXPECT_EQ(data.Finger, 5);
  EXPECT_NEAR(data.Date, date, 1e-6);
  EXPECT_EQ(data.Name, u"Ann");
  EXPECT_EQ(data.Barcode, u"123");

  // Status and section compared without regard to case; another section or status reads nothing.
  const struct {
    TTrayScript Script;
    int32_t ID;
    const char16_t* Name;
  } cases[] = {
      {{u"ok", u"Data"}, 12, u"Ann"},       {{u"OK", u"data"}, 12, u"Ann"}, {{u"OK", u"Data2"}, 0, u""},
      {{u"Error", u"Data"}, 0, u""},        {{u"", u"Data"}, 0, u""},       {{u"OKAY", u"Data"}, 0, u""},
      {{u"OK", u"Data", false}, 0, u"Ann"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Script.Name + u"/" + c.Script.Section));
    data = Ask(c.Script);
    EXPECT_EQ(data.ID, c.ID);
    EXPECT_EQ(data.Name, c.Name);
    if (c.ID == 0) {
      EXPECT_EQ(data.Element, 0);
      EXPECT_EQ(data.Finger, 0);
      EXPECT_EQ(data.Date, 0.0);
      EXPECT_EQ(data.Barcode, u"");
    }
  }
}

TEST_F(TrayClient, ASizeFieldOfZeroRaisesAndFreesTheConnection) {
  std::atomic<bool> closed{false};
  {
    TTrayListener listener([&](int client) {
      char buffer[4096];
      if (::recv(client, buffer, sizeof buffer, 0) <= 0) return;  // the request (one small write)
      const std::string zero = "0         ";
      ::send(client, zero.data(), zero.size(), MSG_NOSIGNAL);
      closed = ReadUntilClosed(client);
    });
    try {
      ReadLastAttcClient(u"127.0.0.1", listener.PortText());
      ADD_FAILURE() << "no exception";
    } catch (const EStreamDataError& e) {
      EXPECT_EQ(e.Message(), msg::SStreamSizeZero);
    }
  }  // the serving thread joined: it saw the connection closed, or gave up waiting
  EXPECT_TRUE(closed.load());
}

TEST_F(TrayClient, AServiceThatNeverAnswersRaisesAfterTwoSeconds) {
  TTrayListener listener;  // accepts (the system does) and never answers
  const uint64_t start = NowMs();
  EXPECT_THROW(ReadLastAttcClient(u"", listener.PortText()), Exception);
  const uint64_t took = NowMs() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 2500u);
  // The client's side of the connection is closed: the pending connection reads its end.
  const int accepted = ::accept(listener.Socket(), nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(ReadUntilClosed(accepted, 5000));
  ::close(accepted);
}

TEST_F(TrayClient, ACancelledWaitForTheReplyEndsAtOnceAndSoDoesFreeingThePollThread) {
  {
    TTrayListener listener;  // never answers
    const uint64_t start = NowMs();
    EXPECT_THROW(ReadLastAttcClient(u"", listener.PortText(), [start] { return NowMs() - start >= 200; }),
                 Exception);
    EXPECT_LT(NowMs() - start, 1000u);
  }
  {
    TTrayListener listener;  // a check that never answers true leaves the wait as it was
    const uint64_t start = NowMs();
    EXPECT_THROW(ReadLastAttcClient(u"", listener.PortText(), [] { return false; }), Exception);
    EXPECT_LT(NowMs() - start, 2500u);
  }
  // The poll thread asks its own Terminated: freeing it (on exit) does not wait out the service.
  TTrayListener listener;
  TCheckSettings settings;
  settings.Port = listener.PortText();
  settings.ServiceState = [] { return uint32_t(4); };  // running
  Owned<TCheckThread> thread = New<TCheckThread>(settings, TCheckEvents());
  pollfd pending{listener.Socket(), POLLIN, 0};
  ASSERT_EQ(::poll(&pending, 1, testing_protocol::kWaitMs), 1);  // the baseline's exchange waits
  const uint64_t start = NowMs();
  thread.reset();
  EXPECT_LT(NowMs() - start, 1000u);
}

// A reply of the service's own making: "OK" with the six headers, as the bytes on the wire.
std::string TrayReplyBytes() {
  Scoped<TStreamData> reply;
  reply.SetName(u"OK");
  reply.RegisterHeader(u"Data", u"ID", int32_t(5));
  reply.RegisterHeader(u"Data", u"Name", u"Ann");
  return TStreamDataWriter::BodyBytes(reply, dpKRN);
}

// Sends `bytes` a piece at a time with a pause after each; stops when the client has gone.
void TraySendPaced(int client, const std::string& bytes, size_t piece, int pauseMs) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    if (::send(client, part.data(), part.size(), MSG_NOSIGNAL) != ssize_t(part.size())) return;
    pollfd entry{client, POLLIN, 0};
    if (pauseMs > 0 && ::poll(&entry, 1, pauseMs) > 0) {
      char byte;
      if (::recv(client, &byte, 1, MSG_PEEK) <= 0) return;  // the client closed
    }
  }
}

TEST_F(TrayClient, AReplyCutShortOrTrickledRaisesWithinTheWait) {
  const std::string reply = TrayReplyBytes();
  const struct {
    const char* What;
    std::string Bytes;  // sent after the request
    size_t Piece;       // bytes per send
    int PauseMs;        // after each send
    bool Stall;         // the connection stays open afterwards (else it closes)
  } cases[] = {
      {"size field cut, closed", "12", 2, 0, false},
      {"header block cut, closed", reply.substr(0, 20), 20, 0, false},
      {"buffer size field cut, closed", reply.substr(0, reply.size() - 1), 4096, 0, false},
      {"header block cut, silent", reply.substr(0, 20), 20, 0, true},
      {"whole reply a byte at a time", reply, 1, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TTrayListener listener([&](int client) {
      char buffer[4096];
      if (::recv(client, buffer, sizeof buffer, 0) <= 0) return;  // the request (one small write)
      TraySendPaced(client, c.Bytes, c.Piece, c.PauseMs);
      if (c.Stall) ReadUntilClosed(client);
    });
    const uint64_t start = NowMs();
    EXPECT_THROW(ReadLastAttcClient(u"", listener.PortText()), EStreamDataError);
    EXPECT_LT(NowMs() - start, 5000u);  // the wait is 2 s; the trickle alone would take a minute
  }
}

TEST_F(TrayClient, AReplyFarBeyondSixHeadersRaisesAtItsLimit) {
  // A header block of a few kilobytes that inflates to many megabytes.
  const TBytes blanks(size_t(8) << 20, 0x20);
  const TBytes packed = ZCompressBytes(blanks);
  const std::string bomb = TStreamDataWriter::FormatSize(int64_t(packed.size())) +
                           std::string(packed.begin(), packed.end()) + TStreamDataWriter::FormatSize(0);
  const std::string buffer = TrayReplyBytes().substr(0, TrayReplyBytes().size() - 10) +
                             TStreamDataWriter::FormatSize(int64_t(8) << 20) +
                             std::string(size_t(8) << 20, 'B');
  for (const std::string* bytes : {&bomb, &buffer}) {
    TTrayListener listener([&](int client) {
      char request[4096];
      if (::recv(client, request, sizeof request, 0) <= 0) return;
      TraySendPaced(client, *bytes, bytes->size(), 0);
      ReadUntilClosed(client);
    });
    EXPECT_THROW(ReadLastAttcClient(u"", listener.PortText()), EStreamDataLimit);
  }
}

// ---- the real service --------------------------------------------------------------------------

bool TrayLogsHold(const std::vector<String>& entries, const String& text) {
  for (const String& entry : entries)
    if (entry.find(text) != String::npos) return true;
  return false;
}

TEST_F(TrayClient, TheRealServiceGivesTheNewRowAndNothingWhileItIsDown) {
  testing_tray::TVantrelRun service;
  // A port of our choosing: the service is started again on it below.
  ASSERT_TRUE(service.Start(test_support::FreeFixedPort()));
  const String port = service.PortText();
  EXPECT_EQ(ReadLastAttcClient(u"", port).ID, 0);  // a new database has no row

  const TDateTime before = Now();
  ASSERT_TRUE(service.SyncPerson());
  service.QueueCapture();
  ASSERT_TRUE(service.WaitForRow(1));
  const TwynLastData data = ReadLastAttcClient(u"", port);
  EXPECT_EQ(data.ID, 1);
  EXPECT_EQ(data.Element, 7);
  EXPECT_EQ(data.Finger, 1);
  EXPECT_EQ(data.Name, u"Ali");
  EXPECT_EQ(data.Barcode, u"0007");
  EXPECT_GE(std::floor(data.Date), std::floor(before));  // today's date (taken around the touch)
  EXPECT_LE(std::floor(data.Date), std::floor(Now()));

  ASSERT_EQ(service.Stop(), 0);
  EXPECT_EQ(ReadLastAttcClient(u"", port).ID, 0);
  ASSERT_TRUE(service.Restart());  // on the same port
  EXPECT_EQ(ReadLastAttcClient(u"", port).Name, u"Ali");

  // Nothing of the person reached a log of this side.
  const std::vector<String> entries = FileLogEntries();
  for (const String& text : {String(u"Ali"), String(u"0007")}) {
    EXPECT_FALSE(TrayLogsHold(entries, text)) << StringToUtf8(text);
    EXPECT_FALSE(TrayLogsHold(GetLogger()->PendingLines(), text)) << StringToUtf8(text);
  }
}

}  // namespace
}  // namespace vantrel
