// The tray notifier: one per user session, an icon in the notification area, and a greeting
// pop-up for every new attendance row the local attendance service records.
//   VantrelTray [--host HOST] [--port PORT]
// HOST defaults to 127.0.0.1, PORT to $VANTREL_PORT, else 980. A second instance for the same
// user ends at once with exit code 0. SIGTERM, SIGINT and the icon's "Quit" end it in order: the
// poll thread is stopped and joined, then the main form and the pop-ups go.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/tavLogs.h"
#include "platform/Rtti.h"
#include "platform/Runtime.h"
#include "tray/SingleInstance.h"
#include "tray/Tray.h"
#include "tray/forms/trayMainForm.h"
#include "ui/Forms.h"
#include "ui/qt/QtApplication.h"

using namespace vantrel;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: VantrelTray [--host HOST] [--port PORT]\n");
  return 2;
}

bool ParseTrayOptions(int argc, char** argv, TCheckSettings& settings) {
  if (const char* port = std::getenv("VANTREL_PORT"); port && *port) settings.Port = Utf8ToString(port);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--host" || arg == "--port") && i + 1 < argc) {
      (arg == "--host" ? settings.Host : settings.Port) = Utf8ToString(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

// SIGTERM and SIGINT, blocked on every thread and taken by one watcher that asks the
// application's loop to end.
class TStopSignals {
 public:
  TStopSignals() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGTERM);
    sigaddset(&FSet, SIGINT);
    pthread_sigmask(SIG_BLOCK, &FSet, nullptr);
  }
  void Start() {
    FWatcher = std::thread([this] {
      const timespec wait{0, 100 * 1000 * 1000};
      while (!FDone.load()) {
        if (sigtimedwait(&FSet, nullptr, &wait) > 0) Application().Terminate();  // queued to the UI thread
      }
    });
  }
  ~TStopSignals() {
    FDone.store(true);
    if (FWatcher.joinable()) FWatcher.join();
  }

 private:
  sigset_t FSet;
  std::atomic<bool> FDone{false};
  std::thread FWatcher;
};

}  // namespace

int main(int argc, char** argv) {
  // The lock first: a second instance ends before anything else is made.
  TSingleInstanceLock instance;
  const TInstanceLockResult lock = instance.TryAcquire();
  if (lock == ilHeld) return 0;  // another tray runs for this user
  TRuntime runtime;              // frees the process-wide objects in order at exit
  RegisterAll();
  TCheckSettings settings;
  if (!ParseTrayOptions(argc, argv, settings)) return Usage();
  if (lock == ilFailed) TrayLog(instance.Error());
  TStopSignals signals;  // before any thread starts, so every thread inherits the mask
  StartQt(argc, argv);
  {
    signals.Start();
    Owned<TMainForm> form = New<TMainForm>(settings);
    Application().SetMainForm(form.get());
    Application().Run();
    form->StopPolling();
    Application().SetMainForm(nullptr);
    form.reset();
    Application().FreeComponents();  // the pop-ups still open
  }
  StopQt();
  return 0;
}
