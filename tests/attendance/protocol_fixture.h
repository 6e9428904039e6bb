// What the protocol suites share: a byte pipe under the writers, a raw loopback client for exact
// bytes and malformed input, and a fixture with a live data-command server ("Echo", "Boom") on an
// ephemeral port of 127.0.0.1 whose file log goes to the test's own temporary folder.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "attendance/protocol/huxDataCommands.h"
#include "attendance/protocol/huxStreamData.h"
#include "datacmd_commands.h"
#include "platform/MainQueue.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"
#include "tests/support/FileLog.h"
#include "tests/support/Pool.h"

namespace vantrel::testing_protocol {

namespace fs = std::filesystem;

constexpr int kWaitMs = 20000;  // only to fail instead of hanging

inline std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

// A stream over two byte strings: reads come from In, writes go to Out.
class TPipeStream : public TStream {
 public:
  std::string In;
  size_t Pos = 0;
  std::string Out;

  int64_t Read(void* buffer, int64_t count) override {
    const size_t n = std::min<size_t>(size_t(count), In.size() - Pos);
    std::memcpy(buffer, In.data() + Pos, n);
    Pos += n;
    return int64_t(n);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    Out.append(static_cast<const char*>(buffer), size_t(count));
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

// A buffer stream over a pipe that holds `input`; `pipe` is set to the pipe (owned by the stream).
inline Owned<TquBufferStream> PipeStream(const std::string& input, TPipeStream** pipe = nullptr) {
  Owned<TPipeStream> raw = New<TPipeStream>();
  raw->In = input;
  if (pipe) *pipe = raw.get();
  return New<TquWrapperStream>(Owned<TStream>(std::move(raw)), u"\r");
}

// Reads one body of `form` from the bytes.
inline Owned<TStreamData> ReadBodyFrom(const std::string& bytes, TDataProtocol form,
                                       const TStreamDataLimits& limits = TStreamDataLimits()) {
  Owned<TquBufferStream> stream = PipeStream(bytes);
  Owned<TStreamData> data = New<TStreamData>();
  TStreamDataWriter::ReadBody(*stream, form, *data, limits);
  return data;
}

inline std::string SizeField(int64_t count) { return TStreamDataWriter::FormatSize(count); }

// A KRN body around a header text and a buffer.
inline std::string KRNBody(const String& krnText, const std::string& buffer = std::string()) {
  const TBytes packed = ZCompressBytes(StringToUtf16LE(krnText));
  return SizeField(int64_t(packed.size())) + Text(packed) + SizeField(int64_t(buffer.size())) + buffer;
}

// A plain blocking TCP client on 127.0.0.1 for exact bytes.
class TRawClient {
 public:
  // To `host` (an IPv4 address, 127.0.0.1 by default).
  explicit TRawClient(int port, const char* host = "127.0.0.1") {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    Connected = ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TRawClient() { ::close(FSocket); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  // False when the peer is gone.
  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return true;
  }
  void ShutdownWrite() { ::shutdown(FSocket, SHUT_WR); }

  // Up to `count` bytes: fewer when the peer closed or the wait ran out.
  std::string Read(size_t count, int timeoutMs = kWaitMs) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd entry{FSocket, POLLIN, 0};
      if (::poll(&entry, 1, int(left.count())) <= 0) break;
      char buffer[65536];
      const ssize_t n = ::recv(FSocket, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (n <= 0) {
        Closed = true;
        break;
      }
      out.append(buffer, size_t(n));
    }
    return out;
  }
  // Everything until the peer closes (or the wait runs out).
  std::string ReadToEnd(int timeoutMs = kWaitMs) { return Read(size_t(1) << 30, timeoutMs); }
  // True when the peer closed the connection within the wait (bytes before the close are dropped).
  bool WaitClosed(int timeoutMs = kWaitMs) {
    ReadToEnd(timeoutMs);
    return Closed;
  }
  // One reply body of `form` read from the connection.
  Owned<TStreamData> ReadReply(TDataProtocol form) {
    const std::string size = Read(10);
    std::string bytes = size + Read(size_t(std::max<int64_t>(0, std::atoll(size.c_str()))));
    if (form == dpKRN || (bytes.size() > 10 && uint8_t(bytes[10]) == 0x78)) {
      const std::string bufferSize = Read(10);
      bytes += bufferSize + Read(size_t(std::max<int64_t>(0, std::atoll(bufferSize.c_str()))));
    }
    return ReadBodyFrom(bytes, form);
  }

  bool Connected = false;
  bool Closed = false;

 private:
  int FSocket = -1;
};

using test_support::DrainPool;

// A temporary folder that receives the file log.
class LoggedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-protocol-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    ::setenv("LOGS_DIRECTORY", (FDir / "logs").c_str(), 1);
  }
  void TearDown() override {
    DrainPool();
    ::unsetenv("LOGS_DIRECTORY");
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // The texts of every file-log entry (after the "hhnnss;" stamp), once the pool has written them.
  std::vector<String> FileLogEntries() {
    DrainPool();
    return test_support::FileLogEntriesUnder(FDir / "logs");
  }
  int CountFileLog(const String& text) {
    const std::vector<String> entries = FileLogEntries();
    return int(std::count(entries.begin(), entries.end(), text));
  }

  fs::path FDir;
};

// A live server with "Echo" and "Boom".
class ServerTest : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    FServer = New<ThuxDataCommandServer>();
    RegisterTestCommands(*FServer);
    FServer->SetBind(u"127.0.0.1");
    FServer->SetPort(u"0");
    // Every file-log line is written, however quickly they follow; the limiter has its own test.
    ThuxServerGuards guards = FServer->Guards();
    guards.LogInterval = 0;
    FServer->SetGuards(guards);
  }
  void TearDown() override {
    FServer.reset();
    CheckSynchronize(0);
    LoggedTest::TearDown();
  }

  void StartServer() {
    FServer->Start(true);
    ASSERT_TRUE(FServer->Active());
    FPort = std::stoi(StringToUtf8(FServer->Port()));
  }

  // A connected client stream of the protocol.
  Owned<ThuxClientSocketStream> Connect() {
    Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(u"127.0.0.1", FServer->Port());
    stream->Connect();
    return stream;
  }

  // Waits until the server's listener holds no more than `count` connections.
  bool WaitForConnections(int32_t count, int timeoutMs = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FServer->Listener()->AliveCount() > count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  Owned<ThuxDataCommandServer> FServer;
  int FPort = 0;
};

}  // namespace vantrel::testing_protocol
