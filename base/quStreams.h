// Buffered streams: any byte source (a socket, a file, memory, another stream) read and written as
// lines, commands, strings and byte blocks through a read buffer, with an optional chain of
// transforming proxies between the users and the raw transfer.
//
//   TquCustomStream      gathering reads and whole writes over Read/Write; State of what ended
//   TquBufferStream      the read buffer, line readers and writers, the proxy chain
//   TquWrapperStream     a buffer stream over any other TStream
//   TquConnectionStream  time-outs and connect/wait operations of network streams (sockets: quSockets)
//   TquStreamProxy ...   the proxy chain: the last proxy added sees the data first
//
// End of data is never an error: reads answer 0 and line readers answer false. A stream is used by
// one thread at a time; only Close (and so State) may be reached from a second thread, which a
// stopping server does to wake a connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace vantrel {

VANTREL_EXCEPTION(EquStreamException, Exception);

namespace msg {
inline constexpr const char16_t* SquBufferNotEmpty = u"Buffer is not empty to load";
inline constexpr const char16_t* SquStreamNil = u"Stream = nil";
inline constexpr const char16_t* SquMatchEmpty = u"Match is empty!";
inline constexpr const char16_t* SquRecreateBuffer = u"Do you want to recreate stream buffer!!!";
inline constexpr const char16_t* SquChangeReadBufferSize = u"Change ReadBufferSize before using stream";
inline constexpr const char16_t* SquChangeWriteBufferSize = u"change Write BufferSize before using stream";
inline constexpr const char16_t* SquSeekNotSupported = u"not supported and we dont want to support it";
inline constexpr const char16_t* SquNoStreamYet = u"No Stream exists yet";
}  // namespace msg

// What has ended on a stream: the read side, the write side, the current fragment of data, or the
// whole transmission (bit values 1, 2, 4, 8).
enum TquStreamCloseKind { cloRead, cloWrite, cloFragment, cloTransmission };
using TquStreamClose = TSet<TquStreamCloseKind, 8>;

// Read-buffer size of every new buffer stream, chunk of the gathering reads and growth step of the
// line reader's result.
inline constexpr int32_t StreamChunkSize = 1024;

class TquBufferStream;
class TquStreamProxy;

// ---- TquCustomStream ---------------------------------------------------------------------------
class TquCustomStream : public TStream {
 public:
  // Transfers nothing here. Read first clears the end marks.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Position is not kept: Seek(0, soCurrent) answers 0, anything else raises EStreamError.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  TquStreamClose State() const;
  bool Connected() const { return GetConnected(); }
  // True while State holds none of cloRead, cloFragment, cloTransmission.
  bool CanRead() const;
  void EndFragment();
  void EndTransmission();

  // Gathering reads: loop over reads of up to StreamChunkSize bytes until Count bytes came, the
  // stream is no longer connected, or CanRead turns false. Count 0 or less reads until the data
  // ends. A read that gives nothing while still connected loops again.
  // ReadString: the bytes as UTF-16LE text; an odd last byte is consumed and dropped.
  [[nodiscard]] bool ReadString(String& s, int32_t count);
  [[nodiscard]] bool ReadUTF8String(std::string& s, int32_t count);  // false at once for count 0
  [[nodiscard]] bool ReadUTF8String(String& s, int32_t count);
  TBytes ReadBytes(int32_t count);
  // Copies into `stream`; answers the bytes read, realCount the bytes `stream` accepted.
  int32_t ReadStream(TStream& stream, int32_t count, int32_t& realCount);
  int32_t ReadStream(TStream& stream, int32_t count);
  int32_t CopyToStream(TStream& stream, int32_t count) { return ReadStream(stream, count); }
  // Copies from `stream` (count 0: until it ends); answers the bytes taken from `stream`,
  // realCount the bytes this stream accepted.
  int32_t WriteStream(TStream& stream, int32_t count, int32_t& realCount);
  int32_t WriteStream(TStream& stream, int32_t count);
  int32_t CopyFromStream(TStream& stream, int32_t count) { return WriteStream(stream, count); }

  int32_t WriteBytes(const TBytes& data);
  int32_t WriteString(const String& data);             // UTF-16LE
  int32_t WriteString(const String& data, bool utf8);  // UTF-8 when utf8
  int32_t WriteUTF8String(const std::string& data);

 protected:
  virtual bool GetConnected() const = 0;

  bool HasState(TquStreamCloseKind kind) const { return (FState.load() & (1u << kind)) != 0; }
  uint8_t StateBits() const { return FState.load(); }
  void AddState(uint8_t bits) { FState.fetch_or(bits); }
  void RemoveState(uint8_t bits) { FState.fetch_and(uint8_t(~bits)); }
  static constexpr uint8_t Bit(TquStreamCloseKind kind) { return uint8_t(1u << kind); }

 private:
  using TChunkSink = std::function<void(const uint8_t* chunk, int32_t size)>;
  // The gathering loop: hands each chunk that came to `sink` and answers the bytes read. With
  // checkEachPass, every pass first leaves when the stream is not connected.
  int32_t ReadChunks(int32_t count, bool checkEachPass, const TChunkSink& sink);
  [[nodiscard]] bool Gather(int32_t count, TBytes& out);
  std::atomic<uint8_t> FState{0};
};

// ---- read buffer and traffic control -----------------------------------------------------------
// The read buffer of a buffer stream (Size > 0), or a pass-through (Size 0). Subclasses may route
// DoRead/DoWrite elsewhere.
class TquReadWriteBuffer : public TObject {
 public:
  explicit TquReadWriteBuffer(TquBufferStream* stream) : Stream(stream) {}

  std::unique_ptr<uint8_t[]> Buffer;  // nothing before first use
  int32_t Pos = 0;                    // next byte to deliver
  int32_t Stop = 0;                   // end of the valid bytes
  int32_t Size = 0;                   // capacity; 0 means unbuffered
  TquBufferStream* Stream;

  // Allocates Size bytes; raises when the memory already exists.
  void CreateBuffer();
  void FreeBuffer();
  int32_t Count() const { return Stop - Pos; }
  // Refills the empty buffer by one DoRead of Size bytes; answers its result (below 0: a time-out).
  int32_t LoadBuffer();
  // Creates the memory when missing, loads when empty; true while bytes are left.
  bool CheckBuffer();
  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count) { return DoWrite(buffer, count); }

  // The stream's raw read, then the control's Reading; the control's Writing, then the raw write.
  virtual int32_t DoRead(void* buffer, int32_t count);
  virtual int32_t DoWrite(const void* buffer, int32_t count);
};

// Watches a stream's raw traffic; subclasses count it. Not owned by the stream.
class TquStreamControl : public TObject {
 public:
  ~TquStreamControl() override;
  TquBufferStream* Stream() const { return FStream; }
  virtual void Writing(int32_t count) { (void)count; }
  virtual void Reading(int32_t count) { (void)count; }

 private:
  friend class TquBufferStream;
  TquBufferStream* FStream = nullptr;
};

// ---- TquBufferStream ---------------------------------------------------------------------------
// Called with the caller's data pointer, the bytes gathered and their count.
using TReadUntilCallback = std::function<void(void* data, const uint8_t* bytes, int32_t count)>;

class TquBufferStream : public TquCustomStream {
 public:
  explicit TquBufferStream(const String& endOfLine);
  // Frees the proxy chain and the buffers (never the control).
  ~TquBufferStream() override;
  // Closes both sides while the whole stream (its close hooks, its raw transfer) still exists.
  void BeforeDestruction() noexcept override;

  // Buffered read: clears the end marks, flushes, reads through the top proxy or the read buffer;
  // a read that gives nothing while no longer connected closes the read side.
  int64_t Read(void* buffer, int64_t count) override;
  // Through the top proxy, else straight to the raw write; never buffered.
  int64_t Write(const void* buffer, int64_t count) override;
  int32_t ReadFromBuffer(void* buffer, int32_t count);
  int32_t WriteThrough(const void* buffer, int32_t count);

  void Flush();
  // Each side closes once: the top proxy's CloseRead/CloseWrite (or the stream's hooks), then State.
  // A close that re-enters while its side is closing does nothing; a side whose hook raises still
  // counts as closed (the exception passes on).
  void Close(TquStreamClose what);
  // Takes ownership; the last proxy added is the first to see the data.
  void AddProxy(Owned<TquStreamProxy> proxy);
  TquStreamProxy* Proxy() const { return FProxy.get(); }

  const String& EndOfLine() const { return FEndOfLine; }
  void SetEndOfLine(const String& value) { FEndOfLine = value; }
  int32_t TimeoutTries() const { return FTimeoutTries; }
  void SetTimeoutTries(int32_t value) { FTimeoutTries = value; }
  int32_t BufferSize() const { return FReadBuffer->Size; }
  void SetBufferSize(int32_t value) { SetReadBufferSize(value); }
  int32_t ReadBufferSize() const { return FReadBuffer->Size; }
  void SetReadBufferSize(int32_t value);
  int32_t WriteBufferSize() const { return FWriteBuffer->Size; }
  void SetWriteBufferSize(int32_t value);
  TquStreamControl* Control() const { return FControl; }
  void SetControl(TquStreamControl* control);

  // The core reader: gathers bytes up to and including the first whole occurrence of `match`.
  // Answers: the read side was open on entry and (matched or at least one byte gathered).
  [[nodiscard]] bool ReadBufferUntil(const void* match, uint16_t matchSize, bool excludeMatch, TBytes& buffer,
                                     bool& matched);
  [[nodiscard]] bool ReadUntil(const AnsiString& match, bool excludeMatch, AnsiString& buffer, bool& matched);
  [[nodiscard]] bool ReadUntil(const String& match, bool excludeMatch, String& buffer, bool& matched);
  // Hands the gathered bytes to `callback` in pieces; a match may straddle two pieces.
  [[nodiscard]] bool ReadUntilCallback(void* data, const void* match, uint16_t matchSize, bool excludeMatch,
                                       const TReadUntilCallback& callback, bool& matched);

  // One Read of up to count bytes; the result holds only the bytes that came.
  TBytes ReadBytes(int32_t count);
  int32_t WriteBytes(const TBytes& data) { return TquCustomStream::WriteBytes(data); }
  AnsiString ReadAnsiString(int32_t count);

  // Line readers; the match is EndOfLine in the reader's text kind.
  bool ReadLine(String& s, bool excludeEOL = true);  // UTF-16LE
  String ReadLine(bool excludeEOL = true);
  bool ReadLineAnsiString(AnsiString& s, bool excludeEOL = true);  // ANSI code page
  bool ReadLineRawByte(RawBytes& s, bool excludeEOL = true);       // ANSI match, raw bytes
  bool ReadUTF8Line(std::string& s, bool excludeEOL = true);       // UTF-8 bytes
  bool ReadLineUTF8(std::string& s, bool excludeEOL = true) { return ReadUTF8Line(s, excludeEOL); }
  std::string ReadLineUTF8(bool excludeEOL = true);
  bool ReadUTF8Line(String& s, bool excludeEOL = true);  // UTF-8 decoded
  bool ReadLineUTF8(String& s, bool excludeEOL = true) { return ReadUTF8Line(s, excludeEOL); }

  // Line writers answer the bytes written; a line end is added only when EndOfLine is not empty.
  int32_t WriteLine();                             // the line end as UTF-16LE
  int32_t WriteLine(const String& s);              // UTF-16LE text, then the line end
  int32_t WriteLine(const std::string& utf8);      // the bytes, then the UTF-8 line end (two writes)
  int32_t WriteUTF8Line(const std::string& utf8);  // bytes and line end in one write
  int32_t WriteUTF8Line(const String& s);
  int32_t WriteLineUTF8(const String& s) { return WriteUTF8Line(s); }
  int32_t WriteLineUTF8(const TBytes& bytes);
  int32_t WriteLineAnsiString(const AnsiString& s);  // the bytes, then the ANSI line end
  int32_t WriteAnsiString(const AnsiString& s);      // the bytes only
  int32_t WriteRawByte(const std::string& s);        // the bytes only

  // One UTF-16 line: the text before the first blank is the command, the rest its parameters.
  bool ReadCommand(String& command, String& params);
  int32_t WriteCommand(const String& command, const String& params);
  int32_t WriteCommand(const String& command, const String& format, std::initializer_list<FormatArg> params);

  // While connected and readable, adds each line that came (UTF-16, respectively UTF-8).
  void ReadStrings(TStrings& value);
  void ReadUTF8Strings(TStrings& value);
  // Each line with the UTF-16, respectively UTF-8, writer; an empty last line is left out.
  int32_t WriteStrings(const TStrings& value);
  int32_t WriteUTF8Strings(const TStrings& value);

 protected:
  friend class TquReadWriteBuffer;
  friend class TquStreamControl;
  friend class TquInitialStreamProxy;

  // Answered by closing the read side (ReadBuffer still fails afterwards).
  void ReadError() override;
  // The raw transfer below the buffer; nothing here.
  virtual int32_t DoRead(void* buffer, int32_t count);
  virtual int32_t DoWrite(const void* buffer, int32_t count);
  virtual void DoFlush() {}
  virtual void DoCloseRead() {}
  virtual void DoCloseWrite() {}
  // A stream that connects again starts afresh: both sides open, no end marks, no close under way
  // and no unread bytes of the old connection. Only the stream's own thread calls it.
  void Reopen();

 private:
  TBytes EndOfLineBytes(int kind) const;
  // One line with EndOfLine in the text kind `kind` as the match (see ReadBufferUntil).
  bool ReadLineBytes(int kind, bool excludeEOL, TBytes& bytes);
  // One step of a match scan over `buffer`, the bytes gathered so far: the candidate begins at
  // `start` and its first `i` bytes matched. The next byte comes from `buffer`, or past its end
  // from a one-byte Read appended to it (capacity grows by StreamChunkSize); a mismatch restarts
  // the scan one byte later. False when the scan must stop: the read gave nothing, or the read
  // side, the fragment or the transmission ended.
  bool MatchStep(const uint8_t* match, uint16_t matchSize, TBytes& buffer, size_t& start, size_t& i,
                 bool& matched);
  void CloseSide(TquStreamCloseKind side);

  Owned<TquReadWriteBuffer> FReadBuffer;
  Owned<TquReadWriteBuffer> FWriteBuffer;
  TquStreamControl* FControl = nullptr;
  String FEndOfLine;
  int32_t FTimeoutTries = 0;
  Owned<TquStreamProxy> FProxy;
  std::atomic<uint8_t> FClosing{0};  // sides whose close has begun (a close runs once)
};

// ---- TquWrapperStream --------------------------------------------------------------------------
// A buffer stream over another stream. Connected until the wrapped stream has once read 0.
class TquWrapperStream : public TquBufferStream {
 public:
  // Raises EquStreamException "Stream = nil" for a missing stream. With owned, the wrapper frees it.
  TquWrapperStream(TStream* stream, const String& endOfLine, bool owned);
  TquWrapperStream(TStream* stream, bool owned);  // line end "\n"
  // Takes the stream over.
  explicit TquWrapperStream(Owned<TStream> stream, const String& endOfLine = u"\n");

  TStream* Stream() const { return FStream; }
  // Frees the old stream when owned; the new one is never owned.
  void SetStream(TStream* stream);
  bool StreamOwned() const { return FStreamOwned; }
  void SetStreamOwned(bool value);
  bool EndOfStream() const { return FEndOfStream; }
  void SetEndOfStream(bool value) { FEndOfStream = value; }

 protected:
  bool GetConnected() const override { return !FEndOfStream; }
  int32_t DoRead(void* buffer, int32_t count) override;
  int32_t DoWrite(const void* buffer, int32_t count) override;

 private:
  bool FStreamOwned = false;
  bool FEndOfStream = false;
  TStream* FStream = nullptr;
  Owned<TStream> FOwnedStream;
};

// ---- TquConnectionStream -----------------------------------------------------------------------
enum TquConnectionError { cerSuccess, cerTimeout, cerError };

class TquConnectionStream : public TquBufferStream {
 public:
  TquConnectionStream() : TquBufferStream(u"\n") {}

  int32_t ReadTimeout = 15000;  // milliseconds
  int32_t WriteTimeout = 1875;
  int32_t ConnectTimeout = 3750;

  // 0 for soCurrent whatever the offset; any other origin raises.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  virtual void Prepare() {}
  virtual void Connect() {}
  virtual void Disconnect() {}
  // From a thread other than the stream's own (a stopping server): ends the connection so that a
  // call blocked on the stream returns; the stream's own thread finishes the close. Here it
  // disconnects a connected stream; a socket stream only shuts its socket down.
  virtual void Interrupt() {
    if (Connected()) Disconnect();
  }
  virtual TquConnectionError WaitToRead(int32_t timeout) = 0;
  virtual TquConnectionError WaitToWrite(int32_t timeout) = 0;
  // Sets count to 0 and answers false here.
  virtual bool Peek(void* buffer, int32_t& count);
  // True when connected and the wait with ReadTimeout succeeds.
  bool WaitToRead();
  bool WaitToWrite();
};

// ---- TquPointerStream --------------------------------------------------------------------------
// A read-only view over the caller's memory; writes transfer nothing and it never frees the memory.
class TquPointerStream : public TCustomMemoryStream {
 public:
  TquPointerStream(const void* bytes, int64_t size);
};

// ---- proxy chain -------------------------------------------------------------------------------
// ResultCount: bytes delivered to (or taken from) the caller of a proxy; RealCount: bytes moved on
// its lower side. Destroying a proxy destroys everything below it.
class TquStreamProxy : public TObject {
 public:
  bool Enabled() const { return FEnabled; }
  // Nothing when unchanged; switching off runs this proxy's own DoCloseRead and DoCloseWrite.
  void SetEnabled(bool value);
  // Enable raises "No Stream exists yet" for a missing proxy; Disable ignores one.
  static void Enable(TquStreamProxy* proxy);
  static void Disable(TquStreamProxy* proxy);
  TquStreamProxy* Over() const { return FOver.get(); }

  virtual void CloseRead() { DoCloseRead(); }
  virtual void CloseWrite() { DoCloseWrite(); }
  virtual void Flush() { DoFlush(); }
  virtual void EndFragment();
  virtual void EndTransmission();
  virtual bool Read(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) {
    return DoRead(buffer, count, resultCount, realCount);
  }
  virtual bool Write(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) {
    return DoWrite(buffer, count, resultCount, realCount);
  }

 protected:
  friend class TquBufferStream;
  virtual bool DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) = 0;
  virtual bool DoWrite(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) = 0;
  virtual void DoFlush() {}
  virtual void DoCloseRead() = 0;
  virtual void DoCloseWrite() = 0;

  Owned<TquStreamProxy> FOver;
  bool FEnabled = false;
};

// Base of every transforming proxy; created enabled. Disabled it is transparent: reads, writes and
// closes pass straight to the proxy below (its own close hooks ran when it was switched off).
class TquStreamOverProxy : public TquStreamProxy {
 public:
  TquStreamOverProxy() { FEnabled = true; }

  void CloseRead() override;
  void CloseWrite() override;
  void Flush() override;
  bool Read(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;
  bool Write(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;

 protected:
  bool DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;
  bool DoWrite(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;
  void DoCloseRead() override {}
  void DoCloseWrite() override {}
};

// The bottom of every chain: the stream's read buffer, raw write and hooks.
class TquInitialStreamProxy : public TquStreamProxy {
 public:
  explicit TquInitialStreamProxy(TquBufferStream* stream) : FStream(stream) {}
  void EndFragment() override;
  void EndTransmission() override;

 protected:
  bool DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;
  bool DoWrite(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;
  void DoFlush() override;
  void DoCloseRead() override;
  void DoCloseWrite() override;

 private:
  TquBufferStream* FStream;
};

}  // namespace vantrel
