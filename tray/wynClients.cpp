#include "tray/wynClients.h"

#include <utility>

#include "base/tavUtils.h"
#include "platform/Exceptions.h"

namespace vantrel {

TwynClientAddress ClientAddress(const String& host, const String& port) {
  return {CoalesceStr({host, SwynDefaultHost}), CoalesceStr({port, SwynDefaultPort})};
}

Owned<ThuxClientSocketStream> CreateClientStream(const String& host, const String& port) {
  const TwynClientAddress address = ClientAddress(host, port);
  Owned<ThuxClientSocketStream> stream = New<ThuxClientSocketStream>(address.Host, address.Port);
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
  writer->WriteData();  // raises past here free the writer and its connection on the way out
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
