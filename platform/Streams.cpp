/*
 * Stream kinds built on one abstract TStream, whose ReadBuffer, WriteBuffer, CopyFrom and
 * seek-based Size all run through the virtual Read, Write and Seek. TCustomMemoryStream reads and
 * seeks over a pointer and size set through SetPointer. TPointerStream writes into that fixed
 * block. TMemoryStream owns a TBytes and calls Sync after each resize or swap, so the inherited
 * pointer and size follow the vector. TFileStream maps the same calls onto POSIX descriptors,
 * retrying on EINTR and splitting large transfers into several system calls.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// Block size for CopyFrom, and the growth step of LoadFromStream.
constexpr int64_t kDefaultCopyBlock = 65536;
// One system call moves at most this much; larger transfers loop.
constexpr int64_t kMaxSysTransfer = int64_t(1) << 30;

}  // namespace

// ---- TStream -----------------------------------------------------------------------------------

int64_t TStream::Size() {
  // The position is restored afterwards: a 100-byte stream at position 10 answers 100 and stays at
  // 10.
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(String(msg::SStreamFixedSize)); }

void TStream::ReadError() { throw EReadError(String(msg::SReadError)); }

void TStream::WriteError() { throw EWriteError(String(msg::SWriteError)); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    // A result of 0 means the data ended before `count` bytes arrived. The throw after the hook
    // keeps the failure even when an override of ReadError returns.
    if (n <= 0) {
      ReadError();
      throw EReadError(String(msg::SReadError));
    }
    p += n;
    count -= n;
  }
}

void TStream::ReadBuffer(TBytes& buffer, int64_t count) {
  // A negative count is treated as 0, so the buffer comes back empty and nothing is read.
  if (count < 0) count = 0;
  buffer.resize(size_t(count));
  ReadBuffer(buffer.data(), count);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    // A write that takes nothing fails the same way as an empty read: the hook runs, then
    // EWriteError is thrown.
    if (n <= 0) {
      WriteError();
      throw EWriteError(String(msg::SWriteError));
    }
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count, int64_t bufferSize) {
  if (bufferSize <= 0) bufferSize = kDefaultCopyBlock;
  const bool whole = count <= 0;
  // A whole copy rewinds the source and reads until Read gives 0. A counted copy uses ReadBuffer,
  // so a short source raises. With count 100000 and the default block, the copy moves 65536 bytes,
  // then 34464.
  if (whole) {
    source.SetPosition(0);
  } else {
    // The buffer never needs to be larger than the count.
    bufferSize = std::min(bufferSize, count);
  }
  TBytes block(static_cast<size_t>(bufferSize));
  int64_t copied = 0;
  for (;;) {
    int64_t n;
    if (whole) {
      n = source.Read(block.data(), bufferSize);
      if (n <= 0) break;
    } else {
      n = std::min(bufferSize, count - copied);
      if (n <= 0) break;
      source.ReadBuffer(block.data(), n);
    }
    WriteBuffer(block.data(), n);
    copied += n;
  }
  return copied;
}

// ---- TCustomMemoryStream -----------------------------------------------------------------------

void TCustomMemoryStream::SetPointer(void* memory, int64_t size) {
  FMemory = static_cast<uint8_t*>(memory);
  FSize = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // A position at or past the end reads 0 bytes.
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, size_t(n));
  FPosition += n;
  return n;
}

// This kind accepts no bytes, so WriteBuffer on it fails through WriteError.
int64_t TCustomMemoryStream::Write(const void*, int64_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = FSize; break;
    default: throw EStreamError(String(msg::SStreamSeekError));
  }
  int64_t target = 0;
  // An overflowing sum or a negative target raises; a target past FSize is accepted.
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    throw EStreamError(String(msg::SStreamSeekError));
  FPosition = target;
  return FPosition;
}

void TCustomMemoryStream::SetSize(int64_t) { throw EStreamError(String(msg::SStreamFixedSize)); }

// Writes from the start of the memory whatever FPosition is.
void TCustomMemoryStream::SaveToStream(TStream& stream) const { stream.WriteBuffer(FMemory, FSize); }

void TCustomMemoryStream::SaveToFile(const String& fileName) const {
  Scoped<TFileStream> file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- TPointerStream ----------------------------------------------------------------------------

TPointerStream::TPointerStream(void* memory, int64_t size, bool readOnly) : FReadOnly(readOnly) {
  // A null pointer is accepted only with size 0.
  if (size < 0 || (memory == nullptr && size != 0)) throw EStreamError(String(msg::SStreamSizeError));
  SetPointer(memory, size);
}

TPointerStream::TPointerStream(const void* memory, int64_t size)
    : TPointerStream(const_cast<void*>(memory), size, true) {}

int64_t TPointerStream::Write(const void* buffer, int64_t count) {
  // The block never grows. With size 10, position 8 and count 5, two bytes are written, and
  // WriteBuffer then raises on the remainder.
  if (FReadOnly || count <= 0 || FPosition >= Size()) return 0;
  const int64_t n = std::min(count, Size() - FPosition);
  std::memcpy(static_cast<uint8_t*>(Memory()) + FPosition, buffer, size_t(n));
  FPosition += n;
  return n;
}

// ---- TMemoryStream -----------------------------------------------------------------------------

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = 0;
  // end = FPosition + count is checked for overflow before it is used as a size.
  if (__builtin_add_overflow(FPosition, count, &end)) throw EStreamError(String(msg::SStreamSizeError));
  if (end > int64_t(FData.size())) {
    // resize value-initialises the new bytes, so any gap between the old end and FPosition becomes
    // zeros. Sync is needed because the resize may move the buffer.
    FData.resize(size_t(end));
    Sync();
  }
  std::memcpy(FData.data() + FPosition, buffer, size_t(count));
  FPosition = end;
  return count;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(String(msg::SStreamSizeError));
  FData.resize(size_t(size));
  Sync();
  // The position is pulled back to the new end when it lay past it.
  if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear() {
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  TBytes().swap(FData);
  Sync();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  TBytes data;
  size_t used = 0;
  for (;;) {
    // The buffer grows whenever less than one block is free: 0 becomes 65536 on the first pass,
    // then the size doubles.
    if (data.size() - used < size_t(kDefaultCopyBlock))
      data.resize(std::max(data.size() * 2, used + size_t(kDefaultCopyBlock)));
    const int64_t n = stream.Read(data.data() + used, int64_t(data.size() - used));
    if (n <= 0) break;
    used += size_t(n);
  }
  // Reading into a local vector and swapping at the end means a throwing Read leaves FData and the
  // position untouched.
  data.resize(used);
  FData.swap(data);
  Sync();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  Scoped<TFileStream> file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// ---- TBytesStream, TStringStream ---------------------------------------------------------------

TBytesStream::TBytesStream(TBytes bytes) {
  // Sync points the inherited Read and Seek at the moved bytes.
  FData = std::move(bytes);
  Sync();
}

namespace {

TBytes Encode(const String& text, TStringEncoding encoding) {
  // Any encoding other than encUTF16LE is treated as UTF-8.
  return encoding == encUTF16LE ? StringToUtf16LE(text) : StringToUtf8Bytes(text);
}

String Decode(const uint8_t* data, size_t size, TStringEncoding encoding) {
  if (encoding == encUTF16LE) return Utf16LEToString(data, size);
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

TStringStream::TStringStream(const String& text, TStringEncoding encoding)
    : TBytesStream(Encode(text, encoding)), FEncoding(encoding) {}

TStringStream::TStringStream(TBytes bytes, TStringEncoding encoding)
    : TBytesStream(std::move(bytes)), FEncoding(encoding) {}

String TStringStream::DataString() const { return Decode(FData.data(), FData.size(), FEncoding); }

String TStringStream::ReadString(int64_t byteCount) {
  if (byteCount <= 0 || FPosition >= Size()) return String();
  // Decodes only the bytes that exist, from the position up to byteCount.
  const int64_t n = std::min(byteCount, Size() - FPosition);
  String text = Decode(FData.data() + FPosition, size_t(n), FEncoding);
  FPosition += n;
  return text;
}

void TStringStream::WriteString(const String& text) { WriteBuffer(Encode(text, FEncoding)); }

// ---- TFileStream -------------------------------------------------------------------------------

TFileStream::TFileStream(const String& fileName, uint16_t mode) : FFileName(fileName) {
  // fmCreate is 0xFF00, so all its bits must be set. The share flags 0x10..0x40 never match it and
  // are otherwise ignored.
  const bool create = (mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  int error = 0;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // Only the low two bits choose the access; the value 3 is not a mode and becomes EINVAL.
    switch (mode & 3) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: error = EINVAL; break;
    }
  }
  const std::string path = StringToUtf8(fileName);
  // A name with a NUL in it would name another file at the OS edge.
  if (path.find('\0') != std::string::npos) error = EINVAL;
  if (error == 0) {
    do {
      // Retried when a signal interrupts the call; the process umask filters the 0666 permissions.
      FHandle = ::open(path.c_str(), flags, 0666);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) {
      error = errno;
    } else {
      struct stat info {};
      // Opening a directory read-only can succeed, so the descriptor is checked here and rejected
      // with EISDIR.
      if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        error = EISDIR;
      }
    }
  }
  if (error != 0) {
    // Create failures and open failures raise different exception classes.
    if (create) throw EFCreateError(Format(msg::SFCreateErrorEx, {fileName, SysErrorMessage(error)}));
    throw EFOpenError(Format(msg::SFOpenErrorEx, {fileName, SysErrorMessage(error)}));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Each call moves at most 1 GiB. The loop runs until `count` is reached or the file ends, so a
    // short count means end of file.
    const ssize_t n = ::read(FHandle, p + done, size_t(std::min(count - done, kMaxSysTransfer)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(String(msg::SReadError));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, p + done, size_t(std::min(count - done, kMaxSysTransfer)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(String(msg::SWriteError));
    }
    // A write that takes nothing stops the loop; WriteBuffer then raises on the rest.
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: throw EStreamError(String(msg::SStreamSeekError));
  }
  const off_t result = ::lseek(FHandle, off_t(offset), whence);
  if (result < 0) throw EStreamError(String(msg::SStreamSeekError));
  return int64_t(result);
}

int64_t TFileStream::Size() {
  struct stat info {};
  // Falls back to the seek-based size when fstat fails.
  if (::fstat(FHandle, &info) != 0) return TStream::Size();
  return int64_t(info.st_size);
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(String(msg::SStreamSizeError));
  // ftruncate leaves the file offset where it was, so only an offset past the new end needs
  // moving.
  const int64_t position = Position();
  int rc;
  do {
    rc = ::ftruncate(FHandle, off_t(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw EWriteError(String(msg::SWriteError));
  if (position > size) Seek(size, soBeginning);
}

TBytesStream::~TBytesStream() = default;

}  // namespace vantrel
