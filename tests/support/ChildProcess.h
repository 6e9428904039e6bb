// Child processes for tests and benchmarks: a program started with its standard output on a pipe
// (standard error stays the test's), read line by line or to its end, signalled, waited for; and
// a shell command run to its end with its output.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vantrel::test_support {

class TChildProcess {
 public:
  // Starts argv[0] with the arguments after it, in `env` ("NAME=value" entries) or, when it is
  // empty, in this process's environment. Started() tells whether it runs.
  explicit TChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
  // Sends StopSignal (SIGTERM unless set) to a child still running and waits for it (SIGKILL
  // after kStopWaitMs).
  ~TChildProcess();
  static constexpr int kStopWaitMs = 20000;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  // The signal the destructor stops a running child with.
  int StopSignal = SIGTERM;

  // The next line of its standard output without the line end; false at the end of the output.
  bool ReadLine(std::string& line);
  // The same, waiting at most `timeoutMs` for the line; false when the wait ran out too.
  bool ReadLine(std::string& line, int timeoutMs);
  // The port of a server program's first line "port <n>" (0 when the first line is something
  // else), then closes the pipe: later output of the child finds no reader.
  int ReadPort();
  // The same, waiting at most `timeoutMs` for the line (0 when it did not come).
  int ReadPort(int timeoutMs);
  void CloseOutput();
  // The rest of its standard output, until the child closes it.
  std::string ReadToEnd();

  void Signal(int signal) const;
  // Waits for the child: its exit code, or -1 when it did not exit normally (a signal).
  int Wait();
  // Waits at most `timeoutMs`: the exit code as Wait; when the child is still running then, it is
  // killed (SIGKILL), waited for, and the answer is kWaitTimedOut.
  int WaitFor(int timeoutMs);
  static constexpr int kWaitTimedOut = -2;
  // A field of /proc/<pid>/status in kB ("VmRSS:"), or -1.
  long StatusKB(const char* field) const;

 private:
  pid_t FPid = -1;
  int FOut = -1;
  std::string FBuffered;
  bool FEnd = false;
};

// A shell command (sh -c) run to its end.
struct TCommandRun {
  int Status = -1;  // the exit code; -1 when it did not exit normally or could not start
  std::string Out;  // its standard output (redirect 2>&1 in the command for both)
};
TCommandRun RunCommand(const std::string& command);

// A TCP port of 127.0.0.1 that nothing holds, below the kernel's ephemeral range (0 when none was
// found): for a server program that a test stops and starts again on its port. A port the kernel
// handed out can be taken, while the server is down, by any connection made beside the test.
int FreeFixedPort();

}  // namespace vantrel::test_support
