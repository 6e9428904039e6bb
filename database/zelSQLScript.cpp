// zelSQL (script buffer): TzelSQLScriptBuffer.
#include "database/zelSQLScript.h"

#include "base/quUtils.h"

namespace vantrel {

// Reads the buffer as two bytes per character, low byte first, from SOB(): index 3 combines bytes
// 6 and 7.
Char TzelSQLScriptBuffer::CharAt(int64_t index) const {
  const uint8_t* p = SOB() + index * 2;
  return static_cast<Char>(p[0] | (p[1] << 8));
}

void TzelSQLScriptBuffer::WriteValue(StringView text, bool vComma) {
  if (vComma)
    Write(text, u',');
  else
    Write(text);
}

void TzelSQLScriptBuffer::WriteSQLText(StringView vData, bool vComma) { WriteValue(vData, vComma); }

// An empty text is written as null, never as ''.
void TzelSQLScriptBuffer::WriteSQLData(StringView vData, bool vComma) {
  WriteValue(vData.empty() ? String(u"null") : SQLLiteral(vData), vComma);
}

void TzelSQLScriptBuffer::WriteSQLData(int32_t vData, bool vComma) { WriteValue(IntToStr(vData), vComma); }

void TzelSQLScriptBuffer::WriteSQLDate(TDateTime vData, bool vComma) { WriteValue(SQLDate(vData), vComma); }

void TzelSQLScriptBuffer::WriteSQLData(TDateTime vData, bool vTime, bool vComma) {
  WriteValue(vTime ? SQLDateTime(vData) : SQLDate(vData), vComma);
}

void TzelSQLScriptBuffer::WriteSQLData(double vData, bool vComma) { WriteValue(SQLFloat(vData), vComma); }

void TzelSQLScriptBuffer::WriteSQLData(Currency vData, bool vComma) {
  WriteValue(SQLCurrency(vData), vComma);
}

void TzelSQLScriptBuffer::WriteSQLData(bool vData, bool vComma) {
  WriteValue(vData ? u"True" : u"False", vComma);
}

// VariantToSQL fails for unassigned or null values and for values whose text is empty; each of
// these is written as null.
void TzelSQLScriptBuffer::WriteSQLData(const Variant& vData, bool vComma) {
  String text;
  WriteValue(VariantToSQL(vData, text) ? StringView(text) : StringView(u"null"), vComma);
}

void TzelSQLScriptBuffer::WriteForeign(int32_t vData, bool vComma) {
  WriteValue(vData == 0 ? String(u"null") : IntToStr(vData), vComma);
}

void TzelSQLScriptBuffer::WriteForeign(StringView vData, bool vComma) {
  if (vData.empty() || vData == u"0") {
    WriteValue(u"null", vComma);
    return;
  }
  // Only a text that reads as a decimal integer is written bare: "42" stays 42, while "A7" becomes
  // 'A7'.
  int64_t key = 0;
  WriteValue(TryStrToDecimal(vData, key) ? String(vData) : SQLLiteral(vData), vComma);
}

void TzelSQLScriptBuffer::WriteSeparate() { Write(String(1, FSeparator) + u"\r\n"); }

// Resetting FStatement to -1 makes Next start scanning at character 0.
void TzelSQLScriptBuffer::First() {
  FStatement = -1;
  FStatementLen = 0;
  Next();
}

void TzelSQLScriptBuffer::Next() {
  // Skips the previous statement and its one separator character. For "a^b^": the first statement
  // starts at 0 with length 1, the next at 2 with length 1, and the next at 4, which equals the
  // end, so Eof holds.
  const int64_t start = FStatement < 0 ? 0 : FStatement + FStatementLen + 1;
  const int64_t end = CharCount();
  FStatement = start;
  FStatementLen = 0;
  if (start >= end) return;
  bool quoted = false;
  int64_t p = start;
  for (; p < end; ++p) {
    const Char c = CharAt(p);
    // A separator counts only outside single quotes. A doubled quote inside a literal toggles
    // twice, so the quoted state is unchanged.
    if (c == u'\'')
      quoted = !quoted;
    else if (c == FSeparator && !quoted)
      break;
  }
  // Without a closing separator, the statement runs to the end of the buffer.
  FStatementLen = static_cast<int32_t>(p - start);
}

bool TzelSQLScriptBuffer::Eof() const { return FStatement < 0 || FStatement >= CharCount(); }

String TzelSQLScriptBuffer::SQLStatement() const {
  if (StatementIsEmpty()) return String();
  String result;
  result.reserve(static_cast<size_t>(FStatementLen));
  for (int64_t p = FStatement; p < FStatement + FStatementLen; ++p) result += CharAt(p);
  return result;
}

bool TzelSQLScriptBuffer::StatementIsEmpty() const {
  if (FStatementLen == 0 || FStatement < 0) return true;
  for (int64_t p = FStatement; p < FStatement + FStatementLen; ++p) {
    const Char c = CharAt(p);
    if (c != u' ' && c != u'\r' && c != u'\n') return false;
  }
  return true;
}

int32_t TzelSQLScriptBuffer::StatementCount() const {
  const int64_t end = CharCount();
  if (end == 0) return 0;
  // For "a^b^" this returns 3, though a walk finds two statements.
  int32_t count = 1;
  for (int64_t p = 0; p < end; ++p)
    if (CharAt(p) == FSeparator) ++count;
  return count;
}

TzelSQLScriptBuffer::~TzelSQLScriptBuffer() = default;

}  // namespace vantrel
