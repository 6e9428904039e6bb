// Byte streams: the abstract TStream and its memory, pointer, bytes, string and file kinds.
//
// Counts and positions are 64-bit. Read and Write answer the bytes moved and may move fewer than
// asked; ReadBuffer and WriteBuffer insist on the full count and raise EReadError / EWriteError.
// A stream is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
inline constexpr TSeekOrigin soFromBeginning = soBeginning;
inline constexpr TSeekOrigin soFromCurrent = soCurrent;
inline constexpr TSeekOrigin soFromEnd = soEnd;

// Our own texts for stream misuse that has no message of its own.
namespace msg {
inline constexpr const char16_t* SStreamSeekError = u"Invalid stream position";
inline constexpr const char16_t* SStreamSizeError = u"Invalid stream size";
inline constexpr const char16_t* SStreamFixedSize = u"Stream size cannot be changed";
}  // namespace msg

class TStream : public TObject {
 public:
  // Bytes actually read (0 at the end of the data) / written. A count of 0 or less moves nothing.
  [[nodiscard]] virtual int64_t Read(void* buffer, int64_t count) = 0;
  [[nodiscard]] virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Answers the new position from the start.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Size by seeking to the end and back; kinds that know their size answer directly.
  virtual int64_t Size();
  // Cuts or extends the data; the position stays unless it lies past the new end.
  // Here: raises EStreamError "Stream size cannot be changed".
  virtual void SetSize(int64_t size);

  // Reads until `count` bytes came; a read that gives nothing runs ReadError, and when the hook
  // returns the read still fails with EReadError "Stream read error" (it never retries).
  void ReadBuffer(void* buffer, int64_t count);
  void ReadBuffer(TBytes& buffer, int64_t count);  // resizes `buffer` to count, then reads
  // Writes all `count` bytes; a write that takes nothing runs WriteError, then EWriteError.
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteBuffer(const TBytes& buffer) { WriteBuffer(buffer.data(), int64_t(buffer.size())); }

  // Copies `count` bytes from `source`'s position into this stream (EReadError when the source
  // runs short). A count of 0 or less copies the whole source from its start, read until it ends.
  // `bufferSize` 0 takes the default block of 64 KiB. Answers the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count, int64_t bufferSize = 0);

 protected:
  // Hooks for the failures of ReadBuffer and WriteBuffer; here they raise EReadError "Stream read
  // error" and EWriteError "Stream write error". Kinds may answer them otherwise (close a side).
  virtual void ReadError();
  virtual void WriteError();
};

// A stream over a block of memory it does not own. Read and seek freely; Write transfers nothing
// and SetSize raises: descendants that own or may write their memory override them. The position
// may lie past the end (reads there give 0 bytes); a negative position raises EStreamError.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t size) override;

  // Start of the data (nullptr for an empty owned stream). Moves when an owning stream grows.
  void* Memory() const { return FMemory; }
  // Writes the whole content, from the start whatever the position, into `stream` / a new file.
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const String& fileName) const;

 protected:
  void SetPointer(void* memory, int64_t size);
  int64_t FPosition = 0;

 private:
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
};

// A view over memory given by the caller, which keeps it alive as long as the stream. Writes go
// into the block and stop at its end (it never grows); a read-only view takes nothing.
class TPointerStream : public TCustomMemoryStream {
 public:
  TPointerStream(void* memory, int64_t size, bool readOnly = false);
  TPointerStream(const void* memory, int64_t size);  // read-only
  int64_t Write(const void* buffer, int64_t count) override;
  bool ReadOnly() const { return FReadOnly; }

 private:
  bool FReadOnly;
};

// Memory it owns and grows as written. Writing past the end extends the data, zero-filling any gap.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;

  // Empties the stream and frees its memory.
  void Clear();
  // Replaces the content with the whole of `stream`, read from its start until it ends; the
  // position is 0 afterwards. A failing read leaves the content as it was.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const String& fileName);

 protected:
  TBytes FData;  // exactly Size() bytes
  void Sync() { SetPointer(FData.data(), int64_t(FData.size())); }
};

// A memory stream whose content is a byte array.
class TBytesStream : public TMemoryStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(TBytes bytes);
  ~TBytesStream() override;
  // The content, exactly Size() bytes long.
  const TBytes& Bytes() const { return FData; }
};

// How a string stream holds its text.
enum TStringEncoding { encUTF8, encUTF16LE };

// A bytes stream holding text in one encoding (UTF-8 unless asked otherwise).
class TStringStream : public TBytesStream {
 public:
  explicit TStringStream(const String& text = String(), TStringEncoding encoding = encUTF8);
  explicit TStringStream(TBytes bytes, TStringEncoding encoding = encUTF8);

  TStringEncoding Encoding() const { return FEncoding; }
  // The whole content decoded (broken UTF-8 becomes U+FFFD, an odd UTF-16LE byte is dropped).
  String DataString() const;
  // Reads up to `byteCount` bytes from the position and decodes them.
  String ReadString(int64_t byteCount);
  // Encodes `text` and writes it at the position.
  void WriteString(const String& text);

 private:
  TStringEncoding FEncoding;
};

// Open modes: one access mode, optionally or-ed with a share flag. fmCreate creates the file or
// empties an existing one and opens it for reading and writing. Share flags are accepted and have
// no effect here: other processes may always open the file.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;

// A file opened by name. Failures raise EFCreateError "Cannot create file \"%s\". %s" or
// EFOpenError "Cannot open file \"%s\". %s" with the name as given and the system's reason.
// Read and write failures of the system raise EReadError / EWriteError; a failing seek raises
// EStreamError "Invalid stream position". The descriptor is closed on exec and on destruction.
class TFileStream : public TStream {
 public:
  TFileStream(const String& fileName, uint16_t mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const String& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  String FFileName;
  int FHandle = -1;
};

}  // namespace vantrel
