// The serial-port stream on pseudo-terminal pairs: reads that answer at once or after the
// time-out, Cancel from another thread, the open checks (twice, a second stream, a file that is
// no terminal), the settings as the device holds them, events, DiscardNull and a hung-up peer.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/quCommStreams.h"
#include "tests/fixtures/modem/fake_modem.h"

namespace vantrel {
namespace {

using testing::fmSilent;
using testing::TFakeModem;

Owned<TquCommStream> CommStreamOn(const std::string& path, bool suspend = false) {
  return New<TquCommStream>(suspend, Utf8ToString(path), 9600, dbEight, prNone, sbOneStopBit, hsNone);
}

double CommSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string CommMessage(const Exception& e) { return StringToUtf8(e.Message()); }

TEST(CommStream, SilentReadsAndTheClosedPort) {
  TFakeModem modem(fmSilent);
  ASSERT_TRUE(modem.Ready());
  Owned<TquCommStream> stream = CommStreamOn(modem.SlavePath());
  ASSERT_TRUE(stream->Connected());
  char buffer[16];
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(stream->GetInQue(), 0);
  // Open twice: refused, and the first opening still carries bytes.
  try {
    stream->Open();
    ADD_FAILURE() << "a second Open did not raise";
  } catch (const ECommError& e) {
    EXPECT_EQ(CommMessage(e), "Already connected");
  }
  EXPECT_THROW(stream->Connect(), ECommError);
  ASSERT_TRUE(stream->Connected());
  EXPECT_EQ(stream->Write("AT\r", 3), 3);
  for (int i = 0; i < 200 && modem.Received() != "AT\r"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(modem.Received(), "AT\r");
  // UseOverlapped changes only while closed; the current value is always allowed.
  stream->SetUseOverlapped(false);
  EXPECT_THROW(stream->SetUseOverlapped(true), ECommError);
  stream->Close();
  EXPECT_EQ(stream->GetInQue(), 0);
  try {
    (void)stream->Read(buffer, sizeof(buffer));
    ADD_FAILURE() << "a read while closed did not raise";
  } catch (const ECommError& e) {
    EXPECT_EQ(CommMessage(e), "Port to " + modem.SlavePath() + " not connected");
  }
  EXPECT_THROW((void)stream->Write("x", 1), ECommError);
}

TEST(CommStream, OverlappedWaitModeReadEndsAfterTheTimeout) {
  TFakeModem modem(fmSilent);
  ASSERT_TRUE(modem.Ready());
  for (bool fail : {false, true}) {
    Owned<TquCommStream> stream = CommStreamOn(modem.SlavePath(), true);
    stream->SetTimeout(150);
    stream->SetUseOverlapped(true);
    stream->SetWaitMode(true);
    stream->SetFailTimeout(fail);
    stream->Connect();
    char buffer[16];
    const auto start = std::chrono::steady_clock::now();
    if (fail) {
      try {
        (void)stream->Read(buffer, sizeof(buffer));
        ADD_FAILURE() << "no Read Timeout";
      } catch (const ECommError& e) {
        EXPECT_EQ(CommMessage(e), "Read Timeout");
      }
    } else {
      EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 0);
    }
    EXPECT_LT(CommSecondsSince(start), 10.0);
    // An overlapped read without WaitMode waits the same way.
    stream->SetWaitMode(false);
    if (fail)
      EXPECT_THROW((void)stream->Read(buffer, sizeof(buffer)), ECommError);
    else
      EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 0);
  }
}

TEST(CommStream, CancelEndsABlockedWaitAndEveryLaterOneUntilReopened) {
  TFakeModem modem(fmSilent);
  ASSERT_TRUE(modem.Ready());
  Owned<TquCommStream> stream = CommStreamOn(modem.SlavePath(), true);
  stream->SetTimeout(60000);
  stream->SetUseOverlapped(true);
  stream->SetWaitMode(true);
  stream->Connect();
  TquCommStream* view = stream.get();
  std::thread canceller([view] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    view->Cancel();
  });
  char buffer[16];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 0);  // cancelled: 0, not "Read Timeout"
  canceller.join();
  EXPECT_LT(CommSecondsSince(start), 30.0);
  const auto after = std::chrono::steady_clock::now();
  EXPECT_TRUE(stream->WaitEvent({evRxChar, evTxEmpty}).IsEmpty());
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(stream->Write("AT\r", 3), 0);
  stream->SetWaitMode(false);
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 0);
  EXPECT_LT(CommSecondsSince(after), 30.0);
  EXPECT_EQ(modem.Received(), "");
  // Reopened: a fresh cancel event.
  stream->Close();
  stream->Connect();
  EXPECT_EQ(stream->Write("AT\r", 3), 3);
  EXPECT_TRUE(stream->WaitWrite());
}

// Cancel may come from another thread at any moment, also while the owner closes and reopens the
// port: it must never write into a descriptor the close handed to another file (here the pipes
// opened right after each close). The ThreadSanitizer tree sees the close racing the write.
TEST(CommStream, CancelWhileTheOwnerClosesAndReopens) {
  TFakeModem modem(fmSilent);
  ASSERT_TRUE(modem.Ready());
  Owned<TquCommStream> stream = CommStreamOn(modem.SlavePath(), true);
  stream->SetUseOverlapped(true);
  stream->SetTimeout(60000);
  std::atomic<bool> stop{false};
  TquCommStream* view = stream.get();
  std::thread canceller([view, &stop] {
    while (!stop.load()) view->Cancel();
  });
  int stray = 0;
  for (int i = 0; i < 300; ++i) {
    stream->Connect();
    stream->Disconnect();
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
    std::this_thread::yield();
    char bytes[16];
    for (int end : pipe)
      if (::read(end, bytes, sizeof(bytes)) > 0) ++stray;
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
  stop = true;
  canceller.join();
  EXPECT_EQ(stray, 0);
  // Reopened after the last cancel: waits run to their time-out again.
  stream->SetTimeout(100);
  stream->SetFailTimeout(true);
  stream->Connect();
  char buffer[4];
  EXPECT_THROW((void)stream->Read(buffer, sizeof(buffer)), ECommError);
}

TEST(CommStream, TimeoutSettings) {
  Owned<TquCommStream> stream = CommStreamOn("/dev/null", true);
  EXPECT_EQ(stream->Timeout(), 30000u);
  EXPECT_EQ(stream->WriteTimeout(), 30000u);
  EXPECT_EQ(stream->ReadTimeout(), 30000u);
  EXPECT_EQ(stream->ReceiveBuffer(), 4096);
  EXPECT_EQ(stream->EventChar(), 13);
  EXPECT_TRUE(stream->FailTimeout());
  EXPECT_FALSE(stream->WaitMode());
  EXPECT_FALSE(stream->Connected());
  stream->SetTimeout(60000);
  EXPECT_EQ(stream->Timeout(), 60000u);
  EXPECT_EQ(stream->WriteTimeout(), 30000u);
  EXPECT_EQ(stream->ReadTimeout(), 30000u);
}

TEST(CommStream, SettingsReachTheTerminal) {
  TFakeModem modem(fmSilent);
  ASSERT_TRUE(modem.Ready());
  struct Case {
    int64_t baud;
    TDataBits data;
    TParityBits parity;
    TStopBits stop;
    THandshake handshake;
    uint32_t wantBaud;
    int32_t wantData;
    int32_t wantStop;
  };
  const Case cases[] = {
      {9600, dbEight, prNone, sbOneStopBit, hsNone, 9600, 8, 1},
      {(int64_t(1) << 32) + 9600, dbSeven, prEven, sbTwoStopBits, hsHardware, 9600, 7, 2},
      {115200, dbSix, prOdd, sbOneStopBit, hsSoftware, 115200, 6, 1},
      {250000, dbFive, prMark, sbTwoStopBits, hsBoth, 250000, 5, 2},
      {19200, dbEight, prSpace, sbOneStopBit, hsNone, 19200, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    Owned<TquCommStream> stream = New<TquCommStream>(false, Utf8ToString(modem.SlavePath()), c.baud, c.data,
                                                     c.parity, c.stop, c.handshake);
    const TquTerminalSettings s = ReadTerminalSettings(modem.Slave());
    EXPECT_EQ(s.OutputBaud, c.wantBaud);
    EXPECT_EQ(s.InputBaud, c.wantBaud);
    EXPECT_EQ(s.StopBits, c.wantStop);
    // A pseudo-terminal always keeps eight bits without parity: the bits given are those the
    // stream hands the device.
    const TquTerminalSettings planned = stream->PlannedSettings();
    EXPECT_EQ(planned.DataBits, c.wantData);
    EXPECT_EQ(planned.Parity, c.parity);
    EXPECT_EQ(planned.StopBits, c.wantStop);
    EXPECT_EQ(planned.OutputBaud, c.wantBaud);
    EXPECT_EQ(s.HardwareFlow, c.handshake == hsHardware || c.handshake == hsBoth);
    EXPECT_EQ(s.XOnXOffOut, c.handshake == hsSoftware || c.handshake == hsBoth);
    EXPECT_EQ(s.XOnXOffIn, c.handshake == hsSoftware || c.handshake == hsBoth);
    EXPECT_TRUE(s.Raw);
  }
  // One and a half stop bits have no terminal form: refused, the stream stays closed.
  Owned<TquCommStream> stream = New<TquCommStream>(true, Utf8ToString(modem.SlavePath()), 9600, dbEight,
                                                   prNone, sbOneAndHalfStopBits, hsNone);
  try {
    stream->Open();
    ADD_FAILURE() << "1.5 stop bits opened";
  } catch (const ECommError& e) {
    EXPECT_EQ(CommMessage(e), "One and a half stop bits are not supported");
  }
  EXPECT_FALSE(stream->Connected());
}

TEST(CommStream, OnlyOneStreamOnAPortAndOnlyTerminals) {
  TFakeModem modem(fmSilent);
  ASSERT_TRUE(modem.Ready());
  Owned<TquCommStream> first = CommStreamOn(modem.SlavePath());
  // Refused also when the tests run as root (the lock holds for every user).
  try {
    Owned<TquCommStream> second = CommStreamOn(modem.SlavePath());
    ADD_FAILURE() << "a second stream opened the port";
  } catch (const ECommError& e) {
    EXPECT_EQ(CommMessage(e), modem.SlavePath() + " is in use by another program");
  }
  EXPECT_TRUE(first->Connected());
  first->Close();
  EXPECT_NO_THROW(CommStreamOn(modem.SlavePath()));

  char name[] = "/tmp/vantrel-comm-file-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const std::string& path : {std::string(name), std::string("/dev/null")}) {
    try {
      (void)CommStreamOn(path);
      ADD_FAILURE() << path << " opened";
    } catch (const ECommError& e) {
      EXPECT_EQ(CommMessage(e), path + " is not a serial port");
    }
  }
  ::unlink(name);
  EXPECT_THROW((void)CommStreamOn("/nonexistent/ttyUSB0"), EOSError);
}

TEST(CommStream, WritesAndLineEvents) {
  TFakeModem modem(fmSilent);
  ASSERT_TRUE(modem.Ready());
  Owned<TquCommStream> stream = CommStreamOn(modem.SlavePath(), true);
  stream->SetUseOverlapped(true);
  stream->SetTimeout(5000);
  stream->SetDiscardNull(true);
  stream->Connect();
  EXPECT_EQ(stream->Write("AT\r", 3), 3);
  EXPECT_TRUE(stream->WaitWrite());
  EXPECT_TRUE(stream->WaitEvent({evTxEmpty}).Contains(evTxEmpty));
  // A line-event wait on a device without counters ends by its time-out.
  stream->SetTimeout(50);
  EXPECT_TRUE(stream->WaitEvent({evCTS, evDSR, evRing, evRLSD, evBreak, evError}).IsEmpty());
}

TEST(CommStream, WritesToAPeerThatNeverReadsEndInTime) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string big(1 << 20, 'x');
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    Owned<TquCommStream> stream = CommStreamOn(name, true);
    stream->SetUseOverlapped(mode != 2);
    stream->SetFailTimeout(mode == 0);
    stream->SetTimeout(200);
    stream->SetWriteTimeout(200);
    stream->Connect();
    const auto start = std::chrono::steady_clock::now();
    if (mode == 0) {
      try {
        (void)stream->Write(big.data(), int64_t(big.size()));
        ADD_FAILURE() << "no Write Timeout";
      } catch (const ECommError& e) {
        EXPECT_EQ(CommMessage(e), "Write Timeout");
      }
    } else {
      EXPECT_LT(stream->Write(big.data(), int64_t(big.size())), int64_t(big.size()));
    }
    EXPECT_LT(CommSecondsSince(start), 10.0);
    stream->Purge();
  }
  ::close(master);
  ::close(slave);
}

TEST(CommStream, ReceivedBytesWithNulsAndTheEventCharacter) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  Owned<TquCommStream> stream = CommStreamOn(name, true);
  stream->SetDiscardNull(true);
  stream->SetUseOverlapped(true);
  stream->SetTimeout(5000);
  stream->Connect();
  ASSERT_EQ(::write(master, "a\0b\r", 4), 4);
  EXPECT_TRUE(stream->WaitRead());
  for (int i = 0; i < 200 && stream->GetInQue() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(stream->GetInQue(), 4);
  char buffer[16] = {};
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 3);
  EXPECT_EQ(std::string(buffer, 3), "ab\r");
  EXPECT_TRUE(stream->WaitEvent({evRxFlag}).Contains(evRxFlag));
  stream->Purge();
  stream->Flush();
  // The peer hangs up: the next read fails with the system's text, nothing hangs.
  ::close(master);
  stream->SetFailTimeout(false);
  try {
    (void)stream->Read(buffer, sizeof(buffer));
    (void)stream->Read(buffer, sizeof(buffer));
    ADD_FAILURE() << "a hung-up port read without an error";
  } catch (const ECommError& e) {
    EXPECT_EQ(CommMessage(e), std::string(name) + ": the device hung up");
  }
  stream->Close();
  ::close(slave);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Needs hardware: a USB serial adapter whose TX is wired to RX and RTS to CTS, named by
// VANTREL_SERIAL_LOOPBACK (run by the CTest label serial-hw, never by CI; see tests/CMakeLists.txt).
TEST(CommLoopback, DISABLED_BytesAndModemLinesOnAUsbLoopback) {
  const char* device = std::getenv("VANTREL_SERIAL_LOOPBACK");
  if (!device || !*device) GTEST_SKIP() << "VANTREL_SERIAL_LOOPBACK names no looped-back serial port";
  Owned<TquCommStream> stream =
      New<TquCommStream>(true, Utf8ToString(device), 115200, dbEight, prNone, sbOneStopBit, hsNone);
  stream->SetUseOverlapped(true);
  stream->SetTimeout(2000);
  stream->Connect();
  ASSERT_EQ(stream->Write("ping\r", 5), 5);
  char buffer[16] = {};
  int64_t got = 0;
  while (got < 5 && stream->WaitRead()) got += stream->Read(buffer + got, 16 - got);
  EXPECT_EQ(std::string(buffer, size_t(got)), "ping\r");
  EXPECT_TRUE(stream->WaitEvent({evRxFlag}).Contains(evRxFlag));
  // RTS dropped and raised: CTS follows, and the driver counts the change.
  std::thread toggler([fd = stream->Handle()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &rts);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::ioctl(fd, TIOCMBIS, &rts);
  });
  EXPECT_TRUE(stream->WaitEvent({evCTS}).Contains(evCTS));
  toggler.join();
}

}  // namespace
}  // namespace vantrel
