#include "tray/wynClients.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/tavUtils.h"
#include "platform/Exceptions.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// The client's connection. A reply must come whole within ReadTimeout of the request's last
// write: each read waits only for what is left of that, so a peer that trickles its reply holds
// a caller no longer than one that says nothing.
class TwynClientStream : public ThuxClientSocketStream {
 public:
  using ThuxClientSocketStream::ThuxClientSocketStream;

 protected:
  int32_t DoWrite(const void* buffer, int32_t count) override {
    const int32_t written = ThuxClientSocketStream::DoWrite(buffer, count);
    FReplyDeadline = Clock::now() + std::chrono::milliseconds(ReadTimeout);
    FDeadlineSet = true;
    return written;
  }
  int32_t DoRead(void* buffer, int32_t count) override {
    if (!FDeadlineSet) return ThuxClientSocketStream::DoRead(buffer, count);
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(FReplyDeadline - Clock::now()).count() + 1;
    if (left <= 1) {
      Disconnect();  // as a read that timed out: the connection is dropped
      return 0;
    }
    const int32_t full = ReadTimeout;
    ReadTimeout = int32_t(std::min<int64_t>(full, left));
    const int32_t read = ThuxClientSocketStream::DoRead(buffer, count);
    ReadTimeout = full;
    return read;
  }

 private:
  Clock::time_point FReplyDeadline;
  bool FDeadlineSet = false;
};

// What a reply to "ReadLastAttc" may take: six headers need a few hundred bytes, and no buffer.
TStreamDataLimits LastAttcLimits() {
  TStreamDataLimits limits;
  limits.HeaderBlock = ClientReplyLimit;
  limits.InflatedHeader = ClientReplyLimit;
  limits.Buffer = ClientReplyLimit;
  return limits;
}

}  // namespace

TwynClientAddress ClientAddress(const String& host, const String& port) {
  return {CoalesceStr({host, SwynDefaultHost}), CoalesceStr({port, SwynDefaultPort})};
}

Owned<ThuxClientSocketStream> CreateClientStream(const String& host, const String& port) {
  const TwynClientAddress address = ClientAddress(host, port);
  Owned<ThuxClientSocketStream> stream = New<TwynClientStream>(address.Host, address.Port);
  stream->ConnectTimeout = ClientTimeoutMs;
  stream->ReadTimeout = ClientTimeoutMs;
  try {
    stream->Connect();
  } catch (const Exception&) {
    return nullptr;  // no connection is an answer of its own: nothing to report
  }
  return stream;
}

Owned<TStreamDataWriter> CreateCommandWriter(const String& command, const String& host, const String& port) {
  Owned<ThuxClientSocketStream> stream = CreateClientStream(host, port);
  if (!stream) return nullptr;
  Owned<TStreamDataWriter> writer = New<TStreamDataWriter>(Owned<TquBufferStream>(std::move(stream)), dpKRN);
  writer->SetName(command);
  return writer;
}

TwynLastData ReadLastAttcClient(const String& host, const String& port) {
  TwynLastData data;
  Owned<TStreamDataWriter> writer = CreateCommandWriter(SwynReadLastAttc, host, port);
  if (!writer) return data;
  writer->SetLimits(LastAttcLimits());
  writer->WriteData();  // raises past here free the writer and its connection on the way out
  // The protocol's reader keeps what came of a block cut short; a reply that is not whole is a
  // broken exchange, not an answer.
  if (!writer->Stream()->Connected()) throw EStreamDataError(msg::SwynReplyCut);
  const TStreamData& reply = writer->Response();
  if (!reply.IsOK()) return data;
  data.ID = reply.GetAsInteger(SwynDataSection, u"ID");
  data.Element = reply.GetAsInteger(SwynDataSection, u"Element");
  data.Finger = reply.GetAsInteger(SwynDataSection, u"Finger");
  data.Date = reply.GetAsDateTime(SwynDataSection, u"Date");
  data.Name = reply.GetAsString(SwynDataSection, u"Name");
  data.Barcode = reply.GetAsString(SwynDataSection, u"Barcode");
  return data;
}

}  // namespace vantrel
