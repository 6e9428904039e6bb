/*
 * Writes objects to a bracketed, JSON-like text through their RTTI properties and reads that text
 * back into objects. TJsonWriter turns each property into a `"name": value` line, with nested
 * objects as bracketed blocks. TJsonParser cuts the read text into tokens: a property with name
 * and value, an opening or closing bracket, or a bare separator. TJsonReader leases parsers from a
 * pool to walk nested blocks, and it matches each closing bracket against the closers stored in
 * FOpen. TJsonItems owns a list of TJsonItem whose back-pointers the list's notifications keep up
 * to date, and TJsonHashList undoes a load that fails. Two filers write and read the "Objects" and
 * "Items" blocks of these lists.
 */
#include "framework/zelJson.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/zelKRN.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

namespace {

// Next skips these units before it reads a token that runs past the buffered text.
constexpr TzelCharSet kJsonBlanks(u" \t\r\n");
// A token's text: up to a terminator outside double quotes.
constexpr TzelScanClasses kJsonTokenClasses(TzelCharSet(u",[]{}"), TzelCharSet(u"\""));

// Testing `c <= u' '` first keeps the shift below 64. For example, '\t' (9) finds bit 9 set, while
// 'A' fails the first test without any shift.
bool IsJsonBlank(Char c) {
  constexpr uint64_t kBlanks =
      (uint64_t(1) << u' ') | (uint64_t(1) << u'\t') | (uint64_t(1) << u'\r') | (uint64_t(1) << u'\n');
  return c <= u' ' && ((kBlanks >> c) & 1) != 0;
}

// The characters the token scan of the read buffer stops at (all ASCII): the terminators (outside
// double quotes), the double quote and the colon.
enum : uint8_t { kJsonTerminator = 1, kJsonQuote = 2, kJsonColon = 3 };
// This is a table of 128 entries, and every ASCII unit not listed stays 0. Callers may index it
// only with units below 128: the scalar scan skips units of 128 and above, and the SSE2 scan looks
// up only units that JsonStops8 flagged, all of which are ASCII.
struct TJsonScanClasses {
  uint8_t Class[128] = {};
  constexpr TJsonScanClasses() {
    for (const Char c : StringView(u",[]{}")) Class[c] = kJsonTerminator;
    Class[u'"'] = kJsonQuote;
    Class[u':'] = kJsonColon;
  }
};
constexpr TJsonScanClasses kJsonScan;

#if defined(__SSE2__)
// Eight code units from `p` as one bit each (bit k for p[k]): set where the unit is no blank.
uint32_t JsonNonBlanks8(const Char* p) {
  // The unaligned load reads eight UTF-16 units, so eight units must be readable from `p`. Each
  // caller checks `i + 8 <= n` first.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i blank = _mm_cmpeq_epi16(v, _mm_set1_epi16(u' '));
  blank = _mm_or_si128(blank, _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\n')));
  blank = _mm_or_si128(blank, _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\r')));
  blank = _mm_or_si128(blank, _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\t')));
  // Packing against zero puts one byte per unit in the low eight lanes and zeros in the high
  // eight. The negation turns those high zeros into ones, so `& 0xFF` is needed. For example, "
  // \tab..." gives 0b11111000, whose lowest set bit is 3.
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(blank, _mm_setzero_si128()))) & 0xFF;
}

// The same, set where the unit is one the token scan stops at (see kJsonScan). "[" and "]" are
// "{" and "}" with the 0x20 bit clear, and no other units are.
uint32_t JsonStops8(const Char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi16(0x20));
  __m128i hit = _mm_cmpeq_epi16(v, _mm_set1_epi16(u'"'));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, _mm_set1_epi16(u':')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, _mm_set1_epi16(u',')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi16(folded, _mm_set1_epi16(u'{')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi16(folded, _mm_set1_epi16(u'}')));
  // Nothing is negated here, so the high eight mask bits from the zero half stay 0 and no mask is
  // needed.
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(hit, _mm_setzero_si128())));
}
#endif

// Every unit up to and including the space is trimmed, control units too, not only the four
// blanks.
StringView TrimmedView(StringView text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

// Trimmed, then one double quote dropped at the start and one at the end.
inline StringView StripQuotes(StringView text) {
  // At most one quote is dropped at each end. `"a"` gives a, `""` gives an empty view, and a lone
  // `"` also gives an empty view, because the end test requires `end != begin`.
  const Char* begin = text.data();
  const Char* end = begin + text.size();
  while (begin != end && *begin <= u' ') ++begin;
  while (end != begin && end[-1] <= u' ') --end;
  if (begin != end && *begin == u'"') ++begin;
  if (end != begin && end[-1] == u'"') --end;
  return StringView(begin, static_cast<size_t>(end - begin));
}

// The same code units (the names the writer wrote, compared in its order).
inline bool SameUnits(StringView a, StringView b) {
  // The comparison is exact and case-sensitive. ReadProperty falls back to a lookup that ignores
  // case when this fails.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The writer and the reader both call this, so encoding and decoding use one table. Clearing first
// means a second call does not add the pairs twice.
void AddJsonEntities(TzelEntities& entities) {
  const TEntityRenderWays both{erwEncode, erwDecode};
  entities.Clear();
  entities.Add(u"\\n", u"\n", both);
  entities.Add(u"\\r", u"\r", both);
  entities.Add(u"&lsqb;", u"[", both);
  entities.Add(u"&rsqb;", u"]", both);
  entities.Add(u"&comma;", u"'", both);
  entities.Add(u"&quot;", u"\"", both);
  entities.Add(u"&slash;", u"\\", both);
}

// Only A to Z change. Every other unit, including letters outside ASCII, passes through unchanged.
Char LowerAsciiChar(Char c) { return c >= u'A' && c <= u'Z' ? static_cast<Char>(c - u'A' + u'a') : c; }

String LowerAscii(StringView text) {
  String result(text);
  for (Char& c : result) c = LowerAsciiChar(c);
  return result;
}

// Only decimal digits are accepted after trimming, so a sign or an empty text throws. The error
// message shows the untrimmed text.
uint64_t ParseUInt64(StringView text) {
  const StringView s = TrimmedView(text);
  if (s.empty()) throw EConvertError(Format(msg::SInvalidInteger, {text}));
  uint64_t value = 0;
  for (const Char c : s) {
    if (c < u'0' || c > u'9') throw EConvertError(Format(msg::SInvalidInteger, {text}));
    const uint64_t digit = static_cast<uint64_t>(c - u'0');
    // The test `value > (MAX - digit) / 10` is true exactly when `value * 10 + digit` would exceed
    // UINT64_MAX. Take 1844674407370955161 as value: digit 5 passes and gives UINT64_MAX, while
    // digit 6 throws.
    if (value > (UINT64_MAX - digit) / 10) throw EConvertError(Format(msg::SInvalidInteger, {text}));
    value = value * 10 + digit;
  }
  return value;
}

// A filer that writes after properties starts with a "," line: the last property carries none.
void SeparateFromProperties(TzelfRttiWriter& writer, int32_t propIndex) {
  if (propIndex != 0) writer.WriteLineEnd(u",");
}

// This throws when the reader is not a TJsonReader. It returns null when the current token opens
// no block, and the filers then read nothing.
TJsonReader* BlockReader(TzelfRttiReader& reader) {
  auto* json = dynamic_cast<TJsonReader*>(&reader);
  if (!json) throw EzelException(msg::SzelNotSupportClass);
  const TJsonParser* token = json->CurrentToken();
  return token && token->OpensBlock() ? json : nullptr;
}

// For a property token, the opening bracket is its terminator, so `"Items": [` gives ']'. A ppkBOA
// token gives ']', and every other opener gives '}'.
Char CloserOf(const TJsonParser& opener) {
  const Char open = opener.Kind() == zelJson::ppkProperty ? opener.Terminator()
                    : opener.Kind() == zelJson::ppkBOA    ? u'['
                                                          : u'{';
  return open == u'[' ? u']' : u'}';
}

}  // namespace

// ---- TJsonWriter --------------------------------------------------------------------------------

void TJsonWriter::InitEntities() { AddJsonEntities(Entities()); }

// The language and version header values are set after the base Init.
void TJsonWriter::Init() {
  TzelfRttiWriter::Init();
  Header().SetValues(u"Language", u"Json");
  Header().SetValues(u"Version", u"1.0");
}

// The brace line comes first and the tag for the class name second. EndObject undoes these two
// steps in reverse order.
void TJsonWriter::BeginObject(TObject& instance) {
  WriteIndents();
  WriteLineEnd(u"{");
  // The registered name is opened as it stands (a conditional would copy it per object).
  if (const TClassInfo* info = instance.ClassInfo())
    OpenTag(info->ClassName());
  else
    OpenTag(instance.ClassName());
}

void TJsonWriter::EndObject(TObject&) {
  CloseTag();
  WriteIndents();
  WriteLineEnd(u"}");
}

void TJsonWriter::WriteProperty(TObject& instance, const TPropInfo& prop, bool isLast) {
  // A property without a getter writes nothing at all: no name line and no comma.
  if (!prop.HasGetter()) return;
  TReadValue value;
  value.Prop = &prop;
  value.Value = prop.Get(instance);
  WriteValue(instance, prop, value, isLast);
}

void TJsonWriter::WritePropertyValue(TObject& instance, const TPropInfo& prop, const TPropValue& value,
                                     bool isLast) {
  TReadValue read;
  read.Prop = &prop;
  read.Value = value;
  WriteValue(instance, prop, read, isLast);
}

void TJsonWriter::WriteReadValue(TObject& instance, const TReadValue& value, bool isLast) {
  WriteValue(instance, *value.Prop, value, isLast);
}

void TJsonWriter::WriteValue(TObject& instance, const TPropInfo& prop, const TReadValue& read, bool isLast) {
  const TPropValue& value = read.Value;
  // The ordinal comes from the typed field when access is taOrdinal. Otherwise it is the int64_t
  // alternative of the value, and std::get throws bad_variant_access if the value holds another
  // type.
  const auto ordinal = [&read]() -> int64_t {
    return read.Access == taOrdinal ? read.Ord : std::get<int64_t>(read.Value);
  };
  const TTypeKind kind = prop.Kind();
  // Method and unknown properties write neither a name nor a comma.
  if (kind == tkMethod || kind == tkUnknown) return;
  WriteNameLine(u"\"", prop.Name(), u"\": ");
  switch (kind) {
    case tkClass: {
      WriteLineEnd(u" [ ");
      OpenTag(prop.Name());
      TObject* const* held = std::get_if<TObject*>(&value);
      // A null object still writes an empty `[ ]` block. A component that stands on its own is
      // written by its component name, and only when WriteRefrences is true.
      if (held && *held) {
        if (!IsIndependentComponent(**held))
          WriteProperties(**held);
        else if (WriteRefrences())
          WriteText((*held)->ClassInfo()->ComponentName(**held), true);
      }
      CloseTag();
      WriteIndents();
      WriteLineEnd(u"]");
      return;  // no comma after a nested block
    }
    case tkInterface: RttiRegister().WriteInterface(prop.Name(), *this, instance); break;
    case tkInteger: {
      const int64_t v = ordinal();
      String ident;
      // The converter is tried only for values that fit int32_t. For example, 2^40 skips it and is
      // written as a plain number.
      if (prop.IdentConverter() && v >= INT32_MIN && v <= INT32_MAX &&
          prop.IdentConverter()->IntToIdent(static_cast<int32_t>(v), ident))
        WriteText(ident, true);
      else
        WriteInteger(v);
      break;
    }
    case tkInt64:
      if (prop.IsUnsigned())
        WriteUnsigned(static_cast<uint64_t>(ordinal()));
      else
        WriteInteger(ordinal());
      break;
    case tkChar: WriteText(String(1, static_cast<Char>(ordinal())), true); break;
    case tkWChar: break;  // written empty
    case tkEnumeration: {
      const std::vector<String>& names = prop.EnumType()->Names();
      const int64_t v = ordinal();
      // An ordinal outside the name list writes nothing after the name line, and the comma still
      // follows.
      if (v >= 0 && v < static_cast<int64_t>(names.size())) {
        // Short names (true, false, most enumerations) are lowered on the stack.
        const String& name = names[static_cast<size_t>(v)];
        Char lowered[32];
        // Names of up to 32 units are lowered into the stack buffer, and longer names are lowered
        // into a heap copy.
        if (name.size() <= std::size(lowered)) {
          for (size_t i = 0; i < name.size(); ++i) lowered[i] = LowerAsciiChar(name[i]);
          WriteText(StringView(lowered, name.size()));
        } else {
          WriteText(LowerAscii(name));
        }
      }
      break;
    }
    case tkSet: WriteText(SetToString(*prop.EnumType(), std::get<TOrdinalSet>(value)), true); break;
    case tkFloat:
      // The typed float is used first, then a Currency alternative, and the double alternative
      // last.
      if (read.Access == taFloat)
        WriteFloat(read.Float);
      else if (const Currency* c = std::get_if<Currency>(&value))
        WriteFloat(c->ToDouble());
      else
        WriteFloat(std::get<double>(value));
      break;
    case tkString: {
      const String& text = read.Access == taString ? read.Text() : std::get<String>(value);
      // Wide strings are written without quotes around them, and every other string kind is
      // quoted. SetValue mirrors this when it reads.
      if (prop.StringKind() == skWideString) {
        WriteText(text, true);
      } else {
        WriteText(u"\"");
        WriteText(text, true);
        WriteText(u"\"");
      }
      break;
    }
    case tkVariant: {
      const Variant& v = std::get<Variant>(value);
      switch (v.VarType()) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varUInt32:
        case varInt64:
        case varUInt64:
        case varSingle:
        case varDouble:
        // Numbers go out unquoted as VarToStr gives them. Booleans go out as the bare words true
        // and false.
        case varCurrency: WriteText(VarToStr(v)); break;
        case varDate: WriteText(VariantDateText(v.AsDateTime())); break;
        case varBoolean: WriteText(v.AsBoolean() ? u"true" : u"false"); break;
        case varUString:
          WriteText(u"\"");
          WriteText(VarToStr(v), true);
          WriteText(u"\"");
          break;
        default: break;  // null and other kinds: an empty value
      }
      break;
    }
    default: break;
  }
  // Every value except the last one gets a comma. Class blocks returned earlier, so they never
  // carry one.
  if (!isLast) WriteLineEnd(u",");
}

String ObjectToJson(TObject& instance) {
  // The writer owns the memory stream, and the text is taken from that stream after Process
  // finishes.
  Scoped<TJsonWriter> writer(Owned<TStream>(New<TMemoryStream>()));
  writer.Process(&instance, &instance);
  return MemoryStreamText(*writer.DataMemoryStream());
}

// ---- TJsonParser --------------------------------------------------------------------------------

bool TJsonParser::ScanBuffered() {
  // ScanBuffered tries to cut one whole token from the text already buffered, without any refill.
  // It returns false and consumes nothing when no terminator lies outside quotes in that text, and
  // Next then reads the slow way.
  TzelStreamBuffer& buffer = FFiler.Buffer();
  const StringView data = buffer.Buffered();
  const Char* const p = data.data();
  const size_t n = data.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time while eight are buffered.
  while (i + 8 <= n) {
    const uint32_t nonBlanks = JsonNonBlanks8(p + i);
    if (nonBlanks != 0) {
      // The index of the lowest set bit is the offset of the first non-blank unit. A mask of
      // 0b11111000 moves i forward by 3.
      i += static_cast<size_t>(__builtin_ctz(nonBlanks));
      break;
    }
    i += 8;
  }
#endif
  while (i < n && IsJsonBlank(p[i])) ++i;
  const size_t start = i;
  // The colon's position is kept relative to `start`, the first non-blank unit of the token.
  size_t colon = StringView::npos;  // the first ":" of the text, inside double quotes or not
  bool inside = false;
  bool found = false;
#if defined(__SSE2__)
  while (!found && i + 8 <= n) {
    // `stops &= stops - 1` clears the lowest set bit, so the hits are visited in text order. A
    // terminator inside quotes only falls through.
    for (uint32_t stops = JsonStops8(p + i); stops != 0; stops &= stops - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(stops));
      const uint8_t k = kJsonScan.Class[p[at]];
      if (k == kJsonQuote) {
        inside = !inside;
      } else if (k == kJsonColon) {
        if (colon == StringView::npos) colon = at - start;
      } else if (!inside) {
        i = at;
        found = true;
        break;
      }
    }
    // When a terminator is found, `i` stays on it and does not move to the next block of eight.
    if (!found) i += 8;
  }
#endif
  // The break comes before `++i`, so `i` ends on the terminator, just as in the SIMD loop.
  for (; i < n && !found; ++i) {
    const Char c = p[i];
    if (c >= 128) continue;
    const uint8_t k = kJsonScan.Class[c];
    if (k == 0) continue;
    if (k == kJsonQuote) {
      inside = !inside;
    } else if (k == kJsonColon) {
      if (colon == StringView::npos) colon = i - start;
    } else if (!inside) {
      found = true;
      break;
    }
  }
  // Classify has not run on this path, so the parser's kind and views still hold the previous
  // token.
  if (!found) return false;
  // Name and value are views into the read buffer: nothing may refill it until they are used, so
  // the terminator and the commas after a closing bracket are passed over within what is buffered.
  Classify(StringView(p + start, i - start), colon, p[i]);
  // A property ended by a closing bracket consumes up to that bracket and leaves it. For `"x":
  // 1}`, this call gives property x and the next call gives '}'.
  if (FKind == zelJson::ppkProperty && (FTerminator == u'}' || FTerminator == u']')) {
    buffer.Consume(i);  // the closing bracket stays for the next token
    return true;
  }
  ++i;
  // A closing bracket also takes the commas after it. For `},{`, this token consumes '}' and ',',
  // and the next scan starts at '{'.
  if (FKind == zelJson::ppkEOO || FKind == zelJson::ppkEOA) {
    while (i < n && p[i] == u',') ++i;
    buffer.Consume(i);
    // More commas may follow past the buffered text (the token has no views to lose).
    Char next = 0;
    // The buffer is peeked past its end only when the commas reached the end of the buffered text.
    // Otherwise a unit that is not a comma has already been seen.
    if (i == n)
      while (buffer.Peek(next) && next == u',') buffer.Step();
    return true;
  }
  buffer.Consume(i);
  return true;
}

void TJsonParser::Classify(StringView text, size_t colon, Char terminator) {
  FTerminator = terminator;
  // A colon makes a property, with the name before the colon and the value after it, both
  // stripped. For `"Count": 5` the colon is at offset 7, which gives the name Count and the value
  // 5.
  if (colon != StringView::npos) {
    FKind = zelJson::ppkProperty;
    FName = StripQuotes(StringView(text.data(), colon));
    FValue = StripQuotes(StringView(text.data() + colon + 1, text.size() - colon - 1));
    return;
  }
  switch (terminator) {
    case u'[': FKind = zelJson::ppkBOA; break;
    case u']': FKind = zelJson::ppkEOA; break;
    case u'{': FKind = zelJson::ppkObject; break;
    case u'}': FKind = zelJson::ppkEOO; break;
    default: FKind = zelJson::ppkUnknown; break;  // ","
  }
  // Only an object opener keeps its text as the name. `Items = {` gives "Items =", and
  // ReadProperty trims that further.
  FName = FKind == zelJson::ppkObject ? StripQuotes(text) : StringView();
  FValue = StringView();
}

bool TJsonParser::Next() {
  if (ScanBuffered()) return true;
  // The token runs past the buffered text: read into the parser's own text.
  TzelStreamBuffer& buffer = FFiler.Buffer();
  // FText owns the text on this path, so the token's views survive the refills made while reading.
  buffer.SkipChars(kJsonBlanks);
  FText.clear();
  // Reaching the end of the text clears the name and value so that no view into old text is left
  // behind.
  if (!buffer.ReadUntilChars(kJsonTokenClasses, FText)) {
    FText.clear();
    FName = FValue = StringView();
    return false;
  }
  Char c = 0;
  // The terminator is only peeked here. The steps below decide whether it is consumed.
  buffer.Peek(c);
  // The colon is the first one anywhere in FText, just as on the buffered path.
  Classify(FText, FText.find(u':'), c);
  // The terminator: a closing bracket after a property stays for the next token, which ends the
  // block; "," after a closing bracket goes with it.
  if (FKind == zelJson::ppkProperty && (FTerminator == u'}' || FTerminator == u']')) return true;
  buffer.Step();
  if (FKind == zelJson::ppkEOO || FKind == zelJson::ppkEOA) {
    Char next = 0;
    while (buffer.Peek(next) && next == u',') buffer.Step();
  }
  return true;
}

// ---- TJsonReader --------------------------------------------------------------------------------

void TJsonReader::InitEntities() { AddJsonEntities(Entities()); }

// The lease takes the next free parser from the reader's pool and creates one only when every
// pooled parser is in use. Each nesting level therefore scans with its own parser and does not
// overwrite the token the outer level is still using.
TJsonReader::TParserLease::TParserLease(TJsonReader& reader) : FReader(reader) {
  if (reader.FParsersInUse == reader.FParsers.size()) reader.FParsers.push_back(New<TJsonParser>(reader));
  FParser = reader.FParsers[reader.FParsersInUse].get();
  ++reader.FParsersInUse;
}

void TJsonReader::TextEnded() { Abort(msg::SzelJsonTextEnded); }

void TJsonReader::CheckCloser(const TJsonParser& token, Char closer) {
  // Any token other than EOA counts as '}'. For example, a block opened with '[' and closed by '}'
  // aborts with a message naming "[" and "}".
  const Char got = token.Kind() == zelJson::ppkEOA ? u']' : u'}';
  if (got != closer) {
    const Char opened = closer == u']' ? u'[' : u'{';
    Abort(Format(msg::SzelJsonBlockMismatch, {String(1, opened), String(1, got)}));
  }
}

void TJsonReader::ReadRoot(TObject& instance) {
  Scoped<TJsonParser> first(*this);
  // An empty text reads nothing. Any other text must start with an object opener.
  if (!first.Next()) return;  // no text
  if (first.Kind() != zelJson::ppkObject) Abort(msg::SzelJsonNoObject);
  ReadBlock(&instance, u'}');
}

void TJsonReader::ReadObject(TObject* instance) { ReadBlock(instance, u'}'); }

Owned<TObject> TJsonReader::ReadRootObject() {
  Scoped<TJsonParser> first(*this);
  // This returns null when no object opens the text or when CreateObject gives no object.
  if (!first.Next() || first.Kind() != zelJson::ppkObject) return nullptr;
  Owned<TObject> object = CreateObject(first.Name());
  if (object) ReadObject(object.get());
  return object;
}

void TJsonReader::SkipBlock(const TJsonParser& opener) {
  if (!opener.OpensBlock()) return;
  // The closing bracket each open block waits for, innermost last: no recursion.
  String closers(1, CloserOf(opener));
  TParserLease lease(*this);
  TJsonParser& token = *lease;
  while (!closers.empty()) {
    if (!token.Next()) TextEnded();
    if (token.Kind() == zelJson::ppkEOO || token.Kind() == zelJson::ppkEOA) {
      CheckCloser(token, closers.back());
      closers.pop_back();
    } else if (token.OpensBlock()) {
      closers += CloserOf(token);
    }
  }
}

void TJsonReader::SkipOpenBlocks(size_t level) {
  // FOpen holds the closers of the blocks ReadBlock has opened and not yet closed. Only the
  // entries past `level` are closed here.
  if (FOpen.size() <= level) return;
  String closers = FOpen.substr(level);
  // FOpen is cut back before reading, so the blocks being skipped are no longer listed as open.
  // For example, FOpen "}]}}" with level 2 skips "}}" and leaves "}]".
  FOpen.resize(level);
  TParserLease lease(*this);
  TJsonParser& token = *lease;
  while (!closers.empty()) {
    if (!token.Next()) TextEnded();
    if (token.Kind() == zelJson::ppkEOO || token.Kind() == zelJson::ppkEOA) {
      CheckCloser(token, closers.back());
      closers.pop_back();
    } else if (token.OpensBlock()) {
      closers += CloserOf(token);
    }
  }
}

void TJsonReader::ReadBlock(TObject* instance, Char closer) {
  TzelReaderBlock block(*this);
  FOpen += closer;  // left open when the read raises: SkipOpenBlocks closes it
  TParserLease lease(*this);
  TJsonParser& token = *lease;
  // The object's class is looked up once for the whole block.
  std::optional<TPropertyWalk> walk;
  if (instance) walk.emplace(*instance);
  // `next` is the index in the class's property list just past the last match, so properties found
  // in the writer's order cost one comparison each.
  size_t next = 0;
  while (true) {
    if (!token.Next()) TextEnded();
    switch (token.Kind()) {
      case zelJson::ppkEOO:
      case zelJson::ppkEOA:
        CheckCloser(token, closer);
        FOpen.pop_back();
        return;
      // Bare separators carry nothing and are passed over.
      case zelJson::ppkUnknown: continue;
      // A bare '[' inside an object is skipped whole.
      case zelJson::ppkBOA: SkipBlock(token); continue;
      case zelJson::ppkObject:
      case zelJson::ppkProperty:
        if (!walk) {
          SkipBlock(token);
          continue;
        }
        ReadProperty(token, *walk, next);
        continue;
    }
  }
}

void TJsonReader::ReadProperty(TJsonParser& token, const TPropertyWalk& walk, size_t& next) {
  TObject& instance = walk.Object();
  const TClassInfo* info = walk.Class();
  // A block opened by a bare name ("Items = {") names a class property.
  StringView name = token.Name();
  // Only bare-name block openers get the trailing '=' and blanks trimmed, so "Items =" becomes
  // "Items".
  if (token.Kind() == zelJson::ppkObject) {
    while (!name.empty() && (name.back() == u'=' || name.back() <= u' ')) name.remove_suffix(1);
  }
  const TPropInfo* prop = nullptr;
  // Property lookup runs only for property tokens. A bare-name block such as `Items = {` therefore
  // goes to the registered class readers.
  if (token.Kind() == zelJson::ppkProperty && info) {
    // The writer's order first, from where the last one was found; then by name, case ignored.
    const std::vector<const TPropInfo*>& props = info->Properties();
    // With properties [A, B, C], reading B sets `next` to 2. A later A is not found from 2, so
    // FindProperty finds it by name.
    for (size_t i = next; i < props.size(); ++i)
      if (SameUnits(props[i]->Name(), name)) {
        prop = props[i];
        next = i + 1;
        break;
      }
    if (!prop) prop = info->FindProperty(name, true);
  }
  if (!prop) {
    // FCurrent points at this token while the registered reader runs. TRestore's destructor
    // restores the outer token, also when that reader throws.
    const TJsonParser* outer = FCurrent;
    FCurrent = &token;
    struct TRestore {
      const TJsonParser*& Current;
      const TJsonParser* Outer;
      ~TRestore() { Current = Outer; }
    } restore{FCurrent, outer};
    const int64_t before = Buffer().CharsConsumed();
    // Copies: the filer reads on, and the token's views go with the buffer's text.
    const bool handled =
        RttiRegister().ReadClassProperty(String(name), String(token.Value()), *this, instance);
    // If no reader took the block, or the reader consumed no text, the block is skipped so the
    // reader stays in step with the brackets.
    if (token.OpensBlock() && (!handled || Buffer().CharsConsumed() == before)) SkipBlock(token);
    return;
  }
  const TTypeKind kind = prop->Kind();
  if (kind == tkClass) {
    // A class property given a plain value is ignored.
    if (!token.OpensBlock()) return;
    TObject* held = prop->HasGetter() ? GetObjectProp(instance, *prop) : nullptr;
    // A held object that does not stand on its own is read into in place, with the closer taken
    // from the token. A null object or a component that stands on its own is skipped.
    if (held && !IsIndependentComponent(*held))
      ReadBlock(held, CloserOf(token));
    else
      SkipBlock(token);
    return;
  }
  if (token.OpensBlock()) {
    // A value property cannot hold a block (the message is made while the token's text is there).
    const String message =
        Format(msg::SzelInvalidProperty, {token.Name().substr(0, 200), token.Value().substr(0, 200)});
    SkipBlock(token);
    throw EzelException(message);
  }
  // Read-only and write-only properties, and these kinds, are ignored without any error.
  if (!prop->HasGetter() || !prop->HasSetter() || kind == tkInterface || kind == tkMethod ||
      kind == tkUnknown || kind == tkWChar)
    return;
  SetValue(walk, *prop, token);
}

void TJsonReader::SetValue(const TPropertyWalk& walk, const TPropInfo& prop, const TJsonParser& token) {
  const StringView value = token.Value();
  // Ordinals, floats and strings through the typed access: no uniform value, no copy of a text.
  const auto setOrd = [&walk, &prop](int64_t v) {
    // Ordinal-access properties take the number directly, and the others take it as a general
    // value.
    if (prop.TypedAccess() == taOrdinal)
      walk.SetOrd(prop, v);
    else
      walk.Set(prop, v);
  };
  switch (prop.Kind()) {
    case tkInteger: {
      int32_t ident = 0;
      // Ident names are tried before numbers.
      if (prop.IdentConverter() && prop.IdentConverter()->IdentToInt(value, ident)) {
        setOrd(ident);
        break;
      }
      int64_t number = 0;
      const int64_t low = prop.IsUnsigned() ? 0 : INT32_MIN;
      const int64_t high = prop.IsUnsigned() ? int64_t(UINT32_MAX) : int64_t(INT32_MAX);
      // A value that does not parse, or that falls outside the type's range, becomes 0 without an
      // error. For example, unsigned "4294967296" and unsigned "-5" both become 0.
      if (!TryStrToInt64(value, number) || number < low || number > high) number = 0;
      setOrd(number);
      break;
    }
    case tkInt64:
      // An unsigned value above INT64_MAX is stored as its bit pattern, so "18446744073709551615"
      // becomes -1. The writer's cast turns it back.
      setOrd(prop.IsUnsigned() ? static_cast<int64_t>(ParseUInt64(value)) : StrToInt64(value));
      break;
    case tkChar: {
      const String text = EntityDecode(value);
      // The text is entity-decoded, its first unit is taken, and an empty text gives 0.
      setOrd(text.empty() ? 0 : static_cast<int64_t>(text.front()));
      break;
    }
    case tkEnumeration: {
      const int32_t ordinal = prop.EnumType()->ValueOf(TrimmedView(value));
      // An unknown name throws and leaves the property unchanged.
      if (ordinal < 0) throw EConvertError(Format(msg::SUnknownEnumName, {value, prop.EnumType()->Name()}));
      setOrd(ordinal);
      break;
    }
    case tkSet: SetSetProp(walk.Object(), prop, EntityDecode(value)); break;
    case tkFloat:
      if (prop.FloatType() == ftCurr)
        walk.Set(prop, StrToCurr(value));
      else if (prop.TypedAccess() == taFloat)
        walk.SetFloat(prop, StrToFloat(value));
      else
        walk.Set(prop, StrToFloat(value));
      break;
    case tkString: {
      // Wide strings were written unquoted and are taken as they are. Other strings go through
      // DequoteFilerText.
      String text = prop.StringKind() == skWideString ? String(value) : DequoteFilerText(*this, value);
      if (prop.TypedAccess() == taString)
        walk.SetStr(prop, std::move(text));  // the text moves into the object's field
      else
        walk.Set(prop, TPropValue(std::move(text)));
      break;
    }
    case tkVariant: walk.Set(prop, Variant(DequoteFilerText(*this, value))); break;
    default: break;
  }
}

// ---- TJsonItem / TJsonItems ---------------------------------------------------------------------

void TJsonItem::BeforeDestruction() noexcept {
  // FItems is cleared before the detach, so the item no longer points at its list while the list
  // removes it. BeforeDestruction is noexcept, so any exception from the list is swallowed here.
  if (TJsonItems* list = FItems) {
    FItems = nullptr;
    try {
      list->List().Detach(this);
    } catch (...) {
      // A hook of the list raised: the item has left the list all the same.
    }
  }
  TJsonProfile::BeforeDestruction();
}

// An item outside any list reports -1.
int32_t TJsonItem::ItemIndex() const { return FItems ? FItems->IndexOf(this) : -1; }

void TJsonItem::SetItemIndex(int32_t value) {
  // The call does nothing for an item outside a list or for one already at `value`.
  if (!FItems) return;
  const int32_t current = ItemIndex();
  if (current != value) FItems->Move(current, value);
}

void TMyObjectList::Detach(TJsonItem* item) {
  const int32_t index = IndexOf(item);
  // An item that is not in the list is ignored.
  if (index >= 0) (void)ExtractAt(index, [] {});
}

void TMyObjectList::Notify(TJsonItem* item, TCollectionNotification action) {
  // The back-pointer is cleared only when it still names this owner. An item that another list has
  // taken keeps its new link.
  if (item && (action == cnExtracted || action == cnRemoved) && item->FItems == &FOwner)
    item->FItems = nullptr;
  TzelObjectList<TJsonItem>::Notify(item, action);
  // The back-pointer is set after the base notification. The owner's Update runs on every change
  // except while the owner is being destroyed.
  if (item && action == cnAdded) item->FItems = &FOwner;
  if ((action == cnAdded || action == cnExtracted || action == cnRemoved) && !FOwner.Destroying())
    FOwner.Update();
}

void TJsonItems::BeforeDestruction() noexcept {
  // The list is destroyed before the base class's BeforeDestruction runs.
  FList.reset();
  TJsonItem::BeforeDestruction();
}

TMyObjectList& TJsonItems::List() const {
  // The list is created on first use. Because it is assigned inside a const method, FList must be
  // declared mutable.
  if (!FList) FList = New<TMyObjectList>(*const_cast<TJsonItems*>(this));
  return *FList;
}

TJsonItem* TJsonItems::GetItem(int32_t index) const { return List().Items(index); }

void TJsonItems::Unlink(TJsonItem* item) {
  // The item first leaves any list it is in, so an item sits in at most one list at a time.
  if (TJsonItems* previous = item->FItems) previous->List().Detach(item);
}

int32_t TJsonItems::Add(Owned<TJsonItem> item) {
  if (!item) return -1;
  Unlink(item.get());
  // Taken before the add, the count is the index the new item gets. A null item returns -1.
  const int32_t index = Count();
  TJsonItem* const raw = item.get();
  List().Add(std::move(item));
  Inserted(index, raw);
  return index;
}

void TJsonItems::Insert(int32_t index, Owned<TJsonItem> item) {
  if (!item) return;
  Unlink(item.get());
  TJsonItem* const raw = item.get();
  // The index is clamped to [0, Count], so 10 in a list of three appends at 3. Inserted receives
  // the index the item actually got.
  List().Insert(std::clamp(index, 0, Count()), std::move(item));
  Inserted(List().IndexOf(raw), raw);
}

void TJsonItems::SetItem(int32_t index, Owned<TJsonItem> item) {
  if (!item) return;
  if (item->FItems == this && IndexOf(item.get()) == index) {
    (void)item.release();  // it stands there already, owned by this list
    return;
  }
  Unlink(item.get());
  TJsonItem* const raw = item.get();
  List().SetItems(index, std::move(item));
  Inserted(index, raw);
}

void TJsonItems::Delete(int32_t index) {
  List().Delete(index);
  // Deleted runs after the item has left the list.
  Deleted(index);
}

int32_t TJsonItems::Remove(TJsonItem* item) {
  const int32_t index = IndexOf(item);
  // Remove returns the index the item had, or -1 when the item was not found.
  if (index >= 0) Delete(index);
  return index;
}

Owned<TJsonItem> TJsonItems::Extract(TJsonItem* item) { return List().Extract(item); }

TJsonItemClass TJsonItems::ItemClass() const { return ClassInfoOf<TJsonItem>(); }

bool TJsonItems::AcceptsClass(TJsonItemClass itemClass) const {
  const TClassInfo* base = ItemClass();
  // A null class, or a list without an item class, accepts nothing.
  return itemClass && base && itemClass->InheritsFrom(base);
}

Owned<TJsonItem> TJsonItems::DoCreateItem(TJsonItemClass itemClass) {
  if (!itemClass) return nullptr;
  Owned<TObject> object = itemClass->Create();
  // A created object that is not a TJsonItem is freed when `object` goes out of scope, and the
  // caller gets null.
  if (!dynamic_cast<TJsonItem*>(object.get())) return nullptr;
  return Owned<TJsonItem>(static_cast<TJsonItem*>(object.release()));  // the item's owner is now the caller
}

TJsonItem* TJsonItems::CreateItem(TJsonItemClass itemClass) {
  Owned<TJsonItem> item = DoCreateItem(itemClass);
  if (!item) return nullptr;
  TJsonItem* const raw = item.get();
  Add(std::move(item));
  return raw;
}

TJsonItem* TJsonItems::CreateItemNamed(StringView className) {
  // An empty name uses the list's own item class. An unknown or unaccepted class throws with its
  // name.
  const TClassInfo* itemClass = className.empty() ? ItemClass() : FindClassInfo(className);
  TJsonItem* item = itemClass && AcceptsClass(itemClass) ? CreateItem(itemClass) : nullptr;
  if (!item) throw EzelException(String(msg::SzelNotSupportClass) + u" " + String(className));
  return item;
}

void TJsonItems::Clear() {
  if (FList) FList->Clear();
  TJsonItem::Clear();
}

void TJsonItems::LoadFromStream(TStream& stream) {
  // The items held before the load, given back when it fails.
  std::vector<Owned<TJsonItem>> held;
  held.reserve(static_cast<size_t>(Count()));
  // From the end, looked up from the end: no moves, no searches.
  while (Count() > 0) held.push_back(List().ExtractItem(GetItem(Count() - 1), FromEnd));
  try {
    TJsonItem::LoadFromStream(stream);
  } catch (...) {
    Clear();
    // Walking `held` in reverse adds A, B, C, so the old order comes back after partial items are
    // cleared. On success, the held items are freed when `held` goes out of scope.
    for (auto item = held.rbegin(); item != held.rend(); ++item) Add(std::move(*item));
    throw;
  }
}

int32_t TJsonItems::IndexOf(const TJsonItem* item) const {
  // This does not create the list, and a list that was never created gives -1.
  return FList ? FList->IndexOf(const_cast<TJsonItem*>(item)) : -1;
}

void TJsonItems::Sort(int32_t (*compare)(TJsonItem* left, TJsonItem* right)) {
  // A null comparator leaves the order unchanged.
  if (!compare) return;
  List().Sort([compare](TJsonItem* const& left, TJsonItem* const& right) { return compare(left, right); });
}

void TJsonItems::Inserted(int32_t, TJsonItem* item) {
  // Notify also sets this back-pointer on cnAdded.
  if (item) item->FItems = this;
}

// ---- TJsonHashList ------------------------------------------------------------------------------

uint32_t TJsonHashList::DoHashOf(const Variant& key) const { return ElfHashString(VarToStr(key)); }

// Keys count as the same when their text forms are equal, whatever their variant types. DoHashOf
// hashes the same text form, so equal keys land in the same chain.
bool TJsonHashList::SameKey(const Variant& itemKey, const Variant& key, bool) const {
  return VarToStr(itemKey) == VarToStr(key);
}

void TJsonHashList::SaveToStream(TStream& stream) {
  Scoped<TJsonWriter> writer(stream);
  writer.Process(this, this);
}

void TJsonHashList::SaveToFile(const String& fileName) {
  Scoped<TMemoryStream> memory;
  // The whole text is written to memory before SaveMemoryToFile is called.
  SaveToStream(memory);
  SaveMemoryToFile(memory, fileName);
}

void TJsonHashList::LoadFromStream(TStream& stream) {
  std::unordered_set<const TzelHashItem*> before;
  // These are the items held before the load, so that a failed load can tell which items it added.
  Process([&before](TObject* item, TObject*) { before.insert(static_cast<TzelHashItem*>(item)); }, nullptr);
  try {
    Scoped<TJsonReader> reader(stream);
    // A limit of 0 or less keeps the reader's default size limit.
    if (FReadLimit > 0) reader.SetSizeLimit(FReadLimit);
    reader.Process(this, this);
  } catch (...) {
    // Out with what this load added: the newest item of a key is the head of its chain, so the
    // keys' extractions take the added items before any older one.
    std::vector<Variant> added;
    Process(
        [&before, &added](TObject* item, TObject*) {
          auto* hashItem = static_cast<TzelHashItem*>(item);
          if (!before.count(hashItem)) added.push_back(hashItem->Key());
        },
        nullptr);
    for (const Variant& key : added) (void)Extract(key);
    throw;
  }
}

void TJsonHashList::LoadFromFile(const String& fileName) {
  // The file opens read-only and denies writers while the load runs.
  Scoped<TFileStream> file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

String TJsonHashList::AsString() {
  Scoped<TMemoryStream> memory;
  SaveToStream(memory);
  return MemoryStreamText(memory);
}

void TJsonHashList::SetAsString(StringView text) {
  // An empty text leaves the list as it is.
  if (text.empty()) return;
  const Owned<TStream> stream = NewTextStream(text);
  LoadFromStream(*stream);
}

// ---- list filers --------------------------------------------------------------------------------

void TJsonItemsObjectsFiler::GetFilerData(TzelRttiFilerData& data) {
  // These settings bind this filer to the "Objects" property of TJsonItems.
  data.PropertyClass = ClassInfoOf<TJsonItems>();
  data.PropertyName = u"Objects";
}

void TJsonItemsObjectsFiler::DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) {
  auto* list = dynamic_cast<TJsonItems*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  // An empty list writes nothing, not even the separator before it.
  if (list->Count() == 0) return;
  SeparateFromProperties(writer, propIndex);
  writer.WriteIndents();
  writer.WriteText(u"\"Objects\" : [");
  writer.WriteLineEnd(u"");
  writer.OpenTag(u"Objects");
  bool first = true;
  for (TJsonItem* item : *list) {
    // Each item after the first is preceded by a line holding only a comma.
    if (!first) {
      writer.WriteIndents();
      writer.WriteLineEnd(u",");
    }
    first = false;
    writer.WriteObject(*item, true);
  }
  writer.CloseTag();
  writer.WriteIndents();
  writer.WriteLineEnd(u"]");
}

void TJsonItemsObjectsFiler::DoRead(TzelfRttiReader& reader, TObject& instance, const String&) {
  auto* list = dynamic_cast<TJsonItems*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  TJsonReader* json = BlockReader(reader);
  if (!json) return;
  // The items are read until the bracket that closes the block the current token opened.
  const Char closer = CloserOf(*json->CurrentToken());
  TJsonReader::TParserLease lease(*json);
  TJsonParser& token = *lease;
  while (true) {
    if (!token.Next()) json->TextEnded();
    switch (token.Kind()) {
      case zelJson::ppkEOA:
      case zelJson::ppkEOO: json->CheckCloser(token, closer); return;
      case zelJson::ppkObject: {
        // Each object opener names the class of its item, and an empty name uses the list's item
        // class.
        TJsonItem* item = list->CreateItemNamed(token.Name());
        json->ReadObject(item);
        break;
      }
      case zelJson::ppkUnknown: break;
      // Anything else that opens a block is skipped whole.
      default: json->SkipBlock(token); break;
    }
  }
}

void TJsonHashListFiler::GetFilerData(TzelRttiFilerData& data) {
  // These settings bind this filer to the "Items" property of TJsonHashList.
  data.PropertyClass = ClassInfoOf<TJsonHashList>();
  data.PropertyName = u"Items";
}

void TJsonHashListFiler::DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t propIndex) {
  auto* list = dynamic_cast<TJsonHashList*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  if (list->Count() == 0) return;
  struct TKeyed {
    String Key;
    TzelHashItem* Item;
  };
  std::vector<TKeyed> items;
  items.reserve(static_cast<size_t>(list->Count()));
  list->Process(
      [&items](TObject* item, TObject*) {
        auto* hashItem = static_cast<TzelHashItem*>(item);
        items.push_back(TKeyed{VarToStr(hashItem->Key()), hashItem});
      },
      nullptr);
  // Items are written sorted by key text, and the stable sort keeps items with equal keys in the
  // order Process gave them.
  std::stable_sort(items.begin(), items.end(),
                   [](const TKeyed& a, const TKeyed& b) { return CompareStr(a.Key, b.Key) < 0; });
  SeparateFromProperties(writer, propIndex);
  writer.WriteIndents();
  // This bare-name opener is what ReadProperty trims to "Items" and passes to the registered
  // readers.
  writer.WriteLineEnd(u"Items = {");
  writer.OpenTag(u"Items");
  for (const TKeyed& keyed : items) writer.WriteObject(*keyed.Item, true);
  writer.CloseTag();
  writer.WriteIndents();
  writer.WriteLineEnd(u"}");
}

void TJsonHashListFiler::DoRead(TzelfRttiReader& reader, TObject& instance, const String&) {
  auto* list = dynamic_cast<TJsonHashList*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  TJsonReader* json = BlockReader(reader);
  if (!json) return;
  const Char closer = CloserOf(*json->CurrentToken());
  TJsonReader::TParserLease lease(*json);
  TJsonParser& token = *lease;
  while (true) {
    if (!token.Next()) json->TextEnded();
    switch (token.Kind()) {
      case zelJson::ppkEOA:
      case zelJson::ppkEOO: json->CheckCloser(token, closer); return;
      case zelJson::ppkObject: {
        Owned<TzelHashItem> item;
        try {
          // A failure to create an item is swallowed unless the reader has aborted, and the item's
          // block is then skipped.
          item = list->CreateItem(token.Name(), u"");
        } catch (...) {
          if (json->Aborted()) throw;
        }
        if (!item) {
          json->SkipBlock(token);
          break;
        }
        // The open-block depth is recorded so that a failed read of this item can close the blocks
        // it left open.
        const size_t level = json->OpenBlocks();
        try {
          json->ReadObject(item.get());
          // An item that AcceptItem refuses is freed when `item` goes out of scope.
          if (list->AcceptItem(item.get())) list->Add(std::move(item));
        } catch (...) {
          if (json->Aborted()) throw;
          // The item is dropped; the rest of its block is passed over and reading goes on.
          json->SkipOpenBlocks(level);
        }
        break;
      }
      case zelJson::ppkUnknown: break;
      default: json->SkipBlock(token); break;
    }
  }
}

// ---- registration -------------------------------------------------------------------------------

void RegisterzelJson() {
  // Each class is registered with its parent class, and the two list filers are registered after
  // the classes.
  RegisterClass<TJsonProfile, TzelCustomProfile>(u"TJsonProfile");
  RegisterClass<TJsonItem, TJsonProfile>(u"TJsonItem");
  RegisterClass<TJsonItems, TJsonItem>(u"TJsonItems");
  RegisterClass<TJsonHashList, TzelHashList>(u"TJsonHashList");
  RegisterRttiFilers({RttiFilerClass<TJsonItemsObjectsFiler>(), RttiFilerClass<TJsonHashListFiler>()});
}

TJsonParser::~TJsonParser() = default;

TJsonProfile::~TJsonProfile() = default;

}  // namespace vantrel
