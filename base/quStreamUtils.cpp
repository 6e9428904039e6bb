#include "base/quStreamUtils.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/quParams.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"

namespace vantrel {

namespace {

constexpr int32_t kChunkDataSize = 1024;
constexpr int32_t kSizeLineLimit = 32;
constexpr int64_t kChunkSizeLimit = int64_t(1) << 60;
constexpr int32_t kInflateBufferSize = 32768;
std::atomic<int64_t> gInflateLimit{DefaultInflateLimit};

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The size of a chunk-size line: hexadecimal digits, then optional blanks and an extension after
// ";". -1 when the line is no such size.
int64_t ParseChunkSize(const uint8_t* line, int32_t length) {
  int64_t size = 0;
  int32_t i = 0;
  for (; i < length && HexDigit(line[i]) >= 0; ++i) {
    if (size > (kChunkSizeLimit >> 4)) return -1;
    size = size * 16 + HexDigit(line[i]);
  }
  if (i == 0) return -1;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < length && line[i] != ';') return -1;
  return size;
}

}  // namespace

int64_t InflateLimit() { return gInflateLimit.load(std::memory_order_relaxed); }
void SetInflateLimit(int64_t value) { gInflateLimit.store(value, std::memory_order_relaxed); }

// ---- TquChunkStreamProxy -------------------------------------------------------------------------

void TquChunkStreamProxy::SwitchOff(bool writeLastChunk) {
  if (!Enabled()) return;
  FQuietClose = !writeLastChunk;
  try {
    SetEnabled(false);
  } catch (...) {
    FQuietClose = false;
    throw;
  }
  FQuietClose = false;
}

void TquChunkStreamProxy::CloseWrite() {
  const bool saved = FQuietClose;
  FQuietClose = saved || !FWriteStarted;
  try {
    TquStreamOverProxy::CloseWrite();
  } catch (...) {
    FQuietClose = saved;
    throw;
  }
  FQuietClose = saved;
}

bool TquChunkStreamProxy::WriteBelow(const void* buffer, int32_t count) {
  int32_t result = 0, real = 0;
  return FOver ? FOver->Write(buffer, count, result, real) : false;
}

bool TquChunkStreamProxy::DoWrite(const void* buffer, int32_t count, int32_t& resultCount,
                                  int32_t& realCount) {
  resultCount = count;
  realCount = count;
  FWriteStarted = true;
  FLastChunkWritten = count <= 0;  // a write of nothing is the last chunk: closing adds no second
  const auto* data = static_cast<const uint8_t*>(buffer);
  bool answer = false;
  int32_t left = std::max(count, 0);
  do {
    const int32_t n = std::min(left, kChunkDataSize);
    const std::string size = StringToUtf8(IntToHex(uint64_t(n), 1)) + "\r\n";
    WriteBelow(size.data(), int32_t(size.size()));
    if (n > 0) answer = WriteBelow(data, n);
    WriteBelow("\r\n", 2);
    data += n;
    left -= n;
  } while (left > 0);
  return answer;
}

void TquChunkStreamProxy::DoCloseRead() {
  TquStreamOverProxy::DoCloseRead();
  FReadSize = 0;
  FBodyEnded = false;
}

void TquChunkStreamProxy::DoCloseWrite() {
  TquStreamOverProxy::DoCloseWrite();
  const bool quiet = FQuietClose || FLastChunkWritten;
  FWriteStarted = false;
  FLastChunkWritten = false;
  if (!quiet) WriteBelow("0\r\n\r\n", 5);
}

void TquChunkStreamProxy::Fail(const char16_t* message) {
  FReadSize = -1;
  EndFragment();
  throw EquStreamException(message);
}

bool TquChunkStreamProxy::ReadByte(uint8_t& byte) {
  int32_t result = 0, real = 0;
  if (FOver) (void)FOver->Read(&byte, 1, result, real);
  return result == 1;
}

int64_t TquChunkStreamProxy::ReadSizeLine() {
  uint8_t line[kSizeLineLimit];
  int32_t length = 0;
  for (;;) {
    uint8_t c = 0;
    if (!ReadByte(c)) Fail(msg::SquInvalidChunkSize);
    if (c == '\n') break;
    if (c == '\r') {
      if (!ReadByte(c) || c != '\n') Fail(msg::SquInvalidChunkSize);
      break;
    }
    if (length == kSizeLineLimit) Fail(msg::SquInvalidChunkSize);
    line[length++] = c;
  }
  const int64_t size = ParseChunkSize(line, length);
  if (size < 0) Fail(msg::SquInvalidChunkSize);
  return size;
}

// The line end after a chunk's data: CR LF or LF.
void TquChunkStreamProxy::ReadChunkEnd() {
  uint8_t c = 0;
  if (!ReadByte(c)) Fail(msg::SquChunkTruncated);
  if (c == '\r' && !ReadByte(c)) Fail(msg::SquChunkTruncated);
  if (c != '\n') Fail(msg::SquInvalidChunkSize);
}

// Trailer fields up to the empty line, dropped; bounded as a header block.
void TquChunkStreamProxy::ReadTrailer() {
  int32_t lines = 0;
  int64_t total = 0;
  for (;;) {
    int32_t length = 0;
    for (;;) {
      uint8_t c = 0;
      if (!ReadByte(c)) Fail(msg::SquChunkTruncated);
      if (c == '\n') break;
      if (c != '\r') ++length;
      if (length > HeaderLineLimit || ++total > HeaderBlockLimit) Fail(msg::SquHeaderTooLarge);
    }
    if (length == 0) return;
    if (++lines > HeaderFieldLimit) Fail(msg::SquHeaderTooLarge);
  }
}

bool TquChunkStreamProxy::DoRead(void* buffer, int32_t count, int32_t& resultCount, int32_t& realCount) {
  resultCount = 0;
  realCount = 0;
  if (FReadSize < 0 || FBodyEnded) {  // a broken or finished body stays ended
    EndFragment();
    return true;
  }
  if (FReadSize == 0) {
    FReadSize = ReadSizeLine();
    if (FReadSize == 0) {
      ReadTrailer();
      FBodyEnded = true;
      EndFragment();
      return true;
    }
  }
  if (count <= 0) return true;
  int32_t got = 0, real = 0;
  const int32_t want = int32_t(std::min<int64_t>(FReadSize, count));
  if (FOver) (void)FOver->Read(buffer, want, got, real);  // the count tells
  if (got <= 0) Fail(msg::SquChunkTruncated);             // the data ended or stopped coming mid-chunk
  resultCount = got;
  realCount = real;
  FReadSize -= got;
  if (FReadSize == 0) ReadChunkEnd();
  return true;
}

// ---- InflateStream -------------------------------------------------------------------------------

int64_t InflateStream(TStream& source, TStream& dest, int64_t count, int64_t limit) {
  if (limit < 0) limit = InflateLimit();
  z_stream z{};
  ZDecompressCheck(inflateInit2(&z, zwbGzip));
  struct TEnd {
    z_stream* z;
    ~TEnd() { inflateEnd(z); }
  } end{&z};
  auto in = std::make_unique<uint8_t[]>(kInflateBufferSize);
  auto out = std::make_unique<uint8_t[]>(kInflateBufferSize);
  int64_t result = 0;
  // One inflate call into the output buffer; its bytes go to dest. Answers zlib's code.
  auto step = [&](int flush) {
    z.next_out = out.get();
    z.avail_out = kInflateBufferSize;
    const int code = ZDecompressCheck(inflate(&z, flush));
    const int64_t produced = kInflateBufferSize - int64_t(z.avail_out);
    if (produced > 0) {
      if (result + produced > limit) throw EquStreamException(Format(msg::SquInflateLimit, {limit}));
      dest.WriteBuffer(out.get(), produced);
      result += produced;
    }
    return code;
  };
  // A gzip body may hold several members one after another (RFC 1952): each one that follows
  // is inflated in turn; other bytes after a member end the body and are dropped.
  bool memberDone = false;  // the last member started is complete
  bool ended = false;       // bytes that start no member came after one
  while (count != 0 && !ended) {
    const int64_t want = count > 0 ? std::min<int64_t>(count, kInflateBufferSize) : kInflateBufferSize;
    const int64_t got = source.Read(in.get(), want);
    if (got <= 0) break;
    if (count > 0) count -= got;
    z.next_in = in.get();
    z.avail_in = uInt(got);
    while (z.avail_in > 0 && !ended) {
      if (memberDone) {
        if (z.next_in[0] != 0x1F || (z.avail_in > 1 && z.next_in[1] != 0x8B)) {
          ended = true;
          break;
        }
        ZDecompressCheck(inflateReset(&z));
        memberDone = false;
      }
      int code;
      do {
        code = step(Z_NO_FLUSH);
      } while (code != Z_STREAM_END && z.avail_in > 0 && z.avail_out == 0);
      if (code == Z_STREAM_END)
        memberDone = true;
      else
        break;  // the input is taken; more output may wait for the next read or the finish
    }
  }
  if (ended) {
    // Bytes after the gzip data are read and dropped, so the source stands after the body.
    while (count != 0) {
      const int64_t want = count > 0 ? std::min<int64_t>(count, kInflateBufferSize) : kInflateBufferSize;
      const int64_t got = source.Read(in.get(), want);
      if (got <= 0) break;
      if (count > 0) count -= got;
    }
  }
  if (!memberDone) {
    int code;
    do {
      code = step(Z_FINISH);
    } while (code != Z_STREAM_END && z.avail_out == 0);
    if (code != Z_STREAM_END) ZDecompressCheck(Z_BUF_ERROR);  // the body ended inside the member
  }
  return result;
}

}  // namespace vantrel
