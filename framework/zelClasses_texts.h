// zelClasses_texts (part of the unit zelClasses): text forms other subsystems store or show.
//
//   EncryptText / DecryptText   the encrypted text form: the tag
//                               <encrypt type="hs" version="1.0" encoding="utf-8"> and the upper-case
//                               hex digits of the text's UTF-8 bytes enciphered with SNOW 2.0 (128-bit
//                               text key, zero IV). Decrypting accepts any tag or none.
//   TzelSnowCiphr               the SNOW 2.0 stream of that form, keyed with the text key
//   SetTextKeyFile              replaces the built-in text key with the key of a key file
//   TzelHeaders                 name=value pairs of a blank-separated text (quotes keep blanks)
//   StringsToTLVBase64          texts packed as tag, length, UTF-8 bytes, in Base64
//   TzelConnectionInfo          database connection settings: a parameter bag or the Base64 JSON form
//
// The encrypted form hides values from a casual reader; it does not protect them from whoever
// holds the key (the built-in key ships with every copy of the program; a key file is only as
// safe as its permissions). Decrypting never raises: text that is not hex or was enciphered under
// another key gives other bytes, bytes that are not UTF-8 are read in the ANSI code page.
// The functions keep no state; the text key is set once at start, before other threads run.
#pragma once

#include <cstdint>
#include <vector>

#include "base/snow2cipher.h"
#include "framework/zelClasses_params.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* STextEncryptTag =
    u"<encrypt type=\"hs\" version=\"1.0\" encoding=\"utf-8\">";
inline constexpr const char16_t* STextKeyFileOpen = u"Cannot read the text key file %s: %s";
inline constexpr const char16_t* STextKeyFileShared =
    u"The text key file %s can be read by other users (chmod 600 it)";
inline constexpr const char16_t* STextKeyFileOwner = u"The text key file %s belongs to another user";
inline constexpr const char16_t* STextKeyFileBad =
    u"The text key file %s does not hold 32 hexadecimal digits";
inline constexpr const char16_t* STLVTooManyLines = u"TLV text: more than 255 lines";
inline constexpr const char16_t* STLVLineTooLong = u"TLV text: line %d is longer than 255 UTF-8 bytes";
}  // namespace msg

// ---- encrypted text -----------------------------------------------------------------------------

// The key file holds 32 hex digits (16 bytes), optionally followed by blanks or a line end; it is
// a regular file of the process's own user that neither the group nor others may read or write. "" goes back
// to the built-in key. Raises EzelException (and keeps the present key) when the file is refused.
void SetTextKeyFile(const String& fileName);

class TzelSnowCiphr : public TSnow2CipherStream {
 public:
  using TSnow2CipherStream::TSnow2CipherStream;

 protected:
  // The inherited preparation, then the text key.
  void Prepare() override;
};

String EncryptText(StringView text);
String DecryptText(StringView text);
// The decrypted bytes into `stream`; nothing for an empty text.
void DecryptTextToStream(StringView text, TStream& stream);
// The hex digits of the enciphered bytes from the stream's position to its end, without the tag.
String EncryptStreamToHex(TStream& stream);

// ---- headers ------------------------------------------------------------------------------------

struct TzelHeaderItem {
  String Name;
  String Value;
};

struct TzelHeaders {
  std::vector<TzelHeaderItem> FItems;

  static TzelHeaders Create(StringView data);
};

// ---- TLV text -----------------------------------------------------------------------------------

// One entry per non-empty text (trimmed of blanks and control characters): its 1-based position,
// its UTF-8 length, its UTF-8 bytes. "" when no entry is written. Tag and length are single
// bytes: more than 255 texts, or a text over 255 UTF-8 bytes, raise EzelException.
String StringsToTLVBase64(const std::vector<String>& values);
// The lines of the text (cut at CR LF, LF or CR).
String TextToTLVBase64(StringView text);

// ---- connection settings ------------------------------------------------------------------------

// Never log a record: it holds the database password.
struct TzelConnectionInfo {
  String DBName;
  String DBHost;
  String DBPort;
  String DBUserName;
  String DBPassword;  // plain in memory
  String UserName;
  bool UseSSL = false;
  bool SimpleConnection = true;
  String AppGuid;
  String Language;
  bool IgnoreVersion = false;  // neither loaded nor saved
  bool DBService = true;
  String DBServicePort;

  // From a bag (nil: an empty one). The password may stand encrypted (it begins with "<") or
  // plain. SimpleConnection and DBService default to True.
  void Load(const Ref<IMiscParams>& params);
  // The Base64 JSON form (UTF-16LE JSON text, the password encrypted); "" clears. Text that is
  // no JSON leaves every text empty; JSON that is no object raises EInvalidCast.
  void Load(StringView connectionString);
  void Clear();
  // Nothing when DBName is empty; the password is written encrypted.
  void Save(const Ref<IMiscParams>& params) const;
};

}  // namespace vantrel
