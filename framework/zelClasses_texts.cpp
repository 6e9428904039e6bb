/*
 * Turns texts into and out of an enciphered hex form, loads a replacement cipher key from a file,
 * packs lines into a Base64 tag-length-value form, and reads and writes database connection
 * settings. Encrypting chains a stream of the plain bytes through TzelSnowCiphr and then a hex
 * stage, so reading the outer stream pulls bytes through both. Decrypting builds the same chain in
 * the opposite order. Every TzelSnowCiphr takes its key from gTextKey when Prepare runs, so
 * SetTextKeyFile must finish before any encrypting or decrypting starts. TzelConnectionInfo uses
 * EncryptText and DecryptText for its password field.
 */
#include "framework/zelClasses_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/hexcipher.h"
#include "base/quUtils.h"
#include "base/tavClasses.h"
#include "base/tavUtils.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelStrings.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// ---- the text key -------------------------------------------------------------------------------

// Set once at start (SetTextKeyFile), read without a lock; trivially destructible.
struct TextKeyState {
  // True only after SetTextKeyFile has accepted a file; Prepare then uses key instead of the
  // built-in key.
  bool fromFile = false;
  uint8_t key[16] = {};
};
TextKeyState gTextKey;

// The built-in key is put together at run time from two halves of its own.
void BuiltInTextKey(uint8_t* key) {
  static constexpr uint8_t kA[16] = {0x5A, 0x13, 0xC7, 0x88, 0x2E, 0x91, 0x04, 0x6B,
                                     0xF0, 0x3D, 0xA9, 0x57, 0x1C, 0xE2, 0x76, 0xB8};
  static constexpr uint8_t kB[16] = {0x2F, 0x76, 0xA3, 0xE1, 0x4C, 0xF8, 0x62, 0x0E,
                                     0x97, 0x58, 0xCB, 0x30, 0x7D, 0x8F, 0x15, 0xDA};
  // The two tables are combined byte by byte; because 7 is odd, (i * 7) & 15 visits every index of
  // kB exactly once as i runs from 0 to 15.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(kA[i] ^ kB[(i * 7) & 15]);
}

// Returns 0 to 15 for a hex digit of either case and -1 for anything else, which callers treat as
// a refusal.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- byte forms ---------------------------------------------------------------------------------

bool IsValidUtf8(const TBytes& b) {
  // Walks one encoded character at a time: the lead byte fixes how many continuation bytes follow
  // and which payload bits they add. Lead bytes C0, C1 and anything above F4 are refused outright;
  // the decoded value is then checked against overlong forms, the surrogate range D800 to DFFF and
  // the limit 10FFFF. Example: E2 82 AC gives more 2 and cp 0x2, then 0x82, then 0x20AC, which
  // passes.
  size_t i = 0;
  while (i < b.size()) {
    const uint8_t c = b[i];
    int more;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + more, so that index must be inside the buffer; a
    // sequence cut off at the end fails.
    if (i + static_cast<size_t>(more) >= b.size()) return false;
    for (int k = 1; k <= more; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b[i + k] & 0x3F);
    }
    if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// Chars below 0x80 are copied as single bytes. The first char at 0x80 or above drops that work and
// converts the whole text through StringToAnsi instead.
TBytes TextAsAnsiBytes(StringView text) {
  TBytes bytes(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0x80) {
      const AnsiString ansi = StringToAnsi(text);
      return TBytes(ansi.begin(), ansi.end());
    }
    bytes[i] = static_cast<uint8_t>(text[i]);
  }
  return bytes;
}

// The enciphered bytes of the payload's hex digits.
void DecryptPayload(StringView text, TStream& target) {
  // An optional leading tag, up to the first '>', is skipped whatever its name or attributes. A
  // '<' with no closing '>' writes nothing to target.
  StringView payload = text;
  if (!text.empty() && text[0] == u'<') {
    const size_t close = text.find(u'>');
    if (close == StringView::npos) return;
    (void)TzelHeaders::Create(text.substr(1, close - 1));  // the attributes are not used
    payload = text.substr(close + 1);
  }
  if (payload.empty()) return;
  // The hex digits go in as bytes. The hex stage turns each digit pair into one byte, the SNOW
  // stage deciphers it, and SaveToStream pulls the whole chain into target.
  Scoped<TBytesStream> source(TextAsAnsiBytes(payload));
  auto hex = New<THexCipherStream>(&source, cyDecrypt, cimRead);
  auto snow = New<TzelSnowCiphr>(hex.get(), cyDecrypt, cimRead);
  snow->SaveToStream(target);
}

// Only texts that begin with this full prefix count as encrypted, so a plain password that merely
// starts with '<' is kept as it is.
bool IsEncryptedText(StringView text) { return text.starts_with(u"<encrypt"); }

}  // namespace

// An empty name resets to the built-in key. gTextKey is written only at the very end, after every
// check has passed, so any exception leaves the key that was already in force.
void SetTextKeyFile(const String& fileName) {
  if (fileName.empty()) {
    gTextKey = TextKeyState{};
    return;
  }
  const std::string path = StringToUtf8(fileName);
  // O_NONBLOCK keeps the open itself from waiting on a FIFO or device; such a file is then refused
  // by the regular-file check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw EzelException(Format(msg::STextKeyFileOpen, {fileName, SysErrorMessage(errno)}));
  struct stat st {};
  char buffer[128];
  ssize_t n = -1;
  const bool statOk = ::fstat(fd, &st) == 0;
  // The read happens only when every check passes; otherwise n stays -1. The checks below then
  // report the first failure in a fixed order: not a regular file, group or other mode bits set,
  // another owner, read error.
  if (statOk && S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 && st.st_uid == ::geteuid())
    n = ::read(fd, buffer, sizeof buffer);
  // errno is captured before close, which may change it.
  const int readError = errno;
  ::close(fd);
  if (!statOk || !S_ISREG(st.st_mode)) throw EzelException(Format(msg::STextKeyFileBad, {fileName}));
  if (st.st_mode & (S_IRWXG | S_IRWXO)) throw EzelException(Format(msg::STextKeyFileShared, {fileName}));
  // Its owner can read it and change its mode whenever they like.
  if (st.st_uid != ::geteuid()) throw EzelException(Format(msg::STextKeyFileOwner, {fileName}));
  if (n < 0) throw EzelException(Format(msg::STextKeyFileOpen, {fileName, SysErrorMessage(readError)}));
  // A file that fills the buffer holds more than a key and its line end.
  if (n == ssize_t(sizeof buffer)) throw EzelException(Format(msg::STextKeyFileBad, {fileName}));
  TextKeyState state;
  ssize_t used = 0;
  // Exactly 32 hex digits are needed; used + 1 < n keeps both digits of a pair inside what was
  // read. Example: a file of 32 digits and a line feed gives n 33 and fills all 16 bytes, with
  // used ending at 32; the one byte left is the line feed.
  for (int i = 0; i < 16; ++i, used += 2) {
    const int hi = used + 1 < n ? HexDigitValue(buffer[used]) : -1;
    const int lo = used + 1 < n ? HexDigitValue(buffer[used + 1]) : -1;
    if (hi < 0 || lo < 0) throw EzelException(Format(msg::STextKeyFileBad, {fileName}));
    state.key[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // Only blanks, tabs, CR and LF may follow the digits, so a 33rd digit refuses the file.
  for (; used < n; ++used)
    if (buffer[used] != ' ' && buffer[used] != '\t' && buffer[used] != '\r' && buffer[used] != '\n')
      throw EzelException(Format(msg::STextKeyFileBad, {fileName}));
  state.fromFile = true;
  gTextKey = state;
}

// The key is copied after the inherited Prepare, so whatever that step leaves in Key is replaced
// by the file key or the built-in key.
void TzelSnowCiphr::Prepare() {
  TSnow2CipherStream::Prepare();
  if (gTextKey.fromFile)
    std::memcpy(Key, gTextKey.key, 16);
  else
    BuiltInTextKey(Key);
}

String EncryptStreamToHex(TStream& stream) {
  // The stages are chained so that reading hex reads enciphered bytes from snow, which in turn
  // reads plain bytes from stream; the output holds two hex digits per plain byte.
  auto snow = New<TzelSnowCiphr>(&stream, cyEncrypt, cimRead);
  auto hex = New<THexCipherStream>(snow.get(), cyEncrypt, cimRead);
  // Read in blocks of 512 until a block comes back shorter; the digits are ASCII.
  String text;
  int64_t left = 0;
  try {
    left = stream.Size() - stream.Position();
  } catch (const Exception&) {  // a stream that cannot tell: no room reserved
  }
  // Two digits per remaining byte. Sizes of 1 GiB or more, and streams that cannot report a size,
  // get no reservation, and the string grows as it goes.
  if (left > 0 && left < (int64_t(1) << 30)) text.reserve(size_t(left) * 2);
  uint8_t block[512];
  for (;;) {
    const auto n = static_cast<size_t>(hex->Read(block, sizeof block));
    // Each byte the hex stage yields is an ASCII digit, so widening it to one char keeps the text
    // intact.
    text.append(block, block + n);
    if (n < sizeof block) return text;
  }
}

String EncryptText(StringView text) {
  // An empty text gives an empty result with no tag, and DecryptText likewise returns empty for an
  // empty input.
  if (text.empty()) return String();
  Scoped<TBytesStream> source(StringToUtf8Bytes(text));
  // The plain bytes are UTF-8, which matches the encoding attribute in the tag.
  return String(msg::STextEncryptTag) + EncryptStreamToHex(source);
}

void DecryptTextToStream(StringView text, TStream& stream) { DecryptPayload(text, stream); }

String DecryptText(StringView text) {
  if (text.empty()) return String();
  Scoped<TBytesStream> plain;
  DecryptPayload(text, plain);
  // Cut to the stream's Size so that only the written bytes are checked and converted.
  TBytes bytes = plain.Bytes();
  bytes.resize(static_cast<size_t>(plain.Size()));
  // Valid UTF-8 is read as UTF-8 and any other bytes as ANSI, so deciphering under a different key
  // still returns some text instead of failing.
  if (IsValidUtf8(bytes)) return Utf8BytesToString(bytes);
  return AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- TzelHeaders --------------------------------------------------------------------------------

TzelHeaders TzelHeaders::Create(StringView data) {
  // Items are split at blanks, and double or single quotes keep blanks inside an item. Each item
  // is then cut at '=' into the part before and the part after, so type="hs" version="1.0" gives
  // two pairs.
  TzelHeaders headers;
  TSysCharSet blanks, quotes, none;
  blanks.Include(u' ');
  quotes.Include(u'"');
  quotes.Include(u'\'');
  StrToStrings(
      data, nullptr,
      [&](TObject*, int32_t, const String& item, bool&) {
        headers.FItems.push_back({GetSplitPart(item, u'=', 0, u'"'), GetSplitPart(item, u'=', 1, u'"')});
      },
      blanks, none, quotes, 0);
  return headers;
}

// ---- TLV text -----------------------------------------------------------------------------------

String StringsToTLVBase64(const std::vector<String>& values) {
  if (values.empty()) return String();
  // The count is checked before trimming, so 256 values raise even when most of them are blank.
  if (values.size() > 255) throw EzelException(msg::STLVTooManyLines);
  TBytes entries;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string utf8 = StringToUtf8(Trim(values[i]));
    // Blank entries are skipped, but the tag keeps the original 1-based position, so tags can have
    // gaps: {"a", "", "bc"} gives 01 01 'a' 03 02 'b' 'c'.
    if (utf8.empty()) continue;
    if (utf8.size() > 255) throw EzelException(Format(msg::STLVLineTooLong, {int32_t(i + 1)}));
    entries.push_back(static_cast<uint8_t>(i + 1));
    entries.push_back(static_cast<uint8_t>(utf8.size()));
    entries.insert(entries.end(), utf8.begin(), utf8.end());
  }
  return EncodeBase64(entries.data(), static_cast<int64_t>(entries.size()));
}

String TextToTLVBase64(StringView text) {
  if (text.empty()) return String();
  std::vector<String> lines;
  size_t start = 0;
  // i runs one past the end so the last line is emitted even with no line end after it, and CR LF
  // counts as a single break. Example: "a\r\nb\n" gives "a", "b" and an empty third line, which is
  // removed below.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A line end at the very end starts no further line.
  if (!lines.empty() && start > text.size() && lines.back().empty() &&
      (text.back() == u'\n' || text.back() == u'\r'))
    lines.pop_back();
  // Dropping that trailing empty line matters for the count: 255 lines followed by a final line
  // end still stay within the 255-entry limit.
  return StringsToTLVBase64(lines);
}

// ---- TzelConnectionInfo -------------------------------------------------------------------------

namespace {

// Pairs a parameter name with the member it fills. The table drives both loaders and Save, so a
// field added here is read and written under the same name by all three.
struct ConnectionTextField {
  const char16_t* key;
  String TzelConnectionInfo::*field;
};

constexpr ConnectionTextField kConnectionTexts[] = {
    {u"DBName", &TzelConnectionInfo::DBName},
    {u"DBHost", &TzelConnectionInfo::DBHost},
    {u"DBPort", &TzelConnectionInfo::DBPort},
    {u"DBUserName", &TzelConnectionInfo::DBUserName},
    {u"DBPassword", &TzelConnectionInfo::DBPassword},
    {u"UserName", &TzelConnectionInfo::UserName},
    {u"AppGuid", &TzelConnectionInfo::AppGuid},
    {u"Language", &TzelConnectionInfo::Language},
    {u"DBServicePort", &TzelConnectionInfo::DBServicePort},
};

// A missing item yields an empty string rather than an error.
String BagText(const Ref<IMiscParams>& bag, const char16_t* key) {
  const IParamItem* item = bag->ItemOfName(key);
  return item ? item->AsString() : String();
}

}  // namespace

// Text fields come from the table. The password is decrypted only when it carries the encrypt
// prefix; otherwise it is kept as plain text. UseSSL is false when the item is missing.
void TzelConnectionInfo::Load(const Ref<IMiscParams>& params) {
  const Ref<IMiscParams> bag = CopyMiscParams(params, String());
  for (const auto& f : kConnectionTexts) this->*f.field = BagText(bag, f.key);
  if (IsEncryptedText(DBPassword)) DBPassword = DecryptText(DBPassword);
  const IParamItem* ssl = bag->ItemOfName(u"UseSSL");
  UseSSL = ssl && ssl->AsBoolean();
  // SimpleConnection and DBService pass true to AsBoolean here, while the JSON loader passes false
  // for SimpleConnection.
  SimpleConnection = tvu::AsBoolean(BagText(bag, u"SimpleConnection"), true);
  DBService = tvu::AsBoolean(BagText(bag, u"DBService"), true);
}

// Clearing goes through the bag loader with a null reference, so it sets every field that loader
// sets and leaves IgnoreVersion alone.
void TzelConnectionInfo::Clear() { Load(Ref<IMiscParams>()); }

void TzelConnectionInfo::Load(StringView connectionString) {
  // An empty string clears the record instead of being parsed.
  if (connectionString.empty()) return Clear();
  Owned<TJSONValue> json;
  try {
    // The Base64 text decodes to JSON text. A decoding or parsing exception is swallowed and
    // leaves json null, which is passed as is to the lookups below.
    json = TJSONObject::ParseJSONValue(StringView(DecodeBase64String(connectionString)), false);
  } catch (const Exception&) {
    json = nullptr;
  }
  // Valid JSON that is not an object is the one case that raises.
  if (json && json->Kind() != jvkObject) throw EInvalidCast(msg::SInvalidCast);
  for (const auto& f : kConnectionTexts) this->*f.field = TJSONValueHelper::GetString(json.get(), f.key);
  // Unlike the bag loader, this passes the password to DecryptText with no tag check.
  DBPassword = DecryptText(DBPassword);
  UseSSL = tvu::AsBoolean(TJSONValueHelper::GetString(json.get(), u"UseSSL"), false);
  SimpleConnection = tvu::AsBoolean(TJSONValueHelper::GetString(json.get(), u"SimpleConnection"), false);
  DBService = tvu::AsBoolean(TJSONValueHelper::GetString(json.get(), u"DBService"), true);
}

void TzelConnectionInfo::Save(const Ref<IMiscParams>& params) const {
  // A record with no DBName, or a null bag, writes nothing.
  if (DBName.empty() || !params) return;
  for (const auto& f : kConnectionTexts) {
    const String& value = this->*f.field;
    // Only DBPassword goes through EncryptText; an empty password is stored empty, without the
    // tag.
    params->Param(f.key)->SetAsString(f.field == &TzelConnectionInfo::DBPassword ? EncryptText(value)
                                                                                 : value);
  }
  params->Param(u"UseSSL")->SetAsBoolean(UseSSL);
  params->Param(u"SimpleConnection")->SetAsBoolean(SimpleConnection);
  params->Param(u"DBService")->SetAsBoolean(DBService);
}

}  // namespace vantrel
