// The socket and the socket factory over the system's sockets (POSIX, TCP over IPv4 only).
//
// Linux notes: the receive time-out is a struct timeval; soQuickAck maps to TCP_QUICKACK; sends
// never raise SIGPIPE (MSG_NOSIGNAL) and go on after a short count (a handled signal cuts a
// blocking send) until every byte is gone; a send or receive time-out (EAGAIN) is erTimeout; a
// non-blocking connect, and a blocking one cut by a signal, report their failure through SO_ERROR
// once the socket turns writable. Every listening socket gets SO_REUSEADDR.
#pragma once

#include "base/quSockets.h"

namespace vantrel {

class TquSocket : public TquCustomSocket {
 public:
  using TquCustomSocket::TquCustomSocket;

  String GetLocalAddress() override;
  String GetRemoteAddress() override;
  String GetLocalName() override;
  String GetRemoteName() override;

 protected:
  bool GetActive() const override { return FHandle.load() != InvalidSocketHandle; }
  TquError DoSelect(int32_t timeout, TSelectCheck check) override;
  TquError DoShutdown(TquSocketStates how) override;
  TquError DoListen() override;
  TquError DoSend(const void* buffer, int32_t& count) override;
  TquError DoReceive(void* buffer, int32_t& count) override;
  TquError DoPeek(void* buffer, int32_t& count) override;
  bool DoPending() override;
  TquError DoClose() override;

 private:
  // One send or receive of up to `count` bytes, retried when interrupted; `count` out: the bytes
  // moved. The peer's end is erClosed; EAGAIN is erTimeout when timeoutIsResult, else erInvalid.
  template <typename TCall>
  TquError Transfer(int32_t& count, bool timeoutIsResult, TCall call);
  TquError ReceiveWith(void* buffer, int32_t& count, int flags);
};

class TquWallSocket : public TquCustomWallSocket {
 public:
  using TquCustomWallSocket::Connect;

  // SO_ERROR of the handle, -1 when it cannot be read.
  int32_t GetSocketError(TSocketHandle handle) override;
  void Bind(TqusoOptions options, int32_t listenTimeout, String& port, const String& address,
            Owned<TquCustomSocket>& socket, int32_t& error) override;
  // On failure error is -1 and errno holds the system's reason.
  void Accept(TSocketHandle listener, TqusoOptions options, int32_t readTimeout,
              Owned<TquCustomSocket>& socket, int32_t& error) override;
  void Connect(TqusoOptions options, int32_t connectTimeout, int32_t readTimeout, const String& port,
               const String& address, const String& bindAddress, Owned<TquCustomSocket>& socket,
               int32_t& error) override;
  String ResolveIP(const String& address) override;
};

// Applies the options to a new socket with a receive time-out in milliseconds (-1: none). Answers
// the result of the last option call (0 or -1; 0 when none was made).
int32_t InitSocketOptions(TSocketHandle handle, TqusoOptions options, int32_t timeout);
// Waits for the handle to turn readable (or writable); timeout -1 waits for ever.
TquError SelectSocket(TSocketHandle handle, int32_t timeout, bool write);

}  // namespace vantrel
