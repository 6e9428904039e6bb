// The multi-threaded TCP server. A TquServer owns one TquListener thread while it runs; the
// listener binds and listens on the server's port, accepts clients in a select/accept loop and
// starts one TquServerConnection thread per client over its own socket stream.
//
// Threads: the caller's thread runs Start and Stop; the listener thread runs the accept loop; each
// client has its connection thread. DoLog, DoChanged, DoStarted and DoIdle (and so the events of
// TquEventServer) always run on the main thread through the platform's queue (MainQueue.h): a
// program services it with RunMainLoop or CheckSynchronize. Every such call is queued on behalf of
// the listener and withdrawn when the listener is freed, so it never runs for a freed listener.
//
// Start waits for the listener's bind result: a failed bind frees the listener and raises
// EquStreamException "Bind fail [<code>] <system text> on port <port> address <address>"; a port of 0 is
// replaced by the port the system chose, in the listener and in the server. Active is true only
// while the listener listens.
//
// Stop ends the listener (which closes the listening socket), which ends every connection thread
// before its own end. Called on the main thread, Stop runs the pending queued calls before it
// frees the listener (so queued log lines and notifications arrive); called on another thread it
// withdraws the listener's queued calls instead of running main-thread calls on the wrong thread.
//
// Ending a connection from another thread only interrupts its stream (a socket stream shuts its
// socket down under its socket lock, which also guards the freeing of the socket object): the
// connection's own thread wakes from its read and closes the socket itself.
//
// An accept that fails for want of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) is
// logged once ("Accept fail [<code>] on port <port>") and the loop waits briefly before the next
// try instead of spinning on the waiting client.
//
// TLS: UseSSL and the certificate settings are kept and handed to the listener; the TLS layer
// plugs in through TquServerTLS (SetServerTLS). Without one installed, starting a TLS server
// raises EquException "TLS is not available".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/quClasses.h"
#include "base/quConnections.h"
#include "base/quSockets.h"
#include "base/quStreams.h"
#include "platform/DateTime.h"
#include "platform/Threads.h"

namespace vantrel {

namespace msg {
// The code, the system's text for it, the port and the address.
inline constexpr const char16_t* SquBindFail = u"Bind fail [%d] %s on port %s address %s";
inline constexpr const char16_t* SquSocketIsNull = u"socket is null";
inline constexpr const char16_t* SquServerStarted = u"Server started at port: ";
inline constexpr const char16_t* SquServerStartedSSL = u"SSL:";
inline constexpr const char16_t* SquServerStopped = u"Server stopped at port: ";
inline constexpr const char16_t* SquTLSUnavailable = u"TLS is not available";
inline constexpr const char16_t* SquAcceptFail = u"Accept fail [%d] on port %s";
}  // namespace msg

// Defaults of a server.
inline constexpr const char16_t* SquDefaultBind = u"0.0.0.0";
inline constexpr const char16_t* SquDefaultCertificateFile = u"certificate.pem";
inline constexpr const char16_t* SquDefaultPrivateKeyFile = u"privatekey.pem";
inline constexpr int32_t SquListenerTimeout = 3000;  // ms: select, listen and accepted receive time-outs
inline constexpr int64_t SquIdleInterval = 60000;    // ms
inline constexpr uint64_t SquCertificateCheckInterval = 60001;  // ms between certificate checks
inline constexpr int32_t SquAcceptBackOff = 100;  // ms at most after an accept that lacked descriptors

// ---- the TLS seam ------------------------------------------------------------------------------
// What a TLS server needs of the TLS layer. Installed once by that layer; not owned. Errors raise
// the TLS layer's exceptions.
class TquServerTLS {
 public:
  virtual ~TquServerTLS() = default;
  // Loads and initialises the TLS libraries; raises when they are missing.
  virtual void InitLibraries() = 0;
  // A context for the server method with the options coServer and coNoCompressing.
  virtual TContext* NewServerContext() = 0;
  virtual void FreeContext(TContext* context) = 0;
  // Texts in UTF-8.
  virtual void LoadFullChainFile(TContext* context, const std::string& certificateFile,
                                 const std::string& privateKeyFile) = 0;
  virtual void LoadPFXFile(TContext* context, const std::string& fileName, const std::string& password) = 0;
  virtual void LoadSysStore(TContext* context, const std::string& storeName) = 0;
};
void SetServerTLS(TquServerTLS* tls);
TquServerTLS* ServerTLS();

class TquServer;
class TquListener;

// ---- TquServerConnection -----------------------------------------------------------------------
class TquServerConnection : public TquConnection {
 public:
  // FreeOnTerminate on; the connection owns the stream.
  TquServerConnection(TquListener* owner, Owned<TquConnectionStream> stream);
  // Ends the thread, disconnects and frees the stream, then the inherited teardown.
  void BeforeDestruction() noexcept override;

  TquConnectionStream* Stream() const { return FStream.get(); }
  TquListener* Listener() const;
  const String& RemoteIP() const { return FRemoteIP; }
  void SetRemoteIP(const String& value) { FRemoteIP = value; }
  bool IsSSL() const { return FIsSSL; }
  void SetIsSSL(bool value) { FIsSSL = value; }

  // Disconnects the stream when it is connected (on the connection's own thread, or once it ended).
  virtual void Disconnect();

 protected:
  // From the terminating thread: the stream's Interrupt under the connection's lock (which keeps
  // the stream alive meanwhile), so a read blocked on the connection's thread returns; that
  // thread closes the stream itself.
  void TerminatedSet() override;
  // The stream exists and is connected.
  bool GetConnected() override;
  // The stream's Prepare (the TLS server handshake on a TLS socket), then the inherited hook.
  void Prepare() override;

 private:
  String FRemoteIP;
  Owned<TquConnectionStream> FStream;
  bool FIsSSL = false;
  Scoped<TCriticalSection> FLock;
};

// ---- TquListener -------------------------------------------------------------------------------
class TquListener : public TquConnections {
 public:
  TquListener();
  // Ends the thread (and with it every connection), withdraws its queued calls, frees the context.
  void BeforeDestruction() noexcept override;

  TquServer* Server() const { return FServer; }
  void SetServer(TquServer* server) { FServer = server; }
  // The listening socket exists and is active.
  bool Connected();
  // True from a successful listen until the accept loop ends.
  bool Listening() const { return FListening.load(); }
  // The listening socket; it belongs to the listener thread.
  TquCustomSocket* Socket() const { return FSocket.get(); }
  TqusoOptions Options() const { return FOptions; }
  void SetOptions(TqusoOptions value) { FOptions = value; }
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t value) { FTimeout = value; }
  const String& Address() const { return FAddress; }
  // The log lines waiting for the main thread.
  int32_t PendingLogCount();

  // Bind result: waits until the listener thread has tried to bind (or ended). True when it
  // listens; else error and message tell why.
  bool WaitForBind(int32_t& error, String& message);
  // The listener's event: signalled once listening, and again when the accept loop ended.
  TEvent& Event() { return FEvent; }

  void Add(TquConnection* connection) override;
  void Remove(TquConnection* connection) override;

  virtual Owned<TquServerConnection> CreateConnection(Owned<TquConnectionStream> stream);
  // A TquSocketStream over the accepted socket here. Any connection stream may come from an
  // override: a stopping server wakes the connection through the stream's Interrupt, which a
  // stream must answer from a second thread without freeing what its own thread still uses (the
  // socket stream shuts its socket down under its socket lock).
  virtual Owned<TquConnectionStream> CreateStream(Owned<TquCustomSocket> socket);
  // Terminates, waits for and frees every connection thread.
  virtual void TerminateConnections();
  // Queue the server's DoChanged / DoStarted to the main thread.
  virtual void Changed();
  virtual void Started();
  // With soSSL: the server context and its certificate. Unprepare frees the context.
  virtual void Prepare();
  virtual void Unprepare();
  // Only while the server's Logging is on: the line reaches the server's DoLog on the main thread,
  // in the order logged.
  virtual void Log(const String& s);

  // Wraps an accepted socket into a new connection (not started); nothing when that fails (logged).
  Owned<TquServerConnection> AcceptSocket(Owned<TquCustomSocket> socket);
  void ReloadContext();
  void CheckCertificate();

  // TLS settings, copied from the server.
  TContext* Context = nullptr;  // owned
  String CertPassword;
  String CertificateFile;
  String PrivateKeyFile;
  TDateTime CertificateFileDate = 0;

 protected:
  // Closes the listening socket under the lock; the accept loop wakes up.
  void TerminatedSet() override;
  void Execute() override;

 private:
  friend class TquServer;
  void BindAndListen();
  void ReportBind(bool listening, int32_t error, const String& message);
  // The next client, or nothing; error: the system's reason when accept failed.
  Owned<TquCustomSocket> AcceptClient(int32_t& error);
  // After an accept that failed for want of descriptors or memory: logs once per shortage and
  // waits at most the select time-out (about 100 ms), or until the listener is terminated.
  void BackOff(int32_t error);
  void CloseSocket();
  void DrainLog();

  TquServer* FServer = nullptr;
  int32_t FTimeout = SquListenerTimeout;
  Owned<TquCustomSocket> FSocket;
  std::vector<String> FLogMessages;
  TqusoOptions FOptions;
  uint64_t FLastCheck = 0;
  Scoped<TEvent> FEvent{false, false};
  std::atomic<bool> FListening{false};
  Scoped<TEvent> FWake{true, false};  // set when terminated: ends a back-off at once
  bool FShortageLogged = false;       // the current shortage of descriptors has been logged
  // Bind result for Start.
  Scoped<TEvent> FBindDone{true, false};
  bool FBindOk = false;
  int32_t FBindError = 0;
  String FBindMessage;
};

// ---- TquServer ---------------------------------------------------------------------------------
class TquServer : public TquObject {
 public:
  TquServer();
  // Sets IsDestroying, then stops, while every subclass's hooks still exist.
  void BeforeDestruction() noexcept override;

  // Start: nothing while a listener listens; a listener whose accept loop ended on its own
  // (Disconnect, a failed select) is freed first. Raises the bind error when the port cannot be
  // bound.
  void Start(bool waitToStart = false);
  void Stop();
  void Restart() {
    Stop();
    Start(false);
  }

  bool Active();
  // True starts when not active; False stops whenever a listener exists (also a dead one).
  void SetActive(bool value);
  bool Started() { return Active(); }
  const String& Port() const { return FPort; }
  void SetPort(const String& value);
  const String& Bind() const { return FBind; }
  void SetBind(const String& value);
  const String& Address() const { return FBind; }
  void SetAddress(const String& value) { SetBind(value); }
  bool Logging() const { return FLogging.load(); }
  void SetLogging(bool value) { FLogging.store(value); }
  bool UseSSL() const { return FUseSSL; }
  void SetUseSSL(bool value) { FUseSSL = value; }
  int64_t IdleInterval() const { return FIdleInterval.load(); }
  void SetIdleInterval(int64_t value) { FIdleInterval.store(value); }
  TquListener* Listener() const { return FListener.get(); }
  // Connections of the running listener; 0 without one. From any thread.
  int32_t Count();
  // A listener exists and its listening socket is active.
  bool Connected();

  // DoLog on the calling thread, only when Logging is on.
  void Log(const String& s);
  // Closes the listening socket: the accept loop ends, the listener thread frees the socket.
  void Disconnect();
  // Waits for the listener thread to end, when there is one.
  void Wait();
  // Called by the listener thread: queues DoIdle when IdleInterval is negative or has passed.
  void CheckIdle();

  String CertPassword;
  String CertificateFile = SquDefaultCertificateFile;
  String PrivateKeyFile = SquDefaultPrivateKeyFile;

  // The hooks, in their slot order.
  virtual Owned<TquListener> CreateListener();
  virtual Owned<TquListener> DoCreateListener();
  virtual void DoLog(const String& s) { (void)s; }
  virtual void DoChanged(TquListener* listener) { (void)listener; }
  virtual void DoStarted(TquListener* listener) { (void)listener; }
  virtual void DoIdle() {}
  virtual void DoBeforeOpen() {}
  virtual void DoBeforeStart() {}
  virtual void DoStart() {}
  virtual void DoAfterOpen() {}
  virtual void DoBeforeClose() {}
  virtual void DoBeforeStop() {}
  virtual void DoStop() {}
  virtual void DoAfterClose() {}

 protected:
  // Set while the server is destroyed: the event server fires no event then.
  std::atomic<bool> IsDestroying{false};
  std::atomic<bool> IsStopping{false};

 private:
  // The listener's end when the stop did not come from Stop (its socket failed or was closed).
  void ListenerEnded() { FActive.store(false); }
  // Ends the listener's thread, settles its queued calls and frees it.
  void FreeListener();
  friend class TquListener;

  std::atomic<bool> FActive{false};
  String FPort;
  String FBind = SquDefaultBind;
  Owned<TquListener> FListener;
  std::mutex FListenerLock;  // guards the FListener pointer for readers on other threads
  std::atomic<bool> FLogging{false};
  bool FUseSSL = false;
  std::atomic<uint64_t> FIdleTick;
  std::atomic<int64_t> FIdleInterval{SquIdleInterval};
};

// ---- TquEventServer ----------------------------------------------------------------------------
using TquOnLog = std::function<void(const String& s)>;
using TquOnListenerNotify = std::function<void(TquListener* listener)>;

// Turns seven hooks into events: each runs the inherited hook, then its event when assigned and
// the server is not being destroyed.
// No event fires while the server is destroyed.
class TquEventServer : public TquServer {
 public:
  TNotifyEvent OnBeforeOpen;
  TNotifyEvent OnAfterOpen;
  TNotifyEvent OnAfterClose;
  TNotifyEvent OnBeforeClose;
  TquOnLog OnLog;
  TquOnListenerNotify OnChanged;
  TquOnListenerNotify OnStarted;

  void DoLog(const String& s) override;
  void DoChanged(TquListener* listener) override;
  void DoStarted(TquListener* listener) override;
  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoAfterClose() override;
};

}  // namespace vantrel
