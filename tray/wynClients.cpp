#include "tray/wynClients.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "base/tavUtils.h"
#include "platform/Exceptions.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// The client's connection. A reply must come whole within ReadTimeout of the request's last
// write: each read waits only for what is left of that, so a peer that trickles its reply holds
// a caller no longer than one that says nothing. With a cancel check, the wait for the reply
// asks it every kCancelCheckMs and ends the exchange as a cut reply when it answers true.
class TwynClientStream : public ThuxClientSocketStream {
 public:
  using ThuxClientSocketStream::ThuxClientSocketStream;
  void SetCancelled(std::function<bool()> cancelled) { FCancelled = std::move(cancelled); }

 protected:
  int32_t DoWrite(const void* buffer, int32_t count) override {
    const int32_t written = ThuxClientSocketStream::DoWrite(buffer, count);
    FReplyDeadline = Clock::now() + std::chrono::milliseconds(ReadTimeout);
    FDeadlineSet = true;
    return written;
  }
  int32_t DoRead(void* buffer, int32_t count) override {
    if (!FDeadlineSet) return ThuxClientSocketStream::DoRead(buffer, count);
    const bool cancelled = FCancelled && !WaitUnlessCancelled();
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(FReplyDeadline - Clock::now()).count() + 1;
    if (cancelled || left <= 1) {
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
  static constexpr int64_t kCancelCheckMs = 50;

  // Waits for something to read, until the deadline; false when cancelled first.
  bool WaitUnlessCancelled() {
    for (;;) {
      if (FCancelled()) return false;
      const int64_t left =
          std::chrono::duration_cast<std::chrono::milliseconds>(FReplyDeadline - Clock::now()).count();
      if (left <= 0) return true;  // the read below times out as it would have
      if (WaitToRead(int32_t(std::min(left, kCancelCheckMs))) != cerTimeout) return true;
    }
  }

  Clock::time_point FReplyDeadline;
  bool FDeadlineSet = false;
  std::function<bool()> FCancelled;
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

Owned<ThuxClientSocketStream> CreateClientStream(const String& host, const String& port,
                                                 std::function<bool()> cancelled) {
  const TwynClientAddress address = ClientAddress(host, port);
  Owned<TwynClientStream> stream = New<TwynClientStream>(address.Host, address.Port);
  if (cancelled) stream->SetCancelled(std::move(cancelled));
  stream->ConnectTimeout = ClientTimeoutMs;
  stream->ReadTimeout = ClientTimeoutMs;
  try {
    stream->Connect();
  } catch (const Exception&) {
    return nullptr;  // no connection is an answer of its own: nothing to report
  }
  return stream;
}

Owned<TStreamDataWriter> CreateCommandWriter(const String& command, const String& host, const String& port,
                                             std::function<bool()> cancelled) {
  Owned<ThuxClientSocketStream> stream = CreateClientStream(host, port, std::move(cancelled));
  if (!stream) return nullptr;
  Owned<TStreamDataWriter> writer = New<TStreamDataWriter>(Owned<TquBufferStream>(std::move(stream)), dpKRN);
  writer->SetName(command);
  return writer;
}

TwynLastData ReadLastAttcClient(const String& host, const String& port, std::function<bool()> cancelled) {
  TwynLastData data;
  Owned<TStreamDataWriter> writer = CreateCommandWriter(SwynReadLastAttc, host, port, std::move(cancelled));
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
