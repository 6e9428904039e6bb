/*
 * Builds the framework's processed SQL for a command. Parse runs the shared parser with fixed
 * rules and records each parameter through TqucProcessedSQL::Add. AddSQL then copies the rewritten
 * text into a reusable buffer, and qucFillParamsAndBinds sets up the command's parameters.
 */
#include "database/zelDB.h"

#include "database/qucSQLParser.h"

namespace vantrel {

void TzelSQLProcessed::AddSQL(StringView vSQL) {
  const int32_t length = static_cast<int32_t>(vSQL.size());
  // The buffer grows only when the text would reach its end. An empty buffer taking 100 characters
  // becomes 2148 long, and a full 4096 buffer taking 100 more becomes 8292.
  if (FPos + length >= static_cast<int32_t>(FBuffer.size())) {
    const size_t size = FBuffer.empty() ? static_cast<size_t>(length) + 2048
                                        : static_cast<size_t>(length) + 2 * FBuffer.size();
    FBuffer.resize(size);
  }
  FBuffer.replace(static_cast<size_t>(FPos), vSQL.size(), vSQL);
  FPos += length;
}

void TzelSQLProcessed::Parse(TqucSQLCommand& command, TqucParseOptions options) {
  const String src = command.SQL()->Text();
  if (src.empty()) throw EzelException(msg::SqucEmptySQL);
  Clear();
  TqucParseRules rules;
  rules.Marker = u'?';
  rules.ParamChar = command.Transaction() && command.Transaction()->Connection()
                        ? command.Transaction()->Connection()->GetParamChar()
                        : String(u"?");
  rules.AddNumbers = options.Contains(psoAddNumbers);
  rules.GenerateNames = options.Contains(psoGenerateNames);
  rules.AddNames = options.Contains(psoAddNames);
  rules.RecordPositions = false;
  rules.Raise = [](const String& message) { throw EzelException(message); };
  rules.DoneInComment = msg::SzelEOFInComment;
  rules.DoneInString = msg::SzelEOFInString;
  String text;
  qucParseSQL(src, rules, text, [this](int32_t id, const String& name, int32_t position) {
    TqucProcessedSQL::Add(id, name, position);
  });
  AddSQL(text);
  qucFillParamsAndBinds(command, *this);
}

}  // namespace vantrel
