// The parameter parser shared by the processed-text classes of qucSQL and zelDB (see qucSQL.h for
// the syntax). Internal to the database folder.
#pragma once

#include <cstdint>
#include <functional>

#include "database/qucSQL.h"

namespace vantrel {

struct TqucParseRules {
  Char Marker = u'?';           // the prefix that starts a marker
  String ParamChar = u"?";      // what replaces it in the processed text
  bool AddNumbers = false;      // the running number after each unquoted name
  bool GenerateNames = false;   // "_Param_<n>" for a marker without a name, instead of an error
  bool AddNames = false;        // the characters of each unquoted name copied after the marker
  bool RecordPositions = true;  // unquoted names record the processed length (else -1)
  const char16_t* DoneInComment = u"";
  const char16_t* DoneInString = u"";
  std::function<void(const String& message)> Raise;  // must not return
};

// Processes `src` into `text`, reporting every marker (id, name, position) in text order.
void qucParseSQL(const String& src, const TqucParseRules& rules, String& text,
                 const std::function<void(int32_t id, const String& name, int32_t position)>& record);

// Rebuilds the command's parameters (one per distinct name) and binds (one per marker).
void qucFillParamsAndBinds(TqucSQLCommand& command, const TqucProcessedSQL& names);

}  // namespace vantrel
