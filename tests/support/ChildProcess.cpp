/*
 * Starts a program with posix_spawn and connects its standard output to a pipe. ReadLine and
 * ReadPort read that pipe through FBuffered, so a chunk read past one line end is kept for the
 * next call. FEnd marks that no more output will come, and FPid becomes -1 once the child has been
 * reaped, so later Signal, Wait and WaitFor calls do nothing. RunCommand runs a shell command
 * through popen instead. FreeFixedPort finds a port by test-binding loopback sockets.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

extern char** environ;

namespace vantrel::test_support {

// An empty argv or a failed pipe leaves FPid at -1, so Started() is false. The args and vars
// pointers point into the by-value copies, which live until posix_spawn returns.
TChildProcess::TChildProcess(std::vector<std::string> argv, std::vector<std::string> env) {
  if (argv.empty()) return;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<char*> args, vars;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) vars.push_back(e.data());
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // dup2 makes the pipe the child's descriptor 1 and clears close-on-exec on it. Both original
  // pipe ends keep O_CLOEXEC, so they close in the child at exec.
  if (::posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), env.empty() ? environ : vars.data()) != 0)
    FPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  FOut = out[0];
}

TChildProcess::~TChildProcess() {
  CloseOutput();  // first: a child blocked on a full pipe could not end
  if (FPid > 0) {
    // WaitFor gives the child kStopWaitMs to end, then kills it with SIGKILL.
    Signal(StopSignal);
    WaitFor(kStopWaitMs);
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative poll timeout means waiting forever.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

}  // namespace

bool TChildProcess::ReadLine(std::string& line) { return ReadLine(line, -1); }

// A negative timeout skips poll and blocks in read. Otherwise one deadline covers the whole call:
// with 100 ms, a partial chunk after 60 ms leaves 40 ms for the next poll.
bool TChildProcess::ReadLine(std::string& line, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const size_t end = FBuffered.find('\n');
    if (end != std::string::npos) {
      line = FBuffered.substr(0, end);
      FBuffered.erase(0, end + 1);
      return true;
    }
    if (FEnd || FOut < 0) break;
    if (timeoutMs >= 0) {
      pollfd entry{FOut, POLLIN, 0};
      const int ready = ::poll(&entry, 1, MsLeft(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return false;  // the wait ran out: what came so far stays buffered
    }
    char buffer[4096];
    const ssize_t n = ::read(FOut, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FEnd = true;
      break;
    }
    FBuffered.append(buffer, static_cast<size_t>(n));
  }
  // Output left without a line end is returned once as the last line; the next call finds an empty
  // buffer and answers false.
  if (FBuffered.empty()) return false;
  line.swap(FBuffered);  // a last line without a line end
  FBuffered.clear();
  return true;
}

int TChildProcess::ReadPort() { return ReadPort(-1); }

int TChildProcess::ReadPort(int timeoutMs) {
  std::string line;
  int port = 0;
  // Any read failure, time-out or line not of the form "port <n>" gives 0.
  if (!ReadLine(line, timeoutMs) || std::sscanf(line.c_str(), "port %d", &port) != 1) port = 0;
  CloseOutput();
  return port;
}

void TChildProcess::CloseOutput() {
  if (FOut >= 0) ::close(FOut);
  FOut = -1;
  FEnd = true;
}

// Starts from whatever ReadLine buffered, then blocks until end of file; afterwards ReadLine
// answers false.
std::string TChildProcess::ReadToEnd() {
  std::string text;
  text.swap(FBuffered);
  while (!FEnd && FOut >= 0) {
    char buffer[4096];
    const ssize_t n = ::read(FOut, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  FEnd = true;
  return text;
}

// The guard keeps kill from ever getting -1, which would signal every process the caller may
// signal.
void TChildProcess::Signal(int signal) const {
  if (FPid > 0) ::kill(FPid, signal);
}

int TChildProcess::Wait() {
  if (FPid <= 0) return -1;
  int status = 0;
  // Retried while a signal interrupts waitpid, so that the child is always reaped.
  while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  // Forgetting the pid stops the destructor from signalling a pid the system may have reused.
  FPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int TChildProcess::WaitFor(int timeoutMs) {
  if (FPid <= 0) return -1;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs; the loop polls it every 2 ms until the deadline.
    const pid_t ended = ::waitpid(FPid, &status, WNOHANG);
    if (ended == FPid) {
      FPid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // An error other than EINTR, such as no such child, gives up on the pid and answers -1.
    if (ended < 0 && errno != EINTR) {
      FPid = -1;
      return -1;
    }
    if (Clock::now() >= deadline) break;
    ::usleep(2000);
  }
  Signal(SIGKILL);
  Wait();
  return kWaitTimedOut;
}

// Takes the first line that starts with `field` and parses the number after it: "VmRSS:\t 1234 kB"
// gives 1234. With no child, /proc/-1/status does not open and the answer is -1.
long TChildProcess::StatusKB(const char* field) const {
  std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

TCommandRun RunCommand(const std::string& command) {
  TCommandRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
  const int status = ::pclose(pipe);
  // An abnormal end (pclose returns -1, or the command is ended by a signal) gives -1.
  run.Status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Reads the low bound of the ephemeral range, 32768 if the file cannot be read. Above 11000 it
// picks from 10000 to low-1: 32768 gives 10000..32767. Otherwise it picks from 61000..65535. A
// port is returned after a successful bind on loopback; after 500 failed tries, or if no socket
// can be made, the answer is 0.
int FreeFixedPort() {
  int low = 32768;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range >> low;
  const bool below = low > 11000;
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(below ? 10000 : 61000, below ? low - 1 : 65535);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int port = pick(random);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool unheld = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (unheld) return port;
  }
  return 0;
}

}  // namespace vantrel::test_support
