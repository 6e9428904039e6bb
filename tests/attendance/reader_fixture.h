// What the reader suites share: every test drives the simulated reader library (devices/) from its
// own temporary folder, loads it through the reader binding by absolute path, writes its file log
// into that folder, and shortens the reader's pauses (one test keeps the service's).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "attendance/reader/FingerPrintDevices.h"
#include "attendance/reader/ZKFinger.h"
#include "attendance/reader/zkfpLibrary.h"
#include "platform/MainQueue.h"
#include "platform/Strings.h"
#include "platform/Threads.h"
#include "tests/support/FileLog.h"
#include "tests/support/Pool.h"

namespace vantrel::testing_reader {

namespace fs = std::filesystem;

constexpr uint32_t kWaitMs = 20000;  // only to fail instead of hanging
constexpr const char* kSimVariable = "VANTREL_ZKFP_SIM";

// Result codes of the simulated library (devices/zkfpSim.h).
constexpr int32_t kSimFail = -1;
constexpr int32_t kSimHandle = -3;
constexpr int32_t kSimNoFinger = -5;
constexpr int32_t kSimTooSmall = -6;
constexpr int32_t kSimConfig = -8;

// One line of calls.log: "<microseconds> <thread id> <entry point> <result>[ overlap]".
struct TCallLine {
  int64_t Micros = 0;
  long Thread = 0;
  std::string Name;
  long Result = 0;
  bool Overlap = false;
};

// One line of signals.log: "<microseconds> <code> <value>".
struct TSignalLine {
  int64_t Micros = 0;
  int Code = 0;
  int Value = 0;
};

inline std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

// Services the main thread's queue until `done` or the wait runs out.
inline bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = kWaitMs) {
  const uint64_t deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    CheckSynchronize(5);
  }
  return true;
}

using test_support::DrainPool;

// Frees the capture thread and unloads the reader library, so the next test starts from nothing.
inline void ResetReader() {
  StopCapture();
  std::lock_guard<std::mutex> guard(ZKReaderLock());
  TzkfpLibrary* library = ZkfpLibrary();
  while (library->IsLoaded()) library->Release();
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetReader();
    char pattern[] = "/tmp/vantrel-reader-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    fs::create_directories(FDir / "queue");
    ::setenv(kSimVariable, FDir.c_str(), 1);
    ::setenv("LOGS_DIRECTORY", (FDir / "logs").c_str(), 1);
    TquLibrary::SetPathOverride(u"libzkfp.dll", VANTREL_ZKFP_PATH);
    TZKTimings fast;
    fast.Interval = 2;
    fast.BeepMs = 1;
    fast.LightPauseMs = 1;
    fast.LightOnMs = 1;
    SetZKTimings(fast);
  }

  void TearDown() override {
    ResetReader();
    CheckSynchronize(0);
    DrainPool();
    SetZKTimings(TZKTimings());
    TquLibrary::SetPathOverride(u"libzkfp.dll", "");
    ::unsetenv(kSimVariable);
    ::unsetenv("LOGS_DIRECTORY");
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  void WriteConfig(const std::string& text) {
    std::ofstream out(FDir / "zkfp.conf");
    out << text;
  }

  // Queues one capture (and its grey image): written under a hidden name, then renamed, so the
  // reader never sees half a file.
  void QueueCapture(const std::string& name, const std::vector<uint8_t>& templ,
                    const std::vector<uint8_t>* image = nullptr) {
    const fs::path queue = FDir / "queue";
    if (image) {
      WriteAll(queue / ("." + name + ".img"), *image);
      fs::rename(queue / ("." + name + ".img"), queue / (name + ".img"));
    }
    WriteAll(queue / ("." + name), templ);
    fs::rename(queue / ("." + name), queue / name);
  }

  std::vector<TCallLine> Calls() const {
    std::vector<TCallLine> calls;
    for (const std::string& line : ReadLines(FDir / "calls.log")) {
      std::istringstream in(line);
      TCallLine call;
      if (!(in >> call.Micros >> call.Thread >> call.Name >> call.Result)) continue;  // a note line
      std::string mark;
      call.Overlap = static_cast<bool>(in >> mark) && mark == "overlap";
      calls.push_back(call);
    }
    return calls;
  }

  std::vector<TCallLine> Calls(const std::string& name) const {
    std::vector<TCallLine> named;
    for (const TCallLine& call : Calls())
      if (call.Name == name) named.push_back(call);
    return named;
  }

  size_t CountCalls(const std::string& name, long result) const {
    size_t count = 0;
    for (const TCallLine& call : Calls(name)) count += call.Result == result;
    return count;
  }

  std::vector<TSignalLine> Signals() const {
    std::vector<TSignalLine> signals;
    for (const std::string& line : ReadLines(FDir / "signals.log")) {
      std::istringstream in(line);
      TSignalLine signal;
      if (in >> signal.Micros >> signal.Code >> signal.Value) signals.push_back(signal);
    }
    return signals;
  }

  // The texts of every file-log entry (after the "hhnnss;" stamp), once the pool has written them.
  std::vector<String> FileLogEntries() {
    DrainPool();
    return test_support::FileLogEntriesUnder(FDir / "logs");
  }

  bool FileLogHas(const String& text) {
    for (const String& entry : FileLogEntries())
      if (entry == text) return true;
    return false;
  }

  fs::path FDir;
};

}  // namespace vantrel::testing_reader
