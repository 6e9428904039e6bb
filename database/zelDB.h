// zelDB: the framework's twin of the processed SQL text, for the framework's own commands.
//
// The same parser as TqucProcessedSQLText (qucSQL.h) with these differences: it always processes
// (ProcessSQL is not consulted); the marker is always "?" (ParamPrefix is not consulted); it
// raises EzelException with "EOF in comment detected: " / "EOF in string detected: " and the
// position; with psoAddNumbers the number follows every unquoted name whatever the command's
// options; every recorded name has the position -1; the text grows in a buffer that keeps its
// memory across Clear.
#pragma once

#include <cstdint>

#include "database/qucSQL.h"
#include "framework/zelClasses.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelEOFInComment = u"EOF in comment detected: ";
inline constexpr const char16_t* SzelEOFInString = u"EOF in string detected: ";
}  // namespace msg

class TzelSQLProcessed : public TqucProcessedSQL {
 public:
  String GetSQL() const override { return FBuffer.substr(0, static_cast<size_t>(FPos)); }
  void Parse(TqucSQLCommand& command, TqucParseOptions options) override;
  // Empties the list; the buffer keeps its memory.
  void Clear() override {
    TqucProcessedSQL::Clear();
    FPos = 0;
  }
  // Appends at FPos, growing the buffer to Length(vSQL) + twice its length (2048 more when it has
  // none yet) when it would fill up.
  void AddSQL(StringView vSQL);
  int32_t BufferLength() const { return static_cast<int32_t>(FBuffer.size()); }

 private:
  int32_t FPos = 0;
  String FBuffer;
};

}  // namespace vantrel
