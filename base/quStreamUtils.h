// quStreamUtils: the chunked transfer coding of HTTP/1.1 as a stream proxy, and gzip inflation
// from one stream into another.
//
//   TquChunkStreamProxy    encodes writes as chunks of at most 1024 bytes and decodes reads;
//                          the end of a chunked body ends the stream's fragment
//   TquProtcolStreamProxy  abstract base of a protocol proxy a request may hold (none exists)
//   InflateStream          a gzip body of Count bytes from Source, inflated into Dest
//
// Reading is strict, as the body comes from a peer: a size line is its hexadecimal digits,
// optionally followed by blanks and a chunk extension after ";" (ignored); a line that is empty,
// not hexadecimal, longer than 32 characters or cut off by the end of the data, a size beyond
// 2^60, chunk data that ends early or is not followed by its line end, and trailer fields past the
// header limits raise EquStreamException; the proxy then stays frozen (each read gives 0 bytes)
// until its read side is reset. Trailer fields after the last chunk are read and dropped; after
// the last chunk every read gives nothing and ends the fragment until the read side is reset
// (switching the proxy off or on), so the next message is never read as a chunk.
//
// Inflation is bounded: past `limit` inflated bytes (InflateLimit() unless given) InflateStream
// raises EquStreamException SquInflateLimit, so a small body cannot exhaust memory.
//
// A proxy belongs to one stream and is used by that stream's thread.
#pragma once

#include <cstdint>

#include "base/quStreams.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SquInvalidChunkSize = u"Invalid chunk size";
inline constexpr const char16_t* SquChunkTruncated = u"Chunked body ends before its last chunk";
// The limit in bytes.
inline constexpr const char16_t* SquInflateLimit = u"Body inflates beyond the limit of %d bytes";
}  // namespace msg

// Default of InflateLimit: 64 MiB.
inline constexpr int64_t DefaultInflateLimit = int64_t(64) << 20;
// The process-wide limit of inflated bytes; set once at start-up (read without a lock).
int64_t InflateLimit();
void SetInflateLimit(int64_t value);

class TquChunkStreamProxy : public TquStreamOverProxy {
 public:
  // Switches the proxy off. With writeLastChunk (what SetEnabled(false) does) the last chunk ends
  // the body being written; without, the proxy only stops decoding (for a stream it reads).
  void SwitchOff(bool writeLastChunk);
  // The stream's write side closing ends a body written through the proxy with the last chunk; a
  // proxy that only read writes nothing then.
  void CloseWrite() override;
  // True once data went out through the proxy since it was last switched on.
  bool WriteStarted() const { return FWriteStarted; }
  // Bytes left in the chunk being read; 0 between chunks, -1 after a broken body.
  int64_t ReadSize() const { return FReadSize; }

 protected:
  bool DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;
  bool DoWrite(const void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) override;
  void DoCloseRead() override;
  void DoCloseWrite() override;

 private:
  bool ReadByte(uint8_t& byte);
  int64_t ReadSizeLine();
  void ReadChunkEnd();
  void ReadTrailer();
  [[noreturn]] void Fail(const char16_t* message);
  bool WriteBelow(const void* buffer, int32_t count);

  int64_t FReadSize = 0;
  bool FBodyEnded = false;  // the last chunk was read: reads give nothing until the read side resets
  bool FWriteStarted = false;
  bool FLastChunkWritten = false;  // the last write was the last chunk
  bool FQuietClose = false;
};

class TquProtcolStreamProxy : public TquStreamOverProxy {
 public:
  virtual String GetProtocolName() = 0;
};
// The class of a protocol proxy: a factory.
using TquProtcolStreamProxyClass = Owned<TquProtcolStreamProxy> (*)();

// Inflates a gzip body of `count` bytes (below 0: until a read of `source` gives nothing) read
// from `source` into `dest`; answers the inflated bytes written. Members that follow one another
// are all inflated; other bytes after a member, up to `count`, are read and dropped. A source
// that ends early ends the input; damaged or truncated data raises EZDecompressionError with
// zlib's message; more than `limit` inflated bytes in all (below 0: the process-wide
// InflateLimit()) raise EquStreamException SquInflateLimit. Bytes written before a failure stay
// in `dest`.
int64_t InflateStream(TStream& source, TStream& dest, int64_t count, int64_t limit = -1);

}  // namespace vantrel
