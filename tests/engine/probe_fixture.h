// Runs engine_probe from a copy in a temporary folder: <temp>/app/engine_probe, with the per-user
// data folder <temp>/data and the log folder <temp>/logs, and nothing else in its environment
// unless a test adds it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Strings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileLog.h"

extern char** environ;

namespace vantrel::testing {

namespace fs = std::filesystem;

struct TProbeRun {
  int ExitCode = -1;
  std::vector<std::string> Lines;  // stdout, one entry a line
  // The values of the lines "name=value" with that name, in order.
  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> values;
    for (const std::string& line : Lines) {
      if (line.compare(0, name.size() + 1, name + "=") == 0) values.push_back(line.substr(name.size() + 1));
    }
    return values;
  }
  std::string Value(const std::string& name) const {
    const std::vector<std::string> values = All(name);
    return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " lines of " + name + ">";
  }
};

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-engine-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    fs::create_directories(FDir + "/app");
    fs::copy_file(ENGINE_PROBE, Probe());
    FEnv = {"XDG_DATA_HOME=" + FDir + "/data", "HOME=" + FDir + "/home", "LOGS_DIRECTORY=" + FDir + "/logs"};
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(FDir, fs::perms::owner_all, ec);
    fs::remove_all(FDir, ec);
  }

  std::string App() const { return FDir + "/app/"; }
  std::string Probe() const { return App() + "engine_probe"; }

  TProbeRun Run(const std::vector<std::string>& args) {
    TProbeRun result;
    std::vector<std::string> argv = {Probe()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = FEnv;
    for (char** e = environ; *e != nullptr; ++e) {  // the sanitizers' settings go on
      if (std::string(*e).rfind("ASAN_", 0) == 0 || std::string(*e).rfind("UBSAN_", 0) == 0 ||
          std::string(*e).rfind("LSAN_", 0) == 0 || std::string(*e).rfind("TSAN_", 0) == 0)
        env.push_back(*e);
    }
    test_support::TChildProcess probe(argv, env);
    if (!probe.Started()) {
      ADD_FAILURE() << "engine_probe did not start";
      return result;
    }
    for (std::string line; probe.ReadLine(line);) result.Lines.push_back(line);
    result.ExitCode = probe.Wait();
    // A sanitizer's report in the probe ends it with another code.
    EXPECT_EQ(result.ExitCode, 0) << "engine_probe " << ::testing::PrintToString(args);
    return result;
  }

  // The probe's file-log entries of today (texts without the time), from its UTF-16LE log file.
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    for (const String& entry : test_support::ParseFileLog(
             test_support::ReadFileBytes(test_support::FileLogPath(FDir + "/logs", "engine_probe"))))
      entries.push_back(StringToUtf8(entry));
    return entries;
  }

  std::string FDir;
  std::vector<std::string> FEnv;
};

}  // namespace vantrel::testing
