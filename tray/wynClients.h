// wynClients: the tray's client of the attendance service. One request per call: a connection to
// the service, the data command "ReadLastAttc", the newest attendance row read from the reply.
//
// Threads: the functions keep no state and run on any thread; each call opens and frees its own
// connection. Time: connecting waits ClientTimeoutMs (2 s) at most, and a reply must come whole
// within ClientTimeoutMs of the request, so a service that accepts and never answers, or trickles
// its reply, costs a caller about 2 s, not the protocol client's 120 s per read.
//
// Errors: no connection (nobody listening, refused, a host that does not resolve) is no error: the
// result is nil or a cleared record, and nothing is logged. Everything after the connection was
// made (the exchange breaks, a reply cut short or not whole within the wait, a size field of 0, a
// damaged block, a reply beyond ClientReplyLimit) raises to the caller; the connection is freed
// first.
#pragma once

#include <cstdint>
#include <functional>

#include "attendance/protocol/huxStreamData.h"
#include "attendance/records/wynData.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

inline constexpr const char16_t* SwynDefaultHost = u"127.0.0.1";
inline constexpr const char16_t* SwynDefaultPort = u"980";
inline constexpr const char16_t* SwynReadLastAttc = u"ReadLastAttc";
// The section of the reply's headers.
inline constexpr const char16_t* SwynDataSection = u"Data";
// The connect and read time-out of the client's connection, in milliseconds: the wait for a
// connection, and for a reply to come whole after the request was sent.
inline constexpr int32_t ClientTimeoutMs = 2000;
// The most a reply to "ReadLastAttc" may hold (bytes): its header block, that block inflated, its
// buffer, each.
inline constexpr int64_t ClientReplyLimit = int64_t(1) << 20;

namespace msg {
inline constexpr const char16_t* SwynReplyCut =
    u"The service's reply ended before it was whole (the connection closed or the wait ran out)";
}  // namespace msg

// Where a client connects: the host, else "127.0.0.1"; the port, else "980".
struct TwynClientAddress {
  String Host;
  String Port;
};
TwynClientAddress ClientAddress(const String& host, const String& port);

// A client stream connected to ClientAddress(host, port), with the client's time-outs; nullptr
// when no connection came. `cancelled` (when given) is asked while the reply is awaited; true
// ends the wait at once as a reply cut short.
Owned<ThuxClientSocketStream> CreateClientStream(const String& host, const String& port,
                                                 std::function<bool()> cancelled = nullptr);

// A KRN writer that owns a connected client stream (freeing the writer closes the connection),
// its request name set to `command`; nullptr when no connection came. The caller owns it.
Owned<TStreamDataWriter> CreateCommandWriter(const String& command, const String& host, const String& port,
                                             std::function<bool()> cancelled = nullptr);

// The newest attendance row: the six headers of the section "Data" of an "OK" reply (any case)
// to "ReadLastAttc"; a header that is missing reads as 0 or empty. A cleared record (ID 0) when no
// connection came or the reply is not "OK". Raises what the exchange raises (see above).
// `cancelled`: as for CreateClientStream (the poll thread's Terminated, so a thread being freed
// does not wait out a silent service).
TwynLastData ReadLastAttcClient(const String& host, const String& port,
                                std::function<bool()> cancelled = nullptr);

}  // namespace vantrel
