/*
 * Linux serial stream over a tty descriptor, using the kernel's termios2 so any baud rate goes
 * straight into c_ispeed and c_ospeed. DoConnect opens the port non-blocking, checks that it is a
 * terminal, takes an exclusive flock and TIOCEXCL, then applies the raw settings built by
 * MakeTermios. Reads and writes never block in the system call; every wait goes through PollPort,
 * which in overlapped mode also watches an eventfd that Cancel writes from another thread.
 * WaitEvent emulates line events from the input queue, the output queue and the driver's counters,
 * polling in short steps. Settings can also be decoded back from a descriptor.
 */
#include "engine/quCommStreams.h"

// The kernel's termios2 (any baud rate); glibc's <termios.h> must not meet it in this source.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Format.h"

// Declared by hand so that no glibc ioctl header, whose terminal definitions can clash with
// <asm/termbits.h>, is included.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace vantrel {

namespace {

// Defined in the anonymous namespace at the end of the file; declared here so PlannedSettings can
// use it.
TquTerminalSettings DecodeTermios(const termios2& tio);

// How often the driver's counters are read while waiting for line events.
constexpr int32_t kCounterPollMs = 10;

// A steady clock, so deadlines are unaffected by changes to the wall clock.
int64_t CommNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// These events can only be seen through the TIOCGICOUNT counters; evRxChar, evRxFlag and evTxEmpty
// are found in other ways.
bool WantsCounters(const TComEvents& events) {
  for (TComEvent e : {evRing, evBreak, evCTS, evDSR, evError, evRLSD})
    if (events.Contains(e)) return true;
  return false;
}

// The counters of a device that keeps them; false for one that does not (a pseudo-terminal).
bool ReadCounters(int fd, serial_icounter_struct& counters) {
  std::memset(&counters, 0, sizeof(counters));
  return ::ioctl(fd, TIOCGICOUNT, &counters) == 0;
}

// dbEight and any out-of-range value both end at CS8.
tcflag_t DataBitsFlag(TDataBits bits) {
  switch (bits) {
    case dbFive: return CS5;
    case dbSix: return CS6;
    case dbSeven: return CS7;
    case dbEight: break;
  }
  return CS8;
}

// Mark and space use CMSPAR sticky parity: with PARODD the parity bit is always 1 (mark), without
// it always 0 (space).
tcflag_t ParityFlags(TParityBits parity) {
  switch (parity) {
    case prOdd: return PARENB | PARODD;
    case prEven: return PARENB;
    case prMark: return PARENB | CMSPAR | PARODD;
    case prSpace: return PARENB | CMSPAR;
    case prNone: break;
  }
  return 0;
}

}  // namespace

// ---- TquOSCommStream ---------------------------------------------------------------------------

TquOSCommStream::~TquOSCommStream() {
  // Swapped to -1 before closing, so a Cancel that loads the number afterwards finds no
  // descriptor.
  const int cancel = FCancelFd.exchange(-1);
  if (cancel >= 0) ::close(cancel);
}

void TquOSCommStream::Created() {
  TquCustomCommStream::Created();
  // Runs before the first DoConnect; a later SetTimeout changes Timeout but not FReadTimeout or
  // FWriteTimeout.
  FReceiveBuffer = 4096;
  FReadTimeout = Timeout();
  FWriteTimeout = Timeout();
}

void TquOSCommStream::SetUseOverlapped(bool value) {
  // The mode can change only while closed; setting the value it already has is always allowed.
  if (value != FUseOverlapped && GetConnected()) throw ECommError(msg::SCommAlreadyConnected);
  FUseOverlapped = value;
}

void TquOSCommStream::RaiseOSError(int error) const {
  throw EOSError(Format(msg::SCommOSError, {Port(), SysErrorMessage(error)}), error);
}

TquFlowControl TquOSCommStream::GetFlowControl() {
  TquFlowControl flow;
  if (Handshake() == hsHardware || Handshake() == hsBoth) {
    flow.OutCTSFlow = true;
    // MakeTermios treats ControlRTS equal to 2 as hardware flow and sets CRTSCTS.
    flow.ControlRTS = 2;
  }
  if (Handshake() == hsSoftware || Handshake() == hsBoth) {
    flow.XOnXOffOut = true;
    flow.XOnXOffIn = true;
  }
  return flow;
}

// Default-constructed; MakeTermios sets INPCK only when its CheckParity is true.
TquParityCheck TquOSCommStream::GetParityCheck() { return TquParityCheck(); }

void TquOSCommStream::DoConnect() {
  // A second opening would lose the first descriptor (and its lock) and end disconnected.
  if (GetConnected()) throw ECommError(msg::SCommAlreadyConnected);
  // termios has no flag for one and a half stop bits; CSTOPB gives exactly two.
  if (StopBits() == sbOneAndHalfStopBits) throw ECommError(msg::SCommOneAndHalfStopBits);
  int access = O_RDWR;
  if (ConnectMode() == ccmRead) access = O_RDONLY;
  if (ConnectMode() == ccmWrite) access = O_WRONLY;
  const std::string path = StringToUtf8(Port());
  // O_NONBLOCK keeps open and every later read or write from waiting (waits go through poll);
  // O_NOCTTY keeps the port from becoming the process's controlling terminal.
  const int fd =
      ::open(path.c_str(), access | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (FWriteThrough ? O_SYNC : 0));
  if (fd < 0) {
    if (errno == EBUSY) throw ECommError(Format(msg::SCommPortBusy, {Port()}));
    RaiseOSError(errno);
  }
  // Stored before the checks, so the catch's DoDisconnect closes the descriptor on any failure
  // below.
  FHandle = fd;
  try {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !::isatty(fd))
      throw ECommError(Format(msg::SCommNotATerminal, {Port()}));
    // The flock stops other openers that also lock; TIOCEXCL then makes further opens of the tty
    // fail with EBUSY.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw ECommError(Format(msg::SCommPortBusy, {Port()}));
      RaiseOSError(errno);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) RaiseOSError(errno);
    Configure();
    if (FUseOverlapped) {
      // One eventfd for the stream's life: Cancel from another thread may still hold its number
      // while this thread closes the port, so closing it here could hand the number to another
      // file for Cancel to write into. Reopening empties it.
      if (FCancelFd.load() < 0) {
        const int cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (cancel < 0) RaiseOSError(errno);
        FCancelFd.store(cancel);
      }
      uint64_t pending = 0;
      (void)!::read(FCancelFd.load(), &pending, sizeof(pending));
      FCancelled.store(false);
    }
  } catch (...) {
    DoDisconnect();
    throw;
  }
  // Cleared only after a successful connect, so an event character seen before this connection
  // never raises evRxFlag.
  FEventCharSeen = false;
}

void TquOSCommStream::Configure() {
  termios2 tio{};
  // Starts from the port's current settings, so fields MakeTermios leaves alone (for example the
  // other c_cc entries) are kept.
  if (::ioctl(FHandle, TCGETS2, &tio) != 0) RaiseOSError(errno);
  MakeTermios(&tio);
  if (::ioctl(FHandle, TCSETS2, &tio) != 0) RaiseOSError(errno);
}

TquTerminalSettings TquOSCommStream::PlannedSettings() {
  termios2 tio{};
  MakeTermios(&tio);
  return DecodeTermios(tio);
}

void TquOSCommStream::MakeTermios(void* settings) {
  termios2& tio = *static_cast<termios2*>(settings);
  // Raw mode, as cfmakeraw.
  tio.c_iflag &=
      ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~tcflag_t(OPOST);
  tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CBAUD and its input copy (shifted by IBSHIFT) are cleared and BOTHER set in both, so the exact
  // rates in c_ispeed and c_ospeed apply.
  tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |=
      CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT) | DataBitsFlag(DataBits()) | ParityFlags(Parity());
  if (StopBits() == sbTwoStopBits) tio.c_cflag |= CSTOPB;
  // Only the low 32 bits reach the port: a BaudRate of 4294976896 (4294967296 + 9600) arrives as
  // 9600.
  const uint32_t baud = uint32_t(uint64_t(BaudRate()) & 0xFFFFFFFFu);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  const TquFlowControl flow = GetFlowControl();
  if (flow.OutCTSFlow || flow.ControlRTS == 2) tio.c_cflag |= CRTSCTS;
  if (flow.XOnXOffOut) tio.c_iflag |= IXON;
  if (flow.XOnXOffIn) tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = flow.XonChar;
  tio.c_cc[VSTOP] = flow.XoffChar;
  if (GetParityCheck().CheckParity) tio.c_iflag |= INPCK;
  // VMIN 0 and VTIME 0 make a read return at once with whatever is queued, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

void TquOSCommStream::DoDisconnect() {
  if (FHandle >= 0) ::close(FHandle);  // also releases the flock
  FHandle = -1;
}

bool TquOSCommStream::Cancelled() const { return FCancelled.load(); }

void TquOSCommStream::Cancel() {
  const int cancel = FCancelFd.load();
  if (cancel >= 0) {
    // The flag is set before the eventfd write, so a thread woken by it already sees Cancelled;
    // with no eventfd only the yield happens and the flag stays false.
    FCancelled.store(true);
    const uint64_t one = 1;
    (void)!::write(cancel, &one, sizeof(one));
  }
  ::sched_yield();
}

// Answers 1 when the port reports one of events, 0 on time-out, and -1 when the cancel eventfd is
// readable; a negative ms waits without limit.
int TquOSCommStream::PollPort(short events, int32_t ms) {
  const int cancel = FUseOverlapped ? FCancelFd.load() : -1;
  pollfd fds[2] = {{FHandle, events, 0}, {cancel, POLLIN, 0}};
  const nfds_t count = cancel >= 0 ? 2 : 1;
  const int64_t deadline = ms < 0 ? 0 : CommNowMs() + ms;
  for (;;) {
    int32_t wait = ms;
    // The wait is recomputed from the fixed deadline on each pass, so an EINTR retry never
    // lengthens the total wait.
    if (ms >= 0) wait = int32_t(std::max<int64_t>(0, deadline - CommNowMs()));
    const int ready = ::poll(fds, count, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw ECommError(msg::SCommWaitFailed);
    if (ready == 0) return 0;
    // The cancel eventfd is checked before the port, so a cancel wins over pending data.
    if (count == 2 && (fds[1].revents & POLLIN) != 0) return -1;
    // POLLHUP or POLLERR raises only when HungUp confirms it, so bytes still queued can be read
    // first.
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && HungUp())
      throw ECommError(Format(msg::SCommHungUp, {Port()}));
    if ((fds[0].revents & events) != 0) return 1;
    // A hung-up or failed device with nothing of what was asked.
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) throw ECommError(msg::SCommWaitFailed);
    return 0;
  }
}

int32_t TquOSCommStream::RawRead(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const ssize_t got = ::read(FHandle, buffer, size_t(count));
  if (got < 0) {
    // EAGAIN on a non-blocking descriptor means nothing is queued, answered as 0.
    if (errno == EAGAIN || errno == EINTR) return 0;
    RaiseOSError(errno);
  }
  return int32_t(got);
}

int32_t TquOSCommStream::Deliver(void* buffer, int32_t got) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // std::remove packs the kept bytes to the front: A, 0, B becomes A, B and got drops from 3 to 2.
  if (DiscardNull()) got = int32_t(std::remove(bytes, bytes + got, uint8_t(0)) - bytes);
  // Searches only the bytes that are kept; the flag stays set until WaitEvent reports evRxFlag.
  if (std::memchr(bytes, EventChar(), size_t(got)) != nullptr) FEventCharSeen = true;
  return got;
}

int32_t TquOSCommStream::ReadNow(void* buffer, int32_t count) {
  const int32_t got = RawRead(buffer, count);
  // A zero-byte read raises only when the line has hung up; otherwise 0 simply means nothing was
  // queued.
  if (got == 0 && count > 0 && HungUp()) throw ECommError(Format(msg::SCommHungUp, {Port()}));
  return Deliver(buffer, got);
}

bool TquOSCommStream::HungUp() const {
  pollfd fd{FHandle, POLLIN, 0};
  if (::poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLHUP | POLLERR)) == 0) return false;
  int queued = 0;
  // A hang-up counts only when no bytes remain queued, or when the queue cannot be read.
  return ::ioctl(FHandle, FIONREAD, &queued) != 0 || queued == 0;
}

int32_t TquOSCommStream::ReadWithin(void* buffer, int32_t count, int32_t ms) {
  // A negative ms becomes 0, a single check that does not wait; a cancel answers -1 and a time-out
  // 0.
  const int ready = PollPort(POLLIN, std::max(ms, 0));
  if (ready <= 0) return ready;
  return ReadNow(buffer, count);
}

int32_t TquOSCommStream::DoRead(void* buffer, int32_t count) {
  // Without overlapped mode there is no wait here: 0 when nothing is queued.
  if (!FUseOverlapped) return ReadNow(buffer, count);
  if (Cancelled()) return 0;
  // While bytes flow, one call a read; the wait only when the driver holds nothing.
  if (const int32_t got = RawRead(buffer, count); got > 0) return Deliver(buffer, got);
  // Timeout is unsigned; values above INT32_MAX are clamped, since a negative wait would mean no
  // limit.
  const int ready = PollPort(POLLIN, int32_t(std::min<uint32_t>(Timeout(), INT32_MAX)));
  // A cancel answers 0 and never raises, whatever FailTimeout says.
  if (ready < 0) return 0;
  if (ready == 0) {
    if (FailTimeout()) throw ECommError(msg::SCommReadTimeout);
    return 0;
  }
  return ReadNow(buffer, count);
}

int32_t TquOSCommStream::DoWrite(const void* buffer, int32_t count) {
  if (FUseOverlapped && Cancelled()) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // One deadline for the whole buffer: with a Timeout of 30000, every byte must go within 30 s in
  // total, not 30 s per chunk.
  const int64_t deadline = CommNowMs() + (FUseOverlapped ? Timeout() : FWriteTimeout);
  int32_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(FHandle, bytes + done, size_t(count - done));
    if (put > 0) {
      done += int32_t(put);
      continue;
    }
    // A zero-byte write, EAGAIN or EINTR falls through to waiting until the port can take more.
    if (put < 0 && errno != EAGAIN && errno != EINTR) RaiseOSError(errno);
    const int64_t remaining = deadline - CommNowMs();
    const int ready = remaining > 0 ? PollPort(POLLOUT, int32_t(std::min<int64_t>(remaining, INT32_MAX))) : 0;
    // A cancel ends the loop and answers the bytes written so far.
    if (ready < 0) break;
    if (ready == 0) {
      // Outside overlapped mode a time-out never raises; the partial count is returned.
      if (FUseOverlapped && FailTimeout()) throw ECommError(msg::SCommWriteTimeout);
      break;
    }
  }
  return done;
}

// Reports each asked-for event whose counter changed since the snapshot; a device without counters
// reports nothing.
TComEvents TquOSCommStream::CounterEvents(const TComEvents& events, const void* base) {
  const auto& before = *static_cast<const serial_icounter_struct*>(base);
  serial_icounter_struct now;
  TComEvents got;
  if (!ReadCounters(FHandle, now)) return got;
  auto changed = [&](TComEvent e, bool differs) {
    if (events.Contains(e) && differs) got.Include(e);
  };
  changed(evCTS, now.cts != before.cts);
  changed(evDSR, now.dsr != before.dsr);
  changed(evRLSD, now.dcd != before.dcd);
  changed(evRing, now.rng != before.rng);
  changed(evBreak, now.brk != before.brk);
  // evError fires on a change in any of the four error counters.
  changed(evError, now.frame != before.frame || now.overrun != before.overrun ||
                       now.parity != before.parity || now.buf_overrun != before.buf_overrun);
  return got;
}

TComEvents TquOSCommStream::WaitEvent(const TComEvents& events) {
  FLastWaitTimedOut = false;
  if (!GetConnected()) throw ECommError(msg::SCommWaitFailed);
  if (FUseOverlapped && Cancelled()) return TComEvents();
  serial_icounter_struct base;
  // The snapshot is taken once, so counter changes keep building up across loop passes until one
  // is reported.
  const bool counters = WantsCounters(events) && ReadCounters(FHandle, base);
  // Counter changes and an empty output queue do not wake poll, so these waits are checked every
  // kCounterPollMs.
  const bool pollOften = counters || events.Contains(evTxEmpty);
  // Outside overlapped mode the wait has no deadline and only returns on an event or a cancel.
  const int64_t deadline = FUseOverlapped ? CommNowMs() + Timeout() : -1;
  for (;;) {
    TComEvents got;
    if (events.Contains(evRxChar) && GetInQue() > 0) got.Include(evRxChar);
    if (events.Contains(evRxFlag) && FEventCharSeen) {
      // Consumed here, so one event character is reported once.
      FEventCharSeen = false;
      got.Include(evRxFlag);
    }
    if (events.Contains(evTxEmpty)) {
      int queued = 0;
      if (::ioctl(FHandle, TIOCOUTQ, &queued) != 0) throw ECommError(msg::SCommWaitFailed);
      if (queued == 0) got.Include(evTxEmpty);
    }
    if (counters) got += CounterEvents(events, &base);
    if (!got.IsEmpty()) return got;
    int32_t wait = -1;
    if (deadline >= 0) {
      const int64_t remaining = deadline - CommNowMs();
      if (remaining <= 0) {
        FLastWaitTimedOut = true;
        return TComEvents();
      }
      wait = int32_t(std::min<int64_t>(remaining, INT32_MAX));
    }
    // With 25 ms left the step is 10, with 4 ms left it is 4, and with no deadline it is 10.
    if (pollOften) wait = wait < 0 ? kCounterPollMs : std::min(wait, kCounterPollMs);
    // Without evRxChar the port is polled for no events, so only a hang-up, an error, a cancel or
    // the step's end wakes it.
    if (PollPort(events.Contains(evRxChar) ? POLLIN : 0, wait) < 0) return TComEvents();
  }
}

bool TquOSCommStream::DoWaitRead() { return WaitEvent({evRxChar}).Contains(evRxChar); }

bool TquOSCommStream::DoWaitWrite() { return WaitEvent({evTxEmpty}).Contains(evTxEmpty); }

int32_t TquOSCommStream::NothingToRead() {
  // Raises only when the last wait ran out of time; a cancelled wait still answers 0.
  if (FUseOverlapped && FLastWaitTimedOut && FailTimeout()) throw ECommError(msg::SCommReadTimeout);
  return 0;
}

int32_t TquOSCommStream::GetInQue() {
  // A closed port counts as an empty queue, not an error.
  if (!GetConnected()) return 0;
  int queued = 0;
  if (::ioctl(FHandle, FIONREAD, &queued) != 0) throw ECommError(msg::SCommClearComFailed);
  return queued;
}

void TquOSCommStream::Flush() {
  // TCSBRK with a nonzero argument sends no break; it waits until all written output has been
  // sent, as tcdrain does.
  if (GetConnected() && ::ioctl(FHandle, TCSBRK, 1) != 0) RaiseOSError(errno);
}

void TquOSCommStream::Purge() {
  // TCIOFLUSH drops both unread input and output not yet sent.
  if (GetConnected() && ::ioctl(FHandle, TCFLSH, TCIOFLUSH) != 0) RaiseOSError(errno);
}

TquCommStream::~TquCommStream() = default;

// ---- terminal settings -------------------------------------------------------------------------

TquTerminalSettings ReadTerminalSettings(int fd) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) throw EOSError(SysErrorMessage(errno), errno);
  return DecodeTermios(tio);
}

namespace {

TquTerminalSettings DecodeTermios(const termios2& tio) {
  TquTerminalSettings s;
  s.InputBaud = tio.c_ispeed;
  s.OutputBaud = tio.c_ospeed;
  switch (tio.c_cflag & CSIZE) {
    case CS5: s.DataBits = 5; break;
    case CS6: s.DataBits = 6; break;
    case CS7: s.DataBits = 7; break;
    // CS8 falls into the default.
    default: s.DataBits = 8;
  }
  // Without PARENB, Parity keeps the value TquTerminalSettings starts with.
  if (tio.c_cflag & PARENB) {
    const bool odd = (tio.c_cflag & PARODD) != 0;
    if (tio.c_cflag & CMSPAR)
      s.Parity = odd ? prMark : prSpace;
    else
      s.Parity = odd ? prOdd : prEven;
  }
  // One and a half stop bits cannot be told from this flag; anything without CSTOPB is reported as
  // 1.
  s.StopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  s.HardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
  s.XOnXOffOut = (tio.c_iflag & IXON) != 0;
  s.XOnXOffIn = (tio.c_iflag & IXOFF) != 0;
  // Raw looks only at these local flags and OPOST; the input flags are not part of it.
  s.Raw = (tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (tio.c_oflag & OPOST) == 0;
  return s;
}

}  // namespace

}  // namespace vantrel
