// Driver (not Google Benchmark): the Vantrel program under hostile and ordinary load, each figure
// beside its floor measured in the same run.
//
//   1. bombs     64 connections (16 from each of 127.0.0.1 to 127.0.0.4, the cap per address)
//                send header blocks that inflate to 60 MiB, again and again; the service's peak
//                resident set (VmHWM) against its resident set when idle (the floor). Goal: under
//                the request-memory budget (512 MiB) plus 100 MB.
//   2. trickle   64 connections from a non-loopback address of this machine (the service listens
//                on 0.0.0.0; a connection to the machine's own address comes from that address)
//                send one byte and then nothing; a local client on 127.0.0.1 asks "Command=C" every
//                100 ms for 12 s: its longest wait, against the same client with no remote load.
//                Goal under 1 s. Skipped when the machine has no non-loopback IPv4 address.
//   3. rate      ReadLastAttc requests per second from 16 clients (a connection each, request
//                after request) for the seconds given, against a second program given as the
//                floor (the build before the change): three rounds, the two alternating.
//
// usage: bench_service_load [seconds per rate run (3)] [the floor program
// (/work/main/build/programs/Vantrel)]
//                           [bombs|trickle|rate: that part only]
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string SizeField(size_t n) {
  std::string text = std::to_string(n);
  text.resize(10, ' ');
  return text;
}

std::string Deflate(const std::string& data, int level) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            uLong(data.size()), level);
  out.resize(size);
  return out;
}

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// A KRN request whose header text names the command.
std::string Request(const std::string& command) {
  const std::string krn = "TStreamData {\n  Name = '" + command + "';\n}\n";
  const std::string packed = Deflate(Utf16(krn), 6);
  return "Protocol=KRN;Command=Data;Password=;\r" + SizeField(packed.size()) + packed + SizeField(0);
}

std::string BombRequest(size_t inflated) {
  const std::string packed = Deflate(std::string(inflated, '\0'), 9);
  return "Protocol=KRN;Command=Data;Password=;\r" + SizeField(packed.size()) + packed + SizeField(0);
}

class TSocket {
 public:
  TSocket(const char* host, int port, const char* source = nullptr) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (source) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &local.sin_addr);
      ::bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    Ok = ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TSocket() { ::close(FFd); }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  bool Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return Ok = false;
      sent += size_t(n);
    }
    return true;
  }
  bool Read(size_t count, std::string& out, int timeoutMs = 30000) {
    out.clear();
    while (out.size() < count) {
      pollfd entry{FFd, POLLIN, 0};
      if (::poll(&entry, 1, timeoutMs) <= 0) return Ok = false;
      char buffer[65536];
      const ssize_t n = ::recv(FFd, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (n <= 0) return Ok = false;
      out.append(buffer, size_t(n));
    }
    return true;
  }
  // One KRN reply (two size fields and their bytes).
  bool ReadReply() {
    std::string field, body;
    for (int part = 0; part < 2; ++part) {
      if (!Read(10, field)) return false;
      if (!Read(size_t(std::atoll(field.c_str())), body)) return false;
    }
    return true;
  }

  bool Ok = false;

 private:
  int FFd = -1;
};

// The service program on a temporary folder, stopped with SIGTERM.
class TService : public vantrel::test_support::TChildProcess {
 public:
  TService(const std::string& program, const std::string& bind, const fs::path& folder)
      : TChildProcess(Prepare(program, bind, folder)) {
    Port = ReadPort();
  }

  int Port = 0;

 private:
  static std::vector<std::string> Prepare(const std::string& program, const std::string& bind,
                                          const fs::path& folder) {
    fs::create_directories(folder / "resource");
    fs::create_directories(folder / "reader");
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "resource" / "wyn.zlq", folder / "resource" / "wyn.zlq",
                  fs::copy_options::overwrite_existing);
    ::setenv("VANTREL_ZKFP_SIM", (folder / "reader").c_str(), 1);
    ::setenv("LOGS_DIRECTORY", (folder / "logs").c_str(), 1);
    return {program,
            "--port",
            "0",
            "--bind",
            bind,
            "--data",
            (folder / "data").string(),
            "--resource",
            (folder / "resource").string(),
            "--reader",
            VANTREL_ZKFP_PATH};
  }
};

std::string OwnNonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string();
  std::string found;
  for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

void Bombs(const std::string& program, const fs::path& folder) {
  TService service(program, "127.0.0.1", folder);
  if (service.Port <= 0) return (void)std::printf("bombs: the service did not start\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long idle = service.StatusKB("VmRSS:");
  const std::string bomb = BombRequest(size_t(60) << 20);
  std::atomic<bool> stop{false};
  std::atomic<long> answered{0}, closed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 64; ++i) {
    const std::string source = "127.0.0." + std::to_string(1 + i % 4);
    threads.emplace_back([&, source] {
      while (!stop) {
        TSocket client("127.0.0.1", service.Port, source.c_str());
        while (!stop && client.Ok && client.Send(bomb) && client.ReadReply()) ++answered;
        ++closed;
      }
    });
  }
  long peakSampled = 0;
  for (const auto until = Clock::now() + std::chrono::seconds(8); Clock::now() < until;) {
    peakSampled = std::max(peakSampled, service.StatusKB("VmRSS:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  const long hwm = service.StatusKB("VmHWM:");
  std::printf(
      "bombs: 64 connections, 8 s, %ld replies, %ld connections ended; peak RSS %.0f MB (sampled %.0f MB), "
      "idle floor %.0f MB; goal under %d MB\n",
      answered.load(), closed.load(), hwm / 1024.0, peakSampled / 1024.0, idle / 1024.0, 512 + 100);
}

// The longest and the median wait of a local probe every 100 ms for `seconds`.
std::pair<double, double> ProbeWaits(int port, int seconds) {
  std::vector<double> waits;
  for (const auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
    const auto start = Clock::now();
    TSocket client("127.0.0.1", port);
    std::string answer;
    const bool ok = client.Ok && client.Send("Command=C\r") && client.Read(1, answer, 20000) && answer == "O";
    waits.push_back(ok ? std::chrono::duration<double>(Clock::now() - start).count() : 99.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::sort(waits.begin(), waits.end());
  return {waits.back(), waits[waits.size() / 2]};
}

void Trickle(const std::string& program, const fs::path& folder) {
  const std::string remote = OwnNonLoopbackAddress();
  if (remote.empty()) return (void)std::printf("trickle: skipped, no non-loopback IPv4 address\n");
  TService service(program, "0.0.0.0", folder);
  if (service.Port <= 0) return (void)std::printf("trickle: the service did not start\n");
  const auto [floorMax, floorMedian] = ProbeWaits(service.Port, 2);
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 64; ++i)
    threads.emplace_back([&] {
      while (!stop) {
        TSocket peer(remote.c_str(), service.Port);
        if (!peer.Ok || !peer.Send("C")) {
          ++refused;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        // One byte every 50 s: nothing more within the run. Reconnect once the server drops it.
        std::string none;
        peer.Read(1, none, 30000);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto [loadMax, loadMedian] = ProbeWaits(service.Port, 12);
  stop = true;
  for (std::thread& t : threads) t.join();
  std::printf(
      "trickle: 64 connections from %s; local wait longest %.3f s, median %.4f s; floor (no remote load) "
      "longest %.3f s, median %.4f s; goal under 1 s\n",
      remote.c_str(), loadMax, loadMedian, floorMax, floorMedian);
}

double Rate(const std::string& program, const fs::path& folder, int seconds) {
  TService service(program, "127.0.0.1", folder);
  if (service.Port <= 0) return 0;
  const std::string request = Request("ReadLastAttc");
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      TSocket client("127.0.0.1", service.Port);
      while (!stop && client.Ok && client.Send(request) && client.ReadReply()) ++done;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm-up
  const long before = done.load();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long count = done.load() - before;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (std::thread& t : threads) t.join();
  return count / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string floorProgram = argc > 2 ? argv[2] : "/work/main/build/programs/Vantrel";
  char pattern[] = "/tmp/vantrel-bench-load-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  std::printf("load average: ");
  std::fflush(stdout);
  std::system("cut -d' ' -f1-3 /proc/loadavg");
  const std::string only = argc > 3 ? argv[3] : "";
  if (only.empty() || only == "bombs") Bombs(VANTREL_PROGRAM, folder / "bombs");
  if (only.empty() || only == "trickle") Trickle(VANTREL_PROGRAM, folder / "trickle");
  if (!only.empty() && only != "rate") {
  } else if (fs::exists(floorProgram)) {
    // Rounds alternating, so a change of the machine's load touches both.
    constexpr int kRounds = 3;
    double after = 0, before = 0;
    for (int round = 0; round < kRounds; ++round) {
      before += Rate(floorProgram, folder / ("before" + std::to_string(round)), seconds);
      after += Rate(VANTREL_PROGRAM, folder / ("after" + std::to_string(round)), seconds);
    }
    std::printf(
        "rate: ReadLastAttc from 16 clients, %d s x %d each: this build %.0f req/s, floor %s %.0f req/s, "
        "ratio %.2f\n",
        seconds, kRounds, after / kRounds, floorProgram.c_str(), before / kRounds,
        before > 0 ? after / before : 0.0);
  } else {
    std::printf("rate: skipped, no floor program %s\n", floorProgram.c_str());
  }
  std::system("cut -d' ' -f1-3 /proc/loadavg");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
