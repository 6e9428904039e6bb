/*
 * Implements the buffered stream classes and the proxy chain they read and write through.
 * TquCustomStream builds byte, string and stream transfers on its virtual Read and Write, using
 * state bits for read-closed, fragment end and transmission end. TquBufferStream reads through a
 * TquReadWriteBuffer below it and writes straight through, or hands both to its top proxy when one
 * was added. Each proxy passes its work to FOver, and the chain ends in a TquInitialStreamProxy
 * that calls back into the stream's buffer and hooks. Every read first clears the fragment and
 * transmission marks, and any close runs its hooks once.
 */
#include "base/quStreams.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(EquStreamException);

namespace {

// Saturates a 64-bit count to the int32 range: 3000000000 gives INT32_MAX. Used wherever a 64-bit
// Read or Write result feeds a 32-bit count.
int32_t Clamp32(int64_t count) {
  if (count > INT32_MAX) return INT32_MAX;
  if (count < INT32_MIN) return INT32_MIN;
  return int32_t(count);
}

// Any bit in kReadStops makes CanRead false and ends a failing MatchStep; kEndMarks are the two
// bits every read clears.
constexpr uint8_t kEndMarks = (1u << cloFragment) | (1u << cloTransmission);
constexpr uint8_t kReadStops = (1u << cloRead) | kEndMarks;

// Chooses how EndOfLineBytes encodes FEndOfLine; any other value falls to the ANSI case.
enum TEolKind { eolUtf16, eolUtf8, eolAnsi };

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }
std::string ToByteString(const TBytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// ---- TquCustomStream ---------------------------------------------------------------------------

int64_t TquCustomStream::Read(void* buffer, int64_t count) {
  (void)buffer;
  (void)count;
  // The base reads nothing, but it still clears the end marks as every read does, so an earlier
  // fragment end does not stop the caller's next loop.
  RemoveState(kEndMarks);
  return 0;
}

int64_t TquCustomStream::Write(const void* buffer, int64_t count) {
  (void)buffer;
  (void)count;
  return 0;
}

// Only a zero move from the current position is answered, always as position 0; any other seek
// raises EStreamError.
int64_t TquCustomStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return 0;
  throw EStreamError(String(msg::SStreamSeekError));
}

TquStreamClose TquCustomStream::State() const {
  TquStreamClose result;
  const uint8_t bits = FState.load();
  for (auto kind : {cloRead, cloWrite, cloFragment, cloTransmission})
    if (bits & Bit(kind)) result.Include(kind);
  return result;
}

// False once the read side is closed or a fragment or transmission end was marked.
bool TquCustomStream::CanRead() const { return (FState.load() & kReadStops) == 0; }

void TquCustomStream::EndFragment() { AddState(Bit(cloFragment)); }

// Ending the transmission also sets the fragment bit, so it ends the current fragment too.
void TquCustomStream::EndTransmission() { AddState(Bit(cloFragment) | Bit(cloTransmission)); }

// Reads into a stack buffer of StreamChunkSize and hands each piece to sink. A count of 0 or less
// means no limit; otherwise each pass asks for min(count - total, StreamChunkSize), so with count
// 10000 the last pass asks only for what is left.
int32_t TquCustomStream::ReadChunks(int32_t count, bool checkEachPass, const TChunkSink& sink) {
  int32_t total = 0;
  uint8_t chunk[StreamChunkSize];
  for (;;) {
    // With checkEachPass (Gather) a lost connection is checked before each read; ReadStream checks
    // it only after an empty read.
    if (checkEachPass && !Connected()) break;
    const int32_t want = count > 0 ? std::min(count - total, StreamChunkSize) : StreamChunkSize;
    const int64_t got = Read(chunk, want);
    if (got > 0) {
      total += int32_t(got);
      sink(chunk, int32_t(got));
    }
    // An empty read on a connected stream does not end the loop; only a read stop, a lost
    // connection or a reached count do.
    if (got <= 0 && !Connected()) break;
    if (!CanRead()) break;
    if (count > 0 && total >= count) break;
  }
  return total;
}

// Answers whether at least one byte came; out holds them all.
bool TquCustomStream::Gather(int32_t count, TBytes& out) {
  out.clear();
  return ReadChunks(count, true, [&out](const uint8_t* chunk, int32_t size) {
           out.insert(out.end(), chunk, chunk + size);
         }) > 0;
}

bool TquCustomStream::ReadString(String& s, int32_t count) {
  TBytes bytes;
  (void)Gather(count, bytes);  // the answer is whether any text came, told by the bytes
  s = Utf16LEToString(bytes);  // an odd last byte is dropped
  return !s.empty();
}

bool TquCustomStream::ReadUTF8String(std::string& s, int32_t count) {
  s.clear();
  // Here a count of 0 reads nothing and answers false, whereas ReadString and ReadBytes treat 0 as
  // no limit through Gather.
  if (!Connected() || count == 0) return false;
  TBytes bytes;
  const bool any = Gather(count, bytes);
  s = ToByteString(bytes);
  return any;
}

bool TquCustomStream::ReadUTF8String(String& s, int32_t count) {
  std::string utf8;
  const bool result = ReadUTF8String(utf8, count);
  s = Utf8ToString(utf8);
  return result;
}

TBytes TquCustomStream::ReadBytes(int32_t count) {
  TBytes bytes;
  (void)Gather(count, bytes);  // what came is the answer; none is an empty one
  return bytes;
}

// The answer counts bytes read from this stream; realCount sums what the destination accepted. A
// count of 0 reads nothing.
int32_t TquCustomStream::ReadStream(TStream& stream, int32_t count, int32_t& realCount) {
  realCount = 0;
  if (!Connected() || count == 0) return 0;
  return ReadChunks(count, false, [&stream, &realCount](const uint8_t* chunk, int32_t size) {
    realCount += Clamp32(stream.Write(chunk, size));
  });
}

int32_t TquCustomStream::ReadStream(TStream& stream, int32_t count) {
  int32_t realCount = 0;
  return ReadStream(stream, count, realCount);
}

// Copies from the given stream into this one. A count of 0 copies until a source read gives
// nothing; the answer counts source bytes and realCount the bytes this stream accepted.
int32_t TquCustomStream::WriteStream(TStream& stream, int32_t count, int32_t& realCount) {
  realCount = 0;
  int32_t result = 0;
  int32_t remaining = count;
  uint8_t chunk[StreamChunkSize];
  for (;;) {
    // With count 5000 the passes ask for StreamChunkSize until remaining drops below it, then for
    // exactly what remains.
    const int32_t want = (count == 0 || remaining > StreamChunkSize) ? StreamChunkSize : remaining;
    const int64_t got = want > 0 ? stream.Read(chunk, want) : 0;
    if (got > 0) {
      if (count > 0) remaining -= int32_t(got);
      result += int32_t(got);
      // A negative write result counts as 0 accepted bytes; a short write ends the copy only when
      // the connection is gone.
      const int32_t accepted = std::max<int32_t>(0, Clamp32(Write(chunk, got)));
      realCount += accepted;
      if (accepted < got && !Connected()) break;
    }
    if (count > 0 && remaining <= 0) break;
    if (got <= 0) break;
  }
  return result;
}

int32_t TquCustomStream::WriteStream(TStream& stream, int32_t count) {
  int32_t realCount = 0;
  return WriteStream(stream, count, realCount);
}

// An empty array writes nothing and answers 0.
int32_t TquCustomStream::WriteBytes(const TBytes& data) {
  if (data.empty()) return 0;
  return Clamp32(Write(data.data(), int64_t(data.size())));
}

int32_t TquCustomStream::WriteString(const String& data) {
  if (data.empty()) return 0;
  return WriteBytes(StringToUtf16LE(data));
}

int32_t TquCustomStream::WriteString(const String& data, bool utf8) {
  if (!utf8) return WriteString(data);
  if (data.empty()) return 0;
  return WriteUTF8String(StringToUtf8(data));
}

int32_t TquCustomStream::WriteUTF8String(const std::string& data) {
  if (data.empty()) return 0;
  return Clamp32(Write(data.data(), int64_t(data.size())));
}

// ---- TquReadWriteBuffer ------------------------------------------------------------------------

void TquReadWriteBuffer::CreateBuffer() {
  // A buffer is created once; its size is at least 1 byte even when Size is 0 or below.
  if (Buffer) throw Exception(msg::SquRecreateBuffer);
  Buffer = std::make_unique<uint8_t[]>(size_t(std::max(Size, 1)));
  Pos = 0;
  Stop = 0;
}

void TquReadWriteBuffer::FreeBuffer() {
  Buffer.reset();
  Pos = 0;
  Stop = 0;
}

// Loads only an empty buffer. A negative DoRead result leaves no bytes held but is still returned,
// so Read can tell a failed load from data.
int32_t TquReadWriteBuffer::LoadBuffer() {
  if (Count() > 0) throw EquStreamException(msg::SquBufferNotEmpty);
  Pos = 0;
  const int32_t result = DoRead(Buffer.get(), Size);
  Stop = result > 0 ? result : 0;
  return result;
}

// Creates and fills the buffer as needed; answers whether bytes are waiting.
bool TquReadWriteBuffer::CheckBuffer() {
  if (!Buffer) CreateBuffer();
  if (Count() <= 0) LoadBuffer();
  return Count() > 0;
}

int32_t TquReadWriteBuffer::Read(void* buffer, int32_t count) {
  // A Size of 0 means unbuffered: each read goes straight to the stream's DoRead.
  if (Size == 0) return DoRead(buffer, count);
  if (!Buffer) CreateBuffer();
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t tries = 0;
  int32_t copied = 0;
  while (count > 0) {
    // Bytes already held are always handed out before anything more is loaded.
    const int32_t held = Count();
    if (held > 0) {
      const int32_t n = std::min(held, count);
      std::memcpy(out + copied, Buffer.get() + Pos, size_t(n));
      Pos += n;
      copied += n;
      count -= n;
      continue;
    }
    // A read at least as large as the buffer goes straight into the caller's memory: one call
    // below instead of one per buffer's worth, and never more than asked.
    const bool direct = count >= Size;
    const int32_t loaded = direct ? DoRead(out + copied, count) : LoadBuffer();
    if (loaded > 0) {
      if (direct) {
        copied += loaded;
        count -= loaded;
      }
      continue;
    }
    // An empty load from a disconnected stream ends the read at once. On a connected stream, with
    // TimeoutTries 3, the third empty load ends it even if loads in between succeeded.
    if (loaded == 0 && !Stream->Connected()) break;
    ++tries;  // an empty load (a time-out below) counts once; successful loads do not reset it
    if (tries >= Stream->TimeoutTries()) break;
  }
  return copied;
}

// The control is told the requested count after the read, not the count that came; writes are
// reported before they happen.
int32_t TquReadWriteBuffer::DoRead(void* buffer, int32_t count) {
  const int32_t result = Stream->DoRead(buffer, count);
  if (Stream->FControl) Stream->FControl->Reading(count);
  return result;
}

int32_t TquReadWriteBuffer::DoWrite(const void* buffer, int32_t count) {
  if (Stream->FControl) Stream->FControl->Writing(count);
  return Stream->DoWrite(buffer, count);
}

// Unlinks only if the stream still points at this control, so a stream already given another
// control keeps it.
TquStreamControl::~TquStreamControl() {
  if (FStream && FStream->FControl == this) FStream->FControl = nullptr;
}

// ---- TquBufferStream ---------------------------------------------------------------------------

TquBufferStream::TquBufferStream(const String& endOfLine)
    : FReadBuffer(New<TquReadWriteBuffer>(this)),
      FWriteBuffer(New<TquReadWriteBuffer>(this)),
      FEndOfLine(endOfLine) {
  // Reads are buffered in StreamChunkSize pieces; the write buffer has size 0 and writes are not
  // buffered.
  FReadBuffer->Size = StreamChunkSize;
  FWriteBuffer->Size = 0;
}

TquBufferStream::~TquBufferStream() {
  Close({cloRead, cloWrite});  // nothing left to close after BeforeDestruction
  // The proxy chain is released only after Close, so a close in the destructor can still pass
  // through the proxies.
  FProxy.reset();
  // A control that outlives the stream must not point at it.
  if (FControl && FControl->FStream == this) FControl->FStream = nullptr;
}

void TquBufferStream::BeforeDestruction() noexcept {
  Close({cloRead, cloWrite});
  TquCustomStream::BeforeDestruction();
}

// Pending writes are flushed before reading; a count above the int32 range is clamped to INT32_MAX
// bytes.
int64_t TquBufferStream::Read(void* buffer, int64_t count) {
  RemoveState(kEndMarks);
  Flush();
  const int32_t wanted = Clamp32(count);
  int32_t result;
  if (FProxy) {
    int32_t realCount = 0;
    result = 0;
    FProxy->Read(buffer, wanted, result, realCount);
  } else {
    result = ReadFromBuffer(buffer, wanted);
  }
  // An empty read from a disconnected stream closes the read side, which makes CanRead false and
  // stops reading loops such as ReadChunks and MatchStep.
  if (result <= 0 && !Connected()) Close({cloRead});
  return result > 0 ? result : 0;  // a time-out below reads as nothing
}

// With a proxy the answer is the proxy's resultCount, which may differ from the bytes that reached
// the transport.
int64_t TquBufferStream::Write(const void* buffer, int64_t count) {
  const int32_t wanted = Clamp32(count);
  if (FProxy) {
    int32_t result = 0, realCount = 0;
    FProxy->Write(buffer, wanted, result, realCount);
    return result;
  }
  return WriteThrough(buffer, wanted);
}

int32_t TquBufferStream::ReadFromBuffer(void* buffer, int32_t count) {
  return FReadBuffer->Read(buffer, count);
}

int32_t TquBufferStream::WriteThrough(const void* buffer, int32_t count) {
  // An empty write moves nothing: on a socket a send of 0 bytes would read as a closed peer.
  if (count <= 0) return 0;
  // Goes through the read buffer's DoWrite, which reports the write to the control and calls this
  // stream's DoWrite; the write buffer is not used.
  return FReadBuffer->DoWrite(buffer, count);
}

void TquBufferStream::Flush() {
  if (FProxy)
    FProxy->Flush();
  else
    DoFlush();
}

void TquBufferStream::CloseSide(TquStreamCloseKind side) {
  const uint8_t bit = Bit(side);
  if (HasState(side)) return;
  // Claim the side first: a close that re-enters (a proxy ending its body on a dead stream) or
  // comes from a second thread runs the hooks only once.
  if (FClosing.fetch_or(bit) & bit) return;
  // The side counts as closed even when its hook raises.
  struct TMarkClosed {
    TquBufferStream* stream;
    uint8_t bit;
    ~TMarkClosed() { stream->AddState(bit); }
  } mark{this, bit};
  // Through a proxy, each enabled proxy runs its own close before passing it down, and
  // TquInitialStreamProxy ends the chain at this stream's own hook.
  if (side == cloRead) {
    if (FProxy)
      FProxy->CloseRead();
    else
      DoCloseRead();
  } else {
    if (FProxy)
      FProxy->CloseWrite();
    else
      DoCloseWrite();
  }
}

// Clears the close claims and all state bits and drops any unread buffered bytes; the buffer
// memory itself is kept.
void TquBufferStream::Reopen() {
  FClosing.store(0);
  RemoveState(0xFF);
  FReadBuffer->Pos = 0;
  FReadBuffer->Stop = 0;
}

void TquBufferStream::Close(TquStreamClose what) {
  if (what.Contains(cloRead)) CloseSide(cloRead);
  if (what.Contains(cloWrite)) CloseSide(cloWrite);
}

// A null proxy is ignored. The first proxy added gets a TquInitialStreamProxy below it; each new
// proxy goes on top with the old top as its FOver, so the last one added handles reads and writes
// first.
void TquBufferStream::AddProxy(Owned<TquStreamProxy> proxy) {
  if (!proxy) return;
  if (!FProxy) FProxy = New<TquInitialStreamProxy>(this);
  proxy->FOver = std::move(FProxy);
  FProxy = std::move(proxy);
}

// Setting the same size is always allowed; a different size raises once the buffer exists.
void TquBufferStream::SetReadBufferSize(int32_t value) {
  if (FReadBuffer->Size == value) return;
  if (FReadBuffer->Buffer) throw Exception(msg::SquChangeReadBufferSize);
  FReadBuffer->Size = value;
}

void TquBufferStream::SetWriteBufferSize(int32_t value) {
  if (FWriteBuffer->Size == value) return;
  if (FWriteBuffer->Buffer) throw Exception(msg::SquChangeWriteBufferSize);
  FWriteBuffer->Size = value;
}

// Unlinks the old control and links the new one both ways, so each side can clear the other on
// destruction.
void TquBufferStream::SetControl(TquStreamControl* control) {
  if (FControl == control) return;
  if (FControl) FControl->FStream = nullptr;
  FControl = control;
  if (FControl) FControl->FStream = this;
}

void TquBufferStream::ReadError() { Close({cloRead}); }

// The base has no transport and reads nothing; derived streams supply DoRead and DoWrite.
int32_t TquBufferStream::DoRead(void* buffer, int32_t count) {
  (void)buffer;
  (void)count;
  return 0;
}

int32_t TquBufferStream::DoWrite(const void* buffer, int32_t count) {
  (void)buffer;
  (void)count;
  return 0;
}

// One step of a byte-by-byte search, reading one byte when the candidate runs past the buffer. On
// a mismatch the candidate start moves by one: matching "\r\n" in "a\r\r\n" fails at 0 and at 1
// (the second '\r' is not '\n') and then matches from 2. Answers false when no byte came or after
// a mismatch once a read stop is set.
bool TquBufferStream::MatchStep(const uint8_t* match, uint16_t matchSize, TBytes& buffer, size_t& start,
                                size_t& i, bool& matched) {
  const size_t at = start + i;
  if (at >= buffer.size()) {
    uint8_t byte = 0;
    if (Read(&byte, 1) != 1) return false;
    // Capacity grows in steps of StreamChunkSize rather than by the vector's own growth.
    if (buffer.size() == buffer.capacity()) buffer.reserve(buffer.capacity() + StreamChunkSize);
    buffer.push_back(byte);
  }
  if (buffer[at] == match[i]) {
    if (++i == matchSize) matched = true;
    return true;
  }
  if (StateBits() & kReadStops) return false;
  ++start;
  i = 0;
  return true;
}

// An empty match raises. The answer is true only if the read side was open when the call began and
// either the match was found or some bytes came.
bool TquBufferStream::ReadBufferUntil(const void* match, uint16_t matchSize, bool excludeMatch,
                                      TBytes& buffer, bool& matched) {
  if (match == nullptr || matchSize == 0) throw Exception(msg::SquMatchEmpty);
  const auto* m = static_cast<const uint8_t*>(match);
  const bool readOpen = !HasState(cloRead);
  matched = false;
  buffer.clear();
  size_t start = 0, i = 0;
  while (!matched && MatchStep(m, matchSize, buffer, start, i, matched)) {
  }
  // Only a found match is cut off; an unmatched tail is kept whole.
  if (excludeMatch && matched) buffer.resize(buffer.size() - matchSize);
  buffer.shrink_to_fit();
  return readOpen && (matched || !buffer.empty());
}

bool TquBufferStream::ReadUntil(const AnsiString& match, bool excludeMatch, AnsiString& buffer,
                                bool& matched) {
  TBytes bytes;
  // A match longer than 65535 bytes is cut to its first 65535.
  const bool result = ReadBufferUntil(match.data(), uint16_t(std::min<size_t>(match.size(), UINT16_MAX)),
                                      excludeMatch, bytes, matched);
  buffer = ToByteString(bytes);
  return result;
}

bool TquBufferStream::ReadUntil(const String& match, bool excludeMatch, String& buffer, bool& matched) {
  const TBytes m = StringToUtf16LE(match);
  TBytes bytes;
  const bool result = ReadBufferUntil(m.data(), uint16_t(std::min<size_t>(m.size(), UINT16_MAX)),
                                      excludeMatch, bytes, matched);
  buffer = Utf16LEToString(bytes);
  return result;
}

// Streams the bytes to callback instead of collecting them, in pieces of at least 1024 bytes plus
// a last piece; the answer only tells whether the read side was open at the start.
bool TquBufferStream::ReadUntilCallback(void* data, const void* match, uint16_t matchSize, bool excludeMatch,
                                        const TReadUntilCallback& callback, bool& matched) {
  if (match == nullptr || matchSize == 0) throw Exception(msg::SquMatchEmpty);
  constexpr size_t kHandOver = 1024;
  const auto* m = static_cast<const uint8_t*>(match);
  const bool answer = !HasState(cloRead);
  matched = false;
  TBytes buffer;
  buffer.reserve(kHandOver);
  size_t start = 0, i = 0;
  while (!matched) {
    if (start >= kHandOver) {
      // Hand over the bytes that can no longer begin a match; the candidate from `start` on stays,
      // so a line end split across two hand-overs is still found.
      if (callback) callback(data, buffer.data(), int32_t(start));
      buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(start));
      start = 0;
    }
    if (!MatchStep(m, matchSize, buffer, start, i, matched)) break;
  }
  if (excludeMatch && matched) buffer.resize(buffer.size() - matchSize);
  // The last call is made even when no bytes are left, so the callback always learns the end.
  if (callback) callback(data, buffer.data(), int32_t(buffer.size()));
  return answer;
}

// One Read call, so fewer bytes than count may come back; a count of 0 or below gives an empty
// array.
TBytes TquBufferStream::ReadBytes(int32_t count) {
  TBytes result(size_t(std::max(count, 0)));
  if (count <= 0) return result;
  const int64_t got = Read(result.data(), count);
  result.resize(size_t(got > 0 ? got : 0));
  return result;
}

AnsiString TquBufferStream::ReadAnsiString(int32_t count) {
  if (count <= 0) return AnsiString();
  AnsiString result(size_t(count), '\0');
  const int64_t got = Read(result.data(), count);
  result.resize(size_t(got > 0 ? got : 0));  // only the bytes that came
  return result;
}

TBytes TquBufferStream::EndOfLineBytes(int kind) const {
  switch (kind) {
    case eolUtf16: return StringToUtf16LE(FEndOfLine);
    case eolUtf8: return StringToUtf8Bytes(FEndOfLine);
    default: return ToBytes(StringToAnsi(FEndOfLine));
  }
}

bool TquBufferStream::ReadLineBytes(int kind, bool excludeEOL, TBytes& bytes) {
  const TBytes eol = EndOfLineBytes(kind);
  bool matched = false;
  // An empty FEndOfLine gives a zero-size match, so every line read raises SquMatchEmpty.
  return ReadBufferUntil(eol.data(), uint16_t(eol.size()), excludeEOL, bytes, matched);
}

bool TquBufferStream::ReadLine(String& s, bool excludeEOL) {
  TBytes bytes;
  const bool result = ReadLineBytes(eolUtf16, excludeEOL, bytes);
  s = Utf16LEToString(bytes);
  return result;
}

String TquBufferStream::ReadLine(bool excludeEOL) {
  String s;
  ReadLine(s, excludeEOL);
  return s;
}

bool TquBufferStream::ReadLineAnsiString(AnsiString& s, bool excludeEOL) {
  return ReadLineRawByte(s, excludeEOL);
}

bool TquBufferStream::ReadLineRawByte(RawBytes& s, bool excludeEOL) {
  TBytes bytes;
  const bool result = ReadLineBytes(eolAnsi, excludeEOL, bytes);
  s = ToByteString(bytes);
  return result;
}

bool TquBufferStream::ReadUTF8Line(std::string& s, bool excludeEOL) {
  TBytes bytes;
  const bool result = ReadLineBytes(eolUtf8, excludeEOL, bytes);
  s = ToByteString(bytes);
  return result;
}

std::string TquBufferStream::ReadLineUTF8(bool excludeEOL) {
  std::string s;
  ReadUTF8Line(s, excludeEOL);
  return s;
}

bool TquBufferStream::ReadUTF8Line(String& s, bool excludeEOL) {
  std::string utf8;
  const bool result = ReadUTF8Line(utf8, excludeEOL);
  s = Utf8ToString(utf8);
  return result;
}

// An empty FEndOfLine writes nothing and answers 0.
int32_t TquBufferStream::WriteLine() {
  if (FEndOfLine.empty()) return 0;
  return WriteBytes(EndOfLineBytes(eolUtf16));
}

int32_t TquBufferStream::WriteLine(const String& s) {
  int32_t result = 0;
  if (!s.empty()) result += WriteBytes(StringToUtf16LE(s));
  return result + WriteLine();
}

// Text and line end go out as two writes; WriteUTF8Line joins them into one.
int32_t TquBufferStream::WriteLine(const std::string& utf8) {
  int32_t result = WriteRawByte(utf8);
  if (!FEndOfLine.empty()) result += WriteBytes(EndOfLineBytes(eolUtf8));
  return result;
}

int32_t TquBufferStream::WriteUTF8Line(const std::string& utf8) {
  std::string line = utf8;
  if (!FEndOfLine.empty()) line += StringToUtf8(FEndOfLine);
  return WriteRawByte(line);
}

int32_t TquBufferStream::WriteUTF8Line(const String& s) { return WriteUTF8Line(StringToUtf8(s)); }

int32_t TquBufferStream::WriteLineUTF8(const TBytes& bytes) {
  int32_t result = WriteBytes(bytes);
  if (!FEndOfLine.empty()) result += WriteBytes(EndOfLineBytes(eolUtf8));
  return result;
}

int32_t TquBufferStream::WriteLineAnsiString(const AnsiString& s) {
  int32_t result = WriteAnsiString(s);
  if (!FEndOfLine.empty()) result += WriteBytes(EndOfLineBytes(eolAnsi));
  return result;
}

int32_t TquBufferStream::WriteAnsiString(const AnsiString& s) { return WriteRawByte(s); }

int32_t TquBufferStream::WriteRawByte(const std::string& s) {
  if (s.empty()) return 0;
  return Clamp32(Write(s.data(), int64_t(s.size())));
}

// Splits at the first blank only: "USER a b" gives command "USER" and params "a b"; a line with no
// blank is all command with empty params.
bool TquBufferStream::ReadCommand(String& command, String& params) {
  command.clear();
  params.clear();
  String line;
  if (!ReadLine(line, true)) return false;
  const size_t blank = line.find(u' ');
  if (blank == String::npos) {
    command = line;
  } else {
    command = line.substr(0, blank);
    params = line.substr(blank + 1);
  }
  return true;
}

int32_t TquBufferStream::WriteCommand(const String& command, const String& params) {
  if (params.empty()) return WriteLine(command);
  return WriteLine(command + u" " + params);
}

int32_t TquBufferStream::WriteCommand(const String& command, const String& format,
                                      std::initializer_list<FormatArg> params) {
  return WriteCommand(command, Format(format, params));
}

// Reads until the connection is lost or reading stops; an empty line that was read is added, a
// failed read adds nothing.
void TquBufferStream::ReadStrings(TStrings& value) {
  while (Connected() && CanRead()) {
    String line;
    if (ReadLine(line, true)) value.Add(line);
  }
}

void TquBufferStream::ReadUTF8Strings(TStrings& value) {
  while (Connected() && CanRead()) {
    String line;
    if (ReadUTF8Line(line, true)) value.Add(line);
  }
}

int32_t TquBufferStream::WriteStrings(const TStrings& value) {
  int32_t result = 0;
  const int32_t count = value.Count();
  for (int32_t i = 0; i < count; ++i) {
    const String line = value[i];
    // An empty last entry is not written, so ["a", "b", ""] gives two lines, not three.
    if (i == count - 1 && line.empty()) break;
    result += WriteLine(line);
  }
  return result;
}

int32_t TquBufferStream::WriteUTF8Strings(const TStrings& value) {
  int32_t result = 0;
  const int32_t count = value.Count();
  for (int32_t i = 0; i < count; ++i) {
    const String line = value[i];
    if (i == count - 1 && line.empty()) break;
    result += WriteUTF8Line(line);
  }
  return result;
}

// ---- TquWrapperStream --------------------------------------------------------------------------

TquWrapperStream::TquWrapperStream(TStream* stream, const String& endOfLine, bool owned)
    : TquBufferStream(endOfLine) {
  // A null stream raises; when owned, FOwnedStream takes the pointer and frees it with the
  // wrapper.
  if (stream == nullptr) throw EquStreamException(msg::SquStreamNil);
  FStream = stream;
  FStreamOwned = owned;
  if (owned) FOwnedStream.reset(stream);
}

// Without a given end of line, lines end with "\n".
TquWrapperStream::TquWrapperStream(TStream* stream, bool owned) : TquWrapperStream(stream, u"\n", owned) {}

TquWrapperStream::TquWrapperStream(Owned<TStream> stream, const String& endOfLine)
    : TquWrapperStream(stream.get(), endOfLine, true) {
  (void)stream.release();  // FOwnedStream holds it now
}

// The new stream is never owned; the old one is freed only if it was owned.
void TquWrapperStream::SetStream(TStream* stream) {
  if (stream == FStream) return;
  FOwnedStream.reset();  // frees the old stream when owned
  FStream = stream;
  FStreamOwned = false;
}

// True takes ownership of the current stream; false gives it back without freeing.
void TquWrapperStream::SetStreamOwned(bool value) {
  if (value == FStreamOwned) return;
  FStreamOwned = value;
  if (value)
    FOwnedStream.reset(FStream);
  else
    (void)FOwnedStream.release();  // the caller owns the stream again
}

// No stream, or a read that gives 0 bytes, sets FEndOfStream.
int32_t TquWrapperStream::DoRead(void* buffer, int32_t count) {
  if (!FStream) {
    FEndOfStream = true;
    return 0;
  }
  const int32_t result = Clamp32(FStream->Read(buffer, count));
  if (result == 0) FEndOfStream = true;
  return result;
}

int32_t TquWrapperStream::DoWrite(const void* buffer, int32_t count) {
  if (!FStream) return 0;
  return Clamp32(FStream->Write(buffer, count));
}

// ---- TquConnectionStream -----------------------------------------------------------------------

int64_t TquConnectionStream::Seek(int64_t offset, TSeekOrigin origin) {
  (void)offset;
  // A seek from the current position answers 0 whatever the offset; any other origin raises.
  if (origin == soCurrent) return 0;
  throw Exception(msg::SquSeekNotSupported);
}

// The base has nothing to peek: count 0 and false.
bool TquConnectionStream::Peek(void* buffer, int32_t& count) {
  (void)buffer;
  count = 0;
  return false;
}

// Fails at once when not connected; otherwise waits up to ReadTimeout.
bool TquConnectionStream::WaitToRead() { return Connected() && WaitToRead(ReadTimeout) == cerSuccess; }

bool TquConnectionStream::WaitToWrite() { return WaitToWrite(WriteTimeout) == cerSuccess; }

// ---- TquPointerStream --------------------------------------------------------------------------

TquPointerStream::TquPointerStream(const void* bytes, int64_t size) {
  SetPointer(const_cast<void*>(bytes), size);
}

// ---- proxy chain -------------------------------------------------------------------------------

void TquStreamProxy::SetEnabled(bool value) {
  // Disabling runs the proxy's close hooks for both sides; for TquChunkStreamProxy this writes the
  // last chunk of a body it was writing. Enabling runs no hook.
  if (value == FEnabled) return;
  FEnabled = value;
  if (!value) {
    DoCloseRead();
    DoCloseWrite();
  }
}

// Enabling a missing proxy raises; Disable ignores null.
void TquStreamProxy::Enable(TquStreamProxy* proxy) {
  if (proxy == nullptr) throw EquStreamException(msg::SquNoStreamYet);
  proxy->SetEnabled(true);
}

void TquStreamProxy::Disable(TquStreamProxy* proxy) {
  if (proxy != nullptr) proxy->SetEnabled(false);
}

// Passed down the chain; at the bottom TquInitialStreamProxy marks the stream itself.
void TquStreamProxy::EndFragment() {
  if (FOver) FOver->EndFragment();
}

void TquStreamProxy::EndTransmission() {
  if (FOver) FOver->EndTransmission();
}

void TquStreamOverProxy::CloseRead() {
  // The proxy's own hook runs only when enabled, but the close always goes down the chain, so
  // lower proxies and the stream close either way.
  if (FEnabled) DoCloseRead();
  if (FOver) FOver->CloseRead();
}

void TquStreamOverProxy::CloseWrite() {
  if (FEnabled) DoCloseWrite();
  if (FOver) FOver->CloseWrite();
}

void TquStreamOverProxy::Flush() {
  if (FOver) FOver->Flush();
}

// A disabled proxy is transparent: the call goes straight to FOver, with zero counts if there is
// none.
bool TquStreamOverProxy::Read(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) {
  if (FEnabled) return DoRead(buffer, count, resultCount, realCount);
  resultCount = 0;
  realCount = 0;
  return FOver ? FOver->Read(buffer, count, resultCount, realCount) : false;
}

bool TquStreamOverProxy::Write(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) {
  if (FEnabled) return DoWrite(buffer, count, resultCount, realCount);
  resultCount = 0;
  realCount = 0;
  return FOver ? FOver->Write(buffer, count, resultCount, realCount) : false;
}

// The default passes reads through unchanged; subclasses override it to transform the data.
bool TquStreamOverProxy::DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) {
  resultCount = 0;
  realCount = 0;
  return FOver ? FOver->Read(buffer, count, resultCount, realCount) : false;
}

bool TquStreamOverProxy::DoWrite(const void* buffer, int32_t count, int32_t& resultCount,
                                 int32_t& realCount) {
  resultCount = 0;
  realCount = 0;
  return FOver ? FOver->Write(buffer, count, resultCount, realCount) : false;
}

// Reads the stream's buffer; the answer is true only when bytes came and the stream is still
// connected.
bool TquInitialStreamProxy::DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) {
  resultCount = FStream->ReadFromBuffer(buffer, count);
  realCount = resultCount;
  return resultCount > 0 && FStream->Connected();
}

bool TquInitialStreamProxy::DoWrite(const void* buffer, int32_t count, int32_t& resultCount,
                                    int32_t& realCount) {
  // Writes straight to the transport; an empty write gives 0 and false.
  resultCount = FStream->WriteThrough(buffer, count);
  realCount = resultCount;
  return resultCount > 0;
}

void TquInitialStreamProxy::DoFlush() { FStream->DoFlush(); }
void TquInitialStreamProxy::DoCloseRead() { FStream->DoCloseRead(); }
void TquInitialStreamProxy::DoCloseWrite() { FStream->DoCloseWrite(); }
void TquInitialStreamProxy::EndFragment() { FStream->EndFragment(); }
void TquInitialStreamProxy::EndTransmission() { FStream->EndTransmission(); }

}  // namespace vantrel
