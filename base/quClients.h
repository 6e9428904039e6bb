// The client stream: a socket stream that connects to an address and a port ("host:port" forms
// accepted). Connect (inherited) raises "Connect failed [#<code>]" when no connection came.
#pragma once

#include <memory>

#include "base/quSockets.h"

namespace vantrel {

class TquClientSocket : public TquSocketStream {
 public:
  // No socket yet. The address goes through SetFullAddress, so an "h:p" address also sets the port.
  TquClientSocket(const String& address, const String& port, TqusoOptions options);
  // Splits the address at its first ":" into address and port (empty port when there is none).
  TquClientSocket(const String& address, TqusoOptions options);
  // The same split; an empty port becomes defPort.
  static Owned<TquClientSocket> CreateBy(const String& host, const String& defPort, TqusoOptions options);

  const String& Port() const { return FPort; }
  const String& Address() const { return FAddress; }
  const String& BindAddress() const { return FBindAddress; }
  String FullAddress() const { return FAddress + u":" + FPort; }
  // Changing a value while connected raises "Can not change Port value when active" /
  // "Can not change Address value when active" (FullAddress: any set while connected).
  void SetPort(const String& value);
  void SetAddress(const String& value);
  void SetBindAddress(const String& value);
  void SetFullAddress(const String& value);

 protected:
  Owned<TquCustomSocket> CreateSocket(int32_t& errorCode) override;

 private:
  String FAddress;
  String FBindAddress;
  String FPort;
};

}  // namespace vantrel
