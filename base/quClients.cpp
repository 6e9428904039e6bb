/*
 * Keeps a client socket's address, port and bind address: the constructors and CreateBy split
 * "host:port" text into address and port, the setters refuse changes while connected, and
 * CreateSocket passes the stored values, options and timeouts to WallSocket().Connect together
 * with the caller's errorCode.
 */
#include "base/quClients.h"

namespace vantrel {

namespace {

// Only the first colon splits: "srv:80" gives "srv" and "80", "srv" gives an empty port, and
// "a:b:c" gives "a" and "b:c".
void SplitHostPort(const String& text, String& address, String& port) {
  const size_t colon = text.find(u':');
  if (colon == String::npos) {
    address = text;
    port.clear();
  } else {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
}

}  // namespace

TquClientSocket::TquClientSocket(const String& address, const String& port, TqusoOptions options) {
  // The port is set first so that a port inside the address wins: address "srv:81" with port "80"
  // ends on port "81".
  SetPort(port);
  SetFullAddress(address);
  SetOptions(options);
}

TquClientSocket::TquClientSocket(const String& address, TqusoOptions options) {
  String host, port;
  SplitHostPort(address, host, port);
  SetPort(port);
  SetFullAddress(host);
  SetOptions(options);
}

Owned<TquClientSocket> TquClientSocket::CreateBy(const String& host, const String& defPort,
                                                 TqusoOptions options) {
  String address, port;
  SplitHostPort(host, address, port);
  if (port.empty()) port = defPort;
  return New<TquClientSocket>(address, port, options);
}

void TquClientSocket::SetPort(const String& value) {
  // An unchanged value is accepted even while connected.
  if (value != FPort && Connected()) throw EquException(msg::SquChangePort);
  FPort = value;
}

void TquClientSocket::SetAddress(const String& value) {
  if (value != FAddress && Connected()) throw EquException(msg::SquChangeAddress);
  FAddress = value;
}

void TquClientSocket::SetBindAddress(const String& value) {
  if (value != FBindAddress && Connected()) throw EquException(msg::SquChangeAddress);
  FBindAddress = value;
}

void TquClientSocket::SetFullAddress(const String& value) {
  // Raises while connected even for an unchanged value; text without a colon leaves the port as it
  // was.
  if (Connected()) throw EquException(msg::SquChangeAddress);
  const size_t colon = value.find(u':');
  if (colon == String::npos) {
    FAddress = value;
    return;
  }
  const size_t second = value.find(u':', colon + 1);
  // The port is the text between the first and second colons: "srv:80:x" gives port "80" and
  // address "srv".
  FPort = value.substr(colon + 1, second == String::npos ? String::npos : second - colon - 1);
  FAddress = value.substr(0, colon);
}

Owned<TquCustomSocket> TquClientSocket::CreateSocket(int32_t& errorCode) {
  return WallSocket().Connect(FAddress, FPort, FBindAddress, errorCode, FOptions, ConnectTimeout,
                              ReadTimeout);
}

}  // namespace vantrel
