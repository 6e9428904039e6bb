// Shared pieces of the server tests: a loopback client on plain POSIX sockets, an echo server on
// the base classes that records its hooks, and a pump for the main-thread queue.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/quServers.h"
#include "platform/MainQueue.h"
#include "platform/Threads.h"

namespace vantrel::testing {

// Services the main-thread queue until `done` holds; gives up after `limitMs` (a hang guard, not
// a timing assertion). Answers `done()`.
inline bool PumpUntil(const std::function<bool()>& done, uint32_t limitMs = 20000) {
  const uint64_t stop = GetTickCount64() + limitMs;
  while (!done()) {
    if (GetTickCount64() > stop) return false;
    CheckSynchronize(5);
  }
  return true;
}

// A blocking loopback client; every call answers false on failure instead of raising.
class TLineClient {
 public:
  TLineClient() = default;
  ~TLineClient() { Close(); }
  bool Connect(const String& port, int timeoutMs = 5000) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0) return false;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(StrToInt(port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(FFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  // One line with its "\n"; false at the end of the data or on a time-out.
  bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
      const size_t eol = FPending.find('\n');
      if (eol != std::string::npos) {
        line = FPending.substr(0, eol + 1);
        FPending.erase(0, eol + 1);
        return true;
      }
      char buffer[4096];
      const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      FPending.append(buffer, size_t(n));
    }
  }
  // True when the peer closed (recv answers 0) before `timeoutMs`.
  bool WaitForClose() {
    char c;
    return ::recv(FFd, &c, 1, 0) == 0;
  }
  // True when the peer ended the connection (closed or reset) before the read time-out.
  bool WaitForEnd() {
    char c;
    const ssize_t n = ::recv(FFd, &c, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  int Handle() const { return FFd; }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
  std::string FPending;
};

// Echoes every line it reads. Counts the connection objects alive in the process.
class TEchoConnection : public TquServerConnection {
 public:
  static std::atomic<int> Alive;
  TEchoConnection(TquListener* owner, Owned<TquConnectionStream> stream)
      : TquServerConnection(owner, std::move(stream)) {
    ++Alive;
  }
  ~TEchoConnection() override { --Alive; }

 protected:
  void Process() override {
    std::string line;
    if (Stream()->ReadUTF8Line(line, false) && !line.empty()) Stream()->WriteRawByte(line);
  }
};
inline std::atomic<int> TEchoConnection::Alive{0};

class TEchoListener : public TquListener {
 public:
  Owned<TquServerConnection> CreateConnection(Owned<TquConnectionStream> stream) override {
    return New<TEchoConnection>(this, std::move(stream));
  }
};

// An echo server that records its hooks ("Hook" or "Hook:argument") and whether the main-thread
// hooks ran elsewhere.
class TRecServer : public TquServer {
 public:
  TRecServer() { Record(u"Create"); }

  int32_t ListenerTimeout = SquListenerTimeout;

  std::vector<String> Hooks() {
    std::lock_guard<std::mutex> guard(FLock);
    return FHooks;
  }
  bool Saw(const String& hook) {
    for (const String& h : Hooks())
      if (h == hook) return true;
    return false;
  }
  void ClearHooks() {
    std::lock_guard<std::mutex> guard(FLock);
    FHooks.clear();
  }
  std::atomic<int> OffMainThread{0};
  std::atomic<int> Idles{0};

  Owned<TquListener> CreateListener() override {
    Record(u"CreateListener");
    auto listener = New<TEchoListener>();
    listener->SetTimeout(ListenerTimeout);
    return listener;
  }
  Owned<TquListener> DoCreateListener() override {
    Record(u"DoCreateListener");
    return TquServer::DoCreateListener();
  }
  void DoLog(const String& s) override { MainHook(u"DoLog:" + s); }
  void DoChanged(TquListener*) override { MainHook(u"DoChanged"); }
  void DoStarted(TquListener*) override { MainHook(u"DoStarted"); }
  void DoIdle() override {
    if (!IsMainThread()) ++OffMainThread;
    ++Idles;  // not recorded: its number depends on time
  }
  void DoBeforeOpen() override { Record(u"DoBeforeOpen"); }
  void DoBeforeStart() override { Record(u"DoBeforeStart"); }
  void DoStart() override { Record(u"DoStart"); }
  void DoAfterOpen() override { Record(u"DoAfterOpen"); }
  void DoBeforeClose() override { Record(u"DoBeforeClose"); }
  void DoBeforeStop() override { Record(u"DoBeforeStop"); }
  void DoStop() override { Record(u"DoStop"); }
  void DoAfterClose() override { Record(u"DoAfterClose"); }

 private:
  void MainHook(const String& s) {
    if (!IsMainThread()) ++OffMainThread;
    Record(s);
  }
  void Record(const String& s) {
    std::lock_guard<std::mutex> guard(FLock);
    FHooks.push_back(s);
  }
  std::mutex FLock;
  std::vector<String> FHooks;
};

}  // namespace vantrel::testing
