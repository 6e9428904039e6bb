/*
 * Turns objects into the KRN text form and reads them back. TKRNWriter writes an object as a
 * "Name: Class {" or "Class {" line, one "Name = value;" line per readable property, nested blocks
 * for object properties and a closing "}". TKRNParser cuts the text into tokens that end at ";",
 * "{" or "}" outside single quotes, and counts the braces after each token so blocks can be
 * skipped without recursion. TKRNReader sets each named property through RTTI and hands unknown
 * names to the registered class-property filers, which read the "Objects" block of a TKRNItems and
 * the "Items" block of a TKRNHashList. Each nested block is read with a parser leased from the
 * reader, and FCurrent tells a filer which token opened its block.
 */
#include "framework/zelKRN.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/tavUtils.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"

namespace vantrel {

namespace {

// The sets the tokenizer looks at for every token: made by the compiler, read without a guard.
constexpr TzelCharSet kBlankChars(u" \t\r\n");
// ";" ends a property, "{" opens a block and "}" closes one; a run of them right after a token is
// counted for block depth.
constexpr TzelCharSet kTerminatorChars(u";{}");
// A token's text: up to a terminator outside quotes, noting whether an "&" came.
constexpr TzelScanClasses kTokenClasses(kTerminatorChars, TzelCharSet(u"'"), TzelCharSet(u"&"));

// The text without the blanks and control characters at either end.
StringView Trimmed(StringView text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

// The digits, "-", ".", "E" and "e" of a character value, read as a decimal integer (0 when that
// fails).
int64_t CharCode(StringView value) {
  // Only digits, "-", ".", "E" and "e" are kept, so the writer's "#65" reads back as 65, and "1.5"
  // keeps its dot, fails the integer parse and gives 0.
  String digits;
  for (const Char c : value)
    if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'E' || c == u'e') digits += c;
  int64_t code = 0;
  return TryStrToInt64(digits, code) ? code : 0;
}

// Accepts only decimal digits after trimming; a sign, any other character, an empty text or an
// overflow raises EConvertError.
uint64_t StrToUInt64(StringView text) {
  const String s = Trim(text);
  if (s.empty()) throw EConvertError(Format(msg::SInvalidInteger, {text}));
  uint64_t value = 0;
  for (const Char c : s) {
    if (c < u'0' || c > u'9') throw EConvertError(Format(msg::SInvalidInteger, {text}));
    const uint64_t digit = static_cast<uint64_t>(c - u'0');
    // Overflow test before multiplying: with value 1844674407370955161, digit 5 passes and gives
    // UINT64_MAX, while digit 6 exceeds (UINT64_MAX - 6) / 10 and raises.
    if (value > (UINT64_MAX - digit) / 10) throw EConvertError(Format(msg::SInvalidInteger, {text}));
    value = value * 10 + digit;
  }
  return value;
}

// The ordinal of an enumeration name (blanks around it ignored); EConvertError for none.
int32_t EnumOrdinal(const TPropInfo& prop, StringView name) {
  const TEnumInfo& type = *prop.EnumType();
  // ValueOf gives a negative ordinal for a name the type does not have, and that case raises
  // below.
  const int32_t ordinal = type.ValueOf(Trimmed(name));
  if (ordinal < 0) throw EConvertError(Format(msg::SUnknownEnumName, {Trim(name), type.Name()}));
  return ordinal;
}

}  // namespace

// A value whose time part is zero is written as its date alone; any other value also gets "
// hh:nn:ss".
String VariantDateText(TDateTime value) {
  String text = FormatDateTime(u"yyyy-mm-dd", value);
  if (TimeOf(value) != 0) text += FormatDateTime(u" hh:nn:ss", value);
  return text;
}

// The writer writes only the component name of such an object, and the reader skips its block
// instead of reading into it.
bool IsIndependentComponent(const TObject& object) {
  const TClassInfo* info = object.ClassInfo();
  return info && info->IsComponent() && !info->IsSubComponent(object);
}

// ---- TKRNWriter ---------------------------------------------------------------------------------

void TKRNWriter::InitEntities() {
  // Starts from the base entity table and drops three of its names, so neither writing nor
  // decoding in this form uses them.
  TzelfRttiWriter::InitEntities();
  Entities().DeleteName(u"&obkt&");
  Entities().DeleteName(u"&cbkt&");
  Entities().DeleteName(u"&scln&");
}

void TKRNWriter::Init() {
  TzelfRttiWriter::Init();
  Header().SetValues(u"Language", u"KRN");
  Header().SetValues(u"Version", u"1.0");
}

// Registered classes give "Name: Class {" for a component with a name and "Class {" otherwise; the
// parser splits such a line at ":" into Name and Value. Each OpenTag here pairs with the CloseTag
// in EndObject.
void TKRNWriter::BeginObject(TObject& instance) {
  const TClassInfo* info = instance.ClassInfo();
  if (!info) {
    const String className = instance.ClassName();  // the C++ name of an unregistered class
    WriteNameLine(className, u" {");
    WriteLineEnd(u"");
    OpenTag(className);
    return;
  }
  const String componentName = info->IsComponent() ? info->ComponentName(instance) : String();
  if (!componentName.empty()) {
    WriteNameLine(componentName, u": ");
    WriteText(info->ClassName());
  } else {
    WriteNameLine(info->ClassName(), u"");
  }
  WritelnText(u" {");
  OpenTag(info->ClassName());
}

void TKRNWriter::EndObject(TObject&) {
  CloseTag();
  WriteIndents();
  WritelnText(u"}");
}

// A property without a getter writes nothing; isLast is unused because every KRN value line ends
// with ";".
void TKRNWriter::WriteProperty(TObject& instance, const TPropInfo& prop, bool) {
  if (!prop.HasGetter()) return;
  TReadValue value;
  value.Prop = &prop;
  value.Value = prop.Get(instance);
  WriteValue(instance, prop, value);
}

void TKRNWriter::WritePropertyValue(TObject& instance, const TPropInfo& prop, const TPropValue& value, bool) {
  TReadValue read;
  read.Prop = &prop;
  read.Value = value;
  WriteValue(instance, prop, read);
}

void TKRNWriter::WriteReadValue(TObject& instance, const TReadValue& value, bool) {
  WriteValue(instance, *value.Prop, value);
}

void TKRNWriter::WriteValue(TObject& instance, const TPropInfo& prop, const TReadValue& read) {
  // Ordinals, floats and strings come typed (read.Access), other kinds as the uniform value.
  const TPropValue& value = read.Value;
  // Typed access (taOrdinal) hands the ordinal over directly; otherwise it is taken as int64 from
  // the uniform value.
  const auto ordinal = [&read]() -> int64_t {
    return read.Access == taOrdinal ? read.Ord : std::get<int64_t>(read.Value);
  };
  const TTypeKind kind = prop.Kind();
  // These kinds write nothing, not even the name, so the reader never sees them.
  if (kind == tkMethod || kind == tkUnknown) return;
  WriteNameLine(prop.Name(), u" = ");
  switch (kind) {
    // An object property is a " { " block holding the held object's properties with no class line
    // of its own. An independent component gets only its name, and only when WriteRefrences is
    // set. A nil object gives an empty block. The return skips the ";" because "}" closes the
    // line.
    case tkClass: {
      WritelnText(u" { ");
      OpenTag(prop.Name());
      TObject* const* held = std::get_if<TObject*>(&value);
      if (held && *held) {
        if (!IsIndependentComponent(**held))
          WriteProperties(**held);
        else if (WriteRefrences())
          WriteText((*held)->ClassInfo()->ComponentName(**held));
      }
      CloseTag();
      WriteIndents();
      WritelnText(u"}");
      return;
    }
    case tkInterface: RttiRegister().WriteInterface(prop.Name(), *this, instance); break;
    // The identifier is tried only for values in the 32-bit range; a value with no identifier is
    // written as a number.
    case tkInteger: {
      const int64_t v = ordinal();
      String ident;
      if (prop.IdentConverter() && v >= INT32_MIN && v <= INT32_MAX &&
          prop.IdentConverter()->IntToIdent(static_cast<int32_t>(v), ident))
        WriteText(ident);
      else
        WriteInteger(v);
      break;
    }
    case tkInt64: {
      const int64_t v = ordinal();
      if (prop.IsUnsigned())
        WriteUnsigned(static_cast<uint64_t>(v));
      else
        WriteInteger(v);
      break;
    }
    // Written as "#" and the code cut to 16 bits: 'A' becomes "#65", which CharCode reads back.
    case tkChar:
    case tkWChar:
      WriteText(u"#");
      WriteUnsigned(static_cast<uint16_t>(ordinal()));
      break;
    case tkEnumeration: {
      // The name by reference: no copy per value.
      const std::vector<String>& names = prop.EnumType()->Names();
      const int64_t v = ordinal();
      // An ordinal outside the names writes nothing after " = ", which leaves "Name = ;".
      if (v >= 0 && v < static_cast<int64_t>(names.size())) WriteText(names[static_cast<size_t>(v)]);
      break;
    }
    case tkSet: WriteText(SetToString(*prop.EnumType(), std::get<TOrdinalSet>(value))); break;
    case tkFloat:
      if (read.Access == taFloat)
        WriteFloat(read.Float);
      else if (const Currency* c = std::get_if<Currency>(&value))
        WriteFloat(c->ToDouble());
      else
        WriteFloat(std::get<double>(value));
      break;
    case tkString:
      WriteText(u"'");
      // Only the text between the quotes goes through WriteText with its flag set. The reader
      // decodes a value only when its token held an "&".
      WriteText(read.Access == taString ? read.Text() : std::get<String>(value), true);
      WriteText(u"'");
      break;
    // Numbers are unquoted, booleans True/False, strings quoted as for tkString, and the empty
    // kinds leave an empty value.
    case tkVariant: {
      const Variant& v = std::get<Variant>(value);
      switch (VarKindOf(v)) {
        case vkInteger:
        case vkFloat:
        case vkCurrency: WriteText(VarToStr(v)); break;
        case vkDate: WriteText(VariantDateText(v.AsDateTime())); break;
        case vkBoolean: WriteText(v.AsBoolean() ? u"True" : u"False"); break;
        case vkString:
          WriteText(u"'");
          WriteText(VarToStr(v), true);
          WriteText(u"'");
          break;
        case vkEmpty:  // unassigned, null, byte arrays, interfaces: an empty value
        case vkNull:
        case vkBytes:
        case vkInterface: break;
      }
      break;
    }
    default: break;
  }
  // Every value line that is not a block ends with ";", the terminator the parser splits on.
  WriteLineEnd(u";");
}

// ---- TKRNParser ---------------------------------------------------------------------------------

const String& TKRNParser::Value() const {
  // Made lazily from the view, then the view is pointed at the parser's own copy, so it stays
  // valid after FText is reused.
  if (!FValueMade) {
    FValue.assign(FValueView);
    FValueView = FValue;
    FValueMade = true;
  }
  return FValue;
}

void TKRNParser::Reset() {
  FKind = ppkUnknown;
  FName.clear();
  FValue.clear();
  FValueView = StringView();
  // Marked as made with an empty FValue, so Value() copies nothing until a token sets a view.
  FValueMade = true;
  FTerminator = 0;
  FOpens = 0;
  FCloses = 0;
  FHasEntities = false;
}

// Fast path: scans the text already in the buffer and consumes it only when the whole token and
// its terminator run lie there. On false nothing is consumed, and Next reads the same token again
// across refills.
bool TKRNParser::ScanBuffered(bool& hasEntities) {
  TzelStreamBuffer& buffer = FFiler.Buffer();
  const StringView data = buffer.Buffered();
  const size_t n = data.size();
  const auto is = [&data](size_t i, const TzelCharSet& set) { return set.Contains(data[i]); };
  size_t i = 0;
  while (i < n && is(i, kBlankChars)) ++i;
  const size_t start = i;
  // As ReadUntilChars over kTokenClasses.
  const uint8_t* const cls = kTokenClasses.Class;
  bool inside = false;
  bool seen = false;
  for (; i < n; ++i) {
    const Char c = data[i];
    // Characters at or above 256, or of class 0, are ordinary text and pass without further tests.
    if (c >= 256 || cls[c] == 0) continue;
    const uint8_t k = cls[c];
    if (k & TzelScanClasses::kWatch) seen = true;
    // A quote toggles the inside state, so in "A = 'x;y';" the first ";" is text and the token
    // ends at the second.
    if (k & TzelScanClasses::kQuote) {
      inside = !inside;
    } else if (!inside && (k & TzelScanClasses::kUntil)) {
      break;
    }
  }
  const size_t end = i;
  int32_t opens = 0;
  int32_t closes = 0;
  // Counts the run of terminators that directly follows: "A = 1;}}" gives text "A = 1", terminator
  // ';' and two closes. Blanks end the run.
  for (; i < n && is(i, kTerminatorChars); ++i) {
    if (data[i] == u'{') ++opens;
    if (data[i] == u'}') ++closes;
  }
  // The run must be seen to end inside the buffered text (a character after it).
  if (i >= n) return false;
  FText.assign(data.substr(start, end - start));
  FTerminator = data[end];
  FOpens = opens;
  FCloses = closes;
  hasEntities = seen;
  buffer.Consume(i);
  return true;
}

// The last token's text is swapped into FPreviousText first, because an unknown token keeps the
// last token's value, which may still be a view into that text.
bool TKRNParser::Next() {
  TzelStreamBuffer& buffer = FFiler.Buffer();
  // The last token's text stays intact while this one is read (an unknown token keeps its value).
  std::swap(FText, FPreviousText);
  FText.clear();
  bool hasEntities = false;
  if (!ScanBuffered(hasEntities)) {
    buffer.SkipChars(kBlankChars);
    if (!buffer.ReadUntilChars(kTokenClasses, FText, &hasEntities)) {
      FText.clear();
      return false;
    }
    Char c = 0;
    // The terminator is peeked before the run is stepped over, so FTerminator is the first
    // character that ended the text.
    buffer.Peek(c);
    FTerminator = c;
    FOpens = 0;
    FCloses = 0;
    while (buffer.Peek(c) && kTerminatorChars.Contains(c)) {
      if (c == u'{') ++FOpens;
      if (c == u'}') ++FCloses;
      buffer.Step();
    }
  }
  // The name is assigned into the memory of the last one; the value stays a view into the text
  // until someone asks for it as a string.
  const StringView text(FText);
  // An "=" makes a property even when "{" ends it: "Font = {" is a property named Font with an
  // empty value, and it opens a block.
  const size_t equals = text.find(u'=');
  if (equals != StringView::npos) {
    FKind = ppkProperty;
    FName.assign(Trimmed(text.substr(0, equals)));
    FValueView = Trimmed(text.substr(equals + 1));
    FValueMade = false;
    FHasEntities = hasEntities;
  } else if (FTerminator == u'{') {
    FKind = ppkObject;
    const size_t colon = text.find(u':');
    if (colon != StringView::npos) {
      FName.assign(Trimmed(text.substr(0, colon)));
      FValueView = Trimmed(text.substr(colon + 1));
    } else {
      FName.assign(Trimmed(text));
      FValueView = StringView();
    }
    FValueMade = false;
    FHasEntities = hasEntities;
  } else if (FTerminator == u'}') {
    FKind = ppkEOO;
    FName.clear();
    FValueView = StringView();
    FValueMade = false;
    FHasEntities = false;
  } else {
    FKind = ppkUnknown;  // Name and Value stay as they were
    (void)Value();       // made from the last text, which is still intact
  }
  return true;
}

// Each token moves the depth by its opens minus its closes. From the opener's 1, "Sub = {" gives
// 2, then "}" gives 1 and the next "}" gives 0 and stops. The end of the text also stops.
void TKRNParser::SkipToEOO(int64_t depth) {
  while (depth > 0 && Next()) depth += FOpens - FCloses;
}

// ---- TKRNReader ---------------------------------------------------------------------------------

void TKRNReader::ReadRoot(TObject& instance) {
  TzelReaderBlock block(*this);
  {
    // The root's opening line is consumed by a parser scoped to this block, so it is released
    // before ReadProperties leases its own.
    Scoped<TKRNParser> first(*this);
    if (!first.Next()) return;
  }
  ReadProperties(&instance);
}

void TKRNReader::ReadObject(TObject* instance) {
  // A null object reads nothing here and consumes no tokens.
  if (!instance) return;
  TzelReaderBlock block(*this);
  ReadProperties(instance);
}

void TKRNReader::ReadText(TObject& instance) {
  TzelReaderBlock block(*this);
  Scoped<TKRNParser> first(*this);
  if (!first.Next() || first.Kind() == ppkEOO) return;
  const TClassInfo* info = instance.ClassInfo();
  // A leading object token whose name is no property of the instance is taken as the instance's
  // own opening line. A name that is a property, such as "Font {", is read as that property.
  if (first.Kind() == ppkObject && !(info && info->FindProperty(first.Name(), true))) {
    // The object's own opening line: its block holds the properties.
    if (first.OpensBlock()) ReadProperties(&instance);
    return;
  }
  if (first.Kind() == ppkProperty || first.Kind() == ppkObject) {
    try {
      // A failure in the first property is logged and reading goes on, unless the reader was
      // aborted.
      ReadProperty(first, instance);
    } catch (...) {
      if (Aborted()) throw;
      Log(InvalidPropertyLine(first));
    }
  }
  ReadProperties(&instance);
}

Owned<TObject> TKRNReader::ReadRootObject() {
  Scoped<TKRNParser> first(*this);
  if (!first.Next() || first.Kind() != ppkObject) return nullptr;
  // The object is created from the token's Name, the text before any ":".
  Owned<TObject> object = CreateObject(first.Name());
  if (object && first.OpensBlock()) ReadObject(object.get());
  return object;
}

TKRNReader::TParserLease::TParserLease(TKRNReader& reader) : FReader(reader) {
  // Parsers are reused by nesting level: a new one is made only when every spare is leased. Reset
  // clears the token a former lease left.
  if (reader.FParsersInUse == reader.FParsers.size()) reader.FParsers.push_back(New<TKRNParser>(reader));
  FParser = reader.FParsers[reader.FParsersInUse].get();
  FParser->Reset();
  ++reader.FParsersInUse;
}

String TKRNReader::InvalidPropertyLine(const TKRNParser& token) {
  // Name and value are each cut to kReportedChars before they go into the message.
  const auto cut = [](StringView text) { return String(text.substr(0, kReportedChars)); };
  return Format(msg::SzelInvalidProperty, {cut(token.Name()), cut(token.ValueView())});
}

void TKRNReader::SkipBlock(const TKRNParser& opener) {
  // The opener's own opens minus closes: "A = 1;" gives 0 and skips nothing, "Sub = {" gives 1.
  const int64_t depth = opener.Opens() - opener.Closes();
  if (depth <= 0) return;
  TParserLease lease(*this);
  (*lease).SkipToEOO(depth);
}

// The class is looked up once for the block, and `next` carries the in-order search from one
// property to the next. A failing property is logged and the loop goes on, unless the reader was
// aborted.
void TKRNReader::ReadProperties(TObject* instance) {
  TParserLease lease(*this);
  TKRNParser& token = *lease;
  if (instance) {
    // The object's class is looked up once for the whole block.
    const TPropertyWalk walk(*instance);
    size_t next = 0;  // where the next property is looked for first
    while (token.Next()) {
      if (token.Kind() == ppkEOO) break;
      // Leftover ";" tokens carry no property and are passed over.
      if (token.Kind() == ppkUnknown) continue;
      try {
        ReadProperty(token, walk, &next);
      } catch (...) {
        if (Aborted()) throw;
        Log(InvalidPropertyLine(token));
      }
    }
    return;
  }
  while (token.Next()) {
    if (token.Kind() == ppkEOO) break;
    if (token.Kind() == ppkUnknown) continue;
    if (!instance) {
      // A block with no object to read into: consumed, each property reported.
      if (token.Kind() == ppkProperty) Log(InvalidPropertyLine(token));
      // Each nested block is skipped as a whole, so its inner "}" cannot end this loop early.
      SkipBlock(token);
      continue;
    }
    try {
      ReadProperty(token, *instance);
    } catch (...) {
      if (Aborted()) throw;
      Log(InvalidPropertyLine(token));
    }
  }
}

void TKRNReader::ReadProperty(TKRNParser& token, TObject& instance) {
  ReadProperty(token, TPropertyWalk(instance));
}

namespace {

// The property of that name. A text the writer made names the properties in their order, so the
// search starts with an exact comparison from where the last one was found (`next`), and only
// when that fails looks the name up ignoring case.
const TPropInfo* FindInOrder(const TClassInfo& info, StringView name, size_t* next) {
  // With properties A, B, C, finding A sets next to 1, and "B" then matches at index 1 and sets
  // next to 2. A name in another case fails the exact scan and falls back to FindProperty, which
  // leaves next as it was.
  if (next) {
    const std::vector<const TPropInfo*>& props = info.Properties();
    for (size_t i = *next; i < props.size(); ++i) {
      if (StringView(props[i]->Name()) == name) {
        *next = i + 1;
        return props[i];
      }
    }
  }
  return info.FindProperty(name, true);
}

}  // namespace

void TKRNReader::ReadProperty(TKRNParser& token, const TPropertyWalk& walk, size_t* next) {
  TObject& instance = walk.Object();
  const bool block = token.OpensBlock();
  const TClassInfo* info = walk.Class();
  const TPropInfo* prop = info ? FindInOrder(*info, token.Name(), next) : nullptr;
  // No published property of that name: the name goes to the class-property filers.
  if (!prop) {
    // A class property ("Text", "Objects", "Items"), else a name nothing takes (a component's
    // child among them): its block is skipped.
    const TKRNParser* outer = FCurrent;
    FCurrent = &token;
    // Restores the outer token on every way out, exceptions included, so a filer nested inside
    // another sees its own opener.
    struct TRestore {
      const TKRNParser*& Current;
      const TKRNParser* Outer;
      ~TRestore() { Current = Outer; }
    } restore{FCurrent, outer};
    const int64_t before = Buffer().CharsConsumed();
    const bool handled = RttiRegister().ReadClassProperty(token.Name(), token.Value(), *this, instance);
    // If no filer took the name, or the filer consumed nothing, the block is skipped so the next
    // token is this block's follower.
    if (block && (!handled || Buffer().CharsConsumed() == before)) SkipBlock(token);
    return;
  }
  const TTypeKind kind = prop->Kind();
  if (!prop->HasGetter() || kind == tkInterface || kind == tkMethod || kind == tkUnknown) {
    SkipBlock(token);
    return;
  }
  if (kind == tkClass) {
    // An object property written without a block ("Font = x;") reads nothing.
    if (!block) return;  // no block to read
    TObject* held = std::get<TObject*>(walk.Get(*prop));
    // Only the component's name was written, so there is nothing to read into it.
    if (held && IsIndependentComponent(*held)) {
      SkipBlock(token);
    } else if (held) {
      ReadObject(held);
    } else {
      // No object is held, so its block is consumed and each of its properties is logged.
      ReadProperties(nullptr);
    }
    return;
  }
  // SkipBlock does nothing for a plain "Name = value;" token, whose depth is 0.
  if (!prop->HasSetter()) {
    SkipBlock(token);
    return;
  }
  // The block is skipped before the exception, so the caller can log the line and carry on with
  // the tokens after the block.
  if (block) {
    // A value property cannot hold a block.
    SkipBlock(token);
    throw EzelException(InvalidPropertyLine(token));
  }
  SetValue(walk, *prop, token);
}

void TKRNReader::SetValue(TObject& instance, const TPropInfo& prop, const TKRNParser& token) {
  SetValue(TPropertyWalk(instance), prop, token);
}

void TKRNReader::SetValue(const TPropertyWalk& walk, const TPropInfo& prop, const TKRNParser& token) {
  const StringView value = token.ValueView();
  // A quoted text without an "&" holds no entity: it is taken without the decoding pass.
  auto text = [this, &token, value]() -> String {
    if (token.HasEntities()) return DequoteFilerText(*this, value);
    StringView v(value);
    if (!v.empty() && v.front() == u'\'') {
      v.remove_prefix(1);
      if (!v.empty() && v.back() == u'\'') v.remove_suffix(1);
    }
    return String(v);
  };
  // Ordinals, floats and strings through the typed access: no uniform value.
  const auto setOrd = [&walk, &prop](int64_t v) {
    if (prop.TypedAccess() == taOrdinal)
      walk.SetOrd(prop, v);
    else
      walk.Set(prop, v);
  };
  switch (prop.Kind()) {
    case tkInteger: {
      int32_t ident = 0;
      if (prop.IdentConverter() && prop.IdentConverter()->IdentToInt(value, ident)) {
        setOrd(ident);
        break;
      }
      // A text that is no 32-bit integer (of the property's sign) gives 0.
      int64_t number = 0;
      const int64_t low = prop.IsUnsigned() ? 0 : INT32_MIN;
      const int64_t high = prop.IsUnsigned() ? int64_t(UINT32_MAX) : int64_t(INT32_MAX);
      if (!TryStrToInt64(value, number) || number < low || number > high) number = 0;
      setOrd(number);
      break;
    }
    case tkInt64:
      // An unsigned value is stored as the int64 with the same bits: "18446744073709551615" is
      // stored as -1.
      setOrd(prop.IsUnsigned() ? static_cast<int64_t>(StrToUInt64(value)) : StrToInt64(value));
      break;
    case tkChar:
    case tkWChar: setOrd(CharCode(value)); break;
    case tkEnumeration: setOrd(EnumOrdinal(prop, value)); break;
    case tkSet: SetSetProp(walk.Object(), prop, value); break;
    case tkFloat:
      if (prop.FloatType() == ftCurr)
        walk.Set(prop, StrToCurr(value));
      else if (prop.TypedAccess() == taFloat)
        walk.SetFloat(prop, StrToFloat(value));
      else
        walk.Set(prop, StrToFloat(value));
      break;
    case tkString:
      if (prop.TypedAccess() == taString)
        walk.SetStr(prop, text());  // the text moves into the object's field, no copy
      else
        walk.Set(prop, TPropValue(text()));
      break;
    // Every variant comes back holding a string, a number the writer left unquoted included.
    case tkVariant: walk.Set(prop, Variant(text())); break;
    default: break;
  }
}

String ObjectToKRN(TObject& instance) {
  Scoped<TKRNWriter> writer(Owned<TStream>(New<TMemoryStream>()));
  // The instance is both the object written and the root.
  writer.Process(&instance, &instance);
  return MemoryStreamText(*writer.DataMemoryStream());
}

void KRNToObject(TObject& instance, StringView text) {
  const Owned<TStream> stream = NewTextStream(text);
  Scoped<TKRNReader> reader(*stream);
  reader.Start();
  // Stop runs on both paths; on failure it runs before the exception goes on to the caller.
  try {
    reader.ReadText(instance);
  } catch (...) {
    reader.Stop();
    throw;
  }
  reader.Stop();
}

// ---- TKRNItem / TKRNItems -----------------------------------------------------------------------

void TKRNItem::BeforeDestruction() noexcept {
  // FItems is cleared before the list is touched, and the list's Notify clears it only while it
  // still points at that list. A raising hook is caught because this method is noexcept.
  if (TKRNItems* list = FItems) {
    FItems = nullptr;
    try {
      list->List().Detach(this);  // this item is being destroyed already
    } catch (...) {
      // A hook of the list raised: the item has left the list all the same.
    }
  }
  TKRNProfile::BeforeDestruction();
}

int32_t TKRNItem::ItemIndex() const { return FItems ? FItems->IndexOf(this) : -1; }

void TKRNItem::SetItemIndex(int32_t value) {
  if (!FItems) return;
  const int32_t current = ItemIndex();
  // Nothing happens when the index is already current.
  if (current != value) FItems->Move(current, value);
}

void TkrnObjectItems::Detach(TKRNItem* item) {
  // An item the list does not hold has index -1 and is left alone.
  const int32_t index = IndexOf(item);
  if (index >= 0) (void)ExtractAt(index, [] {});
}

void TkrnObjectItems::Notify(TKRNItem* item, TCollectionNotification action) {
  // On removal FItems is cleared only while it still points here, so an item already moved to
  // another list keeps that list. On add it is set after the base Notify has run.
  if (item && (action == cnExtracted || action == cnRemoved) && item->FItems == &FOwner)
    item->FItems = nullptr;
  TzelObjectList<TKRNItem>::Notify(item, action);
  if (item && action == cnAdded) item->FItems = &FOwner;
  // Update runs for adds and removals, except while the owner is being destroyed.
  if ((action == cnAdded || action == cnExtracted || action == cnRemoved) && !FOwner.Destroying())
    FOwner.Update();
}

void TKRNItems::BeforeDestruction() noexcept {
  FList.reset();
  TKRNItem::BeforeDestruction();
}

TkrnObjectItems& TKRNItems::List() const {
  // The inner list is made on first use, even from const members (FList is mutable), with the
  // owner's ownership flag.
  if (!FList) FList = New<TkrnObjectItems>(*const_cast<TKRNItems*>(this), FOwnsObjects);
  return *FList;
}

TKRNItem* TKRNItems::GetItem(int32_t index) const { return List().Items(index); }

void TKRNItems::Unlink(TKRNItem* item, bool intoOwningList) {
  TKRNItems* previous = item->FItems;
  if (!previous) return;
  // An item that an owning list holds can leave it only for another owning list, because a view
  // would leave it without an owner.
  if (previous->FOwnsObjects && !intoOwningList) throw EzelException(msg::SzelItemOwnedElsewhere);
  // The caller's Owned is the one that keeps the item: the old list lets it go without freeing
  // it, also when one of its hooks raises.
  previous->List().Detach(item);
}

int32_t TKRNItems::Add(Owned<TKRNItem> item) {
  if (!item) return -1;
  // Only an owning list takes an Owned item; a list of views takes raw pointers through the other
  // overloads.
  if (!FOwnsObjects) throw EzelException(msg::SzelListHoldsViews);
  Unlink(item.get(), true);  // before the count is taken: the item may leave this very list
  const int32_t index = Count();
  TKRNItem* const raw = item.get();
  List().Add(std::move(item));
  Inserted(index, raw);
  return index;
}

int32_t TKRNItems::Add(TKRNItem* item) {
  if (!item) return -1;
  if (FOwnsObjects) throw EzelException(msg::SzelListOwnsItems);
  Unlink(item, false);  // before the count is taken: the item may leave this very list
  const int32_t index = Count();
  // Adding a view goes through Insert at the end, which unlinks it again; it already has no list
  // by then.
  Insert(index, item);
  return index;
}

void TKRNItems::Insert(int32_t index, Owned<TKRNItem> item) {
  if (!item) return;
  if (!FOwnsObjects) throw EzelException(msg::SzelListHoldsViews);
  Unlink(item.get(), true);
  TKRNItem* const raw = item.get();
  // An index past the end is clamped: Insert(10, x) on three items puts x at 3, and Inserted gets
  // the index the item really has.
  List().Insert(std::min(index, Count()), std::move(item));
  Inserted(List().IndexOf(raw), raw);
}

void TKRNItems::Insert(int32_t index, TKRNItem* item) {
  if (!item) return;
  if (FOwnsObjects) throw EzelException(msg::SzelListOwnsItems);
  Unlink(item, false);
  List().AdoptAt(std::min(index, Count()), item);
  Inserted(List().IndexOf(item), item);
}

void TKRNItems::SetItem(int32_t index, Owned<TKRNItem> item) {
  if (!item) return;
  if (!FOwnsObjects) throw EzelException(msg::SzelListHoldsViews);
  if (item->FItems == this && IndexOf(item.get()) == index) {
    (void)item.release();  // it stands there already: taking it out first would lose it
    return;
  }
  Unlink(item.get(), true);
  TKRNItem* const raw = item.get();
  // SetItems puts the new item in the slot of the one there before.
  List().SetItems(index, std::move(item));
  Inserted(index, raw);
}

void TKRNItems::Delete(int32_t index) {
  List().Delete(index);
  // Deleted gets the index the item had before it was deleted.
  Deleted(index);
}

int32_t TKRNItems::Remove(TKRNItem* item) {
  // Returns -1 and deletes nothing when the item is not in the list.
  const int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

Owned<TKRNItem> TKRNItems::Extract(TKRNItem* item) { return List().Extract(item); }

TKRNItem* TKRNItems::CreateItem(StringView className, StringView name) {
  Owned<TKRNItem> item = DoCreateItem(className, name);
  // When DoCreateItem makes nothing, nothing is added and nullptr comes back.
  if (!item) return nullptr;
  TKRNItem* const raw = item.get();
  Add(std::move(item));
  return raw;
}

void TKRNItems::Clear() {
  // Items exist only once the inner list has been made; the profile part is cleared afterwards.
  if (FList) FList->Clear();
  TKRNItem::Clear();
}

int32_t TKRNItems::IndexOf(const TKRNItem* item) const {
  return FList ? FList->IndexOf(const_cast<TKRNItem*>(item)) : -1;
}

void TKRNItems::SetOwnsObjects(bool value) {
  if (value == FOwnsObjects) return;
  // Items held as views belong to others (freeing them here would free them twice), and items
  // an owning list holds would have no owner left.
  if (Count() > 0) throw EzelException(msg::SzelOwnershipOfFilledList);
  FOwnsObjects = value;
  if (FList) FList->SetOwnsObjects(value);
}

void TKRNItems::Inserted(int32_t, TKRNItem* item) {
  if (item) item->FItems = this;
}

// ---- TKRNHashList -------------------------------------------------------------------------------

uint32_t TKRNHashList::DoHashOf(const Variant& key) const { return ElfHashString(VarToStr(key)); }

bool TKRNHashList::SameKey(const Variant& itemKey, const Variant& key, bool) const {
  // Keys compare as text, so the integer 5 and the string "5" are the same key and hash alike.
  return VarToStr(itemKey) == VarToStr(key);
}

void TKRNHashList::SaveToStream(TStream& stream) { krn_detail::SaveKRN(*this, stream); }

// The whole text is built in memory first, so a failing writer never touches the file; the file is
// then written in one call.
void TKRNHashList::SaveToFile(const String& fileName) {
  Scoped<TMemoryStream> memory;
  SaveToStream(memory);
  SaveMemoryToFile(memory, fileName);
}

void TKRNHashList::LoadFromStream(TStream& stream) {
  // The list is emptied before reading. A read limit of 0 sets no limit in LoadKRN.
  Clear();
  krn_detail::LoadKRN(*this, stream, FReadLimit);
}

void TKRNHashList::LoadFromFile(const String& fileName) {
  Scoped<TFileStream> file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

String TKRNHashList::AsString() { return krn_detail::KRNText(*this); }

void TKRNHashList::SetAsString(StringView text) {
  // An empty text keeps the list as it is; any other text replaces its items.
  if (text.empty()) return;
  const Owned<TStream> stream = NewTextStream(text);
  LoadFromStream(*stream);
}

// ---- list filers --------------------------------------------------------------------------------

namespace krn_detail {

// A reader of another form raises. nullptr, when the filer's token opened no block ("Items = ;"),
// tells the filer to read nothing.
TKRNReader* BlockReader(TzelfRttiReader& reader) {
  auto* krn = dynamic_cast<TKRNReader*>(&reader);
  if (!krn) throw EzelException(msg::SzelNotSupportClass);
  const TKRNParser* token = krn->CurrentToken();
  return token && token->OpensBlock() ? krn : nullptr;
}

void ReadItems(TKRNReader& reader, const std::function<bool(const TKRNParser& token)>& readItem) {
  Scoped<TKRNParser> token(reader);
  while (token.Next()) {
    if (token.Kind() == ppkEOO) break;
    // Only a token ended by "{" starts an item; any other line between the items is passed over.
    if (token.Terminator() != u'{') continue;  // a line of no item
    const int64_t before = reader.Buffer().CharsConsumed();
    bool made = false;
    try {
      made = readItem(token);
    } catch (...) {
      if (reader.Aborted()) throw;
      // The item is dropped; reading goes on with the next one.
    }
    // No item, or one that failed before its block was read: the block is passed over, so the
    // next token is the next item's opening line.
    if (!made && reader.Buffer().CharsConsumed() == before) reader.SkipBlock(token);
  }
}

void WriteItemsBlock(TzelfRttiWriter& writer, StringView name,
                     const std::function<void(TzelfRttiWriter&)>& items) {
  writer.WriteIndents();
  writer.WriteText(name);
  writer.WritelnText(u" = {");
  writer.OpenTag(String(name));
  items(writer);
  writer.CloseTag();
  writer.WriteIndents();
  writer.WritelnText(u"}");
}

void SaveKRN(TObject& instance, TStream& stream) {
  Scoped<TKRNWriter> writer(stream);
  writer.Process(&instance, &instance);
}

void LoadKRN(TObject& instance, TStream& stream, int64_t sizeLimit) {
  Scoped<TKRNReader> reader(stream);
  // A limit of 0 or less leaves the reader's own limit.
  if (sizeLimit > 0) reader.SetSizeLimit(sizeLimit);
  reader.Process(&instance, &instance);
}

String KRNText(TObject& instance) {
  Scoped<TMemoryStream> memory;
  SaveKRN(instance, memory);
  return MemoryStreamText(memory);
}

}  // namespace krn_detail

void SaveMemoryToFile(TCustomMemoryStream& memory, const String& fileName) {
  SaveBytesToFile(static_cast<const uint8_t*>(memory.Memory()), memory.Size(), fileName);
}

void TKRNItemsObjectsFiler::GetFilerData(TzelRttiFilerData& data) {
  data.PropertyClass = ClassInfoOf<TKRNItems>();
  data.PropertyName = u"Objects";
}

// An empty list writes no block at all; each item is written with its own class line.
void TKRNItemsObjectsFiler::DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t) {
  auto* list = dynamic_cast<TKRNItems*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  if (list->Count() == 0) return;
  krn_detail::WriteItemsBlock(writer, u"Objects", [list](TzelfRttiWriter& w) {
    for (TKRNItem* item : *list) w.WriteObject(*item, true);
  });
}

void TKRNItemsObjectsFiler::DoRead(TzelfRttiReader& reader, TObject& instance, const String&) {
  auto* list = dynamic_cast<TKRNItems*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  TKRNReader* krn = krn_detail::BlockReader(reader);
  if (!krn) return;
  if (!list->OwnsObjects()) {
    // Nobody would own the items it made: the whole block is passed over, reported once.
    krn->SkipBlock(*krn->CurrentToken());
    krn->Log(msg::SzelViewsNotRead);
    return;
  }
  // Each item joins the list before its block is read into it.
  krn_detail::ReadItems(*krn, [krn, list](const TKRNParser& token) {
    // The item's class comes from the token's Name, so "TKRNItem {" makes a TKRNItem.
    TKRNItem* item = list->CreateItem(token.Name(), u"");
    if (!item) return false;
    if (token.OpensBlock()) krn->ReadObject(item);
    return true;
  });
}

void TKRNHashListFiler::GetFilerData(TzelRttiFilerData& data) {
  data.PropertyClass = ClassInfoOf<TKRNHashList>();
  data.PropertyName = u"Items";
}

void TKRNHashListFiler::DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t) {
  auto* list = dynamic_cast<TKRNHashList*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  if (list->Count() == 0) return;
  struct TKeyed {
    String Key;
    TzelHashItem* Item;
  };
  std::vector<TKeyed> items;
  items.reserve(static_cast<size_t>(list->Count()));
  // Items are collected with their key texts first, so each key is converted once rather than on
  // each comparison.
  list->Process(
      [&items](TObject* item, TObject*) {
        auto* hashItem = static_cast<TzelHashItem*>(item);
        items.push_back(TKeyed{VarToStr(hashItem->Key()), hashItem});
      },
      nullptr);
  // Keys sort as text, so "10" comes before "9". The sort is stable, so equal key texts keep the
  // order Process gave.
  std::stable_sort(items.begin(), items.end(),
                   [](const TKeyed& a, const TKeyed& b) { return CompareStr(a.Key, b.Key) < 0; });
  krn_detail::WriteItemsBlock(writer, u"Items", [&items](TzelfRttiWriter& w) {
    for (const TKeyed& keyed : items) w.WriteObject(*keyed.Item, true);
  });
}

void TKRNHashListFiler::DoRead(TzelfRttiReader& reader, TObject& instance, const String&) {
  auto* list = dynamic_cast<TKRNHashList*>(&instance);
  if (!list) throw EzelException(msg::SzelNotSupportClass);
  TKRNReader* krn = krn_detail::BlockReader(reader);
  if (!krn) return;
  krn_detail::ReadItemsBlock<TzelHashItem>(
      *krn, [list](const String& className) { return list->CreateItem(className, u""); },
      [list](Owned<TzelHashItem> item) {
        // An item that AcceptItem refuses is not added to the list.
        if (list->AcceptItem(item.get())) list->Add(std::move(item));
      });
}

// ---- registration -------------------------------------------------------------------------------

void RegisterzelKRN() {
  // Each class is registered after the base named as its second argument.
  RegisterClass<TKRNProfile, TzelCustomProfile>(u"TKRNProfile");
  RegisterClass<TKRNItem, TKRNProfile>(u"TKRNItem");
  RegisterClass<TKRNItems, TKRNItem>(u"TKRNItems");
  RegisterClass<TzelHashList>(u"TzelHashList");  // the base of the persisted hash list
  RegisterClass<TKRNHashList, TzelHashList>(u"TKRNHashList");
  // The two filers are registered after the classes they serve.
  RegisterRttiFilers({RttiFilerClass<TKRNItemsObjectsFiler>(), RttiFilerClass<TKRNHashListFiler>()});
}

TKRNProfile::~TKRNProfile() = default;
TKRNParser::~TKRNParser() = default;

}  // namespace vantrel
