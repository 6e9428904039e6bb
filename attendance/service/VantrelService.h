// The service host: the attendance server run as a foreground daemon under systemd.
//
// TVantrelService creates the server (ServiceCreate), starts it (ServiceStart) and stops it
// (ServiceStop); RunVantrelService is the program's body: options, the server created, started on
// a service thread, then the main-thread loop on the calling thread until a signal:
//   SIGTERM, SIGINT   stop, then the process ends with 0: no new captures from then on, and the
//                     captures taken but not yet identified are dropped (the identification
//                     under way, if any, ends first)
//   SIGHUP            stop accepting, let the requests under way finish (up to the server's
//                     DrainTimeout, 10 s), stop, then start again (a new server ID; the capture
//                     thread stays)
// The loop runs one queued call (an identification) at a time and takes every pending signal
// between them: a stop pending together with a reload wins, whatever order they came in.
// A start that fails (a port that cannot be bound) writes "Start failed: <message>" to the file
// log and standard error and ends the process with 1. With port 0 (any spelling: "00") the chosen
// port is printed as "port <n>" on standard output. systemd is told READY=1 after the start,
// "RELOADING=1" with "MONOTONIC_USEC=<the monotonic clock>" and READY=1 around a SIGHUP,
// STOPPING=1 before the stop (sd_notify of libsystemd, loaded at run
// time; nothing is sent without NOTIFY_SOCKET or the library).
//
// Options (the environment variable in brackets is used when the option is not given):
//   --port P            [VANTREL_PORT]           default "980"; 0 = any free port
//   --bind A            [VANTREL_BIND]           default "0.0.0.0"
//   --data DIR          [VANTREL_DATA]           default "/var/lib/qorData/"
//   --resource DIR      [VANTREL_RESOURCE]       default AppPath + "resource/"
//   --reader FILE       [VANTREL_READER]         the reader library: an absolute path, or a bare
//                                                name for the search path; default libzkfp.so
//   --password-file F   [VANTREL_PASSWORD_FILE]  the server password: the file's first line
// "--help" prints the usage; a wrong option prints the reason and the usage and ends with 2.
// SIGPIPE is ignored: a peer or a reader of standard output that went away fails a write instead.
#pragma once

#include "attendance/service/Vantrel.h"

namespace vantrel {

struct TVantrelOptions {
  String Port = u"980";
  String Bind = u"0.0.0.0";
  String DataFolder = u"/var/lib/qorData/";
  String ResourceFolder;  // empty: AppPath + "resource/"
  String ReaderLibrary;   // empty: the system's
  String PasswordFile;
};

// Reads the options; raises EConvertError with the reason for an unknown option or an argument
// that is no option, a missing value, a port that is not a number from 0 to 65535, or a reader
// library given by a relative path (the library loader takes absolute paths or bare names only,
// and would leave the reader off). An unreadable password file, or one whose first line is empty,
// fails the creation (a line end CR LF counts as one). The port comes back as its number's text
// ("00" as "0", "0980" as "980").
TVantrelOptions ParseVantrelOptions(int argc, const char* const* argv);

class TVantrelService : public TObject {
 public:
  void BeforeDestruction() noexcept override;

  void ServiceCreate(const TVantrelOptions& options);
  void ServiceStart(bool& started);
  void ServiceStop(bool& stopped);
  // On the main thread, first thing of a stop: the capture thread ends (no new captures), and with
  // it the captures it queued that were not identified yet.
  void EndCapture();
  // The reload's stop: no new connection, the requests under way answered, then stopped.
  void ServiceDrain(bool& stopped);
  TVantrel* Server() const { return FVantrelServer.get(); }

 private:
  Owned<TVantrel> FVantrelServer;
};

// The program: answers the process's exit code.
int RunVantrelService(int argc, const char* const* argv);

}  // namespace vantrel
