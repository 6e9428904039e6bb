// The service program run as a child process, as systemd runs it: options, the port it prints,
// commands answered, a touch recorded with the simulated reader, SIGHUP (stop and start again),
// SIGTERM (exit 0), and a port that cannot be bound (exit 1 with the bind error in the file log).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "attendance/records/wynData.h"
#include "attendance/service/VantrelService.h"
#include "platform/Sanitizers.h"
#include "platform/ZStreams.h"
#include "protocol_fixture.h"
#include "reader_fixture.h"
#include "tests/support/ChildProcess.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing_reader::ReaderTest;

TEST(VantrelOptions, CommandLineOverEnvironmentOverDefaults) {
  const char* plain[] = {"Vantrel"};
  TVantrelOptions defaults = ParseVantrelOptions(1, plain);
  EXPECT_EQ(defaults.Port, u"980");
  EXPECT_EQ(defaults.Bind, u"0.0.0.0");
  EXPECT_EQ(defaults.DataFolder, u"/var/lib/qorData/");
  EXPECT_EQ(defaults.ResourceFolder, u"");
  ::setenv("VANTREL_PORT", "1980", 1);
  ::setenv("VANTREL_DATA", "/srv/qor", 1);
  const char* args[] = {"Vantrel", "--port", "0", "--resource", "/opt/res", "--password-file", "/etc/pw"};
  TVantrelOptions options = ParseVantrelOptions(7, args);
  ::unsetenv("VANTREL_PORT");
  ::unsetenv("VANTREL_DATA");
  EXPECT_EQ(options.Port, u"0");
  EXPECT_EQ(options.DataFolder, u"/srv/qor");
  EXPECT_EQ(options.ResourceFolder, u"/opt/res");
  EXPECT_EQ(options.PasswordFile, u"/etc/pw");

  struct TCase {
    std::vector<const char*> Args;
    const char16_t* Message;
  };
  for (const TCase& c : {TCase{{"Vantrel", "--port"}, u"missing value of --port"},
                         TCase{{"Vantrel", "--colour", "red"}, u"unknown option --colour"},
                         TCase{{"Vantrel", "--bind", ""}, u"empty address for --bind"}}) {
    try {
      ParseVantrelOptions(int(c.Args.size()), c.Args.data());
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// The program with its arguments, killed (SIGKILL) when a test leaves it running.
class TProgram : public test_support::TChildProcess {
 public:
  explicit TProgram(std::vector<std::string> args) : TChildProcess(WithProgram(std::move(args))) {
    StopSignal = SIGKILL;
    Port = ReadPort();
  }
  // The resident memory of the program in kB (VmRSS), or -1.
  int64_t ResidentKB() const { return StatusKB("VmRSS:"); }

  int Port = 0;

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), VANTREL_PROGRAM);
    return args;
  }
};

class ServiceHost : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    fs::create_directories(FDir / "resource");
    fs::copy_file(fs::path(VANTREL_RESOURCE_DIR) / "wyn.zlq", FDir / "resource" / "wyn.zlq");
  }
  std::vector<std::string> Args(const std::string& port) {
    return {"--port",     port,
            "--bind",     "127.0.0.1",
            "--data",     (FDir / "data").string(),
            "--resource", (FDir / "resource").string(),
            "--reader",   VANTREL_ZKFP_PATH};
  }
  Owned<TStreamData> Ask(int port, const String& name, const TBytes& buffer = TBytes()) {
    Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(u"127.0.0.1", IntToStr(port));
    stream->Connect();
    Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(std::move(stream))};
    writer.SetName(name);
    if (!buffer.empty()) writer.Buffer().Write(buffer.data(), int64_t(buffer.size()));
    writer.WriteData();
    Owned<TStreamData> reply = New<TStreamData>();
    reply->SetName(writer.Response().Name());
    reply->RegisterHeaders(writer.Response());
    return reply;
  }
};

TEST_F(ServiceHost, ServesRecordsATouchReloadsOnHangUpAndEndsWithZero) {
  TProgram program(Args("0"));
  ASSERT_GT(program.Port, 0);
  EXPECT_EQ(Ask(program.Port, u"ReadLastAttc")->GetAsString(u"Data", u"ID"), u"0");

  Owned<TwynData> data = New<TwynData>();
  data->Elements()->RegisterItem(7, u"E7", u"Ali", u"0007");
  data->Fingers()->RegisterItem(7, 1, u"AQID");
  EXPECT_EQ(Ask(program.Port, u"Sync", ZCompressBytes(StringToUtf16LE(data->SaveToString())))->Name(), u"OK");
  QueueCapture("touch", {0x01, 0x02, 0x03});
  const uint64_t deadline = GetTickCount64() + 20000;
  Owned<TStreamData> last;
  do {
    last = Ask(program.Port, u"ReadLastAttc");
  } while (last->GetAsInteger(u"Data", u"ID") == 0 && GetTickCount64() < deadline &&
           (std::this_thread::sleep_for(std::chrono::milliseconds(50)), true));
  EXPECT_EQ(last->GetAsInteger(u"Data", u"ID"), 1);
  EXPECT_EQ(last->GetAsString(u"Data", u"Name"), u"Ali");
  EXPECT_EQ(last->GetAsString(u"Data", u"Barcode"), u"0007");

  program.Signal(SIGHUP);
  ASSERT_TRUE(testing_reader::PumpUntil([&] { return FileLogHas(u"TkxCommandListener: DropConnections"); }));
  // Listening again once the new start is through.
  Owned<TStreamData> again;
  for (const uint64_t until = GetTickCount64() + 20000; !again && GetTickCount64() < until;) {
    try {
      again = Ask(program.Port, u"ReadLastAttc");
    } catch (const Exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetAsInteger(u"Data", u"ID"), 1);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(Calls("ZKFPM_Init").size(), 1u);  // the reader opened once
  int drops = 0;
  for (const String& entry : FileLogEntries()) drops += entry == u"TkxCommandListener: DropConnections";
  EXPECT_EQ(drops, 2);
  EXPECT_TRUE(FileLogHas(u"InitDB"));
  EXPECT_TRUE(FileLogHas(u"   ....... OK"));
}

// True once a connection to the port is refused (the listening socket is closed), within 20 s.
bool WaitUntilRefused(int port) {
  for (const uint64_t until = GetTickCount64() + 20000; GetTickCount64() < until;) {
    testing_protocol::TRawClient probe(port);
    if (!probe.Connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ServiceHost, AReloadAnswersTheRequestsUnderWayFirst) {
  TProgram program(Args("0"));
  ASSERT_GT(program.Port, 0);
  Owned<TwynData> data = New<TwynData>();
  data->Elements()->RegisterItem(7, u"E7", u"Ali", u"0007");
  Scoped<TStreamData> sync;
  sync.SetName(u"Sync");
  const TBytes packed = ZCompressBytes(StringToUtf16LE(data->SaveToString()));
  sync.Buffer().Write(packed.data(), int64_t(packed.size()));
  const std::string request =
      "Protocol=KRN;Command=Data;Password=;\r" + TStreamDataWriter::BodyBytes(sync, dpKRN);
  testing_protocol::TRawClient client(program.Port);
  ASSERT_TRUE(client.Send(request.substr(0, request.size() - 20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the request line has arrived
  program.Signal(SIGHUP);
  ASSERT_TRUE(WaitUntilRefused(program.Port));
  ASSERT_TRUE(client.Send(request.substr(request.size() - 20)));
  // The Sync is committed and answered before the server stops: its peer knows.
  EXPECT_TRUE(client.ReadReply(dpKRN)->IsOK());
  EXPECT_TRUE(client.WaitClosed());
  Owned<TStreamData> again;
  for (const uint64_t until = GetTickCount64() + 20000; !again && GetTickCount64() < until;) {
    try {
      again = Ask(program.Port, u"ReadLastAttc");
    } catch (const Exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(again);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

// A header whose value the text reader cannot read leaves a line for the framework's logger,
// which the service does not install: such requests must not keep their values.
TEST_F(ServiceHost, UnreadablePropertiesDoNotKeepMemory) {
#if defined(VANTREL_ASAN) || defined(VANTREL_TSAN)
  // The sanitizers keep freed memory in quarantine (and run this for minutes): nothing to measure.
  GTEST_SKIP() << "resident memory is not measurable in a sanitizer build";
#endif
  TProgram program(Args("0"));
  ASSERT_GT(program.Port, 0);
  Scoped<TStreamData> probe;
  probe.SetName(u"ReadLastAttc");
  String text = probe.SaveToString();
  const String anchor = u"Name = 'Version';\n";
  const size_t at = text.find(anchor);
  ASSERT_NE(at, String::npos);
  const size_t lineStart = text.rfind(u'\n', at) + 1;
  text.insert(at + anchor.size(),
              String(at - lineStart, u' ') + u"DataType = " + String(8000000, u'x') + u";\n");
  const TBytes packed = ZCompressBytes(StringToUtf16LE(text));
  const std::string request = "Protocol=KRN;Command=Data;Password=;\r" +
                              TStreamDataWriter::FormatSize(int64_t(packed.size())) +
                              testing_protocol::Text(packed) + TStreamDataWriter::FormatSize(0);
  const auto ask = [&] {
    testing_protocol::TRawClient client(program.Port);
    client.Send(request);
    return client.ReadReply(dpKRN)->IsOK();
  };
  ASSERT_TRUE(ask());
  const int64_t start = program.ResidentKB();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(ask()) << i;
  // The last request's connection may still be freeing its memory when its reply has come.
  int64_t end = program.ResidentKB();
  for (const uint64_t until = GetTickCount64() + 5000;
       end - start >= 50 * 1024 && GetTickCount64() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    end = program.ResidentKB();
  }
  EXPECT_LT(end - start, 50 * 1024) << start << " kB, then " << end << " kB";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

// The socket systemd gives a service to hear from it (NOTIFY_SOCKET, for the programs started
// while it exists): the datagrams the program sends.
class TNotifySocket {
 public:
  explicit TNotifySocket(const fs::path& path) {
    FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "bind " << path;
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~TNotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(FFd);
  }
  // The next message; "" when none comes within `waitMs`.
  std::string Next(int waitMs = int(testing_reader::kWaitMs)) {
    pollfd ready{FFd, POLLIN, 0};
    if (::poll(&ready, 1, waitMs) <= 0) return "";
    char text[1024];
    const ssize_t n = ::recv(FFd, text, sizeof text, 0);
    return n > 0 ? std::string(text, size_t(n)) : "";
  }

 private:
  int FFd = -1;
};

int64_t MonotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What systemd hears: a reload with the monotonic time it began, between READY=1 and READY=1; a
// stop that is pending together with a reload wins, whatever order they came in. The port "00"
// is any free port, printed as such.
TEST_F(ServiceHost, SystemdHearsAReloadWithItsTimeAndAStopBeforeAPendingReload) {
  TNotifySocket notify(FDir / "notify");
  TProgram program(Args("00"));
  ASSERT_GT(program.Port, 0);
  EXPECT_EQ(notify.Next(), "READY=1");

  const int64_t before = MonotonicMicros();
  program.Signal(SIGHUP);
  const std::string reloading = notify.Next();
  const int64_t after = MonotonicMicros();
  const std::string head = "RELOADING=1\nMONOTONIC_USEC=";
  ASSERT_EQ(reloading.substr(0, head.size()), head);
  const int64_t began = std::stoll(reloading.substr(head.size()));
  EXPECT_GE(began, before);
  EXPECT_LE(began, after);
  EXPECT_EQ(notify.Next(), "READY=1");

  // SIGTERM, then SIGHUP, both pending when the program looks again.
  program.Signal(SIGSTOP);
  program.Signal(SIGTERM);
  program.Signal(SIGHUP);
  program.Signal(SIGCONT);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(notify.Next(), "STOPPING=1");
  EXPECT_EQ(notify.Next(0), "");
}

// A stop while the identifications are slower than the captures (every library call held): the
// identification under way ends, the capture waiting behind it is dropped, nothing is captured or
// identified after it.
TEST_F(ServiceHost, AStopEndsWithinTheIdentificationUnderWay) {
  WriteConfig("hold_us=50000\n");
  // In the leak-checking tree, LeakSanitizer's exit-time check of this child crashed in its own
  // tracer while scanning the main thread's thread-local storage ("Tracer caught signal 11") on a
  // busy two-core machine, and the child ended with 1. The child keeps its leak check; only
  // thread-local storage is not scanned for references.
  const char* lsanBefore = std::getenv("LSAN_OPTIONS");
  const std::string lsanKept = lsanBefore ? lsanBefore : "";
  ::setenv("LSAN_OPTIONS", (lsanKept.empty() ? std::string("use_tls=0") : lsanKept + ":use_tls=0").c_str(),
           1);
  TProgram program(Args("0"));
  if (lsanBefore)
    ::setenv("LSAN_OPTIONS", lsanKept.c_str(), 1);
  else
    ::unsetenv("LSAN_OPTIONS");
  ASSERT_GT(program.Port, 0);
  // Twenty enrolled templates, the touch's last: each identification makes twenty slow matches.
  constexpr int kTemplates = 20;
  Owned<TwynData> data = New<TwynData>();
  data->Elements()->RegisterItem(7, u"E7", u"Ali", u"0007");
  for (int finger = 1; finger < kTemplates; ++finger) data->Fingers()->RegisterItem(7, finger, u"CQkJ");
  data->Fingers()->RegisterItem(7, kTemplates, u"AQID");
  EXPECT_EQ(Ask(program.Port, u"Sync", ZCompressBytes(StringToUtf16LE(data->SaveToString())))->Name(), u"OK");
  for (int touch = 0; touch < 6; ++touch) QueueCapture("touch" + std::to_string(touch), {0x01, 0x02, 0x03});
  // The second capture is taken while the first is identified.
  for (const uint64_t until = GetTickCount64() + 20000; CountCalls("ZKFPM_AcquireFingerprint", 0) < 2;) {
    ASSERT_LT(GetTickCount64(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int64_t stop = MonotonicMicros();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  // Each identification matches the twenty templates in table order: its first match opens it.
  size_t started = 0, captures = 0, matches = 0;
  for (const testing_reader::TCallLine& call : Calls()) {
    const bool opens = call.Name == "ZKFPM_MatchFinger" && matches++ % kTemplates == 0;
    if (call.Micros < stop) continue;
    started += opens;
    captures += call.Name == "ZKFPM_AcquireFingerprint" && call.Result == 0;
  }
  EXPECT_EQ(matches % kTemplates, 0u);  // the identification under way was finished
  EXPECT_EQ(started, 0u);               // and no other was begun
  EXPECT_LE(captures, 1u);              // a capture under way at most
}

TEST_F(ServiceHost, APortThatCannotBeBoundEndsWithOne) {
  TProgram first(Args("0"));
  ASSERT_GT(first.Port, 0);
  TProgram second(Args(std::to_string(first.Port)));
  EXPECT_EQ(second.Wait(), 1);
  bool logged = false;
  for (const String& entry : FileLogEntries())
    logged |=
        entry.rfind(u"Start failed: Bind fail [98] Address already in use on port " + IntToStr(first.Port),
                    0) == 0;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace vantrel
