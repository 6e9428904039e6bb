// zlib streams and one-shot helpers over the system's zlib.
//
// Window bits choose the wrapper: 15 (8..15) zlib header and Adler-32 trailer, 15+16 = 31 gzip
// header and CRC-32 trailer, -15 raw deflate without wrapper, and for inflating 15+32 = 47, which
// accepts zlib or gzip by its header. zlib failures raise EZCompressionError /
// EZDecompressionError with zlib's message for the code ("data error", "buffer error", ...);
// a misuse of a zlib stream raises "Invalid ZStream operation!".
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Streams.h"

struct z_stream_s;

namespace vantrel {

// Compression levels (zlib's 0..9; -1 is zlib's default, 6).
inline constexpr int zcNone = 0;
inline constexpr int zcFastest = 1;
inline constexpr int zcDefault = -1;
inline constexpr int zcMax = 9;

inline constexpr int zwbZlib = 15;
inline constexpr int zwbGzip = 15 + 16;
inline constexpr int zwbRaw = -15;
inline constexpr int zwbAuto = 15 + 32;  // inflating only

// zlib's message for a result code.
String ZErrorMessage(int code);
// Answer `code` when it is not negative; raise the compression / decompression error otherwise.
int ZCompressCheck(int code);
int ZDecompressCheck(int code);

// Deflates what is written to it into `dest` (not owned, at its position). The compressed data is
// complete after Finish, which the destructor runs when it was not called; call Finish yourself to
// see a failure of `dest` (a destructor cannot raise). Read raises; Seek answers only the count of
// bytes written so far (offset 0 from the current position).
class TZCompressionStream : public TStream {
 public:
  explicit TZCompressionStream(TStream& dest, int level = zcDefault, int windowBits = zwbZlib,
                               int memLevel = 8);
  ~TZCompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  // Ends the compressed data and writes it all to `dest`. Later writes raise; a second call does
  // nothing.
  void Finish();
  int64_t BytesIn() const;
  int64_t BytesOut() const;

 private:
  void WriteOut(int64_t count);
  TStream& FDest;
  std::unique_ptr<z_stream_s> FZ;
  TBytes FBuffer;
  bool FFinished = false;
};

// Inflates what is read from `source` (not owned, from its position). It reads ahead in blocks;
// when the compressed data ends it seeks `source` back over the bytes it did not use, so the source
// stands right after the compressed data (sources that cannot seek back stay where they are).
// Damaged data raises EZDecompressionError "data error" (or zlib's text for the code); a source that
// ends before the compressed data does raises "buffer error". Bytes inflated before a failure are
// delivered first; the next Read raises. Write raises. Seek: the current position (bytes
// inflated), forward moves that inflate and drop, and position 0 (starts again from the source's
// position at construction).
class TZDecompressionStream : public TStream {
 public:
  explicit TZDecompressionStream(TStream& source, int windowBits = zwbZlib);
  ~TZDecompressionStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  // True once the end of the compressed data was met.
  bool Ended() const { return FEnded; }

 private:
  void Restart();
  void Skip(int64_t count);
  TStream& FSource;
  std::unique_ptr<z_stream_s> FZ;
  TBytes FBuffer;
  int64_t FSourceStart = -1;  // -1: the source cannot tell its position
  bool FSourceEnded = false;
  bool FEnded = false;
};

// One-shot forms. Decompression stops at the end of the compressed data (bytes after it are
// ignored) and raises EZDecompressionError on damaged or truncated input.
TBytes ZCompressBytes(const void* data, size_t size, int level = zcDefault, int windowBits = zwbZlib);
TBytes ZCompressBytes(const TBytes& data, int level = zcDefault, int windowBits = zwbZlib);
TBytes ZDecompressBytes(const void* data, size_t size, int windowBits = zwbZlib);
TBytes ZDecompressBytes(const TBytes& data, int windowBits = zwbZlib);

}  // namespace vantrel
