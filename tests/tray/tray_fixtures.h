// What the tray's suites (and the tray client's benchmark) share, without GoogleTest:
//   TTrayFolder    a temporary folder, removed with the object
//   TVantrelRun    the real Vantrel program on 127.0.0.1 (port 0 first, the port read from its
//                  output), with temporary data, resource and log folders and the simulated
//                  reader; the fixture's person synced, captures queued, stopped and started again
//                  on the same port
//   TPrivateBus    a private D-Bus bus (dbus-daemon) with a fake service manager
//                  (tests/tray/fake_systemd.py) holding "VantrelService.service" in the state the
//                  test writes; DBUS_SYSTEM_BUS_ADDRESS points at it while it lives
// Every process started is stopped and waited for, each wait with a time-out.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "attendance/protocol/huxStreamData.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace vantrel::testing_tray {

namespace fs = std::filesystem;

constexpr int kTrayWaitMs = 20000;  // only to fail instead of hanging

inline uint64_t NowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// This process's environment with `overrides` ("NAME=value") put in place of the same names.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& o : overrides)
      replaced = replaced || text.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
    if (!replaced) env.push_back(text);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

inline std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t begin = 0; begin <= folders.size();) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(begin, end - begin) + "/" + name;
    if (end > begin && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return std::string();
}

// Debian's python3 (whose modules the python3-* packages install), else the one on PATH.
inline std::string SystemPython() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : FindProgram("python3");
}

class TTrayFolder {
 public:
  explicit TTrayFolder(const char* prefix = "vantrel-tray") {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) FPath = pattern;
  }
  ~TTrayFolder() {
    std::error_code ec;
    if (!FPath.empty()) fs::remove_all(FPath, ec);
  }
  TTrayFolder(const TTrayFolder&) = delete;
  TTrayFolder& operator=(const TTrayFolder&) = delete;

  const fs::path& Path() const { return FPath; }
  bool Made() const { return !FPath.empty(); }

 private:
  fs::path FPath;
};

// ---- the Vantrel program -------------------------------------------------------------------------
// Needs VANTREL_PROGRAM, VANTREL_ZKFP_PATH and VANTREL_SOURCE_DIR (the schema file of resource/ and
// tests/fixtures/attendance/sync-ali.krn).
class TVantrelRun {
 public:
  // The fixture's person (ID 7, "Ali", barcode "0007", finger 1) and the template that is theirs.
  static constexpr const char* kPersonTemplate = "e2e-template-of-person-7";

  TVantrelRun() {
    std::error_code ec;
    fs::create_directories(Folder() / "resource", ec);
    fs::create_directories(Folder() / "reader" / "queue", ec);
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "resource" / "wyn.zlq", Folder() / "resource" / "wyn.zlq",
                  ec);
  }
  ~TVantrelRun() { Stop(); }
  TVantrelRun(const TVantrelRun&) = delete;
  TVantrelRun& operator=(const TVantrelRun&) = delete;

  const fs::path& Folder() const { return FFolder.Path(); }
  fs::path LogFolder() const { return Folder() / "logs"; }
  int Port() const { return FPort; }
  String PortText() const { return Utf8ToString(std::to_string(FPort)); }
  bool Running() const { return FProgram != nullptr; }

  // Starts the program on `port` (0: a port the system chooses, the first time, which it prints);
  // false when it printed no port, or does not listen on the port given, within the wait.
  bool Start(int port = 0) {
    Stop();
    FProgram = std::make_unique<test_support::TChildProcess>(
        std::vector<std::string>{VANTREL_PROGRAM, "--port", std::to_string(port), "--bind", "127.0.0.1",
                                 "--data", (Folder() / "data").string(), "--resource",
                                 (Folder() / "resource").string(), "--reader", VANTREL_ZKFP_PATH},
        EnvironmentWith({"VANTREL_ZKFP_SIM=" + (Folder() / "reader").string(),
                         "LOGS_DIRECTORY=" + LogFolder().string()}));
    FProgram->StopSignal = SIGKILL;  // a test that leaves it running
    if (port == 0) {
      FPort = FProgram->ReadPort(kTrayWaitMs);
    } else {
      FProgram->CloseOutput();
      FPort = port;
    }
    if (FPort > 0 && Listening()) return true;
    Stop();
    return false;
  }
  // SIGTERM and the wait (SIGKILL when it does not end in time): its exit code, or
  // TChildProcess::kWaitTimedOut; -1 when it was not running.
  int Stop() {
    if (!FProgram) return -1;
    FProgram->Signal(SIGTERM);
    const int code = FProgram->WaitFor(kTrayWaitMs);
    FProgram.reset();
    return code;
  }
  // Stopped and started again on the same port, once the new start listens.
  bool Restart() {
    const int port = FPort;
    Stop();
    return Start(port) && FPort == port;
  }

  // True once a connection to the port is taken, within the wait.
  bool Listening() {
    for (const uint64_t until = NowMs() + kTrayWaitMs;;) {
      try {
        New<ThuxClientSocketStream>(u"127.0.0.1", PortText())->Connect();
        return true;
      } catch (const Exception&) {
        if (NowMs() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  // One data command by the protocol's own client; nullptr when no connection came or the
  // exchange failed.
  Owned<TStreamData> Ask(const String& name, const TBytes& buffer = TBytes()) {
    try {
      Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(u"127.0.0.1", PortText());
      stream->Connect();
      Scoped<TStreamDataWriter> writer{Owned<TquBufferStream>(std::move(stream))};
      writer.SetName(name);
      if (!buffer.empty()) writer.Buffer().Write(buffer.data(), int64_t(buffer.size()));
      writer.WriteData();
      Owned<TStreamData> reply = New<TStreamData>();
      reply->SetName(writer.Response().Name());
      reply->RegisterHeaders(writer.Response());
      return reply;
    } catch (const Exception&) {
      return nullptr;
    }
  }
  // "Sync" of tests/fixtures/attendance/sync-ali.krn; true on "OK".
  bool SyncPerson() {
    const std::string text =
        ReadWholeFile(fs::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "attendance" / "sync-ali.krn");
    Owned<TStreamData> reply = Ask(u"Sync", ZCompressBytes(TBytes(text.begin(), text.end())));
    return reply && reply->IsOK();
  }
  // One capture for the simulated reader (written beside its queue, then moved in).
  void QueueCapture(const std::string& templ = kPersonTemplate) {
    const fs::path queue = Folder() / "reader" / "queue";
    const std::string name = std::to_string(++FCaptures);
    std::ofstream(queue / ("." + name), std::ios::binary) << templ;
    std::error_code ec;
    fs::rename(queue / ("." + name), queue / name, ec);
  }
  // True once "ReadLastAttc" answers the row `id`, within the wait.
  bool WaitForRow(int32_t id, int timeoutMs = kTrayWaitMs) {
    for (const uint64_t until = NowMs() + uint64_t(timeoutMs);;) {
      Owned<TStreamData> last = Ask(u"ReadLastAttc");
      if (last && last->GetAsInteger(u"Data", u"ID") == id) return true;
      if (NowMs() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A first start, the person synced and one capture recorded (row 1).
  bool StartWithOneRow() {
    if (!Start() || !SyncPerson()) return false;
    QueueCapture();
    return WaitForRow(1);
  }

 private:
  TTrayFolder FFolder{"vantrel-tray-service"};
  std::unique_ptr<test_support::TChildProcess> FProgram;
  int FPort = 0;
  int FCaptures = 0;
};

// ---- a private bus with a fake service manager ----------------------------------------------------
// Needs VANTREL_SOURCE_DIR (tests/tray/fake_systemd.py).
class TPrivateBus {
 public:
  // What is missing to run a bus here ("dbus-daemon", "python3-dbus or python3-gi"), or empty.
  static std::string Missing() {
    if (FindProgram("dbus-daemon").empty()) return "dbus-daemon is not installed";
    if (SystemPython().empty()) return "python3 is not installed";
    const test_support::TCommandRun probe =
        test_support::RunCommand("timeout 20 " + SystemPython() +
                                 " -c 'import dbus, dbus.service, dbus.mainloop.glib; "
                                 "from gi.repository import GLib' 2>&1");
    if (probe.Status != 0) return "python3-dbus or python3-gi is missing: " + probe.Out;
    return std::string();
  }

  ~TPrivateBus() { Stop(); }

  // The daemon, then the fake manager (in state "loaded inactive dead"); DBUS_SYSTEM_BUS_ADDRESS
  // set to the bus. False with `error` when either did not come up within the wait.
  bool Start(std::string& error) {
    SetState("loaded inactive dead");
    const std::string socket = (FFolder.Path() / "bus").string();
    FDaemon = std::make_unique<test_support::TChildProcess>(
        std::vector<std::string>{FindProgram("dbus-daemon"), "--session", "--print-address", "--nofork",
                                 "--address=unix:path=" + socket});
    std::string address;
    if (!FDaemon->Started() || !FDaemon->ReadLine(address, kTrayWaitMs) || address.empty()) {
      error = "dbus-daemon printed no address";
      return false;
    }
    FDaemon->CloseOutput();
    Address = address;
    FFake = std::make_unique<test_support::TChildProcess>(
        std::vector<std::string>{
            SystemPython(), std::string(VANTREL_SOURCE_DIR) + "/tests/tray/fake_systemd.py", StateFile()},
        EnvironmentWith({"DBUS_SYSTEM_BUS_ADDRESS=" + Address}));
    std::string ready;
    if (!FFake->Started() || !FFake->ReadLine(ready, kTrayWaitMs) || ready != "ready") {
      error = "the fake service manager did not start";
      return false;
    }
    FFake->CloseOutput();
    const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    FHadAddress = before != nullptr;
    if (before) FAddressBefore = before;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", Address.c_str(), 1);
    FAddressSet = true;
    return true;
  }
  void Stop() {
    FFake.reset();    // SIGTERM, waited for (SIGKILL after the wait)
    FDaemon.reset();  // likewise
    if (!FAddressSet) return;
    if (FHadAddress)
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", FAddressBefore.c_str(), 1);
    else
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    FAddressSet = false;
  }

  // What the fake answers from its next call on: "<LoadState> <ActiveState> <SubState>", or
  // "hang" (no answer at all). Written whole, then moved into place.
  void SetState(const std::string& state) {
    const std::string temp = StateFile() + ".new";
    std::ofstream(temp) << state << "\n";
    std::error_code ec;
    fs::rename(temp, StateFile(), ec);
  }
  std::string StateFile() const { return (FFolder.Path() / "state").string(); }

  std::string Address;

 private:
  TTrayFolder FFolder{"vantrel-tray-bus"};
  std::unique_ptr<test_support::TChildProcess> FDaemon;
  std::unique_ptr<test_support::TChildProcess> FFake;
  bool FAddressSet = false;
  bool FHadAddress = false;
  std::string FAddressBefore;
};

}  // namespace vantrel::testing_tray
