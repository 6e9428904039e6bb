/*
 * Implements the shared part of the serial stream. The constructor only stores the settings;
 * AfterConstruction then runs the descendant's Created hook and opens the port unless suspended,
 * and BeforeDestruction closes it. Read and Write check the connection, then hand at most
 * 2147483647 bytes to the descendant's DoRead or DoWrite. Also registers the setting enumerations
 * by name.
 */
#include "engine/quCommClasses.h"

#include <limits>

#include "platform/Format.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(ECommError);

TquCustomCommStream::TquCustomCommStream(bool suspend, const String& port, int64_t baudRate,
                                         TDataBits dataBits, TParityBits parity, TStopBits stopBits,
                                         THandshake handshake)
    : FBaudRate(baudRate),
      FParity(parity),
      FStopBits(stopBits),
      FPort(port),
      FHandshake(handshake),
      FDataBits(dataBits),
      FSuspend(suspend) {}

TquCustomCommStream::~TquCustomCommStream() = default;

void TquCustomCommStream::AfterConstruction() {
  TquCustomStream::AfterConstruction();
  // Created runs once the object is fully built, so a descendant's defaults are in place before
  // Open reaches DoConnect.
  Created();
  if (!FSuspend) Open();
}

void TquCustomCommStream::BeforeDestruction() noexcept {
  try {
    if (Connected()) Disconnect();
  } catch (...) {  // closing raises nothing worth keeping while the stream goes
  }
  TquCustomStream::BeforeDestruction();
}

void TquCustomCommStream::CheckConnected() const {
  if (!GetConnected()) throw ECommError(Format(msg::SCommNotConnected, {FPort}));
}

int64_t TquCustomCommStream::Read(void* buffer, int64_t count) {
  CheckConnected();
  // With WaitMode on, a wait that sees no byte answers NothingToRead instead of calling DoRead, so
  // the descendant chooses between 0 and an exception.
  if (FWaitMode && !WaitRead()) return NothingToRead();
  // DoRead takes an int32_t, so a count of 5000000000 is cut to 2147483647 and the result can be
  // smaller than asked.
  return DoRead(buffer, int32_t(std::min<int64_t>(count, std::numeric_limits<int32_t>::max())));
}

int64_t TquCustomCommStream::Write(const void* buffer, int64_t count) {
  CheckConnected();
  return DoWrite(buffer, int32_t(std::min<int64_t>(count, std::numeric_limits<int32_t>::max())));
}

void TquCustomCommStream::Open() {
  if (GetConnected()) throw ECommError(msg::SCommAlreadyConnected);
  Connect();
}

void RegisterquCommClasses() {
  // Each name list follows its enum's declaration order, so a value's ordinal indexes its name;
  // reordering either side mislabels values.
  RegisterEnum<TDataBits>(u"TDataBits", {u"dbFive", u"dbSix", u"dbSeven", u"dbEight"});
  RegisterEnum<TParityBits>(u"TParityBits", {u"prNone", u"prOdd", u"prEven", u"prMark", u"prSpace"});
  RegisterEnum<TStopBits>(u"TStopBits", {u"sbOneStopBit", u"sbOneAndHalfStopBits", u"sbTwoStopBits"});
  RegisterEnum<THandshake>(u"THandshake", {u"hsNone", u"hsHardware", u"hsSoftware", u"hsBoth"});
  RegisterEnum<TquCommConnectMode>(u"TquCommConnectMode", {u"ccmReadWrite", u"ccmRead", u"ccmWrite"});
}

}  // namespace vantrel
