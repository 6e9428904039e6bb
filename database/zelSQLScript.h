// zelSQL (script buffer): TzelSQLScriptBuffer, a SQL script held as one text of statements each
// closed by a separator character ("^" by default), written with typed SQL literals and walked
// statement by statement.
//
// Walking: First, then while not Eof read SQLStatement (or StatementLen characters from the
// character index Statement) and Next. A separator inside single quotes does not end a statement
// (a doubled quote switches twice); double quotes protect nothing. StatementCount counts every
// separator, quoted or not, plus one: an upper bound of the statements a walk finds.
//
// Literals: texts through SQLLiteral (quotes doubled), numbers with "." as decimal separator,
// dates in the default dialect's patterns. A foreign key given as text is written as it stands
// only when it is a decimal integer; any other key text becomes a text literal.
#pragma once

#include <cstdint>

#include "database/zelSQL.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"

namespace vantrel {

class TzelSQLScriptBuffer : public TzelBuffer {
 public:
  ~TzelSQLScriptBuffer() override;
  Char Separator() const { return FSeparator; }
  void SetSeparator(Char value) { FSeparator = value; }

  // ---- writing: `vComma` appends "," right after the value; no line end is written ----
  void WriteSQLText(StringView vData, bool vComma);
  void WriteSQLData(StringView vData, bool vComma);  // "null" when empty, else SQLLiteral
  void WriteSQLData(const String& vData, bool vComma) { WriteSQLData(StringView(vData), vComma); }
  void WriteSQLData(const Char* vData, bool vComma) { WriteSQLData(StringView(vData ? vData : u""), vComma); }
  void WriteSQLData(int32_t vData, bool vComma);
  void WriteSQLDate(TDateTime vData, bool vComma);              // SQLDate
  void WriteSQLData(TDateTime vData, bool vTime, bool vComma);  // SQLDateTime or SQLDate
  void WriteSQLData(double vData, bool vComma);
  void WriteSQLData(Currency vData, bool vComma);
  void WriteSQLData(bool vData, bool vComma);            // "True" / "False"
  void WriteSQLData(const Variant& vData, bool vComma);  // "null" or VariantToSQL
  void WriteForeign(int32_t vData, bool vComma);         // "null" for 0
  void WriteForeign(StringView vData, bool vComma);      // "null" for "" and "0"
  void WriteForeign(const String& vData, bool vComma) { WriteForeign(StringView(vData), vComma); }
  void WriteForeign(const Char* vData, bool vComma) { WriteForeign(StringView(vData ? vData : u""), vComma); }
  void WriteSeparate();  // the separator, CR LF

  // ---- reading ----
  void First();
  void Next();
  // True before the first First and when the current statement starts at or past the end.
  bool Eof() const;
  // Character index of the current statement's start (-1 before the first First).
  int64_t Statement() const { return FStatement; }
  int32_t StatementLen() const { return FStatementLen; }
  String SQLStatement() const;
  // No characters, or only blanks, CR and LF (a tab counts as content).
  bool StatementIsEmpty() const;
  int32_t StatementCount() const;

 private:
  Char CharAt(int64_t index) const;
  void WriteValue(StringView text, bool vComma);

  Char FSeparator = u'^';
  int32_t FStatementLen = 0;
  int64_t FStatement = -1;
};

}  // namespace vantrel
