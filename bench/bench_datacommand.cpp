// Driver (not Google Benchmark): small "Echo" data commands against the data-command server on
// loopback with 1, 16 and 64 concurrent clients, each on its own connection sending one request
// after another through TStreamDataWriter (the client the tray uses). Reports requests per second
// and the 50th and 99th percentile latency. Floor: a thread-per-client POSIX server that reads
// the same request bytes and writes a canned reply of the same size, driven by raw sockets.
//
//   bench_datacommand [seconds per run (default 3)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../tests/attendance/datacmd_commands.h"
#include "attendance/protocol/Protocol.h"
#include "attendance/protocol/huxDataCommands.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

struct TResult {
  double PerSecond = 0;
  double P50 = 0;  // microseconds
  double P99 = 0;
};

// The samples of all clients are merged and sorted. PerSecond divides their count by the planned
// run length, not by the measured time. P50 takes index size/2, so 4 samples give index 2. P99
// takes the floor of size*0.99, capped at size-1: 100 samples give index 99, and 50 samples give
// 49.
TResult Summarise(std::vector<std::vector<double>>& perClient, double seconds) {
  std::vector<double> all;
  for (auto& v : perClient) all.insert(all.end(), v.begin(), v.end());
  TResult r;
  // An empty run, for example when every client failed to connect, returns zeros instead of
  // indexing an empty vector.
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  r.PerSecond = double(all.size()) / seconds;
  r.P50 = all[all.size() / 2];
  r.P99 = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
  return r;
}

void FillRequest(TStreamData& request) {
  request.SetName(u"Echo");
  request.RegisterHeader(u"Data", u"Count", 42);
  request.RegisterHeader(u"Data", u"Text", u"ReadLastAttc");
}

TResult RunServer(int port, int clients, double seconds) {
  // Each client writes only to its own vector, so no lock is needed; the vectors are read only
  // after every thread has been joined.
  auto latencies = std::vector<std::vector<double>>(size_t(clients));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      try {
        Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(u"127.0.0.1", IntToStr(port));
        stream->Connect();
        while (!stop.load(std::memory_order_relaxed)) {
          const auto start = Clock::now();
          // A new writer is made for each request on the connection that stays open, and its
          // construction falls inside the measured latency.
          Scoped<TStreamDataWriter> writer(stream.get());
          FillRequest(writer);
          writer.WriteData();
          // A reply that is not OK still counts as a sample; an exception instead ends that
          // client's loop for the rest of the run.
          if (!writer.Response().IsOK()) ++failures;
          latencies[size_t(c)].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
      } catch (const Exception& e) {
        ++failures;
        std::fprintf(stderr, "client: %s\n", StringToUtf8(e.Message()).c_str());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  if (failures) std::fprintf(stderr, "%d failures\n", failures.load());
  return Summarise(latencies, seconds);
}

// ---- the floor: canned bytes over plain sockets -----------------------------------------------

bool ReadExactly(int fd, char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    // A return of 0 (the peer closed the connection) or of an error ends the read with false,
    // which ends the caller's loop.
    const ssize_t n = ::recv(fd, buffer + got, count - got, 0);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TResult RunFloor(const std::string& request, const std::string& reply, int clients, double seconds) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The zeroed port lets the kernel choose a free port, which getsockname then reads back for the
  // clients.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 128);
  socklen_t length = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  const int port = ntohs(a.sin_port);

  std::vector<std::thread> servers;
  std::thread acceptor([&] {
    // Exactly one connection is accepted per client, each served on its own thread. The servers
    // vector is touched only by this thread until the acceptor is joined.
    for (int i = 0; i < clients; ++i) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) break;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      servers.emplace_back([fd, &request, &reply] {
        std::string in(request.size(), '\0');
        // Framing is by fixed size: the request is never parsed, just read as requestBytes.size()
        // bytes and answered with the canned reply.
        while (ReadExactly(fd, in.data(), in.size()) && SendAll(fd, reply)) {
        }
        ::close(fd);
      });
    }
  });

  auto latencies = std::vector<std::vector<double>>(size_t(clients));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const int fd = Connect(port);
      std::string in(reply.size(), '\0');
      while (!stop.load(std::memory_order_relaxed)) {
        const auto start = Clock::now();
        // If Connect returned -1, the first send fails and the client stops without recording a
        // sample.
        if (!SendAll(fd, request) || !ReadExactly(fd, in.data(), in.size())) break;
        latencies[size_t(c)].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  // The acceptor must be joined before the servers vector is walked, since it may still be adding
  // threads. Each server thread ends once its client has closed.
  acceptor.join();
  for (auto& t : servers) t.join();
  ::close(listener);
  return Summarise(latencies, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  TRuntime runtime;
  RegisterAll();
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

  Owned<ThuxDataCommandServer> server = New<ThuxDataCommandServer>();
  testing_protocol::RegisterTestCommands(*server);
  server->SetBind(u"127.0.0.1");
  // The port the clients use is read from the server after Start, not taken from the 0 set here.
  server->SetPort(u"0");
  server->SetMaxConnections(256);  // connections of one run may still be closing in the next
  server->Start(true);
  const int port = std::atoi(StringToUtf8(server->Port()).c_str());

  // The same bytes as the clients send and receive, for the floor.
  Scoped<TStreamData> request;
  FillRequest(request);
  // The floor sends the same first line and KRN body that the real client sends, so both sides
  // move the same number of bytes.
  const std::string requestBytes =
      "Protocol=KRN;Command=Data;Password=;\r" + TStreamDataWriter::BodyBytes(request, dpKRN);
  Scoped<TStreamData> reply;
  reply.SetName(u"OK");
  // The reply copies the request's headers, so its size matches the reply to an Echo.
  reply.RegisterHeaders(request);
  const std::string replyBytes = TStreamDataWriter::BodyBytes(reply, dpKRN);

  std::printf("small Echo data commands (request %zu bytes, reply %zu bytes), %.1f s per run\n",
              requestBytes.size(), replyBytes.size(), seconds);
  std::printf("%8s  %14s %10s %10s  %14s %10s %10s\n", "clients", "server req/s", "p50 us", "p99 us",
              "floor req/s", "p50 us", "p99 us");
  // For each client count, the server run and the floor run happen one after the other, never at
  // the same time, so they do not compete for the CPU.
  for (const int clients : {1, 16, 64}) {
    const TResult s = RunServer(port, clients, seconds);
    const TResult f = RunFloor(requestBytes, replyBytes, clients, seconds);
    std::printf("%8d  %14.0f %10.0f %10.0f  %14.0f %10.0f %10.0f\n", clients, s.PerSecond, s.P50, s.P99,
                f.PerSecond, f.P50, f.P99);
    // Each row is flushed as soon as it is finished, so partial results show up during a long run.
    std::fflush(stdout);
  }
  server->Stop();
  return 0;
}
