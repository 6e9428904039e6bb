// huxDataCommands: the data-command server.
//
// A TCP server of the base library whose connection threads read request lines one after another
// ("name=value" entries separated by ";", ended by a carriage return) and answer by the first
// letter of the entry "command":
//   C   the single byte "O"
//   V   the server ID (the local time of the last start, "yymmddhhnnsszzz")
//   D   a data command: the request body is read, its name selects a registered command class, a
//       new command runs Execute with the request and a reply writer, and the reply is sent in the
//       KRN form; "Missing Name :)", "Invalid Command :)" and the message of a command that raised
//       are error replies in the request's form (each also written to the file log)
//   any other letter: "Invalid Headers" after one second (InvalidHeadersPause)
// An exception that ends a request goes to the file log as "Exception: [<message>]" and the
// connection reads the next line.
//
// Guards (settings of the server, taken by each connection when it is accepted):
//   Password         empty by default: every request is accepted. When set, the request's
//                    "Password" entry must equal it exactly (compared in constant time); a request
//                    that fails closes the connection without an answer.
//   Limits           request line, header block, inflated header text and buffer
//                    (TStreamDataLimits); a breach is written to the file log and closes the
//                    connection.
//   MaxConnections   64: a client beyond it is closed at once (one file-log line).
//   IdleTimeout      120,000 ms: a read that waits longer drops the connection.
//   RequestTimeout   10,000 ms: a request line and its header block arrive within it, counted
//                    from the accept (the first request) or from the request's first byte; the
//                    buffer after them arrives at MinBodyRate bytes a second at least (with
//                    RequestTimeout of grace). A late request drops the connection.
//   Guards (ThuxServerGuards):
//     MaxPerPeer     16 connections at once from one address; LocalSlots 4 of MaxConnections are
//                    kept for loopback peers. A client beyond either is closed at once.
//     MemoryBudget   512 MiB for every request's memory at once (TStreamDataBudget): a request
//                    that finds no room within BudgetWait gets an error reply with the reason.
//     Password*      after PasswordFailures wrong passwords from one address within
//                    PasswordWindow, every further attempt of that address waits first,
//                    PasswordDelay doubling up to PasswordDelayMax; one file-log line per address
//                    and window.
//     LogInterval    repeated file-log lines of one kind (refused connections, failed requests,
//                    late requests) are written at most once per interval; the next one that is
//                    written is preceded by the count of those held back.
//     DrainTimeout   StopGracefully: stop accepting, let requests under way finish within it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "attendance/protocol/huxStreamData.h"
#include "base/quServers.h"
#include "framework/zelClasses.h"
#include "platform/Objects.h"
#include "platform/Strings.h"
#include "platform/Threads.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* ShuxServerIsActive = u"Server is Active";
inline constexpr const char16_t* ShuxCommandExists = u"Command already exists: ";
inline constexpr const char16_t* ShuxMissingName = u"Missing Name :)";
inline constexpr const char16_t* ShuxInvalidCommand = u"Invalid Command :)";
inline constexpr const char16_t* ShuxInvalidHeaders = u"Invalid Headers";
inline constexpr const char16_t* ShuxException = u"Exception: [%s]";
inline constexpr const char16_t* ShuxDropConnections = u"%s: DropConnections";
inline constexpr const char16_t* ShuxCommandTick = u"[%s]: command xxxxxxxxxxxxx[ %s ]xxxxxxxxxxxxx";
inline constexpr const char16_t* ShuxRequestLineLimit = u"Request line exceeds the limit of %d bytes";
inline constexpr const char16_t* ShuxTooManyConnections =
    u"Connection from %s refused: %d connections are open";
inline constexpr const char16_t* ShuxTooManyFromPeer =
    u"Connection from %s refused: %d connections from that address are open";
inline constexpr const char16_t* ShuxLocalSlots =
    u"Connection from %s refused: the last %d connections are kept for local clients";
inline constexpr const char16_t* ShuxRequestTimedOut = u"Request from %s timed out";
inline constexpr const char16_t* ShuxWrongPasswords =
    u"Wrong password from %s: %d failures within %d seconds";
inline constexpr const char16_t* ShuxHeldBack = u"%s: %d more lines like it held back";
inline constexpr const char16_t* ShuxBudgetRefused = u"Request from %s refused: %s";
}  // namespace msg

VANTREL_EXCEPTION(ThuxDataCommandExceotion, Exception);

inline constexpr const char16_t* ShuxRolePassword = u"Server.Password";
inline constexpr const char16_t* ShuxRoleID = u"Server.ID";

// ---- roles --------------------------------------------------------------------------------------
class ThuxRoleList;

// A named value of a connection.
class ThuxRole : public TObject {
 public:
  ThuxRole(ThuxRoleList* list, const String& name, const String& value)
      : FList(list), FName(name), FValue(value) {}
  ~ThuxRole() override;
  // A new role added to the list; answers it.
  static ThuxRole* Create(ThuxRoleList& list, const String& name, const String& value);

  const String& Name() const { return FName; }
  const String& Value() const { return FValue; }
  ThuxRoleList* List() const { return FList; }
  // True when the value is empty or equals the text exactly; the comparison takes the same time
  // whatever characters match.
  bool Accepted(StringView text) const;

 private:
  ThuxRoleList* FList;
  String FName;
  String FValue;
};

class ThuxRoleList : public TzelObjectList<ThuxRole> {
 public:
  ThuxRoleList() : TzelObjectList<ThuxRole>(true) {}
  ~ThuxRoleList() override;
  // The first role of that name, ignoring case; nullptr when none.
  ThuxRole* Find(StringView name) const;
  String GetAsString(StringView name) const;
  // The role's Accepted; true when no role has that name.
  bool Accepted(StringView name, StringView text) const;
};

class ThuxDataCommandServer;
class ThuxDataCommandListener;
class TquCustomDataCommandListener;
class ThuxDataCommandConnection;

// ---- commands -----------------------------------------------------------------------------------
class ThuxDataCommand : public TzelObject {
 public:
  // Copies the server ID and password from the connection's roles.
  explicit ThuxDataCommand(ThuxDataCommandConnection* connection);
  ~ThuxDataCommand() override;

  virtual void Execute(TStreamDataWriter& /*reply*/) {}
  virtual String GetCommandName() const { return ClassName(); }

  void Prepare() { DoPrepare(); }
  String RemoteIP() const;
  ThuxDataCommandConnection* Connection() const { return FConnection; }
  bool Locking() const { return FLocking; }
  TStreamData* Request() const { return FRequest; }
  void SetRequest(TStreamData* request) { FRequest = request; }
  const String& ServerID() const { return FServerID; }
  const String& ServerPassword() const { return FServerPassword; }
  bool Working() const { return FWorking; }
  void SetWorking(bool value) { FWorking = value; }

  String GetAsString(StringView section, StringView name) const;
  int32_t GetAsInteger(StringView section, StringView name) const;
  uint32_t GetAsCardinal(StringView section, StringView name) const;
  bool GetAsBoolean(StringView section, StringView name) const;
  Currency GetAsCurrency(StringView section, StringView name) const;
  double GetAsDouble(StringView section, StringView name) const;
  TDateTime GetAsDateTime(StringView section, StringView name) const;

 protected:
  virtual void DoPrepare() {}
  // A command class sets it to run under the listener's lock.
  bool FLocking = false;

 private:
  ThuxDataCommandConnection* FConnection;
  TStreamData* FRequest = nullptr;  // not owned
  String FServerID;
  String FServerPassword;
  bool FWorking = false;
};

// A command class: makes a command of its class for a connection.
using ThuxDataCommandClass = std::function<Owned<ThuxDataCommand>(ThuxDataCommandConnection*)>;

template <class T>
ThuxDataCommandClass CommandClassOf() {
  return [](ThuxDataCommandConnection* connection) -> Owned<ThuxDataCommand> { return New<T>(connection); };
}

class ThuxDataCommandClassItem : public TObject {
 public:
  ThuxDataCommandClassItem(const String& name, ThuxDataCommandClass commandClass)
      : FName(name), FCommandClass(std::move(commandClass)) {}
  ~ThuxDataCommandClassItem() override;
  const String& Name() const { return FName; }
  const ThuxDataCommandClass& CommandClass() const { return FCommandClass; }

 private:
  String FName;
  ThuxDataCommandClass FCommandClass;
};

class ThuxDataCommandClasses : public TzelObjectList<ThuxDataCommandClassItem> {
 public:
  ThuxDataCommandClasses() : TzelObjectList<ThuxDataCommandClassItem>(true) {}
  ~ThuxDataCommandClasses() override;
  // The first item of that name, ignoring case; nullptr when none.
  ThuxDataCommandClassItem* Find(StringView name) const;
  int32_t Add(const String& name, ThuxDataCommandClass commandClass);
};

// ---- guards -------------------------------------------------------------------------------------
// Settings of a server's guards that are not per connection (see the header comment).
struct ThuxServerGuards {
  int32_t MaxPerPeer = 16;  // 0: no cap
  int32_t LocalSlots = 4;
  int64_t MemoryBudget = int64_t(512) << 20;  // bytes
  uint32_t LogInterval = 1000;                // ms
  int32_t PasswordFailures = 5;
  uint32_t PasswordWindow = 60000;    // ms
  uint32_t PasswordDelay = 1000;      // ms, the first pause
  uint32_t PasswordDelayMax = 30000;  // ms
  uint32_t DrainTimeout = 10000;      // ms
};

// True for 127.0.0.0/8, ::1 and their IPv4-mapped forms.
bool IsLoopbackAddress(StringView address);

// Repeated file-log lines: at most one per kind and interval; the ones held back are counted and
// the count written before the next line of the kind that passes (or by Flush). Thread-safe.
class ThuxLogLimiter : public TObject {
 public:
  void SetInterval(uint32_t ms) { FInterval.store(ms); }
  void Log(const String& kind, const String& line);
  // Writes the counts still held back.
  void Flush();

 private:
  struct TKind {
    uint64_t Last = 0;
    int64_t Held = 0;
  };
  std::atomic<uint32_t> FInterval{1000};
  std::mutex FLock;
  std::map<String, TKind> FKinds;
};

// Wrong passwords by address. Thread-safe.
class ThuxPasswordGuard : public TObject {
 public:
  void SetGuards(const ThuxServerGuards& guards);
  // The pause the address's next attempt waits before it is looked at (0: none).
  uint32_t DelayFor(const String& address);
  // Counts a failure; writes the file-log line when one is due for the address.
  void Failed(const String& address);
  void Succeeded(const String& address);

 private:
  struct TPeer {
    std::vector<uint64_t> Failures;  // ticks within the window
    uint64_t Logged = 0;             // tick of the last file-log line
  };
  void Expire(TPeer& peer, uint64_t now) const;

  std::mutex FLock;
  std::map<String, TPeer> FPeers;
  int32_t FFailures = 5;
  uint64_t FWindow = 60000;
  uint32_t FDelay = 1000;
  uint32_t FDelayMax = 30000;
};

// ---- the connection -----------------------------------------------------------------------------
// What a connection takes from its server when it is accepted.
struct ThuxConnectionSettings {
  TStreamDataLimits Limits;
  int32_t IdleTimeout = 120000;         // ms
  int32_t RequestTimeout = 10000;       // ms: request line and header block
  int32_t MinBodyRate = 1024;           // bytes a second for the buffer (0: no pace)
  uint32_t BudgetWait = 1000;           // ms a request waits for room in the memory budget
  uint32_t InvalidHeadersPause = 1000;  // ms before "Invalid Headers"
};

// The server side of a connection: a socket stream that paces its peer. The first request's line
// and header block must arrive within RequestTimeout of the accept, each later one's within
// RequestTimeout of its first byte; the buffer at MinBodyRate. A read past the deadline drops the
// connection (Expired tells). Only the connection's thread uses it, but PeerGone.
class ThuxServerStream : public TquSocketStream, public IStreamDataPacing {
 public:
  ThuxServerStream(Owned<TquCustomSocket> socket, const ThuxConnectionSettings& settings);

  // The request was answered: the next one's deadline begins with its first byte.
  void RequestDone();
  bool InRequest() const { return FPhase != phIdle; }
  bool Expired() const { return FExpired; }
  void HeaderBlockDone() override;
  bool PeerGone() override;

 protected:
  int32_t DoRead(void* buffer, int32_t count) override;

 private:
  enum TPhase { phIdle, phHeader, phBody };
  // Milliseconds until the deadline (0: passed), or -1 when there is none.
  int64_t MsLeft() const;

  ThuxConnectionSettings FSettings;
  TPhase FPhase = phHeader;
  uint64_t FStart;
  int64_t FBodyBytes = 0;
  bool FExpired = false;
};

class ThuxDataCommandConnection : public TquServerConnection {
 public:
  ThuxDataCommandConnection(TquListener* owner, Owned<TquConnectionStream> stream,
                            const ThuxConnectionSettings& settings);

  // A request-line entry by name (ignoring case); empty when missing.
  String GetAsString(StringView name) const;
  void SetAsString(const String& name, const String& value);
  String Command() const { return GetAsString(u"command"); }
  String Protocol() const { return GetAsString(u"protocol"); }
  TDataProtocol DataProtocol() const;
  ThuxRoleList& Roles() const { return *FRoles; }
  const ThuxConnectionSettings& Settings() const { return FSettings; }
  TquCustomDataCommandListener* GetListener() const;
  // The server of the listener, or nullptr.
  ThuxDataCommandServer* GetServer() const;
  // The running request's share of the memory budget (commands grow it), or nullptr.
  TStreamDataTicket* Ticket() const { return FTicket; }
  // The paced stream, or nullptr.
  ThuxServerStream* ServerStream() const { return dynamic_cast<ThuxServerStream*>(Stream()); }

  // Gives the connection's place in its listener's count of its address back.
  void BeforeDestruction() noexcept override;

 protected:
  void Process() override;
  void HandleException(const Exception& e) override;
  // Wakes the pause before "Invalid Headers" as well.
  void TerminatedSet() override;

 private:
  // One request line up to its carriage return; false when the connection dropped first. Raises
  // EStreamDataLimit past the limit.
  bool ReadRequestLine(std::string& line);
  // The request line read and split; false when there is none to serve.
  bool ReadRequest();
  // The pause of an address with wrong passwords, then the password; false: the connection ends.
  bool CheckPassword();
  void RunDataCommand();
  // The budget had no room: an error reply in the request's form; the connection serves on.
  void RefuseRequest(TStreamDataWriter& request, const String& message);
  void WriteText(const std::string& bytes);
  // One line through the server's limiter (straight to the file log without one).
  void LogLimited(const String& kind, const String& line);
  void EndRequest();

  std::vector<std::pair<String, String>> FHeaders;
  TStreamDataTicket* FTicket = nullptr;
  bool FBusy = false;
  Owned<ThuxRoleList> FRoles;
  ThuxConnectionSettings FSettings;
  Scoped<TEvent> FWake{true, false};
};

// ---- the listeners ------------------------------------------------------------------------------
class TquCustomDataCommandListener : public TquListener {
 public:
  virtual ThuxDataCommandClass GetCommandClass(StringView name) = 0;
  // A new command of the class registered under the name; nullptr when none.
  Owned<ThuxDataCommand> CreateCommand(ThuxDataCommandConnection* connection, StringView name);

  Owned<TquServerConnection> CreateConnection(Owned<TquConnectionStream> stream) override;
  Owned<TquConnectionStream> CreateStream(Owned<TquCustomSocket> socket) override;
  // While draining: first waits until no request is under way or the drain time is up.
  void TerminateConnections() override;

  // Requests under way (a request line read, its reply not yet sent).
  int32_t BusyCount() const { return FBusy.load(); }
  void RequestBegins() { ++FBusy; }
  void RequestEnds() { --FBusy; }
  // From now on no new request is served; TerminateConnections waits up to `ms` for the others.
  void BeginDrain(uint32_t ms);
  bool Draining() const { return FDraining.load(); }
  // Connections open from the address.
  int32_t PeerCount(const String& address);
  void PeerLeft(const String& address);

 protected:
  void Execute() override;

 private:
  // The reason to refuse a client from the address, or empty; counts it in when accepted.
  String AdmitPeer(const String& address);

  std::atomic<int32_t> FBusy{0};
  std::atomic<bool> FDraining{false};
  uint64_t FDrainUntil = 0;
  std::mutex FPeersLock;
  std::map<String, int32_t> FPeers;
};

class ThuxDataCommandListener : public TquCustomDataCommandListener {
 public:
  ThuxDataCommandClass GetCommandClass(StringView name) override;
  int64_t NewHandle() { return ++FHandle; }
  ThuxDataCommandServer* GetServer() const;

 private:
  std::atomic<int64_t> FHandle{0};
};

// ---- the server ---------------------------------------------------------------------------------
class ThuxDataCommandServer : public TquEventServer {
 public:
  ThuxDataCommandServer() = default;

  // Raises "Server is Active" while active and "Command already exists: <name>" for a name
  // registered already (ignoring case); answers the index.
  int32_t RegisterCommand(const String& name, ThuxDataCommandClass commandClass);
  template <class T>
  int32_t RegisterCommand(const String& name) {
    return RegisterCommand(name, CommandClassOf<T>());
  }
  ThuxDataCommandClasses& Commands() const { return *FCommands; }

  const String& ServerID() const { return FServerID; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }
  // Settings taken by connections accepted after the change.
  const TStreamDataLimits& Limits() const { return FSettings.Limits; }
  void SetLimits(const TStreamDataLimits& value) { FSettings.Limits = value; }
  int32_t IdleTimeout() const { return FSettings.IdleTimeout; }
  void SetIdleTimeout(int32_t ms) { FSettings.IdleTimeout = ms; }
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t value) { FMaxConnections = value; }
  const ThuxConnectionSettings& ConnectionSettings() const { return FSettings; }
  void SetConnectionSettings(const ThuxConnectionSettings& value) { FSettings = value; }
  const ThuxServerGuards& Guards() const { return FGuards; }
  // Taken at once by the budget, the limiter and the password guard; the rest on the next accept.
  void SetGuards(const ThuxServerGuards& value);
  TStreamDataBudget& Budget() const { return *FBudget; }
  ThuxLogLimiter& LogLimiter() const { return *FLogLimiter; }
  ThuxPasswordGuard& PasswordGuard() const { return *FPasswordGuard; }

  // Stops accepting, lets the requests under way finish (up to DrainTimeout), then Stop.
  void StopGracefully();

  // The running listener, or nullptr.
  ThuxDataCommandListener* GetDBListener() const;

  Owned<TquListener> CreateListener() override;
  void DoStart() override;

 protected:
  // The registry, the process number format ("." and ","), logging on.
  void Created() override;

 private:
  Owned<ThuxDataCommandClasses> FCommands;
  String FServerID;
  String FPassword;
  ThuxConnectionSettings FSettings;
  int32_t FMaxConnections = 64;
  ThuxServerGuards FGuards;
  Owned<TStreamDataBudget> FBudget;
  Owned<ThuxLogLimiter> FLogLimiter;
  Owned<ThuxPasswordGuard> FPasswordGuard;
};

// Registers the classes of the unit.
void RegisterhuxDataCommands();

}  // namespace vantrel
