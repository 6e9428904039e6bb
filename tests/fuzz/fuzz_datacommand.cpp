// libFuzzer target of the data-command body reader: the first input byte chooses the body form
// ("J": JSON, anything else: KRN), the rest is the byte stream a peer sends after the request
// line. Every input must end with a response or an exception of the protocol, zlib, JSON or the
// KRN reader, within the reader's limits (set small here). Built and run by scripts/fuzz (clang,
// not run by CI).
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "attendance/protocol/Protocol.h"
#include "attendance/protocol/huxStreamData.h"
#include "base/quStreams.h"
#include "platform/Streams.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::once_flag once;
  std::call_once(once, [] { RegisterAll(); });
  if (size == 0) return 0;
  const TDataProtocol form = data[0] == 'J' ? dpJSON : dpKRN;
  Owned<TBytesStream> bytes = New<TBytesStream>(TBytes(data + 1, data + size));
  Scoped<TquWrapperStream> stream(Owned<TStream>(std::move(bytes)), u"\r");
  TStreamDataLimits limits;
  limits.HeaderBlock = 1 << 20;
  limits.InflatedHeader = 4 << 20;
  limits.Buffer = 1 << 20;
  Scoped<TStreamData> response;
  try {
    TStreamDataWriter::ReadBody(stream, form, response, limits);
    // What was read is written again.
    (void)TStreamDataWriter::BodyBytes(response, dpKRN);
    (void)TStreamDataWriter::BodyBytes(response, dpJSON);
  } catch (const Exception&) {
  }
  return 0;
}
