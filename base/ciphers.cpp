/*
 * Carries data through the two cipher families, moving it between a caller and an inner stream. A
 * TCipherStream passes bytes through unchanged and counts them in FPassed. A TCipherBuffer is one
 * realloc'd block: data runs from FStart to FPosition, and free room runs up to FEOS. A TExCipher
 * reads by letting Refill pull chunks from ReadData into its input buffer and run Process, which
 * moves whole units into the output buffer; its Read then copies from that output. Its Write fills
 * the input, runs Process and hands the output to WriteData. A TExCipherStream splits 64-bit
 * counts into 32-bit calls on its cipher.
 */
#include "base/ciphers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/tavUtils.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(ECipherException);

// ---- TCipher ------------------------------------------------------------------------------------

void TCipher::Encrypt(const void*, int32_t, void*, int32_t&) { throw EAbstractError(msg::SAbstractError); }
void TCipher::Decrypt(const void*, int32_t, void*, int32_t&) { throw EAbstractError(msg::SAbstractError); }

// ---- TCipherStream ------------------------------------------------------------------------------

int64_t TCipherStream::Read(void* buffer, int64_t count) {
  CheckReadable();
  const int64_t n = Stream()->Read(buffer, count);
  // Only a positive answer is counted, so an ended or failed read leaves Seek(0, soCurrent)
  // unchanged.
  if (n > 0) FPassed += n;
  return n;
}

int64_t TCipherStream::Write(const void* buffer, int64_t count) {
  CheckWritable();
  const int64_t n = Stream()->Write(buffer, count);
  if (n > 0) FPassed += n;
  return n;
}

int64_t TCipherStream::ReadInner(void* buffer, int64_t count) {
  CheckReadable();
  return Stream()->Read(buffer, count);
}

void TCipherStream::WriteInner(const void* buffer, int64_t count) {
  CheckWritable();
  // A count of 0 or less writes nothing to the inner stream.
  if (count > 0) Stream()->WriteBuffer(buffer, count);
}

void TCipherStream::SaveToStream(TStream& stream) {
  CheckReadable();
  constexpr int64_t kBlock = 512;
  uint8_t block[kBlock];
  for (;;) {
    // Read is virtual, so a subclass's transformed output is what gets saved, and FPassed grows
    // with it.
    const int64_t n = Read(block, kBlock);
    if (n > 0) stream.WriteBuffer(block, n);
    // A block shorter than 512 ends the copy: a read that answers 300 bytes writes those 300 and
    // then stops.
    if (n < kBlock) break;
  }
}

// ---- TCipherBuffer ------------------------------------------------------------------------------

TCipherBuffer::~TCipherBuffer() { std::free(FStart); }

void TCipherBuffer::Clear() {
  std::free(FStart);
  FStart = FPosition = FEOS = nullptr;
}

void TCipherBuffer::Reallocate(int32_t size) {
  // Count is taken before realloc because the block may move; the position is rebuilt at the same
  // offset from the new start.
  const int32_t count = Count();
  void* block = std::realloc(FStart, static_cast<size_t>(size));
  // When realloc fails the old block and pointers stay as they were.
  if (!block) throw std::bad_alloc();
  FStart = static_cast<uint8_t*>(block);
  FPosition = FStart + count;
  FEOS = FStart + size;
}

void TCipherBuffer::CheckPosition(const uint8_t* position) const {
  if (position < FStart || position > FEOS) throw EStreamError(msg::SStreamSeekError);
}

void TCipherBuffer::Grow(int32_t count) {
  // The buffer also grows when count exactly equals the free room.
  if (count == 0 || count < FEOS - FPosition) return;
  // The growth is count rounded down to 1024 plus 1024, which is always more than count. For
  // example, Size 1024 and count 1500 give 1024 + 1024 + 1024 = 3072. The sum is taken in 64 bits
  // so that a total above the int32 range raises instead of wrapping.
  const int64_t size = int64_t(Size()) + int64_t(count) / 1024 * 1024 + 1024;
  if (count < 0 || size > std::numeric_limits<int32_t>::max()) throw EStreamError(msg::SStreamSizeError);
  Reallocate(static_cast<int32_t>(size));
}

void TCipherBuffer::WriteBuffer(const void* buffer, int32_t count) {
  if (count <= 0) return;
  Grow(count);
  // Grow has left strictly more free room than count, so the copy stays inside the storage.
  std::memcpy(FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
}

int32_t TCipherBuffer::ReadBuffer(void* buffer, int32_t count) {
  const int32_t n = std::min(count, Count());
  if (n <= 0) return 0;
  // Reading always takes from the front; the bytes that remain are shifted down by DeleteReaded.
  std::memcpy(buffer, FStart, static_cast<size_t>(n));
  DeleteReaded(n);
  return n;
}

void TCipherBuffer::DeleteReaded(int32_t count) {
  if (count <= 0) return;
  const int32_t total = Count();
  // Dropping everything only resets the position: there is no move, and the storage is kept.
  if (count >= total) {
    FPosition = FStart;
    return;
  }
  // memmove because source and target overlap.
  std::memmove(FStart, FStart + count, static_cast<size_t>(total - count));
  FPosition -= count;
}

void TCipherBuffer::PutChar(uint8_t c) {
  if (FPosition == FEOS) throw EStreamError(msg::SStreamSeekError);
  *FPosition++ = c;
}

void TCipherBuffer::IncPos(int32_t count) {
  // CheckPosition accepts FEOS itself, so the position may end exactly at the end of the storage.
  CheckPosition(FPosition + count);
  FPosition += count;
}

int32_t TCipherBuffer::Seek(int32_t offset, int32_t origin) {
  uint8_t* position = FPosition;
  switch (origin) {
    case 0: position = FStart + offset; break;
    case 1: position = FPosition + offset; break;
    // Counts back from the end of the storage, not of the data: Seek(10, 2) lands 10 bytes before
    // FEOS.
    case 2: position = FEOS - offset; break;
    default: throw EStreamError(msg::SStreamSeekError);
  }
  CheckPosition(position);
  FPosition = position;
  // Answers the distance of the new position from FStart, which is the new Count.
  return Count();
}

void TCipherBuffer::SetSize(int32_t size) {
  if (size == 0) {
    Clear();
  } else if (size > Size()) {
    Reallocate(size);
    // The old bytes stay in the storage but no longer count: Count restarts at 0.
    FPosition = FStart;
  }
}

void TCipherBuffer::SaveToStream(TStream& stream) const {
  if (Count() > 0) stream.WriteBuffer(FStart, Count());
}

void TCipherBuffer::SaveToFile(const String& fileName) const { SaveBytesToFile(FStart, Count(), fileName); }

// ---- TExCipher ----------------------------------------------------------------------------------

TExCipher::TExCipher(TCipherWay way, TCipherMode mode)
    : FMode(mode), FWay(way), FOutBuffer(New<TCipherBuffer>()), FInBuffer(New<TCipherBuffer>()) {}

int32_t TExCipher::EncryptBuffer(TCipherBuffer&, TCipherBuffer&) {
  throw EAbstractError(msg::SAbstractError);
}
int32_t TExCipher::DecryptBuffer(TCipherBuffer&, TCipherBuffer&) {
  throw EAbstractError(msg::SAbstractError);
}

void TExCipher::Process() {
  // An empty input skips the cipher call.
  if (FInBuffer->Count() == 0) return;
  const int32_t consumed =
      FWay == cyEncrypt ? EncryptBuffer(*FInBuffer, *FOutBuffer) : DecryptBuffer(*FInBuffer, *FOutBuffer);
  FInBuffer->DeleteReaded(consumed);
}

// With this base source, the first Refill of a bare TExCipher sees the end.
int32_t TExCipher::ReadData(void*, int32_t) { return 0; }
int32_t TExCipher::WriteData(const void*, int32_t) { return 0; }

bool TExCipher::Refill(int32_t wanted) {
  // A short read is no end: a source may answer a little at a time (a pipe, a socket, a byte at
  // a time). Its end is a read that answers nothing. The source is read until the output grew
  // (the input may hold half a unit, an odd hex digit) or it ended.
  const int32_t before = FOutBuffer->Count();
  // The loop stops as soon as the output has grown at all. For example, with wanted 10 and a hex
  // source answering one digit per read, the first digit yields no output and triggers another
  // read, and the second digit yields 1 byte and stops the loop. Read then calls Refill again for
  // the rest.
  while (before < wanted && !FEOS && FOutBuffer->Count() == before) {
    constexpr int32_t kChunk = 1024;
    uint8_t chunk[kChunk];
    const int32_t n = ReadData(chunk, kChunk);
    if (n <= 0) {
      // FEOS stays set, so ReadData is never called again after the source has ended.
      FEOS = true;
      break;
    }
    FInBuffer->WriteBuffer(chunk, n);
    Process();
  }
  // True while output remains, even after the end, so Read drains what is left.
  return FOutBuffer->Count() > 0;
}

int32_t TExCipher::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t delivered = 0;
  // Refill gets the count still missing; when the output already holds that much, Refill reads
  // nothing.
  while (count > 0 && Refill(count)) {
    const int32_t moved = FOutBuffer->ReadBuffer(out + delivered, count);
    if (moved == 0) break;
    delivered += moved;
    count -= moved;
  }
  return delivered;
}

int32_t TExCipher::Write(const void* buffer, int32_t count) {
  FInBuffer->WriteBuffer(buffer, count);
  Process();
  // WriteData's answer is not checked, and the whole output is dropped after the hand-over.
  if (FOutBuffer->Count() > 0) WriteData(FOutBuffer->Start(), FOutBuffer->Count());
  FOutBuffer->DeleteReaded(FOutBuffer->Count());
  // Answers count even when part of it waits in the input as an incomplete unit.
  return count;
}

// ---- TExStreamCipher / TExCipherStream ------------------------------------------------------------

int32_t TExStreamCipher::ReadData(void* buffer, int32_t count) {
  // The narrowing cannot lose anything, because count is an int32, so the read answers at most
  // that much.
  return static_cast<int32_t>(FStream->Read(buffer, count));
}

int32_t TExStreamCipher::WriteData(const void* buffer, int32_t count) {
  if (count > 0) FStream->WriteBuffer(buffer, count);
  return count;
}

namespace {
// The buffered cipher counts in 32 bits: larger transfers go in slices.
constexpr int64_t kSlice = std::numeric_limits<int32_t>::max() / 4;
}  // namespace

int64_t TExCipherStream::Read(void* buffer, int64_t count) {
  CheckReadable();
  if (!Cipher()) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  while (count > 0) {
    // Each call asks for at most a quarter of the int32 range.
    const auto want = static_cast<int32_t>(std::min(count, kSlice));
    const int32_t n = Cipher()->Read(out + delivered, want);
    delivered += n;
    count -= n;
    // A short answer means the cipher's source has ended, so the loop stops instead of asking
    // again.
    if (n < want) break;
  }
  FPassed += delivered;
  return delivered;
}

int64_t TExCipherStream::Write(const void* buffer, int64_t count) {
  CheckWritable();
  // With no cipher, or a count of 0 or less, nothing is taken and FPassed is unchanged.
  if (!Cipher() || count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<int32_t>(std::min(count - done, kSlice));
    // A partial unit at the end of one slice waits in the cipher's input buffer and joins the next
    // slice.
    Cipher()->Write(in + done, n);
    done += n;
  }
  // FPassed counts the bytes taken from the writer, not the bytes that reached the inner stream.
  FPassed += count;
  return count;
}

}  // namespace vantrel
