// Runs engine_probe from a copy in a temporary folder: <temp>/app/engine_probe, with the per-user
// data folder <temp>/data and the log folder <temp>/logs, and nothing else in its environment
// unless a test adds it.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    int out[2];
    if (::pipe(out) != 0) {
      ADD_FAILURE() << "pipe";
      return result;
    }
    std::vector<std::string> argv = {Probe()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env = FEnv;
    for (char** e = environ; *e != nullptr; ++e) {  // the sanitizers' settings go on
      if (std::string(*e).rfind("ASAN_", 0) == 0 || std::string(*e).rfind("UBSAN_", 0) == 0 ||
          std::string(*e).rfind("LSAN_", 0) == 0 || std::string(*e).rfind("TSAN_", 0) == 0)
        env.push_back(*e);
    }
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (spawned != 0) {
      ADD_FAILURE() << "posix_spawn " << spawned;
      return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A sanitizer's report in the probe ends it with another code.
    EXPECT_EQ(result.ExitCode, 0) << "engine_probe " << ::testing::PrintToString(args);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      result.Lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }

  // The probe's file-log entries of today (texts without the time), from its UTF-16LE log file.
  std::vector<std::string> LogEntries() const {
    const std::string day = StringToUtf8(FormatDateTime(u"yymmdd", Now()));
    const std::string path = FDir + "/logs/Tesmarin/Logs/engine_probe/engine_probe[" + day + "].log";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const String all = Utf16LEToString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::vector<std::string> entries;
    size_t pos = 0;
    while (pos < all.size()) {
      const size_t end = all.find(u"\r\n\r\n", pos);
      if (end == String::npos || end < pos + 7 || all[pos + 6] != u';') {
        ADD_FAILURE() << "broken log entry at code unit " << pos;
        break;
      }
      entries.push_back(StringToUtf8(all.substr(pos + 7, end - pos - 7)));
      pos = end + 4;
    }
    return entries;
  }

  std::string FDir;
  std::vector<std::string> FEnv;
};

}  // namespace vantrel::testing
