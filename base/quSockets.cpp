/*
 * Wraps a system socket handle in an object whose calls answer a TquError instead of raising, adds
 * an optional TLS session made by a process-wide provider, and builds a connection stream over one
 * such socket. Receive, ReceiveNow, Send, Select, Shutdown and Listen close the socket when their
 * result is worse than erTimeout, so later calls find it inactive. Each TLS call on the handle,
 * and Accept, runs inside a THandleUse that counts users under FHandleLock, and ReleaseHandle
 * leaves the real close to the last user. The stream keeps its socket behind FSocketLock, so
 * Interrupt from another thread never reaches a freed object.
 */
#include "base/quSockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/quWinSockets.h"
#include "platform/Format.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(EquException);
VANTREL_EXCEPTION_DEFINE(EquSocketException);

namespace {
// Not owned; while it is null, EnableSSL gets no session, so a TLS client raises and a TLS server
// socket is closed.
std::atomic<TquSSLProvider*> GSSLProvider{nullptr};
}  // namespace

void SetSSLProvider(TquSSLProvider* provider) { GSSLProvider.store(provider); }
TquSSLProvider* SSLProvider() { return GSSLProvider.load(); }

// ---- TquCustomSocket ---------------------------------------------------------------------------

TquCustomSocket::TquCustomSocket(TSocketHandle handle, TqusoOptions options, TSocketKind kind,
                                 const String& hostAddress, const String& hostName)
    : FOptions(options), FKind(kind), FHostAddress(hostAddress), FHostName(hostName) {
  FHandle.store(handle);
}

// The session is freed before the context it was initialised with, and the context only when this
// socket made it and a provider is still installed.
TquCustomSocket::~TquCustomSocket() {
  if (SSL) {
    SSL->Free();
    SSL.reset();
  }
  if (ContextOwned && Context) {
    if (TquSSLProvider* provider = SSLProvider()) provider->FreeContext(Context);
    Context = nullptr;
  }
  if (FHandle.load() != InvalidSocketHandle) {
    // Marking sdClose first makes Connected false before the handle goes, for any thread still
    // looking.
    FStates.fetch_or(uint8_t(1u << sdClose));
    ReleaseHandle();
  }
}

TquSocketStates TquCustomSocket::States() const {
  TquSocketStates result;
  const uint8_t bits = FStates.load();
  for (auto state : {sdReceive, sdSend, sdClose})
    if (bits & (1u << state)) result.Include(state);
  return result;
}

// If the handle was already released, FHandle stays invalid, the use tests false and callers
// answer erClosed instead of touching a dead number.
TquCustomSocket::THandleUse::THandleUse(TquCustomSocket* socket)
    : FSocket(socket), FHandle(InvalidSocketHandle) {
  std::lock_guard<std::mutex> guard(socket->FHandleLock);
  const TSocketHandle handle = socket->FHandle.load();
  if (handle == InvalidSocketHandle) return;
  ++socket->FHandleUsers;
  FHandle = handle;
}

// Example: thread A is in SSL->Read with one user; thread B's Close shuts the handle down and
// parks it in FClosePending; A's read returns, the count drops to 0 here and A closes the handle.
TquCustomSocket::THandleUse::~THandleUse() {
  if (FHandle == InvalidSocketHandle) return;
  std::lock_guard<std::mutex> guard(FSocket->FHandleLock);
  if (--FSocket->FHandleUsers == 0 && FSocket->FClosePending != InvalidSocketHandle) {
    ::close(int(FSocket->FClosePending));
    FSocket->FClosePending = InvalidSocketHandle;
  }
}

int TquCustomSocket::ReleaseHandle() {
  std::lock_guard<std::mutex> guard(FHandleLock);
  // The exchange lets only one caller take the handle; any later caller gets -1.
  const TSocketHandle handle = FHandle.exchange(InvalidSocketHandle);
  if (handle == InvalidSocketHandle) return -1;
  if (FHandleUsers > 0) {
    // Another thread is inside a call on this handle: wake it, and let the last user close.
    ::shutdown(int(handle), SHUT_RDWR);
    FClosePending = handle;
    return 0;
  }
  return ::close(int(handle)) == 0 ? 0 : errno;
}

bool TquCustomSocket::HandleBusy() {
  std::lock_guard<std::mutex> guard(FHandleLock);
  return FHandleUsers > 0;
}

TquError TquCustomSocket::Receive(void* buffer, int32_t& count) {
  if (!Active()) {
    count = 0;
    return erClosed;
  }
  TquError result;
  if (SSLActive()) {
    THandleUse use(this);
    int32_t got = 0;
    // The use ends with this block, before Close below, so Close's own HandleBusy check does not
    // count this thread.
    result = use ? SSL->Read(buffer, count, got) : erClosed;
    count = result == erSuccess ? got : 0;
  } else {
    result = DoReceive(buffer, count);
  }
  // A time-out that moved nothing reports -1, so callers can tell it from a read of zero bytes.
  if (result == erTimeout && count <= 0) count = -1;
  // This relies on the enum order: only erClosed and erInvalid are worse than erTimeout.
  if (result > erTimeout) Close();
  return result;
}

TquError TquCustomSocket::ReceiveNow(void* buffer, int32_t& count) {
  if (!Active() || !SSLActive()) {
    count = 0;
    // A plain socket that is still active answers erTimeout, which makes ReadTls wait on Select.
    return Active() ? erTimeout : erClosed;
  }
  TquError result;
  {
    THandleUse use(this);
    int32_t got = 0;
    result = use ? SSL->ReadNow(buffer, count, got) : erClosed;
    count = result == erSuccess ? got : 0;
  }
  if (result > erTimeout) Close();
  return result;
}

TquError TquCustomSocket::Send(const void* buffer, int32_t& count) {
  if (!Active()) {
    count = 0;
    return erClosed;
  }
  TquError result;
  if (SSLActive()) {
    int32_t written = 0;
    bool ok;
    {
      THandleUse use(this);
      ok = use && SSL->Write(buffer, count, written);
    }
    if (ok) {
      // A short TLS write raises rather than reporting fewer bytes, so a successful Send always
      // moved the whole count.
      if (written != count) throw EquSocketException(msg::SquWriteSizeMismatch);
      result = erSuccess;
    } else {
      count = 0;
      // A refused TLS write counts as erInvalid, which closes the socket below.
      result = erInvalid;
    }
  } else {
    result = DoSend(buffer, count);
  }
  if (result == erTimeout && count <= 0) count = -1;
  if (result > erTimeout) Close();
  return result;
}

TquError TquCustomSocket::Select(int32_t timeout, TSelectCheck check) {
  const TquError result = DoSelect(timeout, check);
  if (result > erTimeout) Close();
  return result;
}

// Unlike the other calls, a failed peek leaves the socket open.
TquError TquCustomSocket::Peek(void* buffer, int32_t& count) { return DoPeek(buffer, count); }

bool TquCustomSocket::Pending() {
  if (SSLActive()) {
    THandleUse use(this);
    return use && SSL->Pending();
  }
  return DoPending();
}

TquError TquCustomSocket::Shutdown(TquSocketStates how) {
  if (how.IsEmpty()) return erSuccess;
  const TquError result = DoShutdown(how);
  if (result == erSuccess) {
    uint8_t bits = 0;
    // The states are recorded only after the system shutdown succeeded.
    for (auto state : how) bits |= uint8_t(1u << state);
    FStates.fetch_or(bits);
  }
  if (result > erTimeout) Close();
  return result;
}

TquError TquCustomSocket::Close() {
  if (!Connected()) return erSuccess;
  // A TLS session belongs to the thread using the socket: while that thread is inside a call,
  // the close only wakes it and the session ends with the socket object.
  if (SSLActive() && !HandleBusy()) SSL->ShutDown();
  // The flag is set before DoClose, so Connected turns false first and a second Close returns
  // erSuccess at once.
  FStates.fetch_or(uint8_t(1u << sdClose));
  return DoClose();
}

TquError TquCustomSocket::Listen() {
  const TquError result = DoListen();
  if (result > erTimeout) Close();
  return result;
}

Owned<TquCustomSocket> TquCustomSocket::Accept(TqusoOptions options, int32_t readTimeout) {
  int32_t systemError = 0;
  return Accept(options, readTimeout, systemError);
}

Owned<TquCustomSocket> TquCustomSocket::Accept(TqusoOptions options, int32_t readTimeout,
                                               int32_t& systemError) {
  systemError = 0;
  // An inactive listener is closed and raises here; a handle released after this check gives an
  // empty result instead.
  CheckActive();
  Owned<TquCustomSocket> socket;
  int32_t error = 0;
  THandleUse use(this);
  if (!use) return socket;
  // Cleared so that systemError stays 0 unless the factory leaves a reason.
  errno = 0;
  WallSocket().Accept(use.Fd(), options, readTimeout, socket, error);
  if (!socket) systemError = errno;  // the factory leaves the system's reason in errno
  return socket;
}

void TquCustomSocket::CheckActive() {
  if (!Active()) {
    Close();
    throw EquException(msg::SquSocketInactive);
  }
}

void TquCustomSocket::Prepare() {
  // The flag is set even when the TLS handshake below raises.
  FPrepared = true;
  if (FOptions.Contains(soSSL)) EnableSSL();
}

void TquCustomSocket::EnableSSL() {
  // A listener never gets a session.
  if (FKind != skClient && FKind != skServer) return;
  if (SSLActive()) return;
  FOptions += soSSL;
  // soWaitBeforeRead sends the stream's TLS reads through ReadTls.
  FOptions += soWaitBeforeRead;
  const bool server = FKind == skServer;
  TquSSLProvider* provider = SSLProvider();
  bool ok = false;
  if (provider) {
    // A context set before this call is reused and stays unowned, since ContextOwned is set only
    // here.
    if (!Context) {
      Context = provider->NewContext(server);
      ContextOwned = true;
    }
    SSL = provider->NewSession();
    if (SSL) {
      SSL->Init(Context);
      // A client checks the name it connected by, or the address when it connected by one.
      const String& name = FHostName.empty() && !server ? FHostAddress : FHostName;
      if (!name.empty()) SSL->SetHostName(StringToUtf8(name));
      SSL->SetSocket(int32_t(FHandle.load()));
      ok = server ? SSL->ServerHandshake() : SSL->ClientHandshake();
    }
  }
  // Reaching here means no provider, no session, or a failed handshake.
  if (ok) return;
  if (server)
    Close();  // a failed server handshake ends the connection quietly
  else
    throw EquSocketException(msg::SquSSLConnectFailed);
}

// ---- TquCustomWallSocket -----------------------------------------------------------------------

int32_t TquCustomWallSocket::GetSocketError(TSocketHandle handle) {
  (void)handle;
  return 0;
}

Owned<TquCustomSocket> TquCustomWallSocket::Connect(const String& address, const String& port,
                                                    const String& bindAddress, int32_t& error,
                                                    TqusoOptions options, int32_t connectTimeout,
                                                    int32_t readTimeout) {
  Owned<TquCustomSocket> socket;
  // The arguments are passed on in the order of the virtual overload, which differs from this one.
  Connect(options, connectTimeout, readTimeout, port, address, bindAddress, socket, error);
  return socket;
}

String TquCustomWallSocket::ResolveIP(const String& address) {
  (void)address;
  return String();
}

TquCustomWallSocket& WallSocket() {
  // Holds no resources (no start-up is needed on this system); it lives as long as the process.
  static auto& wall = *New<TquWallSocket>().release();  // owned by the process, never freed
  return wall;
}

// ---- TquSocketStream ---------------------------------------------------------------------------

TquSocketStream::TquSocketStream(Owned<TquCustomSocket> socket) : FSocket(std::move(socket)) {}

// The socket is disconnected while the object still exists, then freed before the inherited
// teardown.
void TquSocketStream::BeforeDestruction() noexcept {
  Disconnect();
  FreeSocket();
  TquConnectionStream::BeforeDestruction();
}

bool TquSocketStream::GetConnected() const { return FSocket && FSocket->Connected(); }

void TquSocketStream::Prepare() {
  if (FSocket) FSocket->Prepare();
  TquConnectionStream::Prepare();
}

void TquSocketStream::Connect() {
  if (GetConnected()) throw EquStreamException(msg::SquAlreadyConnected);
  // A socket left from an earlier connection must be freed with FreeSocket before connecting
  // again.
  if (FSocket) throw EquStreamException(msg::SquSocketMustBeNil);
  int32_t errorCode = 0;
  Owned<TquCustomSocket> socket = CreateSocket(errorCode);
  if (socket) {
    Reopen();  // the closed sides and unread bytes belonged to the earlier connection
    {
      std::lock_guard<std::mutex> guard(FSocketLock);
      // Taken under the lock because Interrupt may read FSocket from another thread.
      FSocket = std::move(socket);
    }
    try {
      // A failed handshake disconnects and rethrows; the socket object stays until FreeSocket.
      FSocket->Prepare();
    } catch (...) {
      Disconnect();
      throw;
    }
    return;
  }
  bool handled = false;
  HandleConnectFailure(handled, errorCode);
  // The base HandleConnectFailure leaves handled false, so without an override every failure
  // raises.
  if (!handled) throw EquSocketException(Format(msg::SquConnectFailed, {errorCode}));
}

void TquSocketStream::Disconnect() {
  if (!GetConnected()) return;
  // The stream's sides are closed before the socket, so readers see the end of the stream, not a
  // socket error.
  Close({cloRead, cloWrite});
  FSocket->Close();
}

void TquSocketStream::Interrupt() {
  std::lock_guard<std::mutex> guard(FSocketLock);
  // Only wakes a blocked reader or writer; a socket that is already gone needs no waking.
  if (FSocket && FSocket->Connected()) (void)FSocket->Shutdown(TquSocketStates{sdReceive, sdSend});
}

TquConnectionError TquSocketStream::WaitToRead(int32_t timeout) {
  if (!FSocket) return cerError;
  // Records the session already holds do not show on the socket, so a select alone could wait for
  // data that has arrived.
  if (FSocket->SSLActive() && FSocket->Pending()) return cerSuccess;
  switch (FSocket->Select(timeout, slRead)) {
    case erSuccess: return cerSuccess;
    case erTimeout: return cerTimeout;
    default: return cerError;
  }
}

TquConnectionError TquSocketStream::WaitToWrite(int32_t timeout) {
  if (!FSocket) return cerError;
  // For a write, a time-out counts as an error, unlike in WaitToRead.
  return FSocket->Select(timeout, slWrite) == erSuccess ? cerSuccess : cerError;
}

bool TquSocketStream::Peek(void* buffer, int32_t& count) {
  if (!FSocket) {
    count = 0;
    return false;
  }
  const TquError result = FSocket->Peek(buffer, count);
  // A peek that times out still counts as success; only erClosed or erInvalid is failure.
  return result == erSuccess || result == erTimeout;
}

void TquSocketStream::EnableSSL() {
  if (FSocket) FSocket->EnableSSL();
}

void TquSocketStream::FreeSocket() {
  Owned<TquCustomSocket> doomed;
  {
    std::lock_guard<std::mutex> guard(FSocketLock);
    // The object is destroyed when the function returns, after the lock is released, so closing
    // its handle never holds FSocketLock.
    doomed = std::move(FSocket);
  }
}

int32_t TquSocketStream::DoRead(void* buffer, int32_t count) {
  if (!GetConnected()) {
    ReadError();  // closes the read side
    return 0;
  }
  if (FOptions.Contains(soWaitBeforeRead)) {
    if (FSocket->SSLActive()) return ReadTls(buffer, count);
    switch (WaitToRead(ReadTimeout)) {
      case cerSuccess: break;
      case cerTimeout:
        // Without soCloseTimeout a timed-out read returns 0 and leaves the connection open.
        if (FOptions.Contains(soCloseTimeout)) Disconnect();
        return 0;
      default: Disconnect(); return 0;
    }
  }
  int32_t received = count;
  const TquError result = FSocket->Receive(buffer, received);
  if (result == erClosed || result == erInvalid ||
      (result == erTimeout && FOptions.Contains(soCloseTimeout))) {
    Disconnect();
    return 0;
  }
  return received;  // -1 after a time-out that delivered nothing
}

int32_t TquSocketStream::ReadTls(void* buffer, int32_t count) {
  // The session is asked first, without waiting: the next record has mostly arrived already, and
  // a wait for the socket before each read would cost a poll per record. Only when the session
  // would wait does the stream wait for the socket; ReadTimeout bounds all the waits of one read
  // together, so a peer that stops inside a record holds the reader no longer than that.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ReadTimeout, 0));
  for (;;) {
    int32_t received = count;
    const TquError result = FSocket->ReceiveNow(buffer, received);
    if (result == erSuccess) return received;
    if (result != erTimeout) break;
    int32_t wait = -1;  // a negative ReadTimeout waits without end
    if (ReadTimeout >= 0) {
      const auto left = deadline - std::chrono::steady_clock::now();
      // Rounding up makes 0.4 ms left into 1 ms, so the read does not time out before the
      // deadline.
      wait = int32_t(std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0));
    }
    const TquError waited = wait == 0 ? erTimeout : FSocket->Select(wait, slRead);
    if (waited == erSuccess) continue;
    if (waited != erTimeout) break;
    if (FOptions.Contains(soCloseTimeout)) Disconnect();
    return 0;
  }
  Disconnect();
  return 0;
}

int32_t TquSocketStream::DoWrite(const void* buffer, int32_t count) {
  // A write of nothing leaves the connection untouched.
  if (count <= 0) return 0;
  if (!GetConnected()) {
    // The socket object stays: another thread (a stopping server) may still be closing it.
    Close({cloWrite});
    return 0;
  }
  // With soWaitBeforeWrite, a socket that is not writable within WriteTimeout ends the connection.
  if (FOptions.Contains(soWaitBeforeWrite) && WaitToWrite(WriteTimeout) != cerSuccess) {
    Disconnect();
    return 0;
  }
  int32_t sent = count;
  // Any result other than erSuccess, a time-out included, disconnects.
  if (FSocket->Send(buffer, sent) == erSuccess) return sent;
  Disconnect();
  return 0;
}

Owned<TquCustomSocket> TquSocketStream::CreateSocket(int32_t& errorCode) {
  errorCode = 0;
  // The base answers no socket, so Connect fails unless a subclass creates one.
  return nullptr;
}

void TquSocketStream::HandleConnectFailure(bool& handled, int32_t errorCode) {
  (void)handled;
  (void)errorCode;
}

}  // namespace vantrel
