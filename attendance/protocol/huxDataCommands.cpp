/*
 * Implements the data-command server. The listener admits each accepted socket against a total
 * cap, a cap per address and the slots kept for local peers, then wraps it in a paced stream with
 * request deadlines. It builds a connection that holds copies of the server's password and ID.
 * Each connection thread reads a request line and splits it into case-insensitive entries, checks
 * the password through the server-wide guard, and answers by the command letter. A data command
 * reads a body under the memory budget, then creates and runs a registered command, under the
 * listener's lock if the command asks for it. The listener counts requests under way and
 * connections per address, so a graceful stop can drain them and each departure gives its place
 * back.
 */
#include "attendance/protocol/huxDataCommands.h"

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <exception>

#include "base/tavUtils.h"
#include "framework/zelClasses_logger.h"
#include "platform/Assert.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"
#include "platform/Scope.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(ThuxDataCommandExceotion);

namespace {

// Equal texts, compared in a time that depends on the lengths only.
bool ConstantTimeEqual(StringView a, StringView b) {
  // The longer length sets how many characters are visited, and the difference in size is folded
  // in first, so texts of unequal length never compare equal, even when one is a prefix of the
  // other.
  const size_t length = a.size() > b.size() ? a.size() : b.size();
  uint32_t difference = uint32_t(a.size() ^ b.size());
  for (size_t i = 0; i < length; ++i) {
    // Past its end, the shorter text reads as 0, so every index is visited whichever text is
    // shorter.
    const uint32_t x = i < a.size() ? a[i] : 0;
    const uint32_t y = i < b.size() ? b[i] : 0;
    difference |= x ^ y;
  }
  return difference == 0;
}

// Kinds of repeated file-log lines.
constexpr const char16_t* kKindRefused = u"Connection refused";
// Each kind is a key in the log limiter and appears as the prefix of its held-back line.
constexpr const char16_t* kKindFailed = u"Request failed";
constexpr const char16_t* kKindTimedOut = u"Request timed out";
constexpr const char16_t* kKindBudget = u"Request refused";

constexpr uint32_t kDrainPoll = 10;  // ms between two looks at the requests under way
// A request that held this much gives the free memory of the heaps back to the system after it:
// each connection thread allocates from its own heap, whose free pages glibc keeps otherwise.
constexpr int64_t kTrimAfter = int64_t(8) << 20;

// Runs at the end of a request with its ticket.
class TTrimAfterLargeRequest {
 public:
  // Holds a reference, so the ticket must outlive this object; RunDataCommand ensures it by
  // declaring this object after the ticket.
  explicit TTrimAfterLargeRequest(const TStreamDataTicket& ticket) : FTicket(ticket) {}
  ~TTrimAfterLargeRequest() {
    // malloc_trim(0) asks glibc to return free heap memory to the system and keep no padding.
    if (FTicket.Peak() >= kTrimAfter) ::malloc_trim(0);
  }
  TTrimAfterLargeRequest(const TTrimAfterLargeRequest&) = delete;
  TTrimAfterLargeRequest& operator=(const TTrimAfterLargeRequest&) = delete;

 private:
  const TStreamDataTicket& FTicket;
};

// The peer's address of an accepted stream, or empty.
String RemoteOf(TquConnectionStream* stream) {
  // Only a socket stream that has a socket yields an address; any other stream gives the empty
  // string, which AdmitPeer then counts as a single address.
  auto* socketStream = dynamic_cast<TquSocketStream*>(stream);
  return socketStream && socketStream->Socket() ? socketStream->Socket()->GetRemoteAddress() : String();
}

}  // namespace

bool IsLoopbackAddress(StringView address) {
  StringView v4 = address;
  if (StartsText(u"::ffff:", v4)) v4 = v4.substr(7);
  return v4.substr(0, 4) == u"127." || address == u"::1";
}

// ---- guards -------------------------------------------------------------------------------------

void ThuxLogLimiter::Log(const String& kind, const String& line) {
  const uint64_t now = GetTickCount64();
  int64_t held = 0;
  {
    std::lock_guard<std::mutex> guard(FLock);
    TKind& entry = FKinds[kind];
    if (entry.Last != 0 && now - entry.Last < FInterval.load()) {
      ++entry.Held;
      return;
    }
    entry.Last = now;
    held = entry.Held;
    entry.Held = 0;
  }
  if (held > 0) LogToFileFmt(msg::ShuxHeldBack, {kind, held});
  LogToFile(line);
}

void ThuxLogLimiter::Flush() {
  // Counts are copied out and zeroed under the lock, then written without it. Last is kept, so the
  // interval still applies to the next line of the kind.
  std::vector<std::pair<String, int64_t>> counts;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto& [kind, entry] : FKinds)
      if (entry.Held > 0) {
        counts.emplace_back(kind, entry.Held);
        entry.Held = 0;
      }
  }
  for (const auto& [kind, held] : counts) LogToFileFmt(msg::ShuxHeldBack, {kind, held});
}

void ThuxPasswordGuard::SetGuards(const ThuxServerGuards& guards) {
  std::lock_guard<std::mutex> guard(FLock);
  // At least one failure is needed before pauses begin, even when the setting is zero or negative.
  FFailures = std::max(1, guards.PasswordFailures);
  FWindow = guards.PasswordWindow;
  FDelay = guards.PasswordDelay;
  FDelayMax = guards.PasswordDelayMax;
}

void ThuxPasswordGuard::Expire(TPeer& peer, uint64_t now) const {
  auto& failures = peer.Failures;
  // Failures are pushed with the current tick, so they are in tick order and the expired ones form
  // a prefix: everything before the first tick still inside the window is erased.
  failures.erase(failures.begin(), std::find_if(failures.begin(), failures.end(),
                                                [&](uint64_t tick) { return now - tick < FWindow; }));
}

// No entry, or fewer than FFailures live failures, means no pause. At exactly FFailures the pause
// is FDelay, and each failure beyond that doubles it up to FDelayMax. With 5, 1000 and 30000,
// seven failures give over 2, so 1000→2000→4000 ms; eleven give 32000, which is capped to 30000.
// The loop stops doubling once the cap is reached.
uint32_t ThuxPasswordGuard::DelayFor(const String& address) {
  std::lock_guard<std::mutex> guard(FLock);
  const auto found = FPeers.find(address);
  if (found == FPeers.end()) return 0;
  Expire(found->second, GetTickCount64());
  const int32_t over = int32_t(found->second.Failures.size()) - FFailures;
  if (over < 0) return 0;
  uint64_t delay = FDelay;
  for (int32_t i = 0; i < over && delay < FDelayMax; ++i) delay *= 2;
  return uint32_t(std::min<uint64_t>(delay, FDelayMax));
}

void ThuxPasswordGuard::Failed(const String& address) {
  const uint64_t now = GetTickCount64();
  int32_t count = 0;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Addresses whose failures have all expired go first: the map stays as small as the attack.
    for (auto it = FPeers.begin(); it != FPeers.end();) {
      Expire(it->second, now);
      // An entry survives while it has live failures or its last log line is within the window, so
      // the rule of one line per window still holds after the failures expire.
      it = it->second.Failures.empty() && now - it->second.Logged >= FWindow ? FPeers.erase(it)
                                                                             : std::next(it);
    }
    TPeer& peer = FPeers[address];
    peer.Failures.push_back(now);
    count = int32_t(peer.Failures.size());
    // A line is due once the address reaches the threshold and no line was written for it within
    // the window; otherwise only the tick is kept.
    if (count < FFailures || (peer.Logged != 0 && now - peer.Logged < FWindow)) return;
    peer.Logged = now;
  }
  // The window is held in ms and the line reports whole seconds, so 60000 becomes 60.
  LogToFileFmt(msg::ShuxWrongPasswords, {address, count, int32_t(FWindow / 1000)});
}

void ThuxPasswordGuard::Succeeded(const String& address) {
  std::lock_guard<std::mutex> guard(FLock);
  const auto found = FPeers.find(address);
  // Only the failures are cleared; Logged stays, so the entry remains until its log window passes
  // and a later Failed sweeps it.
  if (found != FPeers.end()) found->second.Failures.clear();
}

// ---- ThuxServerStream ---------------------------------------------------------------------------

ThuxServerStream::ThuxServerStream(Owned<TquCustomSocket> socket, const ThuxConnectionSettings& settings)
    : TquSocketStream(std::move(socket)), FSettings(settings), FStart(GetTickCount64()) {}

// While idle, MsLeft reports no deadline until the next request's first byte.
void ThuxServerStream::RequestDone() { FPhase = phIdle; }

// Comes through the pacing interface when the header block ends and is ignored while idle. The
// body's allowance is measured from here, with its byte count restarting at 0.
void ThuxServerStream::HeaderBlockDone() {
  if (FPhase == phIdle) return;
  FPhase = phBody;
  FStart = GetTickCount64();
  FBodyBytes = 0;
}

// Polls without waiting (timeout 0), and a missing or closed socket counts as gone. POLLRDHUP
// reports that the peer shut down its writing side; poll reports POLLHUP and POLLERR whether or
// not they were asked for.
bool ThuxServerStream::PeerGone() {
  TquCustomSocket* socket = Socket();
  if (!socket || socket->Handle() == InvalidSocketHandle) return true;
  pollfd entry{int(socket->Handle()), POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The header phase is allowed RequestTimeout. The body phase gets RequestTimeout plus the time its
// bytes read so far buy at MinBodyRate: with 10000 ms, 1024 B/s and 2048 bytes read, that is 12000
// ms from the body's start. A non-positive RequestTimeout, or a body phase without a rate, means
// no deadline.
int64_t ThuxServerStream::MsLeft() const {
  int64_t allowed = 0;
  switch (FPhase) {
    case phIdle: return -1;
    case phHeader: allowed = FSettings.RequestTimeout; break;
    case phBody:
      if (FSettings.MinBodyRate <= 0) return -1;
      allowed = FSettings.RequestTimeout + FBodyBytes * 1000 / FSettings.MinBodyRate;
      break;
  }
  if (FSettings.RequestTimeout <= 0) return -1;
  const int64_t spent = int64_t(GetTickCount64() - FStart);
  // Clamped at 0, so any overrun reads as passed.
  return std::max<int64_t>(0, allowed - spent);
}

int32_t ThuxServerStream::DoRead(void* buffer, int32_t count) {
  const int64_t left = MsLeft();
  // The deadline has already passed, so the connection is dropped without a read, and 0 tells the
  // caller nothing arrived.
  if (left == 0) {
    FExpired = true;
    Disconnect();
    return 0;
  }
  const int32_t idle = ReadTimeout;
  // The socket read waits no longer than what remains of the deadline, kept at 1 ms or more; the
  // idle time-out is restored right after the read.
  if (left > 0 && left < idle) ReadTimeout = int32_t(std::max<int64_t>(left, 1));
  const int32_t n = TquSocketStream::DoRead(buffer, count);
  ReadTimeout = idle;
  if (n > 0) {
    // The first byte after an answered request starts the next request's header deadline.
    if (FPhase == phIdle) {
      FPhase = phHeader;
      FStart = GetTickCount64();
    } else if (FPhase == phBody) {
      // Body bytes raise the body's allowance in MsLeft.
      FBodyBytes += n;
    }
  } else if (left > 0 && MsLeft() == 0) {
    FExpired = true;
  }
  return n;
}

// ---- roles --------------------------------------------------------------------------------------

ThuxRole* ThuxRole::Create(ThuxRoleList& list, const String& name, const String& value) {
  // The list takes the role, and the returned pointer stays valid while the list holds it.
  Owned<ThuxRole> role = New<ThuxRole>(&list, name, value);
  ThuxRole* view = role.get();
  list.Add(std::move(role));
  return view;
}

// An empty value accepts any text, which lets every request in when the server has no password.
bool ThuxRole::Accepted(StringView text) const { return FValue.empty() || ConstantTimeEqual(FValue, text); }

ThuxRole* ThuxRoleList::Find(StringView name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

String ThuxRoleList::GetAsString(StringView name) const {
  const ThuxRole* role = Find(name);
  // Empty when no role has the name, which is indistinguishable from an empty value.
  return role ? role->Value() : String();
}

bool ThuxRoleList::Accepted(StringView name, StringView text) const {
  const ThuxRole* role = Find(name);
  return role ? role->Accepted(text) : true;
}

// ---- commands -----------------------------------------------------------------------------------

ThuxDataCommand::ThuxDataCommand(ThuxDataCommandConnection* connection) : FConnection(connection) {
  // The password and ID are copied when the command is made; with a null connection both stay
  // empty.
  if (connection) {
    FServerID = connection->Roles().GetAsString(ShuxRoleID);
    FServerPassword = connection->Roles().GetAsString(ShuxRolePassword);
  }
}

String ThuxDataCommand::RemoteIP() const { return FConnection ? FConnection->RemoteIP() : String(); }

// Each typed getter reads the request given to SetRequest and answers zero, false or empty while
// none is set.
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
  // Add does not check names: RegisterCommand rejects duplicates before calling it, and Find
  // answers the first match.
  return TzelObjectList<ThuxDataCommandClassItem>::Add(
      New<ThuxDataCommandClassItem>(name, std::move(commandClass)));
}

// ---- the connection -----------------------------------------------------------------------------

ThuxDataCommandConnection::ThuxDataCommandConnection(TquListener* owner, Owned<TquConnectionStream> stream,
                                                     const ThuxConnectionSettings& settings)
    : TquServerConnection(owner, std::move(stream)), FRoles(New<ThuxRoleList>()), FSettings(settings) {}

String ThuxDataCommandConnection::GetAsString(StringView name) const {
  // Linear and case-insensitive; when a name is repeated, the first entry wins.
  for (const auto& [key, value] : FHeaders)
    if (SameText(key, name)) return value;
  return String();
}

// Overwrites the first entry of that name or appends one, so the RemoteIP set by ReadRequest
// replaces any entry the client sent.
void ThuxDataCommandConnection::SetAsString(const String& name, const String& value) {
  for (auto& [key, old] : FHeaders)
    if (SameText(key, name)) {
      old = value;
      return;
    }
  FHeaders.emplace_back(name, value);
}

TDataProtocol ThuxDataCommandConnection::DataProtocol() const {
  // Only "json", in any case, selects JSON; a missing or different protocol entry falls back to
  // KRN.
  return LowerCase(Protocol()) == u"json" ? dpJSON : dpKRN;
}

TquCustomDataCommandListener* ThuxDataCommandConnection::GetListener() const {
  return dynamic_cast<TquCustomDataCommandListener*>(Listener());
}

ThuxDataCommandServer* ThuxDataCommandConnection::GetServer() const {
  TquListener* listener = Listener();
  return listener ? dynamic_cast<ThuxDataCommandServer*>(listener->Server()) : nullptr;
}

// Gives back a request still counted as under way, then the address place that AdmitPeer took, so
// BusyCount and the per-address map stay right even when the connection ends mid-request.
void ThuxDataCommandConnection::BeforeDestruction() noexcept {
  TquServerConnection::BeforeDestruction();
  if (TquCustomDataCommandListener* listener = GetListener()) {
    if (FBusy) listener->RequestEnds();
    FBusy = false;
    listener->PeerLeft(RemoteIP());
  }
}

void ThuxDataCommandConnection::LogLimited(const String& kind, const String& line) {
  if (ThuxDataCommandServer* server = GetServer())
    server->LogLimiter().Log(kind, line);
  else
    LogToFile(line);
}

// Logs a late request once, then idles the stream so the next deadline starts with its first byte.
// FBusy makes RequestEnds run once per RequestBegins, whichever of this and BeforeDestruction
// comes first.
void ThuxDataCommandConnection::EndRequest() {
  if (ThuxServerStream* stream = ServerStream()) {
    if (stream->Expired()) LogLimited(kKindTimedOut, Format(msg::ShuxRequestTimedOut, {RemoteIP()}));
    stream->RequestDone();
  }
  if (FBusy) {
    FBusy = false;
    if (TquCustomDataCommandListener* listener = GetListener()) listener->RequestEnds();
  }
}

void ThuxDataCommandConnection::TerminatedSet() {
  // Signals FWake, so a pause in CheckPassword or before "Invalid Headers" ends at once instead of
  // running its full length.
  FWake.SetEvent();
  TquServerConnection::TerminatedSet();
}

// Reads one byte at a time, so nothing past the carriage return is taken from the stream. An empty
// read loops while the stream stays connected and readable, and answers false otherwise.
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
    // Checked before appending: with a limit of 4, "abcd" followed by CR passes, and a fifth byte
    // raises.
    if (int64_t(line.size()) >= FSettings.Limits.RequestLine)
      throw EStreamDataLimit(Format(msg::ShuxRequestLineLimit, {FSettings.Limits.RequestLine}));
    line.push_back(c);
  }
}

void ThuxDataCommandConnection::WriteText(const std::string& bytes) {
  if (!bytes.empty()) Stream()->Write(bytes.data(), int64_t(bytes.size()));
}

bool ThuxDataCommandConnection::ReadRequest() {
  FHeaders.clear();
  std::string raw;
  // An empty line is no request, and Process ends it without an answer.
  if (!ReadRequestLine(raw) || raw.empty()) return false;
  const String line = Utf8ToString(raw);
  size_t start = 0;
  // The <= bound lets the text after the last ';' be taken; start then passes the end and the loop
  // stops. Example: "command=D;protocol=json;;flag" gives command, protocol, and flag with an
  // empty value, and the empty segment is skipped.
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
  return true;
}

// No password role, or an empty one, lets every request in without touching the guard. Otherwise
// the address's pause comes before the comparison, and the outcome is recorded: a success clears
// the address's failures, and a failure may lengthen its next pause.
bool ThuxDataCommandConnection::CheckPassword() {
  const ThuxRole* role = FRoles->Find(ShuxRolePassword);
  if (!role || role->Value().empty()) return true;
  ThuxDataCommandServer* server = GetServer();
  // An address that guessed wrong too often waits before any attempt is looked at.
  if (server) {
    if (const uint32_t delay = server->PasswordGuard().DelayFor(RemoteIP())) FWake.WaitFor(delay);
    // A termination during the pause ends the connection without a check.
    if (Terminated()) return false;
  }
  const bool accepted = role->Accepted(GetAsString(u"Password"));
  if (server) {
    if (accepted)
      server->PasswordGuard().Succeeded(RemoteIP());
    else
      server->PasswordGuard().Failed(RemoteIP());
  }
  return accepted;
}

void ThuxDataCommandConnection::Process() {
  if (!Connected()) return;
  TquCustomDataCommandListener* listener = GetListener();
  // A draining listener takes no new request, so the connection ends before it reads.
  if (listener && listener->Draining()) {
    Disconnect();
    return;
  }
  const bool read = ReadRequest();
  // A request that arrives while the server drains is not begun: the peer sees the connection end.
  if (read && listener && listener->Draining()) {
    Disconnect();
    return;
  }
  // Counted as busy only once a line was read, so BusyCount covers a request from its line to its
  // reply.
  if (read && listener) {
    FBusy = true;
    listener->RequestBegins();
  }
  // No line: the stream's phase is reset and the connection stays open, with nothing answered.
  if (!read) {
    EndRequest();
    return;
  }
  // A wrong password ends the connection: no guessing on, and no body read as request lines.
  if (!CheckPassword()) {
    Disconnect();
    EndRequest();
    return;
  }

  const String command = Command();
  // The first character of the command entry picks the answer in either case; an empty or missing
  // command falls to the default.
  switch (command.empty() ? Char(0) : command[0]) {
    case u'C':
    case u'c': WriteText("O"); break;
    case u'V':
    case u'v': WriteText(StringToAnsi(FRoles->GetAsString(ShuxRoleID))); break;
    case u'D':
    case u'd': RunDataCommand(); break;
    default:
      if (Connected()) {
        // The pause waits on FWake, so a termination cuts it short, and the text is then not sent.
        FWake.WaitFor(FSettings.InvalidHeadersPause);
        if (!Terminated()) WriteText(StringToAnsi(msg::ShuxInvalidHeaders));
      }
      break;
  }
  EndRequest();
}

// Reuses the writer that read the request: its parsed content is cleared and replaced by an
// "Error" message with a System/Error header, written in the request's protocol.
void ThuxDataCommandConnection::RefuseRequest(TStreamDataWriter& request, const String& message) {
  LogLimited(kKindBudget, Format(msg::ShuxBudgetRefused, {RemoteIP(), message}));
  request.Response().Clear();
  request.SetName(u"Error");
  request.RegisterHeader(u"System", u"Error", message);
  request.WriteResponse();
}

void ThuxDataCommandConnection::RunDataCommand() {
  ThuxDataCommandServer* server = GetServer();
  // Without a server the ticket has no budget behind it.
  TStreamDataTicket ticket(server ? &server->Budget() : nullptr, FSettings.BudgetWait);
  // Declared after the ticket and before the writer, it is destroyed after the writer and before
  // the ticket, so its reference stays valid.
  const TTrimAfterLargeRequest trim(ticket);  // after the request's objects are gone
  Scoped<TStreamDataWriter> request(Stream(), DataProtocol());
  request.SetLimits(FSettings.Limits);
  request.SetTicket(&ticket);
  try {
    // Only a budget refusal is answered here; any other error, such as a limit or a gone peer,
    // propagates out of this method.
    request.ReadResponse();
  } catch (const EStreamDataBudget& e) {
    RefuseRequest(request, e.Message());
    return;
  }
  // A body cut short by the peer or its deadline is not run: no reply could reach it.
  if (!Connected()) return;
  TStreamData& data = request.Response();
  if (data.Name().empty()) {
    request.WriteError(msg::ShuxMissingName);
    return;
  }
  TquCustomDataCommandListener* listener = GetListener();
  // A null listener or an unknown name gives no command and the "Invalid Command" reply.
  Owned<ThuxDataCommand> command = listener ? listener->CreateCommand(this, data.Name()) : nullptr;
  if (!command) {
    request.WriteError(msg::ShuxInvalidCommand);
    return;
  }
  BeginLogTickDebug();
  String failure;
  bool failed = false;
  Owned<TStreamDataWriter> reply;
  {
    // The ticket is the request's for as long as the command runs; a locking command holds the
    // listener's lock as long. Both end here whatever the command raises.
    VANTREL_ASSERT(FTicket == nullptr);  // one request at a time on a connection
    FTicket = &ticket;
    auto dropTicket = OnScopeExit([this]() noexcept { FTicket = nullptr; });
    // Error replies go through the request writer in the request's protocol, while a command's own
    // reply is always KRN.
    reply = New<TStreamDataWriter>(Stream(), dpKRN);
    const bool locking = command->Locking();
    // A command exists only when the listener is non-null, so Enter and Leave always have one. The
    // leave guard is declared after dropTicket, so it runs first: the lock is released before
    // FTicket is cleared.
    if (locking) listener->Enter();
    auto leave = OnScopeExit([listener, locking]() noexcept {
      if (locking) listener->Leave();
    });
    try {
      command->SetRequest(&data);
      command->Prepare();
      // Working is set before Execute and cleared only when the command fails.
      command->SetWorking(true);
      command->Execute(*reply);
    } catch (const Exception& e) {
      failed = true;
      failure = e.Message();
    } catch (const std::exception& e) {
      failed = true;
      failure = Utf8ToString(e.what());
    }
  }
  // A failed command's partial reply is discarded unsent and its message goes back as an error
  // reply; reply is then empty, so the success branch below is skipped.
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
  // Leaves no ticket pointer behind for the next request.
  FTicket = nullptr;
  ThuxServerStream* stream = ServerStream();
  // A request past its deadline is not also logged as failed, because EndRequest logs it as timed
  // out. Any other error keeps the connection open for the next line.
  if (!(stream && stream->Expired())) LogLimited(kKindFailed, Format(msg::ShuxException, {e.Message()}));
  // Past a limit the rest of the request is unread: the stream is out of step; a peer that has
  // gone is not waited for.
  if (dynamic_cast<const EStreamDataLimit*>(&e) || dynamic_cast<const EStreamDataPeerGone*>(&e)) Disconnect();
  EndRequest();
}

// ---- the listeners ------------------------------------------------------------------------------

Owned<ThuxDataCommand> TquCustomDataCommandListener::CreateCommand(ThuxDataCommandConnection* connection,
                                                                   StringView name) {
  const ThuxDataCommandClass commandClass = GetCommandClass(name);
  if (!commandClass) return nullptr;
  return commandClass(connection);
}

// Three checks run in order: the total cap, the slots kept for loopback, then the cap per address,
// and only the last counts the address in. Example with 64 connections and 4 local slots: a remote
// peer is refused from 60 open, a loopback one from 64.
String TquCustomDataCommandListener::AdmitPeer(const String& address) {
  auto* server = dynamic_cast<ThuxDataCommandServer*>(Server());
  // Without a server, nothing is checked or counted, and PeerLeft later finds no entry.
  if (!server) return String();
  const int32_t open = AliveCount();
  const int32_t maximum = server->MaxConnections();
  const ThuxServerGuards& guards = server->Guards();
  if (maximum > 0 && open >= maximum) return Format(msg::ShuxTooManyConnections, {address, open});
  // The last slots stay free for the local tray and tools.
  const int32_t local = std::min(std::max(guards.LocalSlots, 0), maximum);
  if (maximum > 0 && local > 0 && open >= maximum - local && !IsLoopbackAddress(address))
    return Format(msg::ShuxLocalSlots, {address, local});
  std::lock_guard<std::mutex> guard(FPeersLock);
  // operator[] adds a new address at 0; the place taken here is given back by PeerLeft.
  int32_t& count = FPeers[address];
  if (guards.MaxPerPeer > 0 && count >= guards.MaxPerPeer) {
    const int32_t refused = count;
    if (count == 0) FPeers.erase(address);
    return Format(msg::ShuxTooManyFromPeer, {address, refused});
  }
  ++count;
  return String();
}

int32_t TquCustomDataCommandListener::PeerCount(const String& address) {
  std::lock_guard<std::mutex> guard(FPeersLock);
  const auto found = FPeers.find(address);
  return found == FPeers.end() ? 0 : found->second;
}

void TquCustomDataCommandListener::PeerLeft(const String& address) {
  std::lock_guard<std::mutex> guard(FPeersLock);
  const auto found = FPeers.find(address);
  if (found == FPeers.end()) return;
  // The entry is removed at zero, so the map holds only addresses with open connections.
  if (--found->second <= 0) FPeers.erase(found);
}

Owned<TquServerConnection> TquCustomDataCommandListener::CreateConnection(Owned<TquConnectionStream> stream) {
  auto* server = dynamic_cast<ThuxDataCommandServer*>(Server());
  const String remote = RemoteOf(stream.get());
  const String refusal = AdmitPeer(remote);
  // The refusal is raised before any connection exists, so no PeerLeft is due for it.
  if (!refusal.empty()) {
    if (server)
      server->LogLimiter().Log(kKindRefused, refusal);
    else
      LogToFile(refusal);
    // Not through the listener's log: the refusal is written once, limited, above.
    throw EquException(refusal);  // the stream, and with it the socket, goes with the exception
  }
  const ThuxConnectionSettings settings = server ? server->ConnectionSettings() : ThuxConnectionSettings();
  Owned<ThuxDataCommandConnection> connection;
  try {
    connection = New<ThuxDataCommandConnection>(this, std::move(stream), settings);
  } catch (...) {
    // The address was counted in, so a failed construction gives its place back before rethrowing.
    PeerLeft(remote);
    throw;
  }
  // Copied at accept: a later SetPassword, or the new ID of a restart, reaches only connections
  // accepted afterwards.
  ThuxRole::Create(connection->Roles(), ShuxRolePassword, server ? server->Password() : String());
  ThuxRole::Create(connection->Roles(), ShuxRoleID, server ? server->ServerID() : String());
  return connection;
}

Owned<TquConnectionStream> TquCustomDataCommandListener::CreateStream(Owned<TquCustomSocket> socket) {
  auto* server = dynamic_cast<ThuxDataCommandServer*>(Server());
  const ThuxConnectionSettings settings = server ? server->ConnectionSettings() : ThuxConnectionSettings();
  // A peer that stops reading a reply holds no connection for longer than the idle time-out either.
  // Without it such a peer could hold the connection for ever: a socket that refuses it is closed
  // at once (the connection then ends at its first read).
  if (socket && !socket->SetSendTimeout(settings.IdleTimeout)) socket->Close();
  Owned<ThuxServerStream> stream = New<ThuxServerStream>(std::move(socket), settings);
  TqusoOptions options = Options();
  if (server && server->UseSSL()) options.Include(soSSL);
  // Every read waits at most the idle time-out (or what is left of the request's time), then the
  // connection is dropped.
  options.Include(soWaitBeforeRead);
  options.Include(soCloseTimeout);
  stream->SetOptions(options);
  // The carriage-return line end matches ReadRequestLine. ReadTimeout starts at the idle time-out,
  // which DoRead shortens only while a deadline is near.
  stream->SetEndOfLine(u"\r");
  stream->ReadTimeout = settings.IdleTimeout;
  return stream;
}

void TquCustomDataCommandListener::BeginDrain(uint32_t ms) {
  // The deadline is written before the flag is stored, so a thread that sees Draining also sees
  // the deadline.
  FDrainUntil = GetTickCount64() + ms;
  FDraining.store(true);
}

void TquCustomDataCommandListener::TerminateConnections() {
  // Polls every kDrainPoll ms until no request is under way or the drain deadline passes, then
  // terminates the connections anyway. The limiter's held counts are flushed last so they are not
  // lost at the stop.
  if (FDraining.load())
    while (FBusy.load() > 0 && GetTickCount64() < FDrainUntil) Sleep(kDrainPoll);
  TquListener::TerminateConnections();
  LogToFileFmt(msg::ShuxDropConnections, {ClassName()});
  if (auto* server = dynamic_cast<ThuxDataCommandServer*>(Server())) server->LogLimiter().Flush();
}

void TquCustomDataCommandListener::Execute() {
  try {
    TquListener::Execute();
  } catch (const Exception& e) {
    // Logs the message to the file log, then rethrows it unchanged.
    LogToFile(e.Message());
    throw;
  }
}

ThuxDataCommandClass ThuxDataCommandListener::GetCommandClass(StringView name) {
  ThuxDataCommandServer* server = GetServer();
  // Answers nullptr without a server or for an unregistered name, which CreateCommand turns into
  // no command.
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
  // The guard objects must exist before SetGuards, which calls into each of them.
  FCommands = New<ThuxDataCommandClasses>();
  FBudget = New<TStreamDataBudget>(FGuards.MemoryBudget);
  FLogLimiter = New<ThuxLogLimiter>();
  FPasswordGuard = New<ThuxPasswordGuard>();
  SetGuards(FGuards);
  const TFormatSettings& current = FormatSettings();
  // The process format is forced to a '.' decimal separator and a ',' thousands separator whenever
  // either differs.
  if (current.DecimalSeparator != u'.' || current.ThousandSeparator != u',') {
    TFormatSettings settings = current;
    settings.DecimalSeparator = u'.';
    settings.ThousandSeparator = u',';
    SetFormatSettings(settings);
  }
  SetLogging(true);
}

int32_t ThuxDataCommandServer::RegisterCommand(const String& name, ThuxDataCommandClass commandClass) {
  // Registration is refused while the server is active, and names are compared ignoring case.
  if (Active()) throw ThuxDataCommandExceotion(msg::ShuxServerIsActive);
  if (FCommands->Find(name)) throw ThuxDataCommandExceotion(String(msg::ShuxCommandExists) + name);
  return FCommands->Add(name, std::move(commandClass));
}

void ThuxDataCommandServer::SetGuards(const ThuxServerGuards& value) {
  FGuards = value;
  FBudget->SetLimit(value.MemoryBudget);
  FLogLimiter->SetInterval(value.LogInterval);
  FPasswordGuard->SetGuards(value);
}

void ThuxDataCommandServer::StopGracefully() {
  // Without a running listener, or while inactive, this is a plain Stop. Otherwise the drain is
  // armed first, so that when the accept loop ends, TerminateConnections waits for the requests
  // under way.
  if (ThuxDataCommandListener* listener = GetDBListener(); listener && Active()) {
    listener->BeginDrain(FGuards.DrainTimeout);
    Disconnect();  // the accept loop ends; its end waits for the requests under way
    Wait();
  }
  Stop();
}

ThuxDataCommandListener* ThuxDataCommandServer::GetDBListener() const {
  return dynamic_cast<ThuxDataCommandListener*>(Listener());
}

Owned<TquListener> ThuxDataCommandServer::CreateListener() { return New<ThuxDataCommandListener>(); }

void ThuxDataCommandServer::DoStart() {
  TquEventServer::DoStart();
  // Set after the base start: 15 digits, two each for year, month, day, hour, minute and second,
  // then three for milliseconds.
  FServerID = FormatDateTime(u"yymmddhhnnsszzz", Now());
}

// ---- registration -------------------------------------------------------------------------------

void RegisterhuxDataCommands() {
  // Named for the file log's "DropConnections" line; never created by name.
  RegisterClass<ThuxDataCommandListener>(u"ThuxDataCommandListener").Factory(nullptr);
}

ThuxRoleList::~ThuxRoleList() = default;
ThuxDataCommandClassItem::~ThuxDataCommandClassItem() = default;
ThuxDataCommandClasses::~ThuxDataCommandClasses() = default;
ThuxRole::~ThuxRole() = default;
ThuxDataCommand::~ThuxDataCommand() = default;

}  // namespace vantrel
