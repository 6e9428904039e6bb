// File-log throughput and the caller's cost per entry, against the floor: the same entry bytes
// appended with open(O_APPEND)/write/close per entry, which is what the pool's worker does for
// each entry after the caller has queued it.
//
// Figures:
//   throughput   entries on disk per second from N threads calling LogToFile, first call to last
//                byte written, against N threads doing the open/write/close themselves;
//   caller cost  time per LogToFile call while the worker is held (no file I/O competes for the
//                processor), and with the worker running;
//   drain        entries per second the single worker writes from a full queue, against one
//                thread doing open/write/close.
//
// Driver (not Google Benchmark). Arguments: [entries per thread, default 10000] [threads, default 8].
// The logs go to a temporary LOGS_DIRECTORY (under $TMPDIR or /tmp), removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/tavLogs.h"
#include "base/tavPools.h"
#include "platform/Format.h"
#include "platform/Runtime.h"
#include "platform/Threads.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Holds the worker until released.
class TGateTask : public TPoolObject {
 protected:
  friend TPoolObjectFactory;
  explicit TGateTask(TEvent* release) : TPoolObject(u"gate"), FRelease(release) {}

  void DoExecute() override { FRelease->WaitFor(INFINITE); }

 private:
  TEvent* FRelease;
};

// Every task queued so far has run.
void DrainPool() { PoolServices()->WaitForPool(UINT32_MAX); }

String EntryText(int thread, int index) {
  return Format(u"thread %d entry %d: command result OK, 12 rows", {thread, index});
}

double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct TResult {
  double CallerNsPerEntry;     // mean wall time a caller spends in one call
  double CallerCpuNsPerEntry;  // mean processor time of the calling thread per call
  double EntriesPerSecond;     // entries on disk per second, first call to last byte written
};

// Each thread calls `log` `count` times; the clock stops when `finish` has returned.
template <class Log, class Finish>
TResult Run(int threads, int count, Log log, Finish finish) {
  std::vector<double> callerSeconds(static_cast<size_t>(threads));
  std::vector<double> callerCpu(static_cast<size_t>(threads));
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      const Clock::time_point begin = Clock::now();
      const double cpu = ThreadCpuSeconds();
      for (int i = 0; i < count; ++i) log(t, i);
      callerCpu[static_cast<size_t>(t)] = ThreadCpuSeconds() - cpu;
      callerSeconds[static_cast<size_t>(t)] = Seconds(Clock::now() - begin);
    });
  for (auto& w : workers) w.join();
  finish();
  const double total = Seconds(Clock::now() - start);
  double caller = 0, cpu = 0;
  for (double s : callerSeconds) caller += s;
  for (double s : callerCpu) cpu += s;
  const double entries = double(threads) * count;
  return {caller / entries * 1e9, cpu / entries * 1e9, entries / total};
}

void Print(const char* name, int threads, const TResult& r) {
  std::printf("%-28s threads %d  %8.0f entries/s  caller %6.0f ns/entry (cpu %6.0f ns)\n", name, threads,
              r.EntriesPerSecond, r.CallerNsPerEntry, r.CallerCpuNsPerEntry);
}

}  // namespace

int main(int argc, char** argv) {
  TRuntime runtime;
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-bench-filelog-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  ::setenv("LOGS_DIRECTORY", dir.c_str(), 1);
  std::printf("%d entries per thread, logs in %s\n", count, dir.c_str());

  // Floor: the entry bytes appended with open/write/close per entry, on the calling threads.
  const std::string floorFile = dir + "/floor.log";
  auto rawAppend = [&](int t, int i) {
    String entry = FormatDateTime(u"hhnnss", Now()) + u";" + EntryText(t, i) + u"\r\n\r\n";
    const TBytes bytes = StringToUtf16LE(entry);
    const int fd = ::open(floorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0) std::abort();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
  };
  Print("floor open/write/close", 1, Run(1, count, rawAppend, [] {}));
  Print("floor open/write/close", threads, Run(threads, count, rawAppend, [] {}));

  // The file log: the callers queue, the pool's single worker writes.
  LogToFile(u"warm up", u"bench");
  DrainPool();
  auto logToFile = [](int t, int i) { LogToFile(EntryText(t, i), u"bench"); };
  const TResult one = Run(1, count, logToFile, DrainPool);
  const TResult many = Run(threads, count, logToFile, DrainPool);
  Print("LogToFile (until written)", 1, one);
  Print("LogToFile (until written)", threads, many);

  // The callers alone: the worker is held, so only queueing is measured; then the drain.
  for (int n : {1, threads}) {
    Scoped<TEvent> release(true, false);
    QueuePoolObject<TGateTask>(&release);
    const TResult queued = Run(n, count, logToFile, [] {});
    const Clock::time_point start = Clock::now();
    release.SetEvent();
    DrainPool();
    const double drain = double(n) * count / Seconds(Clock::now() - start);
    std::printf("%-28s threads %d  caller %6.0f ns/entry (cpu %6.0f ns)  worker drains %8.0f entries/s\n",
                "LogToFile (worker held)", n, queued.CallerNsPerEntry, queued.CallerCpuNsPerEntry, drain);
  }

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
