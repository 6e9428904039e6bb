/*
 * Rewrites "@{name}" references in a script buffer. ExpandVariables takes a snapshot of the buffer
 * text, ScanVariables finds the references, ResolveVariables asks GetVariable once for each
 * distinct reference, and the rebuilt text replaces the buffer contents. An SQLItem reference goes
 * through IncludeScript, which expands the included script in a child buffer that inherits
 * FIncludes, the chain of items being included, so a cycle raises. FFixDepth limits the resolving
 * of values that begin with a reference to one level.
 */
#include "schema/zelSQLClasses_buffer.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/Scope.h"
#include "schema/zelSQLClasses.h"

namespace vantrel {

namespace {

// Any character outside this set ends a name, so "@{a b}" is no reference: the scan stops at the
// space, not at "}".
bool IsNameChar(Char c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'.';
}

// The item itself when it is a "Table" (exact case), else its nearest table.
TzelSQLItem* TableOf(TzelSQLItem* item) {
  if (!item) return nullptr;
  return item->Classing() == u"Table" ? item : item->GetParentItemByClass(u"Table");
}

constexpr StringView kSQLItem = u"SQLItem.";

}  // namespace

// The dictionary is created only when the first "var" name appears. An entry that is already
// present keeps its value, so whichever load comes first wins.
void TzelSQLBuffer::LoadVariables(TzelSQLItem* item) {
  if (!item) return;
  TzelSQLParams& params = item->Params();
  for (const String& name : params.Keys()) {
    if (!name.starts_with(u"var")) continue;
    if (!FVariables) FVariables = New<TDictionary<String, String>>();
    if (!FVariables->ContainsKey(name)) FVariables->Add(name, params.Items(name));
  }
}

// After a match, scanning resumes past "}", so references never overlap. An unclosed "@{" skips
// only the "@". Example: "x@{A}y" gives Start 1 and Length 4, and "@{@{b}" gives one reference at
// Start 2.
TzelSQLVariableRefs TzelSQLBuffer::ScanVariables(StringView text) {
  TzelSQLVariableRefs refs;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] == u'@' && i + 1 < n && text[i + 1] == u'{') {
      size_t j = i + 2;
      while (j < n && IsNameChar(text[j])) ++j;
      if (j < n && text[j] == u'}') {
        TzelSQLVariableRef ref;
        ref.Start = static_cast<int32_t>(i);
        ref.Length = static_cast<int32_t>(j - i + 1);
        refs.push_back(std::move(ref));
        i = j + 1;
        continue;
      }
    }
    ++i;
  }
  return refs;
}

// The first occurrence of each reference text is looked up. Every later unresolved reference with
// the identical text, case included, copies that value, so GetVariable and any include run once
// per distinct text.
void TzelSQLBuffer::ResolveVariables(TzelSQLItem* item, TCustomSQLGenerator* generator, StringView text,
                                     TzelSQLVariableRefs& refs) {
  for (size_t i = 0; i < refs.size(); ++i) {
    if (refs[i].Resolved) continue;
    const StringView whole =
        text.substr(static_cast<size_t>(refs[i].Start), static_cast<size_t>(refs[i].Length));
    // "@{Name}" (size 7) gives substr(2, 4), which is "Name"; "@{}" gives an empty name.
    refs[i].Value = GetVariable(item, generator, String(whole.substr(2, whole.size() - 3)));
    refs[i].Resolved = true;
    for (size_t k = i + 1; k < refs.size(); ++k) {
      if (refs[k].Resolved) continue;
      if (text.substr(static_cast<size_t>(refs[k].Start), static_cast<size_t>(refs[k].Length)) == whole) {
        refs[k].Value = refs[i].Value;
        refs[k].Resolved = true;
      }
    }
  }
}

// References are resolved against this snapshot and come in increasing order, so pos never passes
// a Start. With no reference found, the buffer is left untouched.
void TzelSQLBuffer::ExpandVariables(TzelSQLItem* item, TCustomSQLGenerator* generator) {
  const String text = AsString();
  TzelSQLVariableRefs refs = ScanVariables(text);
  if (refs.empty()) return;
  ResolveVariables(item, generator, text, refs);
  String result;
  size_t pos = 0;
  for (const TzelSQLVariableRef& ref : refs) {
    result.append(text, pos, static_cast<size_t>(ref.Start) - pos);
    result += ref.Value;
    pos = static_cast<size_t>(ref.Start + ref.Length);
  }
  result.append(text, pos);
  ClearData();
  Write(result);
}

// Only the text up to the first "}" counts: "@{A}@{B}" gives A's value followed by the literal
// "@{B}".
String TzelSQLBuffer::FixVarText(TzelSQLItem* item, TCustomSQLGenerator* generator, StringView text) {
  if (!text.starts_with(u"@{")) return String(text);
  const size_t close = text.find(u'}');
  if (close == StringView::npos) return String(text);
  return GetVariable(item, generator, String(text.substr(2, close - 2))) + String(text.substr(close + 1));
}

// The script is expanded for the including item, not the found one, so "@{Name}" inside it names
// the includer. Example: X uses SQLItem.A, A uses SQLItem.B, and B uses SQLItem.A. The buffer for
// B carries {A, B}, so the third include raises.
String TzelSQLBuffer::IncludeScript(TzelSQLItem* item, TCustomSQLGenerator* generator, StringView name) {
  TzelSQLItem* found = item->FindItem(name);
  if (!found) return String();
  if (std::find(FIncludes.begin(), FIncludes.end(), found) != FIncludes.end())
    throw EzelException(Format(msg::SzelScriptIncludesItself, {found->Name()}));
  Scoped<TzelSQLBuffer> script;
  script.SetSeparator(Separator());
  script.FIncludes = FIncludes;
  script.FIncludes.push_back(found);
  script.LoadVariables(item);
  const TStringList& lines = found->Script();
  for (int32_t i = 0; i < lines.Count(); ++i) script.Writeln(lines[i]);
  script.ExpandVariables(item, generator);
  return script.AsString();
}

String TzelSQLBuffer::GetVariable(TzelSQLItem* item, TCustomSQLGenerator* generator, const String& name) {
  if (!item) return String();
  if (SameText(name, u"Guid")) return item->Guid();
  if (SameText(name, u"TableGuid")) {
    TzelSQLItem* table = TableOf(item);
    return table ? table->Guid() : String();
  }
  if (SameText(name, u"Name")) {
    if (item->Classing() == u"Trigger") {
      TzelSQLItem* table = item->GetParentItemByClass(u"Table");
      return (table ? table->GetParam(u"Prefix") : String()) + item->DisplayName();
    }
    return item->DisplayName();
  }
  if (SameText(name, u"Table") || SameText(name, u"Prefix")) {
    TzelSQLItem* table = TableOf(item);
    if (!table) return String();
    return SameText(name, u"Table") ? table->DisplayName() : table->GetParam(u"Prefix");
  }
  if (StartsText(kSQLItem, name))
    return IncludeScript(item, generator, StringView(name).substr(kSQLItem.size()));

  String value;
  if (FVariables) (void)FVariables->TryGetValue(name, value);  // not a variable: empty, looked up below
  if (value.empty()) value = item->GetParam(name);
  if (value.empty()) {
    if (TzelSQLItem* root = item->Root()) {
      const Owned<TzelSQLList> consts = root->EnumClassing(u"Consts");
      for (TzelSQLItem* c : *consts) {
        if (c->Params().TryGetValue(name, value)) {
          if (value.empty()) value = name;
          break;
        }
      }
    }
  }
  // A value that begins with a reference has that reference resolved, once.
  if (FFixDepth == 0 && value.starts_with(u"@{")) {
    // While FixVarText runs, nested GetVariable calls see depth 1 and return their values
    // unchanged, so resolution stops after one level. The guard restores the depth even if the
    // lookup throws.
    ++FFixDepth;
    auto leaveFix = OnScopeExit([this]() noexcept { --FFixDepth; });
    value = FixVarText(item, generator, value);
  }
  return value;
}

}  // namespace vantrel
