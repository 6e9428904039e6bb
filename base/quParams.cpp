/*
 * Implements the two text forms of the field list. TquParams joins and splits "name=value" items
 * on a one-character delimiter and reads or writes one item per UTF-8 line. TquHeader reads a
 * peer's header block through ReadHeaderLine, counting lines and bytes against the header limits,
 * and rejects CR, LF or NUL in what it sets. HasToken and SubValue cut a field's text with
 * StrToStrings and GetArgumentValue, using character sets built by CharSetOf.
 */
#include "base/quParams.h"

#include "base/quStreams.h"
#include "base/quUtils.h"
#include "platform/Sets.h"
#include "platform/Streams.h"
#include "platform/Variant.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(EmodModuleException);

namespace {

TSysCharSet CharSetOf(StringView chars) {
  TSysCharSet set;
  for (Char c : chars)
    if (c < 256) set.Include(c);
  return set;
}

// Name and value of one "name=value" item: the value loses one pair of quotes; an item without
// "=" is all value.
void SplitAssignment(const String& item, String& name, String& value) {
  // The split is at the first "=", so "a=b=c" gives name "a" and value "b=c".
  const size_t eq = item.find(u'=');
  if (eq == String::npos) {
    name.clear();
    value = UnquoteStr(item, u"");
    return;
  }
  name = item.substr(0, eq);
  value = UnquoteStr(StringView(item).substr(eq + 1), u"");
}

}  // namespace

// ---- TquParams -----------------------------------------------------------------------------------

String TquParams::AsString() const {
  String result;
  for (const TquField* item : *this) {
    if (!result.empty()) result += FDelimiter;
    result += item->Name();
    result += FSeparator;
    result += item->AsNullString();
  }
  return result;
}

void TquParams::SetAsString(const String& value) {
  StrToStrings(
      value, nullptr,
      [this](TObject*, int32_t, const String& item, bool&) {
        String name, text;
        SplitAssignment(item, name, text);
        Add(name, text);
      },
      CharSetOf(String(1, Char(FDelimiter & 0xFF))), CharSetOf(u" "), CharSetOf(u"\"'"), 0);
}

TquField* TquParams::SetFieldValue(const String& name, const Variant& value) {
  // An empty Variant only removes the item when AutoRemove is on; without AutoRemove it is stored
  // like any other value.
  if (FAutoRemove && value.IsEmpty()) {
    RemoveByName(name);
    return nullptr;
  }
  return TquFields::SetFieldValue(name, value);
}

void TquParams::LoadFromStream(TStream& stream) {
  Owned<TquWrapperStream> wrapper = New<TquWrapperStream>(&stream, false);
  Clear();
  std::string line;
  while (wrapper->Connected()) {
    // The loop breaks only when a read fails and the wrapper is disconnected; a failed read while
    // still connected adds whatever line came.
    if (!wrapper->ReadUTF8Line(line) && !wrapper->Connected()) break;
    AddItem(Utf8ToString(line), FSeparator, true);
  }
}

void TquParams::SaveToStream(TStream& stream) {
  Owned<TquWrapperStream> wrapper = New<TquWrapperStream>(&stream, false);
  for (const TquField* item : *this) (void)wrapper->WriteUTF8Line(item->GetFullString());
}

int32_t TquParams::ReadInteger(const String& name, int32_t def) const {
  const TquField* item = FindField(name);
  return item ? item->AsInteger() : def;
}

String TquParams::ReadString(const String& name, const String& def) const {
  const TquField* item = FindField(name);
  return item ? item->AsNullString() : def;
}

bool TquParams::ReadBool(const String& name, bool def) const {
  const TquField* item = FindField(name);
  return item ? item->AsBoolean() : def;
}

TquField* TquParams::RequireField(const String& name) {
  if (TquField* item = FindField(name)) return item;
  // This calls the base SetFieldValue directly, so the unassigned value is stored even with
  // AutoRemove on, where this class's override would remove the item instead.
  return TquFields::SetFieldValue(name, Variant());
}

// ---- TquHeader -----------------------------------------------------------------------------------

String TquHeader::GetValues(const String& name) const {
  const TquField* item = FindField(name);
  return item ? item->AsNullString() : String();
}

void TquHeader::SetValues(const String& name, const String& value) {
  CheckHeaderField(name, value);
  SetFieldValue(name, Variant(value));
}

bool TquHeader::ReadHeader(TquBufferStream* stream) {
  if (stream == nullptr) return false;
  int32_t lines = 0;
  int64_t total = 0;
  std::string line;
  while (!stream->State().Contains(cloRead)) {
    const bool ended = ReadHeaderLine(*stream, line);
    // Two bytes are counted for each line end whatever the stream uses, and the empty line counts
    // too, so the 1001st line or a total above 262144 bytes raises.
    total += int64_t(line.size()) + 2;
    if (++lines > HeaderFieldLimit || total > HeaderBlockLimit)
      throw EquStreamException(msg::SquHeaderTooLarge);
    if (line.empty() && ended) return true;
    // A non-empty line that came without its end is still added before the loop stops.
    if (!line.empty()) AddItem(Trim(Utf8ToString(line)), u":", true);
    if (!ended) break;  // the peer ended or stopped before the empty line
  }
  return false;
}

void TquHeader::WriteHeader(TquBufferStream* stream) const {
  if (stream == nullptr) return;
  for (const TquField* item : *this) (void)stream->WriteUTF8Line(item->GetFullString());
}

// ---- functions -----------------------------------------------------------------------------------

bool ReadHeaderLine(TquBufferStream& stream, std::string& line, int32_t limit) {
  line.clear();
  const std::string eol = StringToUtf8(stream.EndOfLine());
  const bool crlf = eol == "\r\n";
  for (;;) {
    char c = 0;
    // A read giving nothing ends the line with false, leaving any partial bytes in `line`.
    if (stream.Read(&c, 1) <= 0) return false;
    // In CR LF mode a bare LF also ends the line, and a CR before it is dropped; the LF itself is
    // never appended.
    if (crlf && c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line += c;
    if (!eol.empty() && line.size() >= eol.size() &&
        line.compare(line.size() - eol.size(), eol.size(), eol) == 0) {
      line.resize(line.size() - eol.size());
      return true;
    }
    // The check runs after appending, so with the default limit and CR LF a line raises only when
    // it passes 65538 bytes.
    if (int64_t(line.size()) > int64_t(limit) + int64_t(eol.size()))
      throw EquStreamException(msg::SquHeaderTooLarge);
  }
}

bool IsValidHeaderText(StringView text) {
  for (Char c : text)
    if (c == u'\r' || c == u'\n' || c == 0) return false;
  return true;
}

void CheckHeaderField(StringView name, StringView value) {
  if (!IsValidHeaderText(name) || !IsValidHeaderText(value))
    throw EmodModuleException(msg::SmodInvalidHeaderField);
}

bool HasToken(const TquField* field, const String& token, const String& separators) {
  if (field == nullptr) return false;
  bool found = false;
  StrToStrings(
      field->AsNullString(), nullptr,
      [&found, &token](TObject*, int32_t, const String& item, bool& resume) {
        if (SameText(item, token)) {
          found = true;
          // Clearing resume stops the cutting at the first match.
          resume = false;
        }
      },
      CharSetOf(separators), CharSetOf(u" "), CharSetOf(u"\"'"), 0);
  return found;
}

void SubValue(const TquField* field, String& value, const String& name) {
  value.clear();
  if (field == nullptr) return;
  // The arguments are cut at ";", with tabs and spaces trimmed, double quotes grouping text, and
  // "=" splitting each name from its value.
  GetArgumentValue(field->AsNullString(), name, value, CharSetOf(u";"), CharSetOf(u"\t "), CharSetOf(u"\""),
                   CharSetOf(u"="));
}

TquParam::~TquParam() = default;
TquHeaderField::~TquHeaderField() = default;
TquHeader::~TquHeader() = default;

}  // namespace vantrel
