// Echo server on the base classes (TquServer, TquListener, TquServerConnection over the buffered
// socket stream) against the floor of this design: a minimal thread-per-client blocking echo
// server written directly on POSIX sockets. A driver, not a Google Benchmark.
//
// Each server runs in a child process (so its resident memory is its own); the parent runs 1, 16
// and 64 concurrent loopback clients that each send one line and wait for its echo, over and over,
// for a fixed time. Reported per load: round trips per second, the server's resident memory
// (VmRSS, peak while loaded), and the ratio floor / base (1.0 = as fast as the floor).
//
// Usage: bench_echo_server [seconds per run, default 2]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/quServers.h"
#include "platform/MainQueue.h"

using namespace vantrel;

namespace {

const char kLine[] = "the quick brown fox jumps over the lazy dog 0123456789\n";

// ---- the server on the base classes ------------------------------------------------------------
class TEchoConnection : public TquServerConnection {
 public:
  using TquServerConnection::TquServerConnection;

 protected:
  void Process() override {
    std::string line;
    if (Stream()->ReadUTF8Line(line, false) && !line.empty()) Stream()->WriteRawByte(line);
  }
};

class TEchoListener : public TquListener {
 public:
  Owned<TquServerConnection> CreateConnection(Owned<TquConnectionStream> stream) override {
    return New<TEchoConnection>(this, std::move(stream));
  }
};

class TEchoServer : public TquServer {
 public:
  Owned<TquListener> CreateListener() override { return New<TEchoListener>(); }
};

// ---- the floor: blocking POSIX echo, one thread per client -------------------------------------
void PosixEchoClient(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    ssize_t sent = 0;
    while (sent < n) {
      const ssize_t m = ::send(fd, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
      if (m <= 0) break;
      sent += m;
    }
  }
  ::close(fd);
}

int PosixListen(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 5) != 0) {
    std::perror("posix server");
    std::exit(1);
  }
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  port = ntohs(addr.sin_port);
  return fd;
}

// ---- child processes ---------------------------------------------------------------------------
struct TChild {
  pid_t pid = -1;
  uint16_t port = 0;
  int control = -1;  // closing it ends the child
};

// Runs `serve` in a child; it writes its port to the parent and serves until the control pipe closes.
template <class Serve>
TChild Spawn(Serve serve) {
  int portPipe[2], controlPipe[2];
  if (::pipe(portPipe) != 0 || ::pipe(controlPipe) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(portPipe[0]);
    ::close(controlPipe[1]);
    serve(portPipe[1], controlPipe[0]);
    ::_exit(0);
  }
  ::close(portPipe[1]);
  ::close(controlPipe[0]);
  TChild child;
  child.pid = pid;
  child.control = controlPipe[1];
  if (::read(portPipe[0], &child.port, sizeof child.port) != sizeof child.port) std::exit(1);
  ::close(portPipe[0]);
  return child;
}

void ServeBase(int portFd, int controlFd) {
  SetMainThread();
  Scoped<TEchoServer> server;
  server.SetBind(u"127.0.0.1");
  server.SetPort(u"0");
  server.Start(true);
  const uint16_t port = uint16_t(StrToInt(server.Port()));
  if (::write(portFd, &port, sizeof port) != sizeof port) ::_exit(1);
  std::thread watcher([controlFd] {
    char c;
    while (::read(controlFd, &c, 1) > 0) {
    }
    StopMainLoop();
  });
  RunMainLoop();  // the server's main-thread hooks
  watcher.join();
  server.Stop();
}

void ServePosix(int portFd, int controlFd) {
  uint16_t port = 0;
  const int listener = PosixListen(port);
  if (::write(portFd, &port, sizeof port) != sizeof port) ::_exit(1);
  std::thread acceptor([listener] {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread(PosixEchoClient, fd).detach();
    }
  });
  char c;
  while (::read(controlFd, &c, 1) > 0) {
  }
  ::shutdown(listener, SHUT_RDWR);
  acceptor.join();
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

void End(TChild& child) {
  ::close(child.control);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
}

// ---- the load ----------------------------------------------------------------------------------
struct TResult {
  double roundTripsPerSecond = 0;
  long rssKb = 0;
};

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

TResult Load(const TChild& server, int clients, double seconds) {
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) fds.push_back(Connect(server.port));
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> roundTrips{0};
  std::vector<std::thread> threads;
  const size_t lineSize = sizeof kLine - 1;
  for (int fd : fds) {
    threads.emplace_back([&, fd] {
      char buffer[256];
      while (!go.load()) std::this_thread::yield();
      long mine = 0;
      while (!stop.load()) {
        if (::send(fd, kLine, lineSize, MSG_NOSIGNAL) != ssize_t(lineSize)) break;
        size_t got = 0;
        while (got < lineSize) {
          const ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
          if (n <= 0) return;
          got += size_t(n);
        }
        ++mine;
      }
      roundTrips += mine;
    });
  }
  go.store(true);
  const auto start = std::chrono::steady_clock::now();
  long peakRss = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peakRss = std::max(peakRss, RssKb(server.pid));
  }
  stop.store(true);
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int fd : fds) ::close(fd);
  return TResult{double(roundTrips.load()) / elapsed, peakRss};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  ::signal(SIGPIPE, SIG_IGN);
  std::printf("echo round trips, %.1f s per run, loopback, one %zu-byte line per round trip\n", seconds,
              sizeof kLine - 1);
  std::printf("%8s %14s %14s %12s %14s %14s\n", "clients", "base rt/s", "floor rt/s", "floor/base",
              "base RSS KB", "floor RSS KB");
  for (int clients : {1, 16, 64}) {
    TChild base = Spawn(ServeBase);
    const TResult b = Load(base, clients, seconds);
    End(base);
    TChild floor = Spawn(ServePosix);
    const TResult f = Load(floor, clients, seconds);
    End(floor);
    std::printf("%8d %14.0f %14.0f %12.2f %14ld %14ld\n", clients, b.roundTripsPerSecond,
                f.roundTripsPerSecond, f.roundTripsPerSecond / b.roundTripsPerSecond, b.rssKb, f.rssKb);
    std::fflush(stdout);
  }
  return 0;
}
