// quCommStreams: the serial-port stream over a Linux terminal device (a USB adapter's tty or its
// stable /dev/serial/by-id link), and the class programs create, TquCommStream.
//
// Opening: the path is opened with the access of ConnectMode, O_NOCTTY, O_CLOEXEC and O_NONBLOCK,
// and refused unless it is a terminal device (a setting cannot name another file). The port is
// taken for this stream alone: flock (which holds against root too) and TIOCEXCL. The settings go
// to termios2: raw mode, CS5..CS8, parity (CMSPAR for mark and space), CSTOPB, CRTSCTS for the
// hardware handshake, IXON/IXOFF for the software one, and any baud rate (BOTHER; the low 32 bits
// of BaudRate). One and a half stop bits have no termios form and are refused. DiscardNull and
// EventChar are done here, on the bytes read; the receive-buffer size and the XON/XOFF limits
// have no equivalent and are stored only.
//
// Reads never wait in the driver: without UseOverlapped a read answers at once with what the
// driver holds (0 for nothing), a write waits at most WriteTimeout for room. With UseOverlapped,
// waits, reads and writes poll the port and the stream's cancel eventfd for Timeout ms; a time-out
// answers 0, or with FailTimeout raises "Read Timeout" / "Write Timeout"; Cancel (from any
// thread) signals the eventfd, which stays signalled until the port is opened again, so every
// later wait, read and write answers at once. No kernel call outlives a time-out or a cancel.
// Without UseOverlapped a wait has no time-out and no cancel.
//
// Events: evRxChar by POLLIN, evRxFlag when a read delivered EventChar, evTxEmpty by TIOCOUTQ,
// the modem lines, breaks and line errors by the driver's counters (TIOCGICOUNT, read every 10 ms;
// a device without them, such as a pseudo-terminal, reports none of those). OS failures raise
// EOSError with errno's text; the stream's own failures raise ECommError.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/quCommClasses.h"
#include "platform/Sets.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SCommWaitFailed = u"Wait Failed";
inline constexpr const char16_t* SCommReadTimeout = u"Read Timeout";
inline constexpr const char16_t* SCommWriteTimeout = u"Write Timeout";
inline constexpr const char16_t* SCommClearComFailed = u"Clear Com Failed";
// The port's name.
inline constexpr const char16_t* SCommNotATerminal = u"%s is not a serial port";
inline constexpr const char16_t* SCommPortBusy = u"%s is in use by another program";
inline constexpr const char16_t* SCommHungUp = u"%s: the device hung up";
inline constexpr const char16_t* SCommOneAndHalfStopBits = u"One and a half stop bits are not supported";
// The port's name and the system's text.
inline constexpr const char16_t* SCommOSError = u"%s: %s";
}  // namespace msg

enum TComEvent { evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full };
using TComEvents = TSet<TComEvent, 16>;

// Flow-control settings a descendant may change (GetFlowControl).
struct TquFlowControl {
  bool OutCTSFlow = false;
  bool OutDSRFlow = false;
  uint8_t ControlDTR = 0;  // 0 disable, 1 enable, 2 handshake
  uint8_t ControlRTS = 0;  // 0 disable, 1 enable, 2 handshake, 3 toggle
  bool XOnXOffOut = false;
  bool XOnXOffIn = false;
  bool DSRSensitivity = false;
  bool TxContinueOnXoff = false;
  uint8_t XonChar = 17;
  uint8_t XoffChar = 19;
};

// Parity-check settings a descendant may change (GetParityCheck).
struct TquParityCheck {
  bool CheckParity = false;
  bool ReplaceErrors = false;
  uint8_t ErrorChar = 0;
};

// What a terminal device holds now (for checks and diagnostics); EOSError when `fd` is none.
struct TquTerminalSettings {
  uint32_t InputBaud = 0;
  uint32_t OutputBaud = 0;
  int32_t DataBits = 8;  // 5 to 8
  TParityBits Parity = prNone;
  int32_t StopBits = 1;  // 1 or 2
  bool HardwareFlow = false;
  bool XOnXOffOut = false;
  bool XOnXOffIn = false;
  bool Raw = false;  // no echo, no line editing, no signals, no translation
};
TquTerminalSettings ReadTerminalSettings(int fd);

class TquOSCommStream : public TquCustomCommStream {
 public:
  using TquCustomCommStream::TquCustomCommStream;
  ~TquOSCommStream() override;

  // Bytes waiting in the driver's input queue; 0 while closed; ECommError "Clear Com Failed".
  int32_t GetInQue();
  // The events of `events` that occurred; empty on time-out or cancel.
  virtual TComEvents WaitEvent(const TComEvents& events);
  // Ends every overlapped wait, read and write in progress or to come, until the port reopens.
  void Cancel();
  // Output written to the device (tcdrain).
  void Flush() override;
  // Both queues emptied (tcflush).
  void Purge() override;

  // Stored; no equivalent on Linux (4096 at start).
  int32_t ReceiveBuffer() const { return FReceiveBuffer; }
  void SetReceiveBuffer(int32_t value) { FReceiveBuffer = value; }
  // Stored; reads never wait in the driver.
  uint32_t ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(uint32_t value) { FReadTimeout = value; }
  // The longest a write without UseOverlapped waits for room (Timeout at construction).
  uint32_t WriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(uint32_t value) { FWriteTimeout = value; }
  bool UseOverlapped() const { return FUseOverlapped; }
  // ECommError "Already connected" for a change while open.
  void SetUseOverlapped(bool value);
  // Opens the device with O_SYNC (at the next open).
  bool WriteThrough() const { return FWriteThrough; }
  void SetWriteThrough(bool value) { FWriteThrough = value; }
  // The terminal settings this stream gives its device (whether open or not).
  TquTerminalSettings PlannedSettings();
  // The device's descriptor, -1 while closed.
  int Handle() const { return FHandle; }

  // Waits at most `ms` (bounded by Cancel in overlapped mode) for a received byte, then reads what
  // the driver holds; 0 when nothing came, -1 when cancelled.
  int32_t ReadWithin(void* buffer, int32_t count, int32_t ms);

 protected:
  void Created() override;
  bool GetConnected() const override { return FHandle >= 0; }
  void DoConnect() override;
  void DoDisconnect() override;
  int32_t DoRead(void* buffer, int32_t count) override;
  int32_t DoWrite(const void* buffer, int32_t count) override;
  bool DoWaitRead() override;
  bool DoWaitWrite() override;
  int32_t NothingToRead() override;
  virtual TquFlowControl GetFlowControl();
  virtual TquParityCheck GetParityCheck();

 private:
  void Configure();
  [[noreturn]] void RaiseOSError(int error) const;
  bool Cancelled() const;
  // Polls the port for `events` (POLLIN/POLLOUT) and the cancel eventfd; -1 waits for ever.
  // 1: ready, 0: time-out, -1: cancelled.
  int PollPort(short events, int32_t ms);
  // Reads what the driver holds, with DiscardNull and EventChar applied; ECommError SCommHungUp
  // when the device has hung up and holds nothing more.
  int32_t ReadNow(void* buffer, int32_t count);
  // One read of the device: the bytes it gave, 0 for none; OS errors raise.
  int32_t RawRead(void* buffer, int32_t count);
  // DiscardNull and EventChar on `got` bytes read; the bytes left.
  int32_t Deliver(void* buffer, int32_t got);
  bool HungUp() const;
  // The counters' events of `events` that changed since `base`.
  TComEvents CounterEvents(const TComEvents& events, const void* base);

  // The termios2 settings of the stream's fields, into `settings` (a struct termios2).
  void MakeTermios(void* settings);

  int FHandle = -1;
  std::atomic<int> FCancelFd{-1};       // made at the first overlapped open, closed with the stream
  std::atomic<bool> FCancelled{false};  // the eventfd was signalled (no call needed to ask)
  bool FUseOverlapped = false;
  bool FWriteThrough = false;
  bool FEventCharSeen = false;
  bool FLastWaitTimedOut = false;
  int32_t FReceiveBuffer = 4096;
  uint32_t FReadTimeout = 0;
  uint32_t FWriteTimeout = 0;
};

class TquCommStream : public TquOSCommStream {
 public:
  using TquOSCommStream::TquOSCommStream;
  ~TquCommStream() override;
};

}  // namespace vantrel
