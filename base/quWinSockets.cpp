#include "base/quWinSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantrel {

namespace {

bool ParseDotted(const String& text, in_addr& out) {
  const std::string s = StringToUtf8(text);
  return !s.empty() && ::inet_pton(AF_INET, s.c_str(), &out) == 1;
}

// The first IPv4 address of a host name.
bool ResolveFirst(const String& name, in_addr& out) {
  const std::string s = StringToUtf8(name);
  if (s.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(s.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
  out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  ::freeaddrinfo(list);
  return true;
}

String Dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return String();
  return Latin1ToString(text);
}

// The port text read as a decimal number (0 when it is not one), cut to 16 bits.
uint16_t PortNumber(const String& port) {
  const String text = Trim(port);
  if (text.empty()) return 0;
  size_t i = 0;
  bool negative = false;
  if (text[0] == u'-' || text[0] == u'+') {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i == text.size()) return 0;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    value = (value * 10 + uint64_t(text[i] - u'0')) & 0xFFFFFFFFull;
  }
  if (negative) value = (~value + 1) & 0xFFFFFFFFull;
  return uint16_t(value & 0xFFFF);
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

int NewTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

bool IsTimeoutError(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

int32_t InitSocketOptions(TSocketHandle handle, TqusoOptions options, int32_t timeout) {
  const int fd = int(handle);
  const int on = -1;  // every bit set: true
  int result = 0;
  if (!options.Contains(soNagle)) result = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (options.Contains(soKeepAlive)) result = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  if (options.Contains(soQuickAck)) result = ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  if (!options.Contains(soWaitBeforeRead) && timeout != -1) {
    timeval tv{};
    if (timeout > 0) {
      tv.tv_sec = timeout / 1000;
      tv.tv_usec = (timeout % 1000) * 1000;
    }
    result = ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  return result == 0 ? 0 : -1;
}

// A new TCP socket with the options set; -1 with `error` set when the system gives none.
// `error` otherwise holds the option result, as the callers report it.
int OpenTcpSocket(TqusoOptions options, int32_t timeout, int32_t& error) {
  const int fd = NewTcpSocket();
  if (fd < 0) {
    error = errno;
    return -1;
  }
  error = InitSocketOptions(fd, options, timeout);
  return fd;
}

TquError SelectSocket(TSocketHandle handle, int32_t timeout, bool write) {
  if (handle == InvalidSocketHandle) return erClosed;
  pollfd entry{};
  entry.fd = int(handle);
  entry.events = write ? POLLOUT : POLLIN;
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout < 0 ? -1 : timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0 || (ready > 0 && (entry.revents & POLLNVAL))) return erInvalid;
  return ready == 0 ? erTimeout : erSuccess;
}

// ---- TquSocket ---------------------------------------------------------------------------------

TquError TquSocket::DoSelect(int32_t timeout, TSelectCheck check) {
  THandleUse use(this);
  if (!use) return erClosed;
  return SelectSocket(use.Fd(), timeout, check == slWrite);
}

TquError TquSocket::DoShutdown(TquSocketStates how) {
  int mode;
  if (how == TquSocketStates{sdReceive, sdSend})
    mode = SHUT_RDWR;
  else if (how.Contains(sdReceive))
    mode = SHUT_RD;
  else if (how.Contains(sdSend))
    mode = SHUT_WR;
  else
    return erInvalid;
  THandleUse use(this);
  if (!use) return erInvalid;
  return ::shutdown(use.Fd(), mode) == 0 ? erSuccess : erInvalid;
}

TquError TquSocket::DoListen() {
  CheckActive();
  THandleUse use(this);
  if (!use) return erInvalid;
  // The system's longest queue: with a short one, clients that connect while the accept loop is
  // busy (refusing a flood of connections) lose their first SYN and wait a second for the retry.
  return ::listen(use.Fd(), SOMAXCONN) == 0 ? erSuccess : erInvalid;
}

template <typename TCall>
TquError TquSocket::Transfer(int32_t& count, bool timeoutIsResult, TCall call) {
  if (count <= 0) {
    count = 0;
    return erSuccess;  // nothing asked (a transfer of 0 bytes would answer as a closed peer)
  }
  THandleUse use(this);
  if (!use) {
    count = 0;
    return erClosed;
  }
  ssize_t moved;
  do {
    moved = call(use.Fd(), size_t(count));
  } while (moved < 0 && errno == EINTR);
  if (moved > 0) {
    count = int32_t(moved);
    return erSuccess;
  }
  const int error = errno;
  count = 0;
  if (moved == 0) return erClosed;
  return timeoutIsResult && IsTimeoutError(error) ? erTimeout : erInvalid;
}

bool TquCustomSocket::SetSendTimeout(int32_t timeout) {
  THandleUse use(this);
  if (!use) return false;
  timeval tv{};
  if (timeout > 0) {
    tv.tv_sec = timeout / 1000;
    tv.tv_usec = (timeout % 1000) * 1000;
  }
  return ::setsockopt(use.Fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

TquError TquSocket::DoSend(const void* buffer, int32_t& count) {
  // A blocking send returns a short count when a handled signal or a send time-out cuts it; the
  // rest goes in further sends, so a message is never left half written on a live connection.
  // A time-out keeps the count sent so far; the peer's end or an error answers 0.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const int32_t wanted = count;
  int32_t sent = 0;
  TquError result = erSuccess;
  while (sent < wanted) {
    int32_t part = wanted - sent;
    result = Transfer(part, true, [bytes, sent](int fd, size_t size) {
      return ::send(fd, bytes + sent, size, MSG_NOSIGNAL);
    });
    if (result != erSuccess) break;
    sent += part;
  }
  count = result == erSuccess || result == erTimeout ? sent : 0;
  return result;
}

TquError TquSocket::ReceiveWith(void* buffer, int32_t& count, int flags) {
  // Without a receive time-out on the socket (soWaitBeforeRead) EAGAIN is no time-out.
  return Transfer(count, !FOptions.Contains(soWaitBeforeRead),
                  [buffer, flags](int fd, size_t size) { return ::recv(fd, buffer, size, flags); });
}

TquError TquSocket::DoReceive(void* buffer, int32_t& count) { return ReceiveWith(buffer, count, 0); }

TquError TquSocket::DoPeek(void* buffer, int32_t& count) { return ReceiveWith(buffer, count, MSG_PEEK); }

bool TquSocket::DoPending() {
  THandleUse use(this);
  if (!use) return false;
  int waiting = 0;
  return ::ioctl(use.Fd(), FIONREAD, &waiting) == 0 && waiting > 0;
}

TquError TquSocket::DoClose() {
  if (!GetActive()) return erClosed;
  const int result = ReleaseHandle();
  if (result < 0) return erClosed;  // closed meanwhile by another caller
  return result == 0 ? erSuccess : erInvalid;
}

String TquSocket::GetRemoteAddress() {
  CheckActive();
  THandleUse use(this);
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (!use || ::getpeername(use.Fd(), reinterpret_cast<sockaddr*>(&peer), &size) != 0) return String();
  return Dotted(peer.sin_addr);
}

String TquSocket::GetRemoteName() {
  CheckActive();
  THandleUse use(this);
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (!use || ::getpeername(use.Fd(), reinterpret_cast<sockaddr*>(&peer), &size) != 0) return String();
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NAMEREQD) !=
      0)
    return String();
  return Utf8ToString(host);
}

String TquSocket::GetLocalName() {
  CheckActive();
  char name[251] = {};
  if (::gethostname(name, 250) != 0) return String();
  return Utf8ToString(name);
}

String TquSocket::GetLocalAddress() {
  const String name = GetLocalName();
  in_addr address{};
  if (!ResolveFirst(name, address)) return String();
  return Dotted(address);
}

// ---- TquWallSocket -----------------------------------------------------------------------------

int32_t TquWallSocket::GetSocketError(TSocketHandle handle) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(int(handle), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
  return error;
}

void TquWallSocket::Bind(TqusoOptions options, int32_t listenTimeout, String& port, const String& address,
                         Owned<TquCustomSocket>& socket, int32_t& error) {
  socket.reset();
  const int fd = OpenTcpSocket(options, listenTimeout, error);
  if (fd < 0) return;
  auto fail = [&](int code) {
    error = code;
    ::close(fd);
  };
  // Every listening socket, whatever its options: a server that stops and starts again binds its
  // port at once, while the connections it ended linger in TIME_WAIT. On this system the option
  // never lets a second live listener take the port.
  const int on = -1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  const uint16_t number = PortNumber(port);
  local.sin_port = htons(number);
  if (address.empty() || address == u"0.0.0.0") {
    local.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (!ParseDotted(address, local.sin_addr) && !ResolveFirst(address, local.sin_addr)) {
    return fail(EADDRNOTAVAIL);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail(errno);
  if (number == 0) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return fail(errno);
    port = IntToStr(ntohs(bound.sin_port));
  }
  socket = New<TquSocket>(fd, options, skListener, String(), String());
}

void TquWallSocket::Accept(TSocketHandle listener, TqusoOptions options, int32_t readTimeout,
                           Owned<TquCustomSocket>& socket, int32_t& error) {
  socket.reset();
  int fd;
  do {
    fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = -1;  // errno still holds the system's reason
    return;
  }
  InitSocketOptions(fd, options, readTimeout);
  socket = New<TquSocket>(fd, options, skServer, String(), String());
  error = 0;
}

void TquWallSocket::Connect(TqusoOptions options, int32_t connectTimeout, int32_t readTimeout,
                            const String& port, const String& address, const String& bindAddress,
                            Owned<TquCustomSocket>& socket, int32_t& error) {
  socket.reset();
  const int fd = OpenTcpSocket(options, readTimeout, error);
  if (fd < 0) return;
  auto fail = [&](int code) {
    error = code;
    ::close(fd);
  };
  const bool timed = connectTimeout != -1;
  if (timed && !SetBlocking(fd, false)) return fail(errno);
  if (!bindAddress.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (!ParseDotted(bindAddress, local.sin_addr)) return fail(EADDRNOTAVAIL);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail(errno);
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(PortNumber(port));
  String hostName;
  if (!address.empty()) {
    if (!ParseDotted(address, target.sin_addr) || target.sin_addr.s_addr == 0) {
      // A name that does not resolve must not fall back to address 0 (this host).
      if (!ResolveFirst(address, target.sin_addr)) return fail(EHOSTUNREACH);
      hostName = address;
    }
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    const int code = errno;
    // A blocking connect cut by a handled signal (EINTR) goes on in the background: it is waited
    // for as a non-blocking one is (for ever without a connect time-out).
    const bool underWay =
        code == EINTR || (timed && (code == EINPROGRESS || code == EWOULDBLOCK || code == EAGAIN));
    if (!underWay) return fail(code);
    error = 0;
    // A refused or failed connect also turns the socket writable: its error tells.
    const TquError waited = SelectSocket(fd, connectTimeout, true);
    const int32_t pending = GetSocketError(fd);
    if (waited != erSuccess) return fail(pending > 0 ? pending : (waited == erInvalid ? errno : 0));
    if (pending != 0) return fail(pending);
  }
  if (timed && !SetBlocking(fd, true)) return fail(errno);
  socket = New<TquSocket>(fd, options, skClient, Dotted(target.sin_addr), hostName);
}

String TquWallSocket::ResolveIP(const String& address) {
  if (address.empty()) return String();
  in_addr parsed{};
  if (ParseDotted(address, parsed) && parsed.s_addr != 0) return address;
  if (!ResolveFirst(address, parsed)) return String();
  return Dotted(parsed);
}

}  // namespace vantrel
