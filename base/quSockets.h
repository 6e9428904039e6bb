// TCP/IPv4 sockets as objects that answer results instead of raising, the process-wide socket
// factory, and the socket stream: a connection stream over one socket.
//
// The system calls live in quWinSockets (TquSocket, TquWallSocket); the client stream that
// connects to an address is TquClientSocket (quClients).
//
// TLS rides on a session object per socket. The TLS layer plugs in through TquSSLProvider: without
// a provider installed, a TLS client fails as a failed handshake does ("SSL Connect failed") and a
// TLS server socket is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/quStreams.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/Strings.h"

namespace vantrel {

VANTREL_EXCEPTION(EquException, Exception);
VANTREL_EXCEPTION(EquSocketException, Exception);

namespace msg {
inline constexpr const char16_t* SquSocketInactive = u"Socket is inactive";
inline constexpr const char16_t* SquChangeAddress = u"Can not change Address value when active";
inline constexpr const char16_t* SquChangePort = u"Can not change Port value when active";
inline constexpr const char16_t* SquSSLConnectFailed = u"SSL Connect failed";
inline constexpr const char16_t* SquConnectFailed = u"Connect failed [#%d]";
inline constexpr const char16_t* SquWriteSizeMismatch =
    u"Ops WriteSize <> Count we should care about real size";
inline constexpr const char16_t* SquAlreadyConnected = u"Already connected";
inline constexpr const char16_t* SquSocketMustBeNil = u"Socket must be nil";
}  // namespace msg

// Socket options, one bit each in this order.
enum TqusoOption {
  soReuseAddr,        // a bound socket gets SO_REUSEADDR
  soKeepAlive,        // SO_KEEPALIVE
  soNagle,            // Nagle stays on; without it TCP_NODELAY is set
  soQuickAck,         // TCP_QUICKACK
  soWaitBeforeRead,   // no receive time-out on the socket; a stream read first waits ReadTimeout
  soWaitBeforeWrite,  // a stream write first waits WriteTimeout
  soCloseTimeout,     // a read that times out disconnects the stream
  soSSL,              // TLS after connecting or accepting
  soSSLDebug          // carried, no effect here
};
using TqusoOptions = TSet<TqusoOption, 16>;

enum TquSocketState { sdReceive, sdSend, sdClose };
using TquSocketStates = TSet<TquSocketState, 8>;
// Ordered: a result worse than a time-out is erClosed or erInvalid.
enum TquError { erSuccess, erTimeout, erClosed, erInvalid };
enum TSelectCheck { slRead, slWrite };
enum TSocketKind { skClient, skServer, skListener };

using TSocketHandle = int64_t;
inline constexpr TSocketHandle InvalidSocketHandle = -1;  // all bits set

// ---- the TLS seam ------------------------------------------------------------------------------
class TContext;  // a TLS context of the TLS layer

// One TLS session of a socket, implemented by the TLS layer. Read answers erSuccess, erClosed or
// erInvalid (the session's results one to one).
class TquSocketSSL {
 public:
  virtual ~TquSocketSSL() = default;
  virtual bool Active() const = 0;
  virtual void Init(TContext* context) = 0;
  virtual void SetHostName(const std::string& utf8HostName) = 0;
  virtual void SetSocket(int32_t handle) = 0;
  [[nodiscard]] virtual bool ClientHandshake() = 0;
  [[nodiscard]] virtual bool ServerHandshake() = 0;
  [[nodiscard]] virtual TquError Read(void* buffer, int32_t size, int32_t& readSize) = 0;
  // One attempt without waiting for the peer: as Read, or erTimeout and readSize 0 when the
  // session would have to wait.
  [[nodiscard]] virtual TquError ReadNow(void* buffer, int32_t size, int32_t& readSize) = 0;
  [[nodiscard]] virtual bool Write(const void* buffer, int32_t size, int32_t& writeSize) = 0;
  [[nodiscard]] virtual bool Pending() = 0;
  virtual void ShutDown() = 0;
  virtual void Free() = 0;
};

// Installed once by the TLS layer (before any TLS socket exists); not owned.
class TquSSLProvider {
 public:
  virtual ~TquSSLProvider() = default;
  virtual std::unique_ptr<TquSocketSSL> NewSession() = 0;
  // A context for the server or the client method with no context options.
  virtual TContext* NewContext(bool server) = 0;
  virtual void FreeContext(TContext* context) = 0;
};
void SetSSLProvider(TquSSLProvider* provider);
TquSSLProvider* SSLProvider();

// ---- TquCustomSocket ---------------------------------------------------------------------------
class TquCustomSocket : public TObject {
 public:
  TquCustomSocket(TSocketHandle handle, TqusoOptions options, TSocketKind kind, const String& hostAddress,
                  const String& hostName);
  // Frees the TLS session and an owned context, and closes a handle still open.
  ~TquCustomSocket() override;

  bool Active() const { return GetActive(); }
  bool Connected() const { return Active() && (FStates.load() & (1u << sdClose)) == 0; }
  TqusoOptions Options() const { return FOptions; }
  void SetOptions(TqusoOptions options) { FOptions = options; }
  TSocketKind Kind() const { return FKind; }
  const String& HostAddress() const { return FHostAddress; }
  const String& HostName() const { return FHostName; }
  TquSocketStates States() const;
  TSocketHandle Handle() const { return FHandle.load(); }
  bool Prepared() const { return FPrepared; }
  bool SSLActive() const { return SSL && SSL->Active(); }

  // count in: bytes wanted; out: bytes moved, or -1 after a time-out that moved nothing. A result
  // worse than a time-out closes the socket.
  [[nodiscard]] TquError Receive(void* buffer, int32_t& count);
  // TLS only: what the session gives without waiting; erTimeout and count 0 when it would wait
  // (and always for a plain socket).
  [[nodiscard]] TquError ReceiveNow(void* buffer, int32_t& count);
  [[nodiscard]] TquError Send(const void* buffer, int32_t& count);
  [[nodiscard]] TquError Select(int32_t timeout, TSelectCheck check);
  [[nodiscard]] TquError Peek(void* buffer, int32_t& count);
  [[nodiscard]] bool Pending();
  // A send that moves no byte for `timeout` ms ends with erTimeout (0: wait for ever); false when
  // the socket is closed or the system refuses.
  [[nodiscard]] bool SetSendTimeout(int32_t timeout);
  [[nodiscard]] TquError Shutdown(TquSocketStates how);
  // erSuccess at once when not connected; else marks sdClose first, then closes. Safe from a
  // second thread: a call blocked on the handle wakes up and the handle is released after it.
  // The socket is closed whatever the answer (erClosed: another caller closed it first), so the
  // answer may be ignored, unlike the other results here.
  TquError Close();
  [[nodiscard]] TquError Listen();
  Owned<TquCustomSocket> Accept(TqusoOptions options, int32_t readTimeout);
  // The same; systemError is 0, or the system's reason when no socket came (EMFILE, ...).
  Owned<TquCustomSocket> Accept(TqusoOptions options, int32_t readTimeout, int32_t& systemError);
  // Closes an inactive socket and raises "Socket is inactive".
  void CheckActive();
  virtual void Prepare();
  void EnableSSL();

  virtual String GetLocalAddress() = 0;
  virtual String GetRemoteAddress() = 0;
  virtual String GetLocalName() = 0;
  virtual String GetRemoteName() = 0;

  bool ContextOwned = false;
  std::unique_ptr<TquSocketSSL> SSL;  // nothing until TLS is enabled
  TContext* Context = nullptr;        // owned only when ContextOwned

 protected:
  virtual bool GetActive() const = 0;
  virtual TquError DoSelect(int32_t timeout, TSelectCheck check) = 0;
  virtual TquError DoShutdown(TquSocketStates how) = 0;
  virtual TquError DoListen() = 0;
  virtual TquError DoSend(const void* buffer, int32_t& count) = 0;
  virtual TquError DoReceive(void* buffer, int32_t& count) = 0;
  virtual TquError DoPeek(void* buffer, int32_t& count) = 0;
  virtual bool DoPending() = 0;
  virtual TquError DoClose() = 0;

  // The handle for the length of one system call, or InvalidSocketHandle when closed. A close
  // meanwhile shuts the handle down (waking the call) and the last user releases it, so a handle
  // number is never reused under a running call.
  class THandleUse {
   public:
    explicit THandleUse(TquCustomSocket* socket);
    ~THandleUse();
    THandleUse(const THandleUse&) = delete;
    THandleUse& operator=(const THandleUse&) = delete;
    explicit operator bool() const { return FHandle != InvalidSocketHandle; }
    int Fd() const { return int(FHandle); }

   private:
    TquCustomSocket* FSocket;
    TSocketHandle FHandle;
  };
  // Takes the handle away; answers 0, or the system error of closing it (-1 when nothing to close).
  int ReleaseHandle();
  bool HandleBusy();

  TqusoOptions FOptions;
  TSocketKind FKind;
  String FHostAddress;
  String FHostName;
  std::atomic<uint8_t> FStates{0};
  std::atomic<TSocketHandle> FHandle{InvalidSocketHandle};
  bool FPrepared = false;

 private:
  std::mutex FHandleLock;
  int32_t FHandleUsers = 0;
  TSocketHandle FClosePending = InvalidSocketHandle;
};

// ---- the socket factory ------------------------------------------------------------------------
class TquCustomWallSocket : public TObject {
 public:
  // The socket's pending error; 0 here.
  virtual int32_t GetSocketError(TSocketHandle handle);
  // Binds a listening socket; a port of 0 is replaced by the port the system chose.
  virtual void Bind(TqusoOptions options, int32_t listenTimeout, String& port, const String& address,
                    Owned<TquCustomSocket>& socket, int32_t& error) = 0;
  virtual void Accept(TSocketHandle listener, TqusoOptions options, int32_t readTimeout,
                      Owned<TquCustomSocket>& socket, int32_t& error) = 0;
  virtual void Connect(TqusoOptions options, int32_t connectTimeout, int32_t readTimeout, const String& port,
                       const String& address, const String& bindAddress, Owned<TquCustomSocket>& socket,
                       int32_t& error) = 0;
  Owned<TquCustomSocket> Connect(const String& address, const String& port, const String& bindAddress,
                                 int32_t& error, TqusoOptions options, int32_t connectTimeout,
                                 int32_t readTimeout);
  // Dotted text of an address or of a host name's first IPv4 address; empty when none.
  virtual String ResolveIP(const String& address);
};

// The one factory of the process (a TquWallSocket), created on first use.
TquCustomWallSocket& WallSocket();

// ---- TquSocketStream ---------------------------------------------------------------------------
class TquSocketStream : public TquConnectionStream {
 public:
  explicit TquSocketStream(Owned<TquCustomSocket> socket = nullptr);
  // Disconnect, free the socket (through the overrides), then the inherited teardown.
  void BeforeDestruction() noexcept override;

  TquCustomSocket* Socket() const { return FSocket.get(); }
  TqusoOptions Options() const { return FOptions; }
  void SetOptions(TqusoOptions options) { FOptions = options; }

  // The socket's Prepare (the TLS handshake with soSSL), then the inherited hook.
  void Prepare() override;
  // Raises "Already connected" / "Socket must be nil"; creates the socket; a failure that the
  // subclass does not handle raises "Connect failed [#<code>]". A socket that came reopens the
  // stream (Reopen): nothing of an earlier connection is read or counted closed.
  void Connect() override;
  // When the socket is connected: closes both sides of the stream, then the socket (the object
  // stays until FreeSocket or destruction). Safe from a second thread while the object stays.
  void Disconnect() override;
  // From another thread: shuts the socket down (both directions) under the socket lock, so a call
  // blocked on it returns; the stream's own thread closes and frees the socket.
  void Interrupt() override;
  using TquConnectionStream::WaitToRead;
  using TquConnectionStream::WaitToWrite;
  TquConnectionError WaitToRead(int32_t timeout) override;
  TquConnectionError WaitToWrite(int32_t timeout) override;
  bool Peek(void* buffer, int32_t& count) override;
  void EnableSSL();
  // Frees the socket object (under the socket lock); only the thread that owns the stream calls it.
  virtual void FreeSocket();

 protected:
  bool GetConnected() const override;
  int32_t DoRead(void* buffer, int32_t count) override;
  // DoRead of a TLS socket with soWaitBeforeRead.
  int32_t ReadTls(void* buffer, int32_t count);
  int32_t DoWrite(const void* buffer, int32_t count) override;
  virtual Owned<TquCustomSocket> CreateSocket(int32_t& errorCode);
  virtual void HandleConnectFailure(bool& handled, int32_t errorCode);

  Owned<TquCustomSocket> FSocket;
  TqusoOptions FOptions;

 private:
  // Guards the socket object against being replaced or freed while Interrupt uses it.
  std::mutex FSocketLock;
};

}  // namespace vantrel
