/*
 * Puts an INI-style store on a table of three text columns, turning each read, write, list and
 * delete into a parameterised SQL statement on the transaction given at construction.
 * AfterConstruction must run before any other call. It resolves the quoted table name and whether
 * the table exists through the derived engine's QuoteName and TableExists. ReadString and
 * WriteString keep prepared commands in FReadCmd, FUpdateCmd and FInsertCmd across calls.
 * WriteString first looks the row up with ValueExists to choose between update and insert. Typed
 * values pass through the two string methods, and every list method goes through Fill.
 */
#include "database/quHelpers_ini.h"

#include <utility>

#include "platform/Format.h"

namespace vantrel {

namespace {

// True only for a non-empty run of ASCII letters, digits and underscores. "cfgIdent" is plain;
// "cfg Ident" is not.
bool IsPlainParamName(StringView name) {
  if (name.empty()) return false;
  for (const Char c : name) {
    const bool plain =
        (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!plain) return false;
  }
  return true;
}

// The value of one hexadecimal digit in either case. Any other character gives -1, which callers
// treat as the end of valid input.
int HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Runs the command; the named field of the first row as text (null gives ""), or false. The
// rows are walked to their end, so that a kept command holds no statement open.
bool FirstValue(TqucSQLCommand& command, const String& field, String& value) {
  // Execute's result stands for whether a first row exists. A row without the named field still
  // gives true, with an empty value.
  if (!command.Execute()) return false;
  const TqucField* f = command.GetField(field);
  value = f ? f->AsString() : String();
  while (command.Next()) {
  }
  return true;
}

}  // namespace

// Only stores the arguments. Virtual calls made inside a C++ constructor would reach the base
// versions, so the engine's QuoteName and TableExists are left to AfterConstruction.
TzelCustomDBIni::TzelCustomDBIni(TqucSQLTransaction* vTransaction, const String& vTableName,
                                 const String& vPrefix)
    : FPrefix(vPrefix), FTransaction(vTransaction), FTableArg(vTableName) {}

void TzelCustomDBIni::AfterConstruction() {
  TObject::AfterConstruction();
  // QuoteName gets the name as given, and TableExists also gets the unquoted name.
  FTableName = QuoteName(FTableArg);
  FTableExist = TableExists(FTableArg);
}

void TzelCustomDBIni::BeforeDestruction() noexcept {
  FReadCmd.reset();
  FUpdateCmd.reset();
  FInsertCmd.reset();
  TObject::BeforeDestruction();
}

// Every statement comes from the transaction, so the pointer must be non-null by the first
// statement.
Owned<TqucSQLCommand> TzelCustomDBIni::CreateCommand() { return FTransaction->CreateCommand(); }

String TzelCustomDBIni::ParamRef(const String& name) {
  // "cfgIdent" gives ?cfgIdent, while "my key" gives ?"my key".
  return IsPlainParamName(name) ? u"?" + name : u"?\"" + name + u"\"";
}

Owned<TqucSQLCommand> TzelCustomDBIni::KeyCommand(const String& sql, const String& Section,
                                                  const String* Ident) {
  // The caller owns the command and runs it once; unlike the kept commands, it is not prepared.
  Owned<TqucSQLCommand> command = CreateCommand();
  command->Add(sql);
  command->GetParam(SectionField())->SetAsString(Section);
  if (Ident) command->GetParam(IdentField())->SetAsString(*Ident);
  return command;
}

// ---- strings --------------------------------------------------------------------------------------

String TzelCustomDBIni::ReadString(const String& Section, const String& Ident, const String& Default) {
  if (!FTableExist) return Default;
  // Prepared on the first read; later reads only reset its two parameters.
  if (!FReadCmd) {
    FReadCmd = CreateCommand();
    FReadCmd->Add(Format(u"select %s from %s where %s = %s and %s = %s",
                         {DBValueField(), FTableName, DBSectionField(), ParamRef(SectionField()),
                          DBIdentField(), ParamRef(IdentField())}));
    FReadCmd->Prepare();
  }
  FReadCmd->GetParam(SectionField())->SetAsString(Section);
  FReadCmd->GetParam(IdentField())->SetAsString(Ident);
  String value;
  // A missing row gives Default, but a row whose value is null reads as "", not as Default.
  return FirstValue(*FReadCmd, ValueField(), value) ? value : Default;
}

void TzelCustomDBIni::WriteString(const String& Section, const String& Ident, const String& Value) {
  if (!FTableExist) return;
  String stored;
  TqucSQLCommand* command;
  // An equal stored value skips the write, so rewriting an unchanged value costs a single select.
  if (ValueExists(Section, Ident, stored)) {
    if (stored == Value) return;
    if (!FUpdateCmd) {
      FUpdateCmd = CreateCommand();
      FUpdateCmd->Add(Format(u"update %s set %s = %s", {FTableName, DBValueField(), ParamRef(ValueField())}));
      FUpdateCmd->Add(Format(u"where %s = %s and %s = %s", {DBSectionField(), ParamRef(SectionField()),
                                                            DBIdentField(), ParamRef(IdentField())}));
      FUpdateCmd->Prepare();
    }
    // Borrowed from the kept members, which still own the command.
    command = FUpdateCmd.get();
  } else {
    if (!FInsertCmd) {
      FInsertCmd = CreateCommand();
      FInsertCmd->Add(Format(u"insert into %s (%s, %s, %s)",
                             {FTableName, DBSectionField(), DBIdentField(), DBValueField()}));
      FInsertCmd->Add(Format(u"values(%s, %s, %s)",
                             {ParamRef(SectionField()), ParamRef(IdentField()), ParamRef(ValueField())}));
      FInsertCmd->Prepare();
    }
    command = FInsertCmd.get();
  }
  command->GetParam(SectionField())->SetAsString(Section);
  command->GetParam(IdentField())->SetAsString(Ident);
  command->GetParam(ValueField())->SetAsString(Value);
  // Execute's result is not checked; engine errors propagate to the caller.
  command->Execute();
}

// ---- typed values ---------------------------------------------------------------------------------

int32_t TzelCustomDBIni::ReadInteger(const String& Section, const String& Ident, int32_t Default) {
  const String text = ReadString(Section, Ident, String());
  int32_t value = 0;
  // The "0x" form needs at least one digit after the prefix; "0x" alone goes to the decimal parse.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    int64_t hex = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) return Default;
      hex = hex * 16 + digit;
      // Checked after each digit, so the value never exceeds 32 bits and the int64 cannot
      // overflow.
      if (hex > 0xFFFFFFFFll) return Default;
    }
    // Read as unsigned and reinterpreted, so "0xFFFFFFFF" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(hex));
  }
  return TryStrToInt(text, value) ? value : Default;
}

void TzelCustomDBIni::WriteInteger(const String& Section, const String& Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TzelCustomDBIni::ReadBool(const String& Section, const String& Ident, bool Default) {
  // Default becomes 1 or 0, so a missing or unreadable value returns Default. "2" and "-1" both
  // read true.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TzelCustomDBIni::WriteBool(const String& Section, const String& Ident, bool Value) {
  WriteString(Section, Ident, Value ? u"1" : u"0");
}

double TzelCustomDBIni::ReadFloat(const String& Section, const String& Name, double Default) {
  const String text = ReadString(Section, Name, String());
  double value = 0;
  // The empty check returns Default for a missing row without calling the parser.
  return !text.empty() && TryStrToFloat(text, value, FormatSettings()) ? value : Default;
}

TDateTime TzelCustomDBIni::ReadDate(const String& Section, const String& Name, TDateTime Default) {
  const String text = ReadString(Section, Name, String());
  TDateTime value = 0;
  return !text.empty() && TryStrToDate(text, value, FormatSettings()) ? value : Default;
}

TDateTime TzelCustomDBIni::ReadDateTime(const String& Section, const String& Name, TDateTime Default) {
  const String text = ReadString(Section, Name, String());
  TDateTime value = 0;
  return !text.empty() && TryStrToDateTime(text, value, FormatSettings()) ? value : Default;
}

TDateTime TzelCustomDBIni::ReadTime(const String& Section, const String& Name, TDateTime Default) {
  const String text = ReadString(Section, Name, String());
  TDateTime value = 0;
  return !text.empty() && TryStrToTime(text, value, FormatSettings()) ? value : Default;
}

// Writes and the matching reads use the process format settings. Values written under other
// settings may no longer parse and then read as their defaults.
void TzelCustomDBIni::WriteFloat(const String& Section, const String& Name, double Value) {
  WriteString(Section, Name, FloatToStr(Value, FormatSettings()));
}

void TzelCustomDBIni::WriteDate(const String& Section, const String& Name, TDateTime Value) {
  WriteString(Section, Name, DateToStr(Value, FormatSettings()));
}

void TzelCustomDBIni::WriteDateTime(const String& Section, const String& Name, TDateTime Value) {
  WriteString(Section, Name, DateTimeToStr(Value, FormatSettings()));
}

void TzelCustomDBIni::WriteTime(const String& Section, const String& Name, TDateTime Value) {
  WriteString(Section, Name, TimeToStr(Value, FormatSettings()));
}

// ---- binary values --------------------------------------------------------------------------------

void TzelCustomDBIni::WriteBinaryStream(const String& Section, const String& Name, TStream& Value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const uint8_t* bytes = nullptr;
  int64_t count = 0;
  TBytes copy;
  // A memory stream is read in place and its position does not move. Any other stream is copied
  // through Read, which advances it.
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&Value)) {
    const int64_t position = memory->Position();
    count = memory->Size() - position;
    if (count > 0) bytes = static_cast<const uint8_t*>(memory->Memory()) + position;
  } else {
    const int64_t rest = Value.Size() - Value.Position();
    if (rest > 0) {
      copy.resize(static_cast<size_t>(rest));
      // The count is what Read returned, which may be fewer bytes than requested.
      count = Value.Read(copy.data(), rest);
      bytes = copy.data();
    }
  }
  String text;
  // Two digits per byte: 0x3C becomes "3C".
  text.reserve(static_cast<size_t>(count > 0 ? count * 2 : 0));
  for (int64_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  WriteString(Section, Name, text);
}

int32_t TzelCustomDBIni::ReadBinaryStream(const String& Section, const String& Name, TStream& Value) {
  const String text = ReadString(Section, Name, String());
  // A missing or empty value writes nothing and reports 0 bytes.
  if (text.empty()) return 0;
  TBytes bytes;
  bytes.reserve(text.size() / 2);
  // Digits are taken in pairs, so an odd trailing digit is dropped: "ABC" gives the single byte
  // 0xAB.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) break;  // the bytes up to the first pair that is no hexadecimal
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  const int64_t position = Value.Position();
  // Written at the stream's position, which moves past the new bytes.
  if (!bytes.empty()) Value.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // A memory stream is left where the bytes begin.
  if (dynamic_cast<TCustomMemoryStream*>(&Value)) Value.SetPosition(position);
  return static_cast<int32_t>(bytes.size());
}

// ---- lists and keys -------------------------------------------------------------------------------

void TzelCustomDBIni::Fill(const String& sql, const String* Section, const String& field, bool pairs,
                           TStrings& Strings) {
  // EndUpdate runs on both the normal path and the exception path, so every BeginUpdate is paired
  // before the exception is rethrown.
  Strings.BeginUpdate();
  try {
    // The list is cleared even when the table does not exist, so an inert store lists nothing.
    Strings.Clear();
    if (FTableExist) {
      Owned<TqucSQLCommand> command = CreateCommand();
      command->Add(sql);
      if (Section) command->GetParam(SectionField())->SetAsString(*Section);
      // Execute reports the first row, and Next moves on until it returns false.
      for (bool row = command->Execute(); row; row = command->Next()) {
        const TqucField* first = command->GetField(field);
        String line = first ? first->AsString() : String();
        if (pairs) {
          const TqucField* value = command->GetField(ValueField());
          line += u'=';
          // A missing value field still gives "ident=".
          if (value) line += value->AsString();
        }
        Strings.Add(line);
      }
    }
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

void TzelCustomDBIni::ReadSection(const String& Section, TStrings& Strings) {
  Fill(Format(u"select %s from %s where %s = %s",
              {DBIdentField(), FTableName, DBSectionField(), ParamRef(SectionField())}),
       &Section, IdentField(), false, Strings);
}

void TzelCustomDBIni::ReadSections(TStrings& Strings) {
  // Grouping lists each section once, however many identifiers it holds.
  Fill(Format(u"select %s from %s group by %s", {DBSectionField(), FTableName, DBSectionField()}), nullptr,
       SectionField(), false, Strings);
}

void TzelCustomDBIni::ReadSections(const String& Section, TStrings& Strings) {
  ReadSections(Strings);
  // Walks backwards so that Delete does not shift entries still to be visited.
  for (int32_t i = Strings.Count() - 1; i >= 0; --i) {
    const String& entry = Strings[i];
    // substr stops at the entry's end, so a shorter entry never matches. With "Win", both "Window"
    // and "WIN32" stay, while "Wi" is deleted.
    if (!SameText(StringView(entry).substr(0, Section.size()), Section)) Strings.Delete(i);
  }
}

void TzelCustomDBIni::ReadSectionValues(const String& Section, TStrings& Strings) {
  Fill(Format(u"select %s, %s from %s where %s = %s",
              {DBIdentField(), DBValueField(), FTableName, DBSectionField(), ParamRef(SectionField())}),
       &Section, IdentField(), true, Strings);
}

void TzelCustomDBIni::EraseSection(const String& Section) {
  if (!FTableExist) return;
  // The fresh command runs and is freed at the end of the statement.
  KeyCommand(
      Format(u"delete from %s where %s = %s", {FTableName, DBSectionField(), ParamRef(SectionField())}),
      Section, nullptr)
      ->Execute();
}

void TzelCustomDBIni::DeleteKey(const String& Section, const String& Ident) {
  if (!FTableExist) return;
  KeyCommand(Format(u"delete from %s where %s = %s and %s = %s",
                    {FTableName, DBSectionField(), ParamRef(SectionField()), DBIdentField(),
                     ParamRef(IdentField())}),
             Section, &Ident)
      ->Execute();
}

bool TzelCustomDBIni::ValueExists(const String& Section, const String& Ident) {
  String value;
  return ValueExists(Section, Ident, value);
}

bool TzelCustomDBIni::ValueExists(const String& Section, const String& Ident, String& Value) {
  // Uses a fresh command, not FReadCmd, so WriteString's lookup leaves the kept read command and
  // its parameters untouched.
  Owned<TqucSQLCommand> command =
      KeyCommand(Format(u"select %s from %s where %s = %s and %s = %s",
                        {DBValueField(), FTableName, DBSectionField(), ParamRef(SectionField()),
                         DBIdentField(), ParamRef(IdentField())}),
                 Section, &Ident);
  String value;
  if (!FirstValue(*command, ValueField(), value)) return false;
  // Value changes only when the row is found.
  Value = std::move(value);
  return true;
}

bool TzelCustomDBIni::SectionExists(const String& Section) {
  Scoped<TStringList> idents;
  // ReadSection clears the list first, so an inert store or an unknown section gives false.
  ReadSection(Section, idents);
  return idents.Count() > 0;
}

}  // namespace vantrel
