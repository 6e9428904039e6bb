#include "attendance/service/VantrelService.h"

#include <dlfcn.h>
#include <malloc.h>
#include <signal.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "attendance/service/wynDBManager.h"
#include "base/quLibraries.h"
#include "base/tavLogs.h"
#include "platform/MainQueue.h"
#include "platform/Strings.h"

namespace vantrel {

namespace {

constexpr const char* kVantrelUsage =
    "usage: Vantrel [--port P] [--bind A] [--data DIR] [--resource DIR] [--reader FILE]\n"
    "               [--password-file F]\n"
    "  --port P            [VANTREL_PORT]           default 980; 0 = any free port, printed\n"
    "  --bind A            [VANTREL_BIND]           default 0.0.0.0\n"
    "  --data DIR          [VANTREL_DATA]           default /var/lib/qorData/\n"
    "  --resource DIR      [VANTREL_RESOURCE]       default <program folder>/resource/\n"
    "  --reader FILE       [VANTREL_READER]         reader library: absolute path or bare name\n"
    "  --password-file F   [VANTREL_PASSWORD_FILE]  the server password: the file's first line\n"
    "SIGTERM/SIGINT stop (exit 0), SIGHUP restarts the server once the requests under way are answered.\n";

constexpr int kMallocArenas = 16;

// The stop and reload signals, blocked in every thread and taken by the main thread's loop, so no
// other thread's blocking call is interrupted by them.
sigset_t ServiceSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// Every pending service signal, taken at once: SIGTERM for a stop (SIGTERM or SIGINT), which wins
// over a reload whatever order they came in, else SIGHUP for a reload, else 0.
int TakeSignals(const sigset_t& set) {
  const timespec zero{0, 0};
  siginfo_t info;
  int taken = 0;
  for (int signal; (signal = ::sigtimedwait(&set, &info, &zero)) > 0;)
    if (taken != SIGTERM) taken = signal == SIGHUP ? SIGHUP : SIGTERM;
  return taken;
}

// The reload notice with the monotonic time it began, which systemd's notify-reload asks for.
std::string ReloadingNotice() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t micros = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
  return "RELOADING=1\nMONOTONIC_USEC=" + std::to_string(micros);
}

// sd_notify of libsystemd, when the library is there and systemd asked for it.
void Notify(const char* state) {
  if (!std::getenv("NOTIFY_SOCKET")) return;
  using TSdNotify = int (*)(int, const char*);
  static TSdNotify notify = [] {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<TSdNotify>(::dlsym(library, "sd_notify")) : nullptr;
  }();
  if (notify) notify(0, state);
}

String Option(const std::string& value) { return Utf8ToString(value); }

String EnvOr(const char* name, const String& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? Utf8ToString(value) : fallback;
}

// Runs `work` on a thread of its own while this (the main) thread serves the main-thread queue.
template <class F>
void OnServiceThread(F&& work) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    work();
    done = true;
  });
  while (!done) CheckSynchronize(20);
  thread.join();
  CheckSynchronize(0);
}

}  // namespace

TVantrelOptions ParseVantrelOptions(int argc, const char* const* argv) {
  TVantrelOptions options;
  options.Port = EnvOr("VANTREL_PORT", options.Port);
  options.Bind = EnvOr("VANTREL_BIND", options.Bind);
  options.DataFolder = EnvOr("VANTREL_DATA", options.DataFolder);
  options.ResourceFolder = EnvOr("VANTREL_RESOURCE", options.ResourceFolder);
  options.ReaderLibrary = EnvOr("VANTREL_READER", options.ReaderLibrary);
  options.PasswordFile = EnvOr("VANTREL_PASSWORD_FILE", options.PasswordFile);
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name.rfind("--", 0) != 0) throw EConvertError(Utf8ToString("unexpected argument " + name));
    if (i + 1 >= argc) throw EConvertError(Utf8ToString("missing value of " + name));
    const String value = Option(argv[++i]);
    if (name == "--port")
      options.Port = value;
    else if (name == "--bind")
      options.Bind = value;
    else if (name == "--data")
      options.DataFolder = value;
    else if (name == "--resource")
      options.ResourceFolder = value;
    else if (name == "--reader")
      options.ReaderLibrary = value;
    else if (name == "--password-file")
      options.PasswordFile = value;
    else
      throw EConvertError(Utf8ToString("unknown option " + name));
  }
  // A port is a decimal number up to 65535; anything else would have the server listen on a port
  // nobody can know.
  const String& port = options.Port;
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) ||
      std::stoi(StringToUtf8(port)) > 65535)
    throw EConvertError(u"not a port number: " + options.Port);
  // The number itself: "00" is port 0 (any free port, which is then printed), "0980" is 980.
  options.Port = IntToStr(int32_t(std::stoi(StringToUtf8(port))));
  // An empty address would leave the choice to the socket layer: the option must name one.
  if (options.Bind.empty()) throw EConvertError(u"empty address for --bind");
  // A bare name goes through the system's search path; a path must be absolute for the loader.
  const String& reader = options.ReaderLibrary;
  if (reader.find(u'/') != String::npos && reader.front() != u'/')
    throw EConvertError(u"not an absolute path for --reader: " + options.ReaderLibrary);
  return options;
}

void TVantrelService::BeforeDestruction() noexcept {
  FVantrelServer.reset();
  TObject::BeforeDestruction();
}

void TVantrelService::ServiceCreate(const TVantrelOptions& options) {
  TwynDBSettings settings;
  settings.DataFolder = options.DataFolder;
  settings.ResourceFolder = options.ResourceFolder;
  SetDBManagerSettings(settings);
  if (!options.ReaderLibrary.empty())
    TquLibrary::SetPathOverride(u"libzkfp.dll", StringToUtf8(options.ReaderLibrary));
  FVantrelServer = New<TVantrel>();
  FVantrelServer->SetPort(options.Port);
  FVantrelServer->SetBind(options.Bind);
  if (!options.PasswordFile.empty()) {
    std::ifstream in(StringToUtf8(options.PasswordFile));
    std::string line;
    if (!in || !std::getline(in, line))
      throw EConvertError(u"cannot read the password file " + options.PasswordFile);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written with CR LF
    // A password file names a password: an empty one would leave the server open to every peer.
    if (line.empty()) throw EConvertError(u"the password file holds no password: " + options.PasswordFile);
    FVantrelServer->SetPassword(Utf8ToString(line));
  }
}

void TVantrelService::ServiceStart(bool& started) {
  FVantrelServer->Start(false);
  started = true;
}

void TVantrelService::ServiceStop(bool& stopped) {
  FVantrelServer->Stop();
  stopped = true;
}

void TVantrelService::EndCapture() {
  if (FVantrelServer && FVantrelServer->Device()) FVantrelServer->Device()->Disconnect();
}

void TVantrelService::ServiceDrain(bool& stopped) {
  FVantrelServer->StopGracefully();
  stopped = true;
}

int RunVantrelService(int argc, const char* const* argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kVantrelUsage, stdout);
    return 0;
  }
  // A peer or a reader of standard output that goes away must not end the service: writes to them
  // fail with EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  TVantrelOptions options;
  try {
    options = ParseVantrelOptions(argc, argv);
  } catch (const Exception& e) {
    std::fprintf(stderr, "Vantrel: %s\n%s", StringToUtf8(e.Message()).c_str(), kVantrelUsage);
    return 2;
  }
  // Every connection is a thread; glibc gives threads heaps of their own (up to eight per core),
  // and the free pages of one heap serve no other: under 64 connections of large requests the
  // process held 770 MB for a budget of 512 MiB. Sixteen heaps keep it under the budget and
  // 100 MB and cost sixteen clients nothing measurable (bench/bench_service_load).
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  // Before any thread starts: every thread inherits the mask.
  const sigset_t signals = ServiceSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Owned<TVantrelService> service = New<TVantrelService>();
  String failure;
  auto start = [&] {
    OnServiceThread([&] {
      try {
        bool started = false;
        service->ServiceStart(started);
      } catch (const Exception& e) {
        failure = e.Message();
      } catch (const std::exception& e) {
        failure = Utf8ToString(e.what());
      }
    });
  };
  auto stop = [&](bool drain) {
    OnServiceThread([&] {
      try {
        bool stopped = true;
        if (drain)
          service->ServiceDrain(stopped);
        else
          service->ServiceStop(stopped);
      } catch (const Exception& e) {
        LogToFileFmt(u"Stop failed: %s", {e.Message()});
      } catch (const std::exception& e) {
        LogToFileFmt(u"Stop failed: %s", {Utf8ToString(e.what())});
      }
    });
  };
  try {
    service->ServiceCreate(options);
  } catch (const Exception& e) {
    failure = e.Message();
  }
  if (failure.empty()) start();
  if (!failure.empty()) {
    LogToFileFmt(u"Start failed: %s", {failure});
    std::fprintf(stderr, "Vantrel: start failed: %s\n", StringToUtf8(failure).c_str());
    return 1;
  }
  if (options.Port == u"0") {
    std::printf("port %s\n", StringToUtf8(service->Server()->Port()).c_str());
    std::fflush(stdout);
  }
  Notify("READY=1");
  // One queued call per round (an identification, say), the signals looked at between them: a
  // stop does not wait for a backlog.
  for (;;) {
    const int signal = TakeSignals(signals);
    if (signal == SIGTERM) break;
    if (signal == SIGHUP) {
      Notify(ReloadingNotice().c_str());
      stop(true);
      start();
      if (!failure.empty()) {
        LogToFileFmt(u"Start failed: %s", {failure});
        std::fprintf(stderr, "Vantrel: start failed: %s\n", StringToUtf8(failure).c_str());
        return 1;
      }
      Notify("READY=1");
      continue;
    }
    CheckSynchronizeOne(100);
  }
  Notify("STOPPING=1");
  service->EndCapture();
  stop(false);
  return 0;
}

}  // namespace vantrel
