// Driver (not Google Benchmark): the tray's ReadLastAttcClient against the real Vantrel program on
// loopback, beside its floor measured in the same run: the same request as raw bytes on a plain
// socket (connect, one send, read the reply by its size fields, close), with nothing parsed.
//
// The program runs with the fixture's person synced and one attendance row, so every reply carries
// the six headers. Rounds alternate client and floor; each call is timed alone.
// Output: per side the median and the 99th percentile of the calls' wall time and the process CPU
// time per call (user + system, from getrusage), and the ratios client / floor.
//
// usage: bench_tray_client [calls per side (1000)] [rounds (4)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "tests/tray/tray_fixtures.h"
#include "tray/Tray.h"
#include "tray/wynClients.h"

using namespace vantrel;

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool ReadExactly(int socket, std::string& into, size_t count) {
  const size_t start = into.size();
  into.resize(start + count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(socket, into.data() + start + got, count - got, 0);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// The floor: the request's bytes on a plain socket; the reply read by its two size fields.
bool RawExchange(int port, const std::string& request) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  std::string reply;
  ok = ok && ReadExactly(s, reply, 10) && ReadExactly(s, reply, size_t(std::atoll(reply.c_str()))) &&
       ReadExactly(s, reply, 10);
  if (ok) {
    const size_t buffer = size_t(std::atoll(reply.c_str() + reply.size() - 10));
    ok = ReadExactly(s, reply, buffer);
  }
  ::close(s);
  return ok;
}

struct TSide {
  std::vector<double> Micros;
  double Cpu = 0;
  int Calls = 0;
  int Failures = 0;
};

template <class F>
void Round(TSide& side, int calls, F&& call) {
  const double cpu = CpuSeconds();
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point start = Clock::now();
    const bool ok = call();
    side.Micros.push_back(
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) / 1000.0);
    side.Failures += ok ? 0 : 1;
  }
  side.Cpu += CpuSeconds() - cpu;
  side.Calls += calls;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
  TRuntime runtime;
  RegisterAll();
  testing_tray::TVantrelRun service;
  if (!service.StartWithOneRow()) {
    std::fprintf(stderr, "bench_tray_client: the Vantrel program did not start with its row\n");
    return 1;
  }
  const String port = service.PortText();
  if (ReadLastAttcClient(u"", port).ID != 1) {
    std::fprintf(stderr, "bench_tray_client: the client did not read the row\n");
    return 1;
  }
  // The floor's request: the very bytes the client writes.
  Scoped<TStreamData> request;
  request.SetName(u"ReadLastAttc");
  const std::string requestBytes =
      "Protocol=KRN;Command=Data;Password=;\r" + TStreamDataWriter::BodyBytes(request, dpKRN);

  TSide client, floor;
  const int perRound = std::max(1, calls / std::max(1, rounds));
  for (int r = 0; r < rounds; ++r) {
    Round(client, perRound, [&] { return ReadLastAttcClient(u"", port).ID == 1; });
    Round(floor, perRound, [&] { return RawExchange(service.Port(), requestBytes); });
  }
  auto report = [](const char* name, const TSide& side) {
    std::printf("%-26s calls %5d  median %8.1f us  p99 %8.1f us  cpu/call %8.1f us  failures %d\n", name,
                side.Calls, Percentile(side.Micros, 0.5), Percentile(side.Micros, 0.99),
                side.Cpu * 1e6 / side.Calls, side.Failures);
  };
  report("ReadLastAttcClient", client);
  report("floor: raw socket exchange", floor);
  std::printf("ratio client/floor: median %.2f  p99 %.2f  cpu/call %.2f\n",
              Percentile(client.Micros, 0.5) / Percentile(floor.Micros, 0.5),
              Percentile(client.Micros, 0.99) / Percentile(floor.Micros, 0.99),
              (client.Cpu / client.Calls) / (floor.Cpu / floor.Calls));
  return client.Failures + floor.Failures == 0 ? 0 : 1;
}
