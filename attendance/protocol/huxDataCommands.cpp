#include "attendance/protocol/huxDataCommands.h"

#include <exception>

#include "base/tavUtils.h"
#include "framework/zelClasses_logger.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Rtti.h"

namespace vantrel {

namespace {

constexpr uint32_t kInvalidHeadersPause = 1000;  // ms before "Invalid Headers"

// Equal texts, compared in a time that depends on the lengths only.
bool ConstantTimeEqual(StringView a, StringView b) {
  const size_t length = a.size() > b.size() ? a.size() : b.size();
  uint32_t difference = uint32_t(a.size() ^ b.size());
  for (size_t i = 0; i < length; ++i) {
    const uint32_t x = i < a.size() ? a[i] : 0;
    const uint32_t y = i < b.size() ? b[i] : 0;
    difference |= x ^ y;
  }
  return difference == 0;
}

}  // namespace

// ---- roles --------------------------------------------------------------------------------------

ThuxRole* ThuxRole::Create(ThuxRoleList& list, const String& name, const String& value) {
  Owned<ThuxRole> role = New<ThuxRole>(&list, name, value);
  ThuxRole* view = role.get();
  list.Add(std::move(role));
  return view;
}

bool ThuxRole::Accepted(StringView text) const { return FValue.empty() || ConstantTimeEqual(FValue, text); }

ThuxRole* ThuxRoleList::Find(StringView name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

String ThuxRoleList::GetAsString(StringView name) const {
  const ThuxRole* role = Find(name);
  return role ? role->Value() : String();
}

bool ThuxRoleList::Accepted(StringView name, StringView text) const {
  const ThuxRole* role = Find(name);
  return role ? role->Accepted(text) : true;
}

// ---- commands -----------------------------------------------------------------------------------

ThuxDataCommand::ThuxDataCommand(ThuxDataCommandConnection* connection) : FConnection(connection) {
  if (connection) {
    FServerID = connection->Roles().GetAsString(ShuxRoleID);
    FServerPassword = connection->Roles().GetAsString(ShuxRolePassword);
  }
}

String ThuxDataCommand::RemoteIP() const { return FConnection ? FConnection->RemoteIP() : String(); }

String ThuxDataCommand::GetAsString(StringView section, StringView name) const {
  return FRequest ? FRequest->GetAsString(section, name) : String();
}
int32_t ThuxDataCommand::GetAsInteger(StringView section, StringView name) const {
  return FRequest ? FRequest->GetAsInteger(section, name) : 0;
}
uint32_t ThuxDataCommand::GetAsCardinal(StringView section, StringView name) const {
  return FRequest ? FRequest->GetAsCardinal(section, name) : 0;
}
bool ThuxDataCommand::GetAsBoolean(StringView section, StringView name) const {
  return FRequest ? FRequest->GetAsBoolean(section, name) : false;
}
Currency ThuxDataCommand::GetAsCurrency(StringView section, StringView name) const {
  return FRequest ? FRequest->GetAsCurrency(section, name) : Currency{};
}
double ThuxDataCommand::GetAsDouble(StringView section, StringView name) const {
  return FRequest ? FRequest->GetAsDouble(section, name) : 0.0;
}
TDateTime ThuxDataCommand::GetAsDateTime(StringView section, StringView name) const {
  return FRequest ? FRequest->GetAsDateTime(section, name) : 0.0;
}

ThuxDataCommandClassItem* ThuxDataCommandClasses::Find(StringView name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

int32_t ThuxDataCommandClasses::Add(const String& name, ThuxDataCommandClass commandClass) {
  return TzelObjectList<ThuxDataCommandClassItem>::Add(New<ThuxDataCommandClassItem>(name, std::move(commandClass)));
}

// ---- the connection -----------------------------------------------------------------------------

ThuxDataCommandConnection::ThuxDataCommandConnection(TquListener* owner, Owned<TquConnectionStream> stream,
                                                     const ThuxConnectionSettings& settings)
    : TquServerConnection(owner, std::move(stream)), FRoles(New<ThuxRoleList>()), FSettings(settings) {}

String ThuxDataCommandConnection::GetAsString(StringView name) const {
  for (const auto& [key, value] : FHeaders)
    if (SameText(key, name)) return value;
  return String();
}

void ThuxDataCommandConnection::SetAsString(const String& name, const String& value) {
  for (auto& [key, old] : FHeaders)
    if (SameText(key, name)) {
      old = value;
      return;
    }
  FHeaders.emplace_back(name, value);
}

TDataProtocol ThuxDataCommandConnection::DataProtocol() const {
  return LowerCase(Protocol()) == u"json" ? dpJSON : dpKRN;
}

TquCustomDataCommandListener* ThuxDataCommandConnection::GetListener() const {
  return dynamic_cast<TquCustomDataCommandListener*>(Listener());
}

void ThuxDataCommandConnection::TerminatedSet() {
  FWake.SetEvent();
  TquServerConnection::TerminatedSet();
}

bool ThuxDataCommandConnection::ReadRequestLine(std::string& line) {
  line.clear();
  TquConnectionStream* stream = Stream();
  for (;;) {
    char c = 0;
    const int64_t n = stream->Read(&c, 1);
    if (n <= 0) {
      if (!stream->Connected() || !stream->CanRead()) return false;
      continue;
    }
    if (c == '\r') return true;
    if (int64_t(line.size()) >= FSettings.Limits.RequestLine)
      throw EStreamDataLimit(Format(msg::ShuxRequestLineLimit, {FSettings.Limits.RequestLine}));
    line.push_back(c);
  }
}

void ThuxDataCommandConnection::WriteText(const std::string& bytes) {
  if (!bytes.empty()) Stream()->Write(bytes.data(), int64_t(bytes.size()));
}

void ThuxDataCommandConnection::Process() {
  if (!Connected()) return;
  FHeaders.clear();
  std::string raw;
  if (!ReadRequestLine(raw) || raw.empty()) return;
  const String line = Utf8ToString(raw);
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(u';', start);
    if (end == String::npos) end = line.size();
    if (end > start) {
      const StringView entry(line.data() + start, end - start);
      const size_t equals = entry.find(u'=');
      if (equals == StringView::npos)
        FHeaders.emplace_back(String(entry), String());
      else
        FHeaders.emplace_back(String(entry.substr(0, equals)), String(entry.substr(equals + 1)));
    }
    start = end + 1;
  }
  SetAsString(u"RemoteIP", RemoteIP());

  // A wrong password ends the connection: no guessing on, and no body read as request lines.
  if (!FRoles->Accepted(ShuxRolePassword, GetAsString(u"Password"))) {
    Disconnect();
    return;
  }

  const String command = Command();
  switch (command.empty() ? Char(0) : command[0]) {
    case u'C':
    case u'c': WriteText("O"); break;
    case u'V':
    case u'v': WriteText(StringToAnsi(FRoles->GetAsString(ShuxRoleID))); break;
    case u'D':
    case u'd': RunDataCommand(); break;
    default:
      if (Connected()) {
        FWake.WaitFor(kInvalidHeadersPause);
        if (!Terminated()) WriteText(StringToAnsi(msg::ShuxInvalidHeaders));
      }
      break;
  }
}

void ThuxDataCommandConnection::RunDataCommand() {
  Scoped<TStreamDataWriter> request(Stream(), DataProtocol());
  request.SetLimits(FSettings.Limits);
  request.ReadResponse();
  TStreamData& data = request.Response();
  if (data.Name().empty()) {
    request.WriteError(msg::ShuxMissingName);
    return;
  }
  TquCustomDataCommandListener* listener = GetListener();
  Owned<ThuxDataCommand> command = listener ? listener->CreateCommand(this, data.Name()) : nullptr;
  if (!command) {
    request.WriteError(msg::ShuxInvalidCommand);
    return;
  }
  BeginLogTickDebug();
  Owned<TStreamDataWriter> reply = New<TStreamDataWriter>(Stream(), dpKRN);
  const bool locking = command->Locking();
  if (locking) listener->Enter();
  String failure;
  bool failed = false;
  try {
    command->SetRequest(&data);
    command->Prepare();
    command->SetWorking(true);
    command->Execute(*reply);
  } catch (const Exception& e) {
    failed = true;
    failure = e.Message();
  } catch (const std::exception& e) {
    failed = true;
    failure = Utf8ToString(e.what());
  }
  if (locking) listener->Leave();
  if (failed) {
    command->SetWorking(false);
    reply.reset();
    request.WriteError(failure);
  }
  if (reply) {
    reply->WriteResponse();
    reply.reset();
  }
  command.reset();
  EndLogTickFormat(msg::ShuxCommandTick, {RemoteIP(), data.Name()});
}

void ThuxDataCommandConnection::HandleException(const Exception& e) {
  LogToFileFmt(msg::ShuxException, {e.Message()});
  // Past a limit the rest of the request is unread: the stream is out of step.
  if (dynamic_cast<const EStreamDataLimit*>(&e)) Disconnect();
}

// ---- the listeners ------------------------------------------------------------------------------

Owned<ThuxDataCommand> TquCustomDataCommandListener::CreateCommand(ThuxDataCommandConnection* connection,
                                                                   StringView name) {
  const ThuxDataCommandClass commandClass = GetCommandClass(name);
  if (!commandClass) return nullptr;
  return commandClass(connection);
}

Owned<TquServerConnection> TquCustomDataCommandListener::CreateConnection(Owned<TquConnectionStream> stream) {
  auto* server = dynamic_cast<ThuxDataCommandServer*>(Server());
  if (server && server->MaxConnections() > 0 && AliveCount() >= server->MaxConnections()) {
    String remote;
    if (auto* socketStream = dynamic_cast<TquSocketStream*>(stream.get()); socketStream && socketStream->Socket())
      remote = socketStream->Socket()->GetRemoteAddress();
    const String message = Format(msg::ShuxTooManyConnections, {remote, AliveCount()});
    LogToFile(message);
    throw EquException(message);  // the stream, and with it the socket, goes with the exception
  }
  const ThuxConnectionSettings settings = server ? server->ConnectionSettings() : ThuxConnectionSettings();
  Owned<ThuxDataCommandConnection> connection = New<ThuxDataCommandConnection>(this, std::move(stream), settings);
  ThuxRole::Create(connection->Roles(), ShuxRolePassword, server ? server->Password() : String());
  ThuxRole::Create(connection->Roles(), ShuxRoleID, server ? server->ServerID() : String());
  return connection;
}

Owned<TquConnectionStream> TquCustomDataCommandListener::CreateStream(Owned<TquCustomSocket> socket) {
  auto* server = dynamic_cast<ThuxDataCommandServer*>(Server());
  // A peer that stops reading a reply holds no connection for longer than the idle time-out either.
  if (socket) socket->SetSendTimeout(server ? server->IdleTimeout() : ThuxConnectionSettings().IdleTimeout);
  Owned<TquConnectionStream> stream = TquListener::CreateStream(std::move(socket));
  stream->SetEndOfLine(u"\r");
  if (auto* socketStream = dynamic_cast<TquSocketStream*>(stream.get())) {
    // Every read waits at most the idle time-out, then the connection is dropped.
    TqusoOptions options = socketStream->Options();
    options.Include(soWaitBeforeRead);
    options.Include(soCloseTimeout);
    socketStream->SetOptions(options);
    socketStream->ReadTimeout = server ? server->IdleTimeout() : ThuxConnectionSettings().IdleTimeout;
  }
  return stream;
}

void TquCustomDataCommandListener::TerminateConnections() {
  TquListener::TerminateConnections();
  LogToFileFmt(msg::ShuxDropConnections, {ClassName()});
}

void TquCustomDataCommandListener::Execute() {
  try {
    TquListener::Execute();
  } catch (const Exception& e) {
    LogToFile(e.Message());
    throw;
  }
}

ThuxDataCommandClass ThuxDataCommandListener::GetCommandClass(StringView name) {
  ThuxDataCommandServer* server = GetServer();
  if (!server) return nullptr;
  const ThuxDataCommandClassItem* item = server->Commands().Find(name);
  return item ? item->CommandClass() : nullptr;
}

ThuxDataCommandServer* ThuxDataCommandListener::GetServer() const {
  return dynamic_cast<ThuxDataCommandServer*>(Server());
}

// ---- the server ---------------------------------------------------------------------------------

void ThuxDataCommandServer::Created() {
  TquEventServer::Created();
  FCommands = New<ThuxDataCommandClasses>();
  const TFormatSettings& current = FormatSettings();
  if (current.DecimalSeparator != u'.' || current.ThousandSeparator != u',') {
    TFormatSettings settings = current;
    settings.DecimalSeparator = u'.';
    settings.ThousandSeparator = u',';
    SetFormatSettings(settings);
  }
  SetLogging(true);
}

int32_t ThuxDataCommandServer::RegisterCommand(const String& name, ThuxDataCommandClass commandClass) {
  if (Active()) throw ThuxDataCommandExceotion(msg::ShuxServerIsActive);
  if (FCommands->Find(name)) throw ThuxDataCommandExceotion(String(msg::ShuxCommandExists) + name);
  return FCommands->Add(name, std::move(commandClass));
}

ThuxDataCommandListener* ThuxDataCommandServer::GetDBListener() const {
  return dynamic_cast<ThuxDataCommandListener*>(Listener());
}

Owned<TquListener> ThuxDataCommandServer::CreateListener() { return New<ThuxDataCommandListener>(); }

void ThuxDataCommandServer::DoStart() {
  TquEventServer::DoStart();
  FServerID = FormatDateTime(u"yymmddhhnnsszzz", Now());
}

// ---- registration -------------------------------------------------------------------------------

void RegisterhuxDataCommands() {
  // Named for the file log's "DropConnections" line; never created by name.
  RegisterClass<ThuxDataCommandListener>(u"ThuxDataCommandListener").Factory(nullptr);
}

}  // namespace vantrel
