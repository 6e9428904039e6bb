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
//   any other letter: "Invalid Headers" after one second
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
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
inline constexpr const char16_t* ShuxTooManyConnections = u"Connection from %s refused: %d connections are open";
}  // namespace msg

VANTREL_EXCEPTION(ThuxDataCommandExceotion, Exception);

inline constexpr const char16_t* ShuxRolePassword = u"Server.Password";
inline constexpr const char16_t* ShuxRoleID = u"Server.ID";

// ---- roles --------------------------------------------------------------------------------------
class ThuxRoleList;

// A named value of a connection.
class ThuxRole : public TObject {
 public:
  ThuxRole(ThuxRoleList* list, const String& name, const String& value) : FList(list), FName(name), FValue(value) {}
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
  const String& Name() const { return FName; }
  const ThuxDataCommandClass& CommandClass() const { return FCommandClass; }

 private:
  String FName;
  ThuxDataCommandClass FCommandClass;
};

class ThuxDataCommandClasses : public TzelObjectList<ThuxDataCommandClassItem> {
 public:
  ThuxDataCommandClasses() : TzelObjectList<ThuxDataCommandClassItem>(true) {}
  // The first item of that name, ignoring case; nullptr when none.
  ThuxDataCommandClassItem* Find(StringView name) const;
  int32_t Add(const String& name, ThuxDataCommandClass commandClass);
};

// ---- the connection -----------------------------------------------------------------------------
// What a connection takes from its server when it is accepted.
struct ThuxConnectionSettings {
  TStreamDataLimits Limits;
  int32_t IdleTimeout = 120000;  // ms
};

class ThuxDataCommandConnection : public TquServerConnection {
 public:
  ThuxDataCommandConnection(TquListener* owner, Owned<TquConnectionStream> stream, const ThuxConnectionSettings& settings);

  // A request-line entry by name (ignoring case); empty when missing.
  String GetAsString(StringView name) const;
  void SetAsString(const String& name, const String& value);
  String Command() const { return GetAsString(u"command"); }
  String Protocol() const { return GetAsString(u"protocol"); }
  TDataProtocol DataProtocol() const;
  ThuxRoleList& Roles() const { return *FRoles; }
  const ThuxConnectionSettings& Settings() const { return FSettings; }
  TquCustomDataCommandListener* GetListener() const;

 protected:
  void Process() override;
  void HandleException(const Exception& e) override;
  // Wakes the pause before "Invalid Headers" as well.
  void TerminatedSet() override;

 private:
  // One request line up to its carriage return; false when the connection dropped first. Raises
  // EStreamDataLimit past the limit.
  bool ReadRequestLine(std::string& line);
  void RunDataCommand();
  void WriteText(const std::string& bytes);

  std::vector<std::pair<String, String>> FHeaders;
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
  void TerminateConnections() override;

 protected:
  void Execute() override;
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
};

// Registers the classes of the unit.
void RegisterhuxDataCommands();

}  // namespace vantrel
