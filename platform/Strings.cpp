/*
 * Converts text between UTF-16 strings and UTF-8, UTF-16LE, Latin-1 and a configurable ANSI code
 * page, and supplies trimming, case mapping, comparison, searching, quoting and integer and
 * boolean parsing. Case-insensitive comparison comes in two forms: the plain forms map only ASCII
 * letters, and the Ansi forms go through MapCase, which uses ICU with the current case locale. The
 * ANSI code page and case locale live in one published settings record. Settings creates a default
 * record on first use, and ChangeSettings swaps in a changed copy. Every conversion and case
 * mapping reads whichever record is current at that moment.
 */
#include "platform/Strings.h"

#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// U+FFFD, emitted once for each malformed or unencodable sequence.
constexpr char16_t kReplacement = 0xFFFD;

// Writes one code point as 1 to 4 UTF-8 bytes, chosen by the ranges below 0x80, 0x800 and 0x10000.
// Callers pass only values up to 0x10FFFF that are not surrogates.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code points from 0x10000 up are split into a surrogate pair. For example, U+1F600 minus 0x10000
// is 0xF600, which gives the high unit 0xD800+0x3D=0xD83D and the low unit 0xDC00+0x200=0xDE00.
void AppendUtf16(String& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Every unit up to and including the space counts as trimmable, so control characters are trimmed
// too.
bool IsTrimmedChar(Char c) { return c <= 0x20; }

Char AsciiLower(Char c) { return (c >= u'A' && c <= u'Z') ? static_cast<Char>(c + 32) : c; }
Char AsciiUpper(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }

// Process-wide text settings, set at start-up and read on every conversion. A change publishes a
// new immutable record; readers load the current one without a lock. Records are never freed (not
// even by static destruction), so a reader never sees one go.
struct TextSettings {
  std::string AnsiCodePage;
  std::string CaseLocale;
  bool AsciiCase = true;  // plain ASCII texts map case as ASCII does under this locale
};

std::mutex gSettingsLock;  // writers only
std::atomic<const TextSettings*> gSettings{nullptr};

// Publishes a record; the caller holds gSettingsLock.
const TextSettings& Publish(std::unique_ptr<TextSettings> record) {
  // The vector is leaked on purpose, so that no record is ever destroyed while a reader may still
  // hold a reference to it.
  static auto* kept = new std::vector<std::unique_ptr<TextSettings>>();
  kept->push_back(std::move(record));
  gSettings.store(kept->back().get(), std::memory_order_release);
  return *kept->back();
}

// Under a Turkic locale ASCII "I" and "i" map to the dotless and dotted letters; under every other
// locale ICU maps the ASCII letters as ASCII does (for texts without non-ASCII units).
bool AsciiCaseLocale(const std::string& locale) {
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(locale.c_str(), language, sizeof language, &status);
  // If the language cannot be read, the ASCII shortcut is turned off and every text goes through
  // ICU.
  if (U_FAILURE(status)) return false;
  const std::string lang = language;
  return lang != "tr" && lang != "az";
}

const TextSettings& Settings() {
  // This is double-checked creation. The lock-free fast path covers every call after the first,
  // and the second load under the lock stops two racing first callers from each publishing a
  // default record.
  if (const TextSettings* s = gSettings.load(std::memory_order_acquire)) return *s;
  std::lock_guard<std::mutex> lock(gSettingsLock);
  if (const TextSettings* s = gSettings.load(std::memory_order_acquire)) return *s;
  auto first = std::make_unique<TextSettings>();
  first->AnsiCodePage = "windows-1252";
  first->CaseLocale = "en";
  first->AsciiCase = AsciiCaseLocale(first->CaseLocale);
  return Publish(std::move(first));
}

// Publishes a copy of the current settings changed by `change`.
template <class F>
void ChangeSettings(F change) {
  // Settings may take gSettingsLock itself, and std::mutex is not recursive, so it must run before
  // the lock is taken here. Calling it afterwards would deadlock on the first change.
  Settings();  // the first record exists before the lock is taken
  std::lock_guard<std::mutex> lock(gSettingsLock);
  // A relaxed load is enough here, because every store happens under the lock this code holds.
  auto next = std::make_unique<TextSettings>(*gSettings.load(std::memory_order_relaxed));
  change(*next);
  Publish(std::move(next));
}

const std::string& CurrentCodePage() { return Settings().AnsiCodePage; }

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A fresh converter is opened on every call and closed by ConverterPtr when it goes out of scope.
// Nothing is cached.
ConverterPtr OpenConverter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !conv) {
    // An unknown name raises EEncodingError, both when ucnv_open reports failure and when it
    // returns null.
    throw EEncodingError(u"Unknown code page: " + Latin1ToString(name));
  }
  // Unmappable characters become '?', never an error.
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &status);
  return conv;
}

// Returns true for an empty view.
bool AllAscii(StringView s) {
  for (const Char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

String MapCase(StringView s, bool lower) {
  if (s.empty()) return String();
  const TextSettings& settings = Settings();
  // The shortcut applies only when both hold: the locale maps ASCII like ASCII, and the text has
  // no unit at or above 0x80. Otherwise ICU handles the whole text, because mapping can change the
  // length.
  if (settings.AsciiCase && AllAscii(s)) {
    String out(s);
    for (auto& c : out) c = lower ? AsciiLower(c) : AsciiUpper(c);
    return out;
  }
  const char* locale = settings.CaseLocale.c_str();
  // Eight spare units give room for expansions such as German sharp s becoming "SS" in upper case.
  // When that is not enough, ICU reports the required length.
  String out(s.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const auto fn = lower ? u_strToLower : u_strToUpper;
    int32_t n = fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                   reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), locale, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow, n is the exact length needed, so the retry sizes the buffer to n. Only one
      // retry is made. If both attempts fail, the text comes back unchanged.
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    // Any other ICU failure returns the input unchanged rather than raising.
    if (U_FAILURE(status)) return String(s);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return String(s);
}

// The length of the leading run of bytes below 0x80, eight bytes at a time.
size_t AsciiBytes(const unsigned char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // The mask tests the high bit of each of the eight bytes. The first word that has one stops
    // the fast loop, and the byte loop below then finds the exact position.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// The length of the leading run of code units below U+0080, four units at a time.
size_t AsciiUnits(const Char* p, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t word;
    // Four 16-bit units fill 8 bytes. The mask 0xFF80 in each lane finds any unit at or above
    // 0x80, whatever the byte order.
    std::memcpy(&word, p + i, 8);
    if (word & 0xFF80FF80FF80FF80ULL) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Accepts optional surrounding spaces (only U+0020), an optional sign, and then decimal digits or
// hexadecimal digits after "$" or "0x"/"0X". It returns false on empty text, a bare prefix, a
// stray character or overflow.
bool ParseInt64(StringView s, int64_t& out) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == u' ') ++i;
  while (n > i && s[n - 1] == u' ') --n;
  if (i >= n) return false;
  bool negative = false;
  if (s[i] == u'+' || s[i] == u'-') {
    negative = s[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < n && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t value = 0;
  // A negative number may reach one past INT64_MAX, because the int64 minimum has no positive
  // counterpart.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  // value * base + digit stays within limit while value < cutoff, or equals it and the digit is at
  // most cutDigit (no division per digit).
  const uint64_t cutoff = limit / static_cast<uint64_t>(base);
  // For example, in base 10 with a positive sign the limit is 9223372036854775807, so cutoff is
  // 922337203685477580 and cutDigit is 7. With a minus sign the limit ends in 8, so cutDigit is 8.
  const uint64_t cutDigit = limit % static_cast<uint64_t>(base);
  for (; i < n; ++i) {
    const Char c = s[i];
    uint64_t digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    if (value > cutoff || (value == cutoff && digit > cutDigit)) return false;
    value = value * static_cast<uint64_t>(base) + digit;
  }
  // Negating in unsigned arithmetic wraps to the two's-complement pattern, so a magnitude of 2^63
  // ends as the int64 minimum.
  out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

}  // namespace

// ---- encodings ---------------------------------------------------------------------------------

String Utf8ToString(std::string_view utf8) {
  String out;
  // One byte never yields more than one unit. Even a four-byte sequence yields only two units.
  out.reserve(utf8.size());  // never more units than bytes
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {  // a run of ASCII widens unit by unit
      // The run is at least 1, because b is already known to be below 0x80.
      const size_t run = AsciiBytes(p + i, n - i);
      const size_t at = out.size();
      out.resize(at + run);
      Char* d = out.data() + at;
      for (size_t k = 0; k < run; ++k) d[k] = p[i + k];
      i += run;
      continue;
    }
    int extra;
    uint32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
      min = 0x10000;
    } else {
      // A stray continuation byte, or a lead byte from 0xF8 up, becomes one replacement character
      // per byte.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = 1;
    // The loop stops early at the end of the input or at a byte that is not a continuation byte. j
    // then counts the lead byte plus the continuation bytes actually read.
    for (; j <= static_cast<size_t>(extra) && i + j < n && (p[i + j] & 0xC0) == 0x80; ++j) {
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    // That non-continuation byte is not consumed, so it starts the next sequence.
    if (j <= static_cast<size_t>(extra)) {  // truncated sequence: replace what we consumed
      out += kReplacement;
      i += j;
      continue;
    }
    i += j;
    // Overlong forms (below min), values above U+10FFFF and encoded surrogates each become a
    // single U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      out += kReplacement;
    else
      AppendUtf16(out, cp);
  }
  return out;
}

std::string StringToUtf8(StringView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {  // a run of ASCII narrows unit by unit
      const size_t run = AsciiUnits(text.data() + i, text.size() - i);
      const size_t at = out.size();
      out.resize(at + run);
      char* d = out.data() + at;
      for (size_t k = 0; k < run; ++k) d[k] = static_cast<char>(text[i + k]);
      // The value is run minus one because the for loop adds the last step itself.
      i += run - 1;
      continue;
    }
    // Only a high surrogate followed directly by a low surrogate is combined. Either half on its
    // own becomes U+FFFD below, which takes 3 bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

TBytes StringToUtf8Bytes(StringView text) {
  const std::string s = StringToUtf8(text);
  return TBytes(s.begin(), s.end());
}

String Utf8BytesToString(const TBytes& bytes) {
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TBytes StringToUtf16LE(StringView text) {
  TBytes out;
  out.reserve(text.size() * 2);
  for (Char c : text) {
    // The low byte is written first.
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

String Utf16LEToString(const uint8_t* data, size_t size) {
  String out;
  out.reserve(size / 2);
  // A trailing odd byte is ignored.
  for (size_t i = 0; i + 1 < size; i += 2) {
    out += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  return out;
}

String Latin1ToString(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  // Each byte becomes the code point of the same value.
  for (unsigned char c : bytes) out += static_cast<char16_t>(c);
  return out;
}

void SetAnsiCodePage(const std::string& icuConverterName) {
  // An unknown name raises here, before the settings change, so the current code page stays in
  // force.
  OpenConverter(icuConverterName);  // validates the name; raises when unknown
  ChangeSettings([&](TextSettings& s) { s.AnsiCodePage = icuConverterName; });
}

std::string AnsiCodePage() { return CurrentCodePage(); }

AnsiString StringToAnsi(StringView text) {
  if (text.empty()) return AnsiString();
  auto conv = OpenConverter(CurrentCodePage());
  // Four bytes per unit plus 4 is the space set aside for the output. Any ICU failure raises, and
  // that includes running out of this buffer.
  std::string out(text.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                              &status);
  if (U_FAILURE(status)) throw EEncodingError(msg::SNoMappingForUnicode);
  out.resize(static_cast<size_t>(n));
  return out;
}

String AnsiToString(std::string_view ansi) {
  if (ansi.empty()) return String();
  auto conv = OpenConverter(CurrentCodePage());
  // Two units per byte plus 2 is the space set aside, and any failure raises as above.
  String out(ansi.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n =
      ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                    ansi.data(), static_cast<int32_t>(ansi.size()), &status);
  if (U_FAILURE(status)) throw EEncodingError(msg::SNoMappingForUnicode);
  out.resize(static_cast<size_t>(n));
  return out;
}

// ---- trimming and case -------------------------------------------------------------------------

String Trim(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmedChar(s[b])) ++b;
  while (e > b && IsTrimmedChar(s[e - 1])) --e;
  return String(s.substr(b, e - b));
}

String TrimLeft(StringView s) {
  size_t b = 0;
  while (b < s.size() && IsTrimmedChar(s[b])) ++b;
  return String(s.substr(b));
}

String TrimRight(StringView s) {
  size_t e = s.size();
  while (e > 0 && IsTrimmedChar(s[e - 1])) --e;
  return String(s.substr(0, e));
}

// Only ASCII letters change. AnsiUpperCase is the form that follows the locale.
String UpperCase(StringView s) {
  String out(s);
  for (auto& c : out) c = AsciiUpper(c);
  return out;
}

String LowerCase(StringView s) {
  String out(s);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

int CompareText(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Returns the difference of the first unequal pair after ASCII upper-casing, not just its
    // sign. Once a common prefix is exhausted, the shorter text sorts first.
    const int d = int(AsciiUpper(a[i])) - int(AsciiUpper(b[i]));
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The size check rejects texts of different length before any units are compared.
bool SameText(StringView a, StringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(StringView a, StringView b) { return a.compare(b); }

bool SameStr(StringView a, StringView b) { return a == b; }

void SetCaseLocale(const std::string& icuLocale) {
  const bool ascii = AsciiCaseLocale(icuLocale);
  ChangeSettings([&](TextSettings& s) {
    s.CaseLocale = icuLocale;
    s.AsciiCase = ascii;
  });
}

std::string CaseLocale() { return Settings().CaseLocale; }

String AnsiLowerCase(StringView s) { return MapCase(s, true); }
String AnsiUpperCase(StringView s) { return MapCase(s, false); }

// Both sides are lower-cased under the current locale and then compared by code unit, and the
// result is reduced to -1, 0 or 1.
int AnsiCompareText(StringView a, StringView b) {
  const String la = AnsiLowerCase(a), lb = AnsiLowerCase(b);
  const int r = la.compare(lb);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool AnsiSameText(StringView a, StringView b) { return AnsiCompareText(a, b) == 0; }

// ---- searching and pieces ----------------------------------------------------------------------

int32_t Pos(StringView sub, StringView s, int32_t offset) {
  // The offset and the result are both 1-based, and 0 means not found. An empty sub, an offset
  // below 1 or an offset past the end gives 0.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  const size_t at = s.find(sub, static_cast<size_t>(offset - 1));
  return at == StringView::npos ? 0 : static_cast<int32_t>(at + 1);
}

// The index is 1-based, and values below 1 are moved up to 1. The count is clipped at the end of
// the text, so Copy("abcdef", 3, 10) gives "cdef".
String Copy(StringView s, int32_t index1, int32_t count) {
  if (index1 < 1) index1 = 1;
  if (count <= 0 || static_cast<size_t>(index1) > s.size()) return String();
  const size_t start = static_cast<size_t>(index1 - 1);
  return String(s.substr(start, std::min<size_t>(static_cast<size_t>(count), s.size() - start)));
}

// substr clips at the end of s, so a prefix longer than s never matches.
bool StartsStr(StringView prefix, StringView s) { return s.substr(0, prefix.size()) == prefix; }

bool EndsStr(StringView suffix, StringView s) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool StartsText(StringView prefix, StringView s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(StringView suffix, StringView s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

String StringReplace(StringView s, StringView from, StringView to, bool all, bool ignoreCase) {
  if (from.empty()) return String(s);
  // UpperCase changes only ASCII units one for one, so the lengths stay equal. A position found in
  // hay is therefore the same position in s, and copying is done from s.
  const String hay = ignoreCase ? UpperCase(s) : String(s);
  const String needle = ignoreCase ? UpperCase(from) : String(from);
  String out;
  size_t start = 0;
  while (true) {
    const size_t at = hay.find(needle, start);
    if (at == String::npos) break;
    out.append(s.substr(start, at - start));
    out.append(to);
    // The search resumes after the match, so matches never overlap.
    start = at + from.size();
    if (!all) break;
  }
  out.append(s.substr(start));
  return out;
}

String StringOfChar(Char c, int32_t count) { return count > 0 ? String(size_t(count), c) : String(); }

// Each quote inside the text is doubled. For example, it's with the quote ' becomes 'it''s'.
String QuotedStr(StringView s, Char quote) {
  String out(1, quote);
  for (Char c : s) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

String DequotedStr(StringView s, Char quote) {
  // Texts that are not wrapped in the quote on both ends are returned unchanged.
  if (s.size() < 2 || s.front() != quote || s.back() != quote) return String(s);
  String out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out += s[i];
    // The check i + 2 < size keeps the closing quote from being taken as the second half of a
    // doubled pair. For example, 'a''b' becomes a'b.
    if (s[i] == quote && i + 2 < s.size() && s[i + 1] == quote) ++i;
  }
  return out;
}

// ---- integers ----------------------------------------------------------------------------------

String IntToStr(int64_t value) { return Latin1ToString(std::to_string(value)); }

String UIntToStr(uint64_t value) { return Latin1ToString(std::to_string(value)); }

String IntToHex(uint64_t value, int32_t digits) {
  static const char16_t* hex = u"0123456789ABCDEF";
  String out;
  // The do-while emits at least one digit, so 0 gives "0". The result is padded with zeros up to
  // digits and is never cut short.
  do {
    out.insert(out.begin(), hex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int32_t>(out.size()) < digits) out.insert(0, size_t(digits) - out.size(), u'0');
  return out;
}

bool TryStrToInt64(StringView s, int64_t& out) { return ParseInt64(s, out); }

bool TryStrToInt(StringView s, int32_t& out) {
  int64_t v;
  if (!ParseInt64(s, v)) return false;
  // Hexadecimal texts may name the full 32-bit pattern ("$FFFFFFFF" is -1).
  const bool hex = s.find(u'$') != StringView::npos || s.find(u'x') != StringView::npos ||
                   s.find(u'X') != StringView::npos;
  // The prefix is found by searching s, which is possible because ParseInt64 only accepts x or $
  // inside that prefix. For example, "$FFFFFFFF" parses to 4294967295, which lies above INT32_MAX
  // but within 0xFFFFFFFF, and so ends as -1.
  if (hex && v > std::numeric_limits<int32_t>::max() && v <= 0xFFFFFFFFLL) {
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

namespace {
[[noreturn]] void RaiseInvalidInteger(StringView s) {
  throw EConvertError(Format(msg::SInvalidInteger, {s}));
}
}  // namespace

int32_t StrToInt(StringView s) {
  int32_t v;
  if (!TryStrToInt(s, v)) RaiseInvalidInteger(s);
  return v;
}

int64_t StrToInt64(StringView s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}

int32_t StrToIntDef(StringView s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(StringView s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

String BoolToStr(bool value, bool useBoolStrs) {
  // Without useBoolStrs, true is written as "-1" and false as "0".
  if (useBoolStrs) return value ? u"True" : u"False";
  return value ? u"-1" : u"0";
}

bool TryStrToBool(StringView s, bool& out) {
  // Any surrounding unit up to the space is trimmed first. "True" and "False" then match in any
  // ASCII case, and any other integer counts as true unless it is zero.
  const String t = Trim(s);
  if (SameText(t, u"True")) {
    out = true;
    return true;
  }
  if (SameText(t, u"False")) {
    out = false;
    return true;
  }
  int64_t v;
  if (ParseInt64(t, v)) {
    out = v != 0;
    return true;
  }
  return false;
}

bool StrToBool(StringView s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError(Format(msg::SInvalidBoolean, {s}));
  return v;
}

bool StrToBoolDef(StringView s, bool def) {
  bool v;
  return TryStrToBool(s, v) ? v : def;
}

}  // namespace vantrel
