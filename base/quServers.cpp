/*
 * Runs a multi-threaded TCP server through three cooperating types. TquServer::Start creates a
 * listener, copies the port, address and TLS settings into it, prepares its TLS context and starts
 * its thread, then blocks in WaitForBind until Execute reports through ReportBind. The listener
 * thread binds and listens, then loops on select and accept, wrapping each client socket in a
 * self-freeing TquServerConnection. Log lines and the changed, started and idle notifications are
 * queued to the main thread under the listener's identity, so freeing the listener can withdraw
 * them. TLS work goes through one process-wide TquServerTLS pointer installed by SetServerTLS.
 */
#include "base/quServers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/Format.h"

namespace vantrel {

namespace {
// Atomic so the TLS layer can install it on one thread while listeners read it on others; it stays
// null until SetServerTLS is called.
std::atomic<TquServerTLS*> GServerTLS{nullptr};

// The system's text for an error number ("Address already in use").
String SystemErrorText(int32_t error) {
  // Zero or negative codes get a fixed text instead of a system lookup.
  if (error <= 0) return u"unknown error";
  char buffer[256];
  // The text is converted while buffer is still in scope, because the returned pointer may point
  // into it.
  return Utf8ToString(::strerror_r(error, buffer, sizeof buffer));
}

TquServerTLS& RequireServerTLS() {
  TquServerTLS* tls = GServerTLS.load();
  // Reached only with soSSL or UseSSL set, so a TLS server with no layer installed fails here with
  // SquTLSUnavailable.
  if (!tls) throw EquException(msg::SquTLSUnavailable);
  return *tls;
}

// The modification time of a file as a date-time; 0 when it cannot be read.
TDateTime FileDateOf(const String& fileName) {
  struct stat info {};
  // A missing file yields 0, the same value CertificateFileDate starts with, so two failed reads
  // count as no change.
  if (::stat(StringToUtf8(fileName).c_str(), &info) != 0) return 0;
  // Nanoseconds are added as a fraction of a day: 500000000 ns adds 0.5 / 86400, about 5.8e-6, to
  // the whole-second date.
  return UnixToDateTime(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9 / 86400.0;
}
}  // namespace

void SetServerTLS(TquServerTLS* tls) { GServerTLS.store(tls); }
TquServerTLS* ServerTLS() { return GServerTLS.load(); }

// ---- TquServerConnection -----------------------------------------------------------------------

TquServerConnection::TquServerConnection(TquListener* owner, Owned<TquConnectionStream> stream)
    : TquConnection(owner), FStream(std::move(stream)) {
  // The thread frees itself when it finishes, so Execute gives up ownership once Start succeeds.
  SetFreeOnTerminate(true);
}

void TquServerConnection::BeforeDestruction() noexcept {
  // The thread is stopped before the stream is freed, so no read is still using it; the reset runs
  // under FLock so it cannot race TerminatedSet's Interrupt.
  TerminateAndWait();
  Disconnect();
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    FStream.reset();
  }
  TquConnection::BeforeDestruction();
}

TquListener* TquServerConnection::Listener() const { return static_cast<TquListener*>(Owner()); }

void TquServerConnection::Disconnect() {
  std::lock_guard<TCriticalSection> guard(FLock);
  // Under FLock, so a concurrent BeforeDestruction cannot free the stream between the check and
  // the Disconnect.
  if (FStream && FStream->Connected()) FStream->Disconnect();
}

void TquServerConnection::TerminatedSet() {
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    if (FStream) FStream->Interrupt();
  }
  TquConnection::TerminatedSet();
}

bool TquServerConnection::GetConnected() { return FStream && FStream->Connected(); }

void TquServerConnection::Prepare() {
  if (FStream) FStream->Prepare();
  TquConnection::Prepare();
}

// ---- TquListener -------------------------------------------------------------------------------

TquListener::TquListener() = default;

void TquListener::BeforeDestruction() noexcept {
  TerminateAndWait();
  // A thread that never ran (or failed before its end) leaves its connections to us.
  if (AliveCount() > 0) EndConnections();
  // Queued lambdas capture this, so any that have not run must be removed before the object goes
  // away.
  RemoveQueuedEvents(this);
  if (Context) {
    // Context is cleared afterwards so a later Unprepare, which tests it, frees nothing twice.
    if (TquServerTLS* tls = ServerTLS()) tls->FreeContext(Context);
    Context = nullptr;
  }
  TquConnections::BeforeDestruction();
}

bool TquListener::Connected() {
  std::lock_guard<TCriticalSection> guard(Lock());
  return FSocket && FSocket->Active();
}

int32_t TquListener::PendingLogCount() {
  std::lock_guard<TCriticalSection> guard(Lock());
  return int32_t(FLogMessages.size());
}

bool TquListener::WaitForBind(int32_t& error, String& message) {
  // Execute reports on success, on a missing socket and in both catch blocks, so this wait ends
  // once Execute has got that far.
  FBindDone.WaitFor(INFINITE);
  error = FBindError;
  message = FBindMessage;
  return FBindOk;
}

void TquListener::ReportBind(bool listening, int32_t error, const String& message) {
  // A zero wait tests the event without blocking, so the first report stands: after a failed
  // listen has reported, the catch block's second report is ignored.
  if (FBindDone.WaitFor(0) == wrSignaled) return;  // reported once
  FBindOk = listening;
  FBindError = error;
  FBindMessage = message;
  // The results are written before the event is set, so WaitForBind reads them complete.
  FBindDone.SetEvent();
}

void TquListener::Add(TquConnection* connection) {
  TquConnections::Add(connection);
  Changed();
}

void TquListener::Remove(TquConnection* connection) {
  TquConnections::Remove(connection);
  Changed();
}

void TquListener::Changed() {
  TquServer* server = FServer;
  // A listener with no server yet (before SetServer) queues nothing.
  if (!server) return;
  // Queued under this listener's identity so RemoveQueuedEvents(this) can withdraw it; the server
  // pointer is captured as read here.
  TThread::Queue(this, [server, this] { server->DoChanged(this); });
}

void TquListener::Started() {
  TquServer* server = FServer;
  if (!server) return;
  TThread::Queue(this, [server, this] { server->DoStarted(this); });
}

void TquListener::Log(const String& s) {
  // Lines logged while Logging is off are dropped, not kept for later.
  if (!FServer || !FServer->Logging()) return;
  {
    std::lock_guard<TCriticalSection> guard(Lock());
    FLogMessages.push_back(s);
  }
  // One drain is queued per line; the first to run empties the queue in order, and the later ones
  // find it empty.
  TThread::Queue(this, [this] { DrainLog(); });
}

void TquListener::DrainLog() {
  for (;;) {
    String line;
    {
      std::lock_guard<TCriticalSection> guard(Lock());
      if (FLogMessages.empty()) return;
      // The line is taken out under the lock and DoLog runs outside it, so other threads can keep
      // logging meanwhile.
      line = std::move(FLogMessages.front());
      FLogMessages.erase(FLogMessages.begin());
    }
    FServer->DoLog(line);
  }
}

Owned<TquConnectionStream> TquListener::CreateStream(Owned<TquCustomSocket> socket) {
  auto stream = New<TquSocketStream>(std::move(socket));
  // A copy, so adding soSSL for one stream leaves the listener's FOptions unchanged.
  TqusoOptions options = FOptions;
  if (FServer && FServer->UseSSL()) options.Include(soSSL);
  stream->SetOptions(options);
  return stream;
}

Owned<TquServerConnection> TquListener::CreateConnection(Owned<TquConnectionStream> stream) {
  return New<TquServerConnection>(this, std::move(stream));
}

Owned<TquServerConnection> TquListener::AcceptSocket(Owned<TquCustomSocket> socket) {
  // Raised outside the try, so a null socket is an exception for the caller rather than a logged
  // null result.
  if (!socket) throw EquStreamException(msg::SquSocketIsNull);
  try {
    // The address and SSL flag are read before the socket is moved into the stream.
    const String remoteIP = socket->GetRemoteAddress();
    const bool isSSL = socket->Options().Contains(soSSL);
    Owned<TquServerConnection> connection = CreateConnection(CreateStream(std::move(socket)));
    connection->SetID(int32_t(NextID()));
    connection->SetRemoteIP(remoteIP);
    connection->SetIsSSL(isSSL);
    return connection;
  } catch (const Exception& e) {
    // A failure to build the stream or connection is logged and yields null; Execute then starts
    // nothing.
    Log(e.Message());
    return nullptr;
  }
}

void TquListener::TerminateConnections() { EndConnections(); }

void TquListener::Prepare() {
  if (!FOptions.Contains(soSSL)) return;
  // The context exists before certificates load; if ReloadContext raises, Context stays set and
  // BeforeDestruction frees it.
  Context = RequireServerTLS().NewServerContext();
  ReloadContext();
}

void TquListener::Unprepare() {
  if (!FOptions.Contains(soSSL) || !Context) return;
  if (TquServerTLS* tls = ServerTLS()) tls->FreeContext(Context);
  Context = nullptr;
}

void TquListener::ReloadContext() {
  if (!FOptions.Contains(soSSL)) return;
  TquServerTLS& tls = RequireServerTLS();
  // Recorded before loading, as the value CheckCertificate compares against.
  CertificateFileDate = FileDateOf(CertificateFile);
  if (StartsText(u"system:", CertificateFile)) {
    // Positions are 1-based: for "system:MY:x" the first colon is at 7, so copying from 8 gives
    // "MY:x".
    String name = Copy(CertificateFile, Pos(u":", CertificateFile) + 1, int32_t(CertificateFile.size()));
    const int32_t colon = Pos(u":", name);
    // Continuing the example, the colon in "MY:x" is at 3, leaving the store name "MY".
    if (colon > 0) name = Copy(name, 1, colon - 1);
    tls.LoadSysStore(Context, StringToUtf8(name));
  } else if (StartsText(u"pfx:", CertificateFile) || EndsText(u".pfx", CertificateFile)) {
    tls.LoadPFXFile(Context, StringToUtf8(CertificateFile), StringToUtf8(CertPassword));
  } else {
    tls.LoadFullChainFile(Context, StringToUtf8(CertificateFile), StringToUtf8(PrivateKeyFile));
  }
}

void TquListener::CheckCertificate() {
  const uint64_t now = GetTickCount64();
  // Unsigned ticks: with FLastCheck at 0 the first call checks at once, and later calls check at
  // most once per 60001 ms, and only after a successful accept.
  if (now - FLastCheck < SquCertificateCheckInterval) return;
  FLastCheck = now;
  // Any change in modification time, earlier or later, reloads into the same Context that accepted
  // sockets are handed.
  if (FileDateOf(CertificateFile) != CertificateFileDate) ReloadContext();
}

void TquListener::TerminatedSet() {
  TquConnections::TerminatedSet();
  // Cuts short a BackOff wait.
  FWake.SetEvent();
  {
    std::lock_guard<TCriticalSection> guard(Lock());
    // Closing under Lock wakes the blocked select so the loop can see Terminated.
    if (FSocket) FSocket->Close();
  }
  Sleep(1);
}

void TquListener::CloseSocket() {
  std::lock_guard<TCriticalSection> guard(Lock());
  if (FSocket) FSocket->Close();
  // Reset under Lock so Connected and TquServer::Disconnect never touch a freed socket.
  FSocket.reset();
}

void TquListener::BindAndListen() {
  if (Terminated()) return;
  Owned<TquCustomSocket> socket;
  int32_t error = 0;
  // The socket may come back null or inactive; the Connected test below catches both cases.
  WallSocket().Bind(FOptions, FTimeout, FPort, FAddress, socket, error);
  {
    std::lock_guard<TCriticalSection> guard(Lock());
    // Stored under Lock because Connected and TquServer::Disconnect read FSocket from other
    // threads.
    FSocket = std::move(socket);
  }
  if (!Connected()) {
    const String text = Format(msg::SquBindFail, {error, SystemErrorText(error), FPort, FAddress});
    ReportBind(false, error, text);
    // Execute's catch block reports again, but ReportBind keeps this first report.
    throw EquStreamException(text);
  }
  FSocket->Prepare();
  // A failed listen closes the socket; without this the server would report a port it never
  // listens on (another listener can take the port between the bind and the listen).
  if (FSocket->Listen() != erSuccess) {
    // Read at once, before any other call can overwrite errno.
    const int32_t error = errno;
    const String text = Format(msg::SquBindFail, {error, SystemErrorText(error), FPort, FAddress});
    ReportBind(false, error, text);
    throw EquStreamException(text);
  }
}

Owned<TquCustomSocket> TquListener::AcceptClient(int32_t& error) {
  error = 0;
  // The socket may have been closed by Stop or Disconnect since the select answered.
  if (!FSocket->Active()) return nullptr;
  try {
    // An EquException counts as no client; error is then left as the accept set it, and BackOff
    // pauses only for the four shortage codes.
    return FSocket->Accept(FOptions, FTimeout, error);
  } catch (const EquException&) {
    return nullptr;
  }
}

void TquListener::BackOff(int32_t error) {
  // Other failures return at once and the loop selects again.
  if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return;
  // The client stays queued and the select answers at once: without a pause the loop spins.
  if (!FShortageLogged) {
    FShortageLogged = true;
    Log(Format(msg::SquAcceptFail, {error, FPort}));
  }
  // The smaller of FTimeout and SquAcceptBackOff: 3000 gives 100 ms, 20 gives 20 ms, and a
  // negative time-out gives 100 ms.
  const int32_t pause = FTimeout >= 0 && FTimeout < SquAcceptBackOff ? FTimeout : SquAcceptBackOff;
  // Waiting on FWake lets TerminatedSet end the pause early.
  FWake.WaitFor(uint32_t(pause));
}

void TquListener::Execute() {
  TquConnections::Execute();
  try {
    BindAndListen();
    if (Connected()) {
      // Set before ReportBind so that Active, checked after Start returns, sees the listener
      // listening.
      FListening.store(true);
      ReportBind(true, 0, String());
      Changed();
      Started();
      // With soSSL on port 443 the line reads "Server started at port: SSL:443".
      Log(msg::SquServerStarted + String(FOptions.Contains(soSSL) ? msg::SquServerStartedSSL : u"") + FPort);
    } else {
      ReportBind(false, -1, Format(msg::SquBindFail, {-1, String(u"no socket"), FPort, FAddress}));
    }
    // First signal of Event, for Start(true).
    FEvent.SetEvent();
    // Ends on termination or when the socket is closed, e.g. by TquServer::Disconnect.
    while (FSocket && FSocket->Active() && !Terminated()) {
      Owned<TquCustomSocket> client;
      // A time-out also returns here, which gives CheckIdle a turn on quiet servers.
      if (FSocket->Select(FTimeout, slRead) == erSuccess && !Terminated()) {
        int32_t error = 0;
        client = AcceptClient(error);
        if (client) {
          // The shortage is over, so the next one will be logged again.
          FShortageLogged = false;
          CheckCertificate();
          client->Context = Context;
        } else {
          BackOff(error);
        }
      }
      // The loop test then fails; the accepted client is freed at the end of this pass without a
      // connection.
      if (Terminated()) continue;  // an accepted socket is dropped
      if (FSocket->Active() && FServer) FServer->CheckIdle();
      if (client) {
        if (Owned<TquServerConnection> connection = AcceptSocket(std::move(client))) {
          try {
            connection->Start();
            (void)connection.release();  // the running thread frees itself (FreeOnTerminate)
          } catch (const Exception& e) {
            // Start failed, so the connection is still owned here and is freed.
            connection.reset();
            Log(e.Message());
          }
        }
      }
    }
    FListening.store(false);
    // Clears FActive only when the loop ended on its own; Stop clears it itself.
    if (FServer && !Terminated()) FServer->ListenerEnded();
    // Connections end before the socket closes and the context they were handed is freed.
    TerminateConnections();
    CloseSocket();
    Unprepare();
    Changed();
    // Second signal of Event: the accept loop has ended.
    FEvent.SetEvent();
  } catch (const Exception& e) {
    Log(e.Message());
    FListening.store(false);
    // Ignored when the bind result was already reported.
    ReportBind(false, -1, e.Message());
    if (FServer) FServer->ListenerEnded();
    // Connection threads never outlive their listener, whatever ended it.
    try {
      // Errors here are swallowed so the original exception is the one rethrown.
      TerminateConnections();
    } catch (...) {
    }
    CloseSocket();
    throw;
  } catch (...) {
    // A non-Exception throw only clears the flag and reports; no connections are ended here.
    FListening.store(false);
    ReportBind(false, -1, String());
    throw;
  }
}

// ---- TquServer ---------------------------------------------------------------------------------

TquServer::TquServer() : FIdleTick(GetTickCount64()) {}

void TquServer::BeforeDestruction() noexcept {
  // Set before Stop so TquEventServer fires no events during teardown.
  IsDestroying = true;
  Stop();
  TquObject::BeforeDestruction();
}

bool TquServer::Active() {
  // The lock keeps FreeListener from freeing the listener between the test and the Listening call.
  std::lock_guard<std::mutex> guard(FListenerLock);
  // FActive stays false until Start has finished, and Listening becomes false when the loop ends,
  // so both must hold.
  return FActive.load() && FListener && FListener->Listening();
}

void TquServer::SetActive(bool value) {
  if (value && !Active())
    Start(false);
  else if (!value && FListener)
    Stop();
}

void TquServer::SetPort(const String& value) {
  // Only refused while active; a server with a dead listener accepts the change.
  if (Active()) throw EquException(msg::SquChangePort);
  FPort = value;
}

void TquServer::SetBind(const String& value) {
  if (Active()) throw EquException(msg::SquChangeAddress);
  FBind = value;
}

int32_t TquServer::Count() {
  std::lock_guard<std::mutex> guard(FListenerLock);
  return FListener ? FListener->Count() : 0;
}

bool TquServer::Connected() {
  std::lock_guard<std::mutex> guard(FListenerLock);
  return FListener && FListener->Connected();
}

void TquServer::Log(const String& s) {
  if (Logging()) DoLog(s);
}

void TquServer::Disconnect() {
  std::lock_guard<std::mutex> guard(FListenerLock);
  if (!FListener) return;
  // Locks are taken as FListenerLock, then the listener's Lock.
  std::lock_guard<TCriticalSection> socketGuard(FListener->Lock());
  // Only closes; the listener thread frees the socket in CloseSocket once its loop ends.
  if (FListener->FSocket) FListener->FSocket->Close();
}

void TquServer::Wait() {
  TquListener* listener = FListener.get();
  if (listener && listener->TThread::Started() && !listener->Finished()) listener->WaitFor();
}

void TquServer::CheckIdle() {
  const int64_t interval = FIdleInterval.load();
  const uint64_t now = GetTickCount64();
  // A negative interval queues DoIdle on every call; with 60000, a last tick at 0 and now at
  // 70000, 70000 > 60000 queues it.
  if (interval >= 0 && int64_t(now - FIdleTick.load()) <= interval) return;
  FIdleTick.store(now);
  // Queued under the calling thread's identity, which is the listener thread when Execute calls
  // this.
  TThread::Queue(TThread::CurrentThread(), [this] { DoIdle(); });
}

Owned<TquListener> TquServer::CreateListener() { return New<TquListener>(); }

Owned<TquListener> TquServer::DoCreateListener() { return CreateListener(); }

namespace {
// Runs the main thread's pending calls when on the main thread; otherwise withdraws the
// listener's own, which must not run on this thread nor after the listener is freed.
void SettleQueuedCalls(TquListener* listener) {
  if (IsMainThread())
    CheckSynchronize(0);
  else
    RemoveQueuedEvents(listener);
}
}  // namespace

void TquServer::FreeListener() {
  TquListener* listener = FListener.get();
  // Terminate runs TerminatedSet, which closes the socket and wakes the loop.
  listener->Terminate();
  if (listener->TThread::Started()) listener->WaitFor();
  // Settled after the thread has ended, so no new calls can be queued afterwards.
  SettleQueuedCalls(listener);
  // Destroyed at the end of the function, outside FListenerLock, so the listener's teardown never
  // runs while that lock is held.
  Owned<TquListener> doomed;
  {
    std::lock_guard<std::mutex> guard(FListenerLock);
    doomed = std::move(FListener);
  }
}

void TquServer::Start(bool waitToStart) {
  if (FListener) {
    if (FListener->Listening()) return;
    // Its accept loop ended on its own (Disconnect, a failed select): a new listener takes over.
    FreeListener();
  }
  DoBeforeOpen();
  DoBeforeStart();
  // The TLS libraries load before any listener or context exists.
  if (FUseSSL) RequireServerTLS().InitLibraries();
  Owned<TquListener> listener = DoCreateListener();
  TquListener* raw = listener.get();
  {
    std::lock_guard<std::mutex> guard(FListenerLock);
    // Published under the lock before the thread runs, for readers on other threads.
    FListener = std::move(listener);
  }
  // Set first so the listener's Changed and Log can reach this server.
  raw->SetServer(this);
  try {
    raw->FPort = FPort;
    raw->FAddress = FBind;
    if (FUseSSL) {
      raw->FOptions.Include(soSSL);
      raw->FOptions.Include(soWaitBeforeRead);
    }
    raw->CertificateFile = CertificateFile;
    raw->CertPassword = CertPassword;
    raw->PrivateKeyFile = PrivateKeyFile;
    // Runs on the caller's thread, creating the TLS context before the listener thread starts.
    raw->Prepare();
    DoStart();
    raw->Start();
    int32_t error = 0;
    String message;
    // On failure the thread is awaited and its queued calls settled before raising; the catch
    // below then frees the listener.
    if (!raw->WaitForBind(error, message)) {
      raw->WaitFor();
      SettleQueuedCalls(raw);
      throw EquStreamException(message);
    }
    if (waitToStart) raw->Event().WaitFor(INFINITE);
    // The listener's FPort is copied back here.
    FPort = raw->FPort;  // the port the system chose for port 0
  } catch (...) {
    // Any failure here frees the listener and leaves FActive false.
    Owned<TquListener> doomed;
    {
      std::lock_guard<std::mutex> guard(FListenerLock);
      doomed = std::move(FListener);
    }
    doomed.reset();
    throw;
  }
  FActive.store(true);
  DoAfterOpen();
}

void TquServer::Stop() {
  // The exchange keeps a nested Stop, for example from a hook, from freeing the listener twice.
  if (FListener && !IsStopping.exchange(true)) {
    DoBeforeClose();
    DoBeforeStop();
    // Copied for the final log line, before the listener is freed.
    const String port = FListener->FPort;
    FreeListener();
    FActive.store(false);
    DoAfterClose();
    IsStopping.store(false);
    Log(msg::SquServerStopped + port);
  }
  // Runs on every call, even when there is no listener.
  DoStop();
}

// ---- TquEventServer ----------------------------------------------------------------------------

void TquEventServer::DoLog(const String& s) {
  // The inherited hook runs before the event.
  TquServer::DoLog(s);
  if (OnLog && !IsDestroying) OnLog(s);
}

void TquEventServer::DoChanged(TquListener* listener) {
  TquServer::DoChanged(listener);
  if (OnChanged && !IsDestroying) OnChanged(listener);
}

void TquEventServer::DoStarted(TquListener* listener) {
  TquServer::DoStarted(listener);
  if (OnStarted && !IsDestroying) OnStarted(listener);
}

void TquEventServer::DoBeforeOpen() {
  TquServer::DoBeforeOpen();
  if (OnBeforeOpen && !IsDestroying) OnBeforeOpen(this);
}

void TquEventServer::DoAfterOpen() {
  TquServer::DoAfterOpen();
  if (OnAfterOpen && !IsDestroying) OnAfterOpen(this);
}

void TquEventServer::DoBeforeClose() {
  TquServer::DoBeforeClose();
  if (OnBeforeClose && !IsDestroying) OnBeforeClose(this);
}

void TquEventServer::DoAfterClose() {
  TquServer::DoAfterClose();
  if (OnAfterClose && !IsDestroying) OnAfterClose(this);
}

}  // namespace vantrel
