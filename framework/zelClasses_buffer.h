// zelClasses (buffer; zelClasses.h includes this part): TzelBuffer, the framework's growable memory
// block, and the unit's Base64 codec and file opener.
//
// TzelBuffer collects text (UTF-16LE, no terminator) and raw bytes at its end, reads and writes
// files and streams, compresses with zlib and gives its content as hex text, Base64, UTF-16 text
// and an MD5 digest.
//
//   SOB <= EOD <= EOB   start of block, end of data, end of block; all nullptr while the buffer
//                       holds no memory. Count = EOD - SOB, Size = EOB - SOB, CharCount = Count / 2.
//   growth              a write that needs as much room as is free, or more, grows the block by
//                       (need div 2048) * 2048 + 4096 bytes; a buffer stays below 2 GiB
//                       (EzelException "Buffer size limit exceeded" otherwise).
//   memory              blocks come from malloc and go back with free: Attach takes one, Detach
//                       hands one over (TMemBlock frees it).
//
// Compression: Compress appends the zlib form (default level, window bits 15); CompressToStream
// writes zlib or gzip (window bits 31) in one piece after the deflate stream closed. Every
// decompression reads the zlib form only and stops at DecompressLimit inflated bytes per call
// (256 MiB unless set; 0 or less: no limit) with EZDecompressionError "Decompressed data exceeds
// the limit of %d bytes", so data from a peer cannot exhaust memory. Damaged data raises
// EZDecompressionError with zlib's text; what was appended before stays.
//
// Files: SaveToFile, SaveToFileUTF8, CompressToFile and DecompressTo(file name) replace the file
// atomically (a temporary file in the same folder, flushed, then renamed over it): a failed save
// leaves the old file. File errors raise the platform's file errors.
//
// Base64: RFC 4648, "=" padding, no line breaks. DecodeBase64 skips every character outside the
// alphabet and "=" (line breaks, blanks) and decodes in groups of four collected characters:
// padding is counted per group (the digits before the group's first "=" count), so joined Base64
// texts decode one after another; a short last group without padding gives the bytes its digits
// hold (two digits one byte, three digits two bytes, one digit none).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "framework/zelClasses.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Objects.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelBufferTooLarge = u"Buffer size limit exceeded";
inline constexpr const char16_t* SzelDigestFailed = u"MD5 digest failed";
inline constexpr const char16_t* SzelDecompressLimit = u"Decompressed data exceeds the limit of %d bytes";
}  // namespace msg

// A malloc block that frees itself.
struct TMemBlockFree {
  void operator()(uint8_t* block) const { std::free(block); }
};
using TMemBlock = std::unique_ptr<uint8_t, TMemBlockFree>;

class TzelBuffer : public TObject {
 public:
  static constexpr int64_t kDefaultDecompressLimit = int64_t(256) << 20;

  TzelBuffer();
  ~TzelBuffer() override;

  // ---- writing: each appends at EOD and sets Changed; counts of 0 or less write nothing ----
  void Write(const uint8_t* buffer, int64_t count);
  void Write(StringView s);              // UTF-16LE code units, two bytes each
  void Write(StringView s, Char comma);  // s, then the one character
  void Write(std::string_view bytes);    // bytes as they are (UTF-8 text)
  void Write(const TBytes& bytes);
  void Write(int32_t value);                      // the decimal text
  void Write(TDateTime date, StringView format);  // FormatDateTime with the process-wide settings
  void Write(StringView format, std::initializer_list<FormatArg> args);
  void Writeln();              // CR LF
  void Writeln(StringView s);  // s (when not empty), CR LF
  void Writeln(StringView format, std::initializer_list<FormatArg> args);
  void WriteData(uint8_t b);
  void Write(Char) = delete;  // a character is no number: write a text or use Write(s, comma)

  // ---- memory ----
  // Room for `count` more bytes (see growth above); `moveEOD` also takes them into the data
  // without setting their content.
  void Grow(int64_t count, bool moveEOD = false);
  // Empties the data and keeps the memory; sets Changed.
  void ClearData();
  // Frees the memory; Changed is not touched.
  void Clear();
  // Clear, then takes over `data` of `size` bytes as the whole data (nothing for size 0).
  void Attach(TMemBlock data, int64_t size);
  // Hands the data's block and Count to the caller; the buffer is left without memory.
  void Detach(TMemBlock& data, int64_t& size);
  bool Changed() const { return FChanged; }
  void HitChanged() { FChanged = false; }
  uint8_t* SOB() const { return FSOB; }
  uint8_t* EOD() const { return FEOD; }
  uint8_t* EOB() const { return FEOB; }

  // ---- reading ----
  int64_t Count() const { return FEOD - FSOB; }
  int64_t Size() const { return FEOB - FSOB; }
  int64_t CharCount() const { return Count() / 2; }
  String AsString() const;   // the first CharCount UTF-16 units
  int32_t RowCount() const;  // the data bytes equal to 13
  // True exactly when the data is these UTF-16 units; False for a null text or a buffer without
  // memory.
  bool SameString(StringView s) const;
  bool SameString(const Char* s, int32_t length) const;
  // A read-only stream over the data; the same object every time, pointed at the data anew when
  // it moved or changed length. Freed with the buffer.
  TStream& PointerStream();
  String MD5() const;  // 32 lower-case hex digits

  // ---- conversions ----
  TBytes AsHex() const;              // two upper-case digits per byte
  void SetAsHex(const TBytes& hex);  // Clear, then the decoded bytes
  String AsBase64() const;
  void SetAsBase64(StringView text);  // Clear, then the decoded bytes
  // The data read as UTF-16 becomes its bytes in the ANSI code page (an empty result leaves the
  // buffer without memory).
  void ConvertStringToAnsi();
  // The data read as UTF-8 becomes UTF-16 in a block of twice the old Count.
  void ConvertUtf8ToString();

  // ---- files and streams ----
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const String& fileName) const;
  // EF BB BF, then the UTF-8 of AsString.
  void SaveToFileUTF8(const String& fileName) const;
  // Appends from the stream's position in blocks of 8192 until a block comes back shorter.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const String& fileName);

  // ---- compression ----
  int64_t DecompressLimit() const { return FDecompressLimit; }
  void SetDecompressLimit(int64_t value) { FDecompressLimit = value; }
  void Compress(const uint8_t* data, int64_t length);    // appends the zlib form
  void Compress(StringView text);                        // of the text's UTF-16LE bytes
  void Decompress(const uint8_t* data, int64_t length);  // appends the inflated bytes
  void Decompress(TStream& stream);                      // zlib data from the stream's position
  void CompressToStream(TStream& stream, bool gzip) const;
  void CompressToFile(const String& fileName, bool gzip) const;
  // The whole data inflated: as UTF-16 text, into a stream (blocks of 1 MiB), into a file. An
  // empty buffer inflates to nothing.
  String DecompressTo() const;
  void DecompressTo(TStream& stream) const;
  void DecompressTo(const String& fileName) const;

 private:
  void Reallocate(int64_t capacity);
  void Append(const uint8_t* data, int64_t count);
  void AppendUtf16(StringView s);
  void DecompressFrom(TStream& source);

  bool FChanged = false;
  Owned<TPointerStream> FPointerStream;
  uint8_t* FSOB = nullptr;
  uint8_t* FEOD = nullptr;
  uint8_t* FEOB = nullptr;
  int64_t FDecompressLimit = kDefaultDecompressLimit;
};

// Creates the file, or opens it for writing cut to length 0; other processes may still open it.
Owned<TFileStream> RewriteFileStream(const String& fileName);

String EncodeBase64(const void* data, int64_t count);  // "" for a count of 0 or less
String EncodeBase64String(StringView text);            // of the text's UTF-16LE bytes
TBytes DecodeBase64(StringView text);
String DecodeBase64String(StringView text);  // the bytes read as UTF-16LE

}  // namespace vantrel
