// quParams: the typed field list in two text forms.
//
//   TquParams    items "name=value" joined by a delimiter character (carriage return by default)
//   TquHeader    a header block: lines "name: value" read from and written to a buffer stream,
//                ended by an empty line (the HTTP messages of quModules keep their headers here)
//   HasToken, SubValue   look inside a header value (a comma list, "name=value" arguments)
//
// Names are compared without regard to ASCII letter case and the first item of a name wins;
// adding never replaces, so a list may hold several items of one name.
//
// A header block comes from a peer, so ReadHeader is bounded: a line longer than
// HeaderLineLimit bytes, more than HeaderFieldLimit lines or more than HeaderBlockLimit bytes in
// all raise EquStreamException (SquHeaderTooLarge); a stream that ends or stops delivering before
// the empty line ends the block quietly with the items read so far. Names and values written
// through TquHeader::SetValues (and the messages' AddHeader/PutHeader) may not hold CR, LF or
// NUL: EmodModuleException "Invalid header field", so a caller's text cannot split a message.
//
// Lists take no locks.
#pragma once

#include <cstdint>
#include <string>

#include "base/quFields.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace vantrel {

class TquBufferStream;

// The errors of the HTTP message units (quParams, quModules).
VANTREL_EXCEPTION(EmodModuleException, Exception);

namespace msg {
inline constexpr const char16_t* SmodInvalidHeaderField = u"Invalid header field";
inline constexpr const char16_t* SquHeaderTooLarge = u"Header block is too large";
}  // namespace msg

inline constexpr int32_t HeaderLineLimit = 64 * 1024;    // bytes of one line, its end excluded
inline constexpr int32_t HeaderFieldLimit = 1000;        // lines of one block
inline constexpr int32_t HeaderBlockLimit = 256 * 1024;  // bytes of one block

class TquParam : public TquField {
 public:
  ~TquParam() override;
};

class TquParams : public TquFields {
 public:
  bool AutoRemove() const { return FAutoRemove; }
  void SetAutoRemove(bool value) { FAutoRemove = value; }
  const String& Separator() const { return FSeparator; }
  void SetSeparator(const String& value) { FSeparator = value; }
  Char Delimiter() const { return FDelimiter; }
  void SetDelimiter(Char value) { FDelimiter = value; }

  // Items as name, Separator, value, joined by Delimiter ("" for an empty list).
  String AsString() const;
  // Appends the items of `value` cut at Delimiter (quotes protect it, empty items are skipped);
  // each splits at its first "=" whatever the Separator, the value losing one pair of quotes.
  void SetAsString(const String& value);

  Owned<TquField> CreateField() override { return New<TquParam>(); }
  // With AutoRemove an unassigned value removes the item of that name and answers nothing.
  TquField* SetFieldValue(const String& name, const Variant& value) override;
  // One item per UTF-8 line of the stream (split at Separator, the value trimmed); the list is
  // emptied first.
  void LoadFromStream(TStream& stream) override;
  // Each item's full string as a line; the stream stays open.
  void SaveToStream(TStream& stream) override;

  int32_t ReadInteger(const String& name, int32_t def) const;
  String ReadString(const String& name, const String& def) const;
  bool ReadBool(const String& name, bool def) const;
  // The item of that name, appended with an unassigned value when missing.
  TquField* RequireField(const String& name);

 private:
  bool FAutoRemove = false;
  String FSeparator = u"=";
  Char FDelimiter = u'\r';
};

class TquHeaderField : public TquParam {
 public:
  ~TquHeaderField() override;
  String GetFullString() const override { return GetNameValue(u": "); }
};

class TquHeader : public TquParams {
 public:
  TquHeader() { SetAutoRemove(true); }
  ~TquHeader() override;

  Owned<TquField> CreateField() override { return New<TquHeaderField>(); }
  // The value of the first item of that name; "" when none.
  String GetValues(const String& name) const;
  // The first item of that name takes the text (appended when missing; "" is stored, not
  // removed). CR, LF or NUL in the name or the text raise "Invalid header field".
  void SetValues(const String& name, const String& value);
  String Values(const String& name) const { return GetValues(name); }

  // Appends the lines up to the empty line (split at the first ":", name and value trimmed; no
  // folding; duplicates kept). Nothing for a missing stream. Bounded: see the file comment.
  // Answers whether the empty line came (false: the stream ended or stopped before it).
  bool ReadHeader(TquBufferStream* stream);
  // Each item as a UTF-8 line "name: value" with the stream's line end; no empty line.
  void WriteHeader(TquBufferStream* stream) const;
};

// One line of a peer's header as UTF-8 bytes without its end: the stream's line end (a CR LF
// line end also takes a LF alone). True when the line end came; false when the stream ended or a
// read gave nothing first (`line` holds what came). More than `limit` bytes raise
// EquStreamException SquHeaderTooLarge.
bool ReadHeaderLine(TquBufferStream& stream, std::string& line, int32_t limit = HeaderLineLimit);

// True when a name or value can go into a header line (no CR, LF or NUL).
bool IsValidHeaderText(StringView text);
// Raises EmodModuleException "Invalid header field" unless both texts are valid.
void CheckHeaderField(StringView name, StringView value);

// Whether the field's text, cut at `separators` (blanks trimmed, quotes kept together), holds
// `token` ignoring ASCII case; false for a missing field.
bool HasToken(const TquField* field, const String& token, const String& separators = u",");
// The argument `name` (exact case) of the field's text: "a; filename=\"x\"" gives x for
// filename; "" when the field or the argument is missing.
void SubValue(const TquField* field, String& value, const String& name);

}  // namespace vantrel
