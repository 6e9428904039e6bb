/*
 * Wraps zlib's deflate and inflate as platform streams and as one-shot byte helpers. The
 * compression stream feeds each Write into deflate and passes output to the destination whenever
 * its 64 KiB buffer fills; Finish flushes the rest. The decompression stream reads the source in
 * 64 KiB blocks and inflates straight into the caller's buffer. It emulates seeking by restarting
 * from the source's starting position and inflating forward. Counts handed to zlib are capped at
 * kMaxZChunk. ZDecompressBytes runs the decompression stream over memory, while ZCompressBytes
 * drives deflate directly into a growing array.
 */
#include "platform/ZStreams.h"

#include <zlib.h>

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace vantrel {

namespace {

// Size of the staging buffer of both streams: the compressor's output and the decompressor's
// read-ahead.
constexpr size_t kBlock = 65536;
// zlib counts in 32-bit units: hand it at most this much at a time.
constexpr int64_t kMaxZChunk = int64_t(1) << 30;

[[noreturn]] void RaiseCompression(int code) { throw EZCompressionError(ZErrorMessage(code)); }
[[noreturn]] void RaiseDecompression(int code) { throw EZDecompressionError(ZErrorMessage(code)); }
[[noreturn]] void RaiseInvalidCompression() { throw EZCompressionError(String(msg::SZInvalid)); }
[[noreturn]] void RaiseInvalidDecompression() { throw EZDecompressionError(String(msg::SZInvalid)); }

}  // namespace

// zError gives zlib's fixed text for a code, read here as Latin-1.
String ZErrorMessage(int code) { return Latin1ToString(zError(code)); }

// zlib errors are the negative codes; positive ones such as Z_STREAM_END pass through so the
// caller can test them.
int ZCompressCheck(int code) {
  if (code < 0) RaiseCompression(code);
  return code;
}

int ZDecompressCheck(int code) {
  if (code < 0) RaiseDecompression(code);
  return code;
}

// ---- TZCompressionStream -----------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream& dest, int level, int windowBits, int memLevel)
    : FDest(dest), FZ(std::make_unique<z_stream_s>()), FBuffer(kBlock) {
  // The output window starts as the whole buffer; WriteOut restores it after each flush.
  ZCompressCheck(deflateInit2(FZ.get(), level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY));
  FZ->next_out = FBuffer.data();
  FZ->avail_out = uInt(FBuffer.size());
}

// Finish runs only when the caller has not run it, and its failure is swallowed. deflateEnd always
// frees zlib's state.
TZCompressionStream::~TZCompressionStream() {
  if (!FFinished) {
    try {
      Finish();
    } catch (...) {
      // A destructor cannot raise; callers that need to know call Finish themselves.
    }
  }
  deflateEnd(FZ.get());
}

// Sends the first `count` bytes of the buffer on, then hands the whole buffer back to deflate.
void TZCompressionStream::WriteOut(int64_t count) {
  if (count > 0) FDest.WriteBuffer(FBuffer.data(), count);
  FZ->next_out = FBuffer.data();
  FZ->avail_out = uInt(FBuffer.size());
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (FFinished) RaiseInvalidCompression();
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  // Input over 1 GiB is split, so 3 GiB makes three passes of at most kMaxZChunk each.
  while (left > 0) {
    const int64_t chunk = std::min(left, kMaxZChunk);
    FZ->next_in = const_cast<Bytef*>(p);
    FZ->avail_in = uInt(chunk);
    // Output that only partly fills the buffer stays there until a later fill or Finish sends it.
    while (FZ->avail_in > 0) {
      ZCompressCheck(deflate(FZ.get(), Z_NO_FLUSH));
      if (FZ->avail_out == 0) WriteOut(int64_t(FBuffer.size()));
    }
    p += chunk;
    left -= chunk;
  }
  return count;
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  FZ->next_in = nullptr;
  FZ->avail_in = 0;
  // Each Z_FINISH round may fill the buffer and answer Z_OK; that output is written and the loop
  // repeats until deflate reports Z_STREAM_END.
  for (;;) {
    const int rc = ZCompressCheck(deflate(FZ.get(), Z_FINISH));
    const int64_t produced = int64_t(FBuffer.size() - FZ->avail_out);
    if (rc == Z_STREAM_END) {
      // Mark first: a failing write of the tail must not be retried by the destructor.
      FFinished = true;
      WriteOut(produced);
      return;
    }
    WriteOut(produced);
  }
}

// The stream only compresses: reading is always a misuse.
int64_t TZCompressionStream::Read(void*, int64_t) { RaiseInvalidCompression(); }

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only a position query is answered, with the uncompressed bytes taken so far.
  if (origin == soCurrent && offset == 0) return BytesIn();
  RaiseInvalidCompression();
}

int64_t TZCompressionStream::Size() { return BytesIn(); }

// total_in counts bytes given to deflate; total_out in BytesOut counts compressed bytes produced,
// including those still in the buffer.
int64_t TZCompressionStream::BytesIn() const { return int64_t(FZ->total_in); }

int64_t TZCompressionStream::BytesOut() const { return int64_t(FZ->total_out); }

// ---- TZDecompressionStream ---------------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream& source, int windowBits)
    : FSource(source), FZ(std::make_unique<z_stream_s>()), FBuffer(kBlock) {
  ZDecompressCheck(inflateInit2(FZ.get(), windowBits));
  try {
    // A source that cannot report its position leaves -1, so Restart and any backward Seek raise.
    FSourceStart = source.Position();
  } catch (const std::exception&) {
    FSourceStart = -1;
  }
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(FZ.get()); }

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t produced = 0;
  while (produced < count && !FEnded) {
    // New input is read only once the previous block is used up; a read of 0 or less marks the
    // source as ended.
    if (FZ->avail_in == 0 && !FSourceEnded) {
      const int64_t n = FSource.Read(FBuffer.data(), int64_t(FBuffer.size()));
      if (n > 0) {
        FZ->next_in = FBuffer.data();
        FZ->avail_in = uInt(n);
      } else {
        FSourceEnded = true;
      }
    }
    // zlib's output window is whatever the caller still wants, capped at kMaxZChunk.
    const uInt room = uInt(std::min(count - produced, kMaxZChunk));
    const uInt inBefore = FZ->avail_in;
    FZ->next_out = out + produced;
    FZ->avail_out = room;
    int rc = inflate(FZ.get(), Z_NO_FLUSH);
    const uInt got = room - FZ->avail_out;
    produced += got;
    if (rc == Z_STREAM_END) {
      FEnded = true;
      // Give back what was read ahead past the compressed data.
      if (FZ->avail_in > 0) {
        try {
          // The seek-back failure is ignored: the source then stays past the read-ahead bytes.
          FSource.Seek(-int64_t(FZ->avail_in), soCurrent);
        } catch (const std::exception&) {
        }
        FZ->avail_in = 0;
      }
      break;
    }
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;  // preset dictionaries are not supported
    // A buffer error from zlib means only that no progress was possible; the test below decides
    // whether that is truncation.
    if (rc == Z_BUF_ERROR) rc = Z_OK;
    // No progress although input was there, or the source ended inside the data: truncated.
    if (rc == Z_OK && got == 0 && inBefore == FZ->avail_in && (FZ->avail_in > 0 || FSourceEnded))
      rc = Z_BUF_ERROR;
    if (rc < 0) {
      if (produced > 0) return produced;  // deliver what came; the next Read meets the error
      RaiseDecompression(rc);
    }
  }
  return produced;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { RaiseInvalidDecompression(); }

// Rewinds the source to its position at construction and resets inflate, clearing the read-ahead
// and both end flags.
void TZDecompressionStream::Restart() {
  if (FSourceStart < 0) RaiseInvalidDecompression();
  FSource.SetPosition(FSourceStart);
  ZDecompressCheck(inflateReset(FZ.get()));
  FZ->next_in = nullptr;
  FZ->avail_in = 0;
  FSourceEnded = false;
  FEnded = false;
}

void TZDecompressionStream::Skip(int64_t count) {
  // The scratch buffer is at most one block; a skip of 100 bytes allocates 100.
  TBytes scratch(size_t(std::min<int64_t>(count, int64_t(kBlock))));
  while (count > 0) {
    const int64_t n = Read(scratch.data(), std::min(count, int64_t(scratch.size())));
    // Stops early at the end of the data, so Seek past the end stops at the full inflated size.
    if (n <= 0) break;
    count -= n;
  }
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // total_out is the position: the bytes inflated since the start or the last Restart.
  const int64_t current = int64_t(FZ->total_out);
  int64_t target = 0;
  if (origin == soCurrent) {
    target = current + offset;
  } else if (origin == soBeginning) {
    target = offset;
  } else {
    RaiseInvalidDecompression();
  }
  if (target < 0) RaiseInvalidDecompression();
  // Going backward inflates again from the start: at 1000, Seek(200, soBeginning) restarts and
  // skips 200.
  if (target < current) Restart();
  Skip(target - int64_t(FZ->total_out));
  return int64_t(FZ->total_out);
}

// The inflated size is not known without inflating everything, so Size raises.
int64_t TZDecompressionStream::Size() { RaiseInvalidDecompression(); }

// ---- one-shot forms ----------------------------------------------------------------------------

TBytes ZCompressBytes(const void* data, size_t size, int level, int windowBits) {
  z_stream z{};
  ZCompressCheck(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
  TBytes out;
  auto end = OnScopeExit([&z]() noexcept { deflateEnd(&z); });
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  size_t used = 0;
  // The first guess is deflateBound of the first chunk, at least 64 bytes.
  out.resize(std::max<size_t>(deflateBound(&z, uLong(std::min<size_t>(size, size_t(kMaxZChunk)))), 64));
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && left > 0) {
      const size_t chunk = std::min(left, size_t(kMaxZChunk));
      z.next_in = const_cast<Bytef*>(p);
      z.avail_in = uInt(chunk);
      p += chunk;
      left -= chunk;
    }
    // The array doubles when fewer than 64 bytes are free, so deflate always has room to move.
    if (out.size() - used < 64) out.resize(out.size() * 2);
    const size_t room = std::min(out.size() - used, size_t(kMaxZChunk));
    z.next_out = out.data() + used;
    z.avail_out = uInt(room);
    // Z_FINISH starts once the last chunk is handed over (left is 0) and repeats until
    // Z_STREAM_END; empty input yields only the wrapper.
    rc = ZCompressCheck(deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH));
    used += room - z.avail_out;
  }
  out.resize(used);
  return out;
}

TBytes ZCompressBytes(const TBytes& data, int level, int windowBits) {
  return ZCompressBytes(data.data(), data.size(), level, windowBits);
}

TBytes ZDecompressBytes(const void* data, size_t size, int windowBits) {
  Scoped<TPointerStream> source(data, int64_t(size));
  Scoped<TZDecompressionStream> inflater(source, windowBits);
  // The output starts at four times the input, at least 256 bytes, and doubles whenever it fills.
  TBytes out(std::max<size_t>(size * 4, 256));
  size_t used = 0;
  for (;;) {
    if (out.size() == used) out.resize(out.size() * 2);
    const int64_t n = inflater.Read(out.data() + used, int64_t(out.size() - used));
    // Read answers 0 at the end of the compressed data; damage or truncation raises from Read
    // instead.
    if (n <= 0) break;
    used += size_t(n);
  }
  out.resize(used);
  return out;
}

TBytes ZDecompressBytes(const TBytes& data, int windowBits) {
  return ZDecompressBytes(data.data(), data.size(), windowBits);
}

}  // namespace vantrel
