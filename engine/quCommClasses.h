// quCommClasses: the platform-neutral serial-port stream TquCustomCommStream, its exception class
// ECommError and the setting types.
//
// The stream keeps the port's settings and checks the connection; a descendant (quCommStreams)
// moves the bytes. New<T>(suspend, port, ...) stores the settings, runs Created and, unless
// suspended, opens the port: a caller that wants another Timeout or overlapped mode creates the
// stream suspended, changes them and calls Connect. Freeing the stream closes the port.
//
// One thread uses a stream at a time; only Cancel (quCommStreams) may come from another thread.
#pragma once

#include <cstdint>

#include "base/quStreams.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace vantrel {

VANTREL_EXCEPTION(ECommError, Exception);

namespace msg {
inline constexpr const char16_t* SCommAlreadyConnected = u"Already connected";
// The port's name.
inline constexpr const char16_t* SCommNotConnected = u"Port to %s not connected";
}  // namespace msg

enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits { sbOneStopBit, sbOneAndHalfStopBits, sbTwoStopBits };
enum THandshake { hsNone, hsHardware, hsSoftware, hsBoth };
// Access asked for when the port opens.
enum TquCommConnectMode { ccmReadWrite, ccmRead, ccmWrite };

class TquCustomCommStream : public TquCustomStream {
 public:
  TquCustomCommStream(bool suspend, const String& port, int64_t baudRate, TDataBits dataBits,
                      TParityBits parity, TStopBits stopBits, THandshake handshake);
  ~TquCustomCommStream() override;
  void AfterConstruction() override;
  // Closes the port when it is open.
  void BeforeDestruction() noexcept override;

  // ECommError "Port to <Port> not connected" while closed. With WaitMode, Read first waits for a
  // received byte (WaitRead) and answers 0 (or raises, see TquOSCommStream) when none came.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;

  // ECommError "Already connected" when open, else Connect.
  void Open();
  void Connect() { DoConnect(); }
  void Disconnect() { DoDisconnect(); }
  void Close() { Disconnect(); }
  bool WaitRead() { return DoWaitRead(); }
  bool WaitWrite() { return DoWaitWrite(); }
  virtual void Flush() {}
  virtual void Purge() {}

  // Bits per second; only the low 32 bits reach the port.
  int64_t BaudRate() const { return FBaudRate; }
  TDataBits DataBits() const { return FDataBits; }
  TParityBits Parity() const { return FParity; }
  TStopBits StopBits() const { return FStopBits; }
  const String& Port() const { return FPort; }
  THandshake Handshake() const { return FHandshake; }
  void SetHandshake(THandshake value) { FHandshake = value; }
  TquCommConnectMode ConnectMode() const { return FConnectMode; }
  void SetConnectMode(TquCommConnectMode value) { FConnectMode = value; }
  // The event character (13 at start): its arrival is the event evRxFlag.
  uint8_t EventChar() const { return FEventChar; }
  void SetEventChar(uint8_t value) { FEventChar = value; }
  // Received NUL bytes are dropped (False at start).
  bool DiscardNull() const { return FDiscardNull; }
  void SetDiscardNull(bool value) { FDiscardNull = value; }
  // Milliseconds an overlapped wait, read or write waits (30000 at start).
  uint32_t Timeout() const { return FTimeout; }
  void SetTimeout(uint32_t value) { FTimeout = value; }
  // A read or write time-out raises instead of answering 0 (True at start).
  bool FailTimeout() const { return FFailTimeout; }
  void SetFailTimeout(bool value) { FFailTimeout = value; }
  bool WaitMode() const { return FWaitMode; }
  void SetWaitMode(bool value) { FWaitMode = value; }

 protected:
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual void Created() {}
  virtual int32_t DoRead(void* buffer, int32_t count) = 0;
  virtual int32_t DoWrite(const void* buffer, int32_t count) = 0;
  virtual bool DoWaitRead() = 0;
  virtual bool DoWaitWrite() = 0;
  // What Read answers in WaitMode when no byte came: 0 here.
  virtual int32_t NothingToRead() { return 0; }

 private:
  void CheckConnected() const;

  int64_t FBaudRate;
  TquCommConnectMode FConnectMode = ccmReadWrite;
  TParityBits FParity;
  TStopBits FStopBits;
  String FPort;
  THandshake FHandshake;
  TDataBits FDataBits;
  uint8_t FEventChar = 13;
  bool FDiscardNull = false;
  uint32_t FTimeout = 30000;
  bool FFailTimeout = true;
  bool FWaitMode = false;
  bool FSuspend;
};

// Registers the setting enumerations (their names file the GSM sender's settings).
void RegisterquCommClasses();

}  // namespace vantrel
