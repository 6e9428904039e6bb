/*
 * Implements the schema tree. Each item keeps its text in a buffer and parses it into parameters
 * and a script only when they are asked for. Items hold parent links and a cached root, and pass
 * each change up their ancestor chain, so versions rise and the root's events fire. The root owns
 * a separate Globals container, which enumerations include but walks over the root's children
 * never reach. Files enter through ReadSchemaFileText, and MergeFile checks the text's shape with
 * SchemaTextFault before loading and linking it. TSQLItemTextFiler writes and reads an item's text
 * as a raw block in the KRN stream.
 */
#include "schema/zelSQLClasses.h"

#include <filesystem>
#include <utility>

#include "base/tavUtils.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"
#include "platform/Streams.h"

namespace vantrel {

namespace {

// Markers of a raw SQL text block; the closing one carries the ';' terminator, so the line that
// closes the block also ends the property.
constexpr const char16_t* kTextOpen = u"<?SQLText";
constexpr const char16_t* kTextClose = u"SQLText?>;";

bool IsLineEnd(Char c) { return c == u'\r' || c == u'\n'; }

// The lines of a text: CR LF, CR and LF each end one line; a line end at the very end starts no
// further line. Calls `line(text, start)` for each.
template <class F>
void ForEachLine(StringView text, F&& line) {
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t end = pos;
    while (end < n && !IsLineEnd(text[end])) ++end;
    line(text.substr(pos, end - pos), pos);
    // CR LF counts as one line end, while a lone CR or LF advances one character: "a\r\r\nb"
    // yields "a", "" and "b", and "a\n" yields only "a".
    if (end < n) end += (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1;
    pos = end;
  }
}

// A decimal integer with blanks around and one sign; false for anything else or out of range.
bool TryDecimal(StringView text, int32_t& value) {
  const String s = Trim(text);
  size_t i = 0;
  bool negative = false;
  // At most one leading sign; negative remembers a '-'.
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  // An empty text or a lone sign is no number.
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + (s[i] - u'0');
    // The bound INT32_MAX + 1 admits the magnitude of INT32_MIN, so "-2147483648" passes while
    // "2147483648" is refused by the range check after the sign. It also stops long digit runs
    // before the int64 overflows.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Only a TzelSQLRootItem counts as a root; the cached top of a plain parent chain does not.
bool IsRootItem(TzelSQLItem* item) { return dynamic_cast<TzelSQLRootItem*>(item) != nullptr; }

}  // namespace

String ReadSchemaFileText(const String& fileName) {
  TBytes bytes;
  {
    // The stream is scoped, so the file closes before decoding; an open error propagates to the
    // caller.
    Scoped<TFileStream> file(fileName, fmOpenRead | fmShareDenyWrite);
    file.ReadBuffer(bytes, file.Size());
  }
  const size_t n = bytes.size();
  // FF FE is the UTF-16LE byte order mark, skipped before decoding.
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16LEToString(bytes.data() + 2, n - 2);
  // EF BB BF is the UTF-8 mark.
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, n - 3));
  // Without a mark: the writer's UTF-16LE when the first character's high byte is 0.
  if (n >= 2 && bytes[0] != 0 && bytes[1] == 0) return Utf16LEToString(bytes);
  // Anything else, including an empty or one-byte file, is decoded as UTF-8.
  return Utf8BytesToString(bytes);
}

// ---- TzelSQLItem --------------------------------------------------------------------------------

TzelSQLItem::TzelSQLItem() : FItems(New<TzelSQLItems>(this)), FBuffer(New<TzelSQLBuffer>()) {}

TzelSQLItem::~TzelSQLItem() = default;

// Root() climbs Info.ParentItem, so the root is told before that link is cleared further down.
void TzelSQLItem::BeforeDestruction() noexcept {
  try {
    if (TzelSQLItem* root = Root()) root->ItemDeleted(this);
  } catch (...) {
    // An event handler raised: the item goes all the same.
  }
  // Out of the parent's list without being freed (it is being freed already).
  if (TKRNItems* list = TKRNItem::Items()) {
    try {
      // Extract hands back ownership; releasing it keeps the Owned from deleting an object already
      // in destruction.
      Owned<TKRNItem> self = list->Extract(this);
      (void)self.release();  // this item is being destroyed already
    } catch (...) {
      // A hook of the list raised: the item has left the list all the same.
    }
  }
  Info.ParentItem = nullptr;
  FRoot = nullptr;
  // Children get a null parent: this clears their cached roots and, with no parent, raises no
  // ItemAdded.
  if (FItems) {
    for (TKRNItem* child : *FItems) static_cast<TzelSQLItem*>(child)->SetParentItem(nullptr);
  }
  FParams.reset();
  FScript.reset();
  // Resetting FItems frees the children; since they were unlinked above, their own teardown finds
  // no root to tell.
  FItems.reset();
  FBuffer.reset();
  TKRNItem::BeforeDestruction();
}

// Only a real change calls Changed, so assigning the same name leaves versions and events alone;
// the same holds for Classing and Comment.
void TzelSQLItem::SetName(const String& value) {
  if (Info.Name == value) return;
  Info.Name = value;
  Changed();
}

void TzelSQLItem::SetClassing(const String& value) {
  if (Info.Classing == value) return;
  Info.Classing = value;
  Changed();
}

void TzelSQLItem::SetComment(const String& value) {
  if (Info.Comment == value) return;
  Info.Comment = value;
  Changed();
}

void TzelSQLItem::ForgetRoots() {
  FRoot = nullptr;
  if (!FItems) return;
  for (TKRNItem* child : *FItems) static_cast<TzelSQLItem*>(child)->ForgetRoots();
}

void TzelSQLItem::SetParentItem(TzelSQLItem* value) {
  Info.ParentItem = value;
  // Cached roots in the subtree may point into the old tree, so they are dropped before the new
  // root is looked up.
  ForgetRoots();
  if (value) {
    // Root() answers the top of the new chain. Only a TzelSQLRootItem overrides DoItemAdded, so
    // under a plain parentless top the call does nothing.
    if (TzelSQLItem* root = Root()) root->ItemAdded(this);
  }
}

TzelSQLItem* TzelSQLItem::Root() {
  // The cache is trusted only when it names a real root item; otherwise the chain is walked again
  // on each call, because its top may since have been linked under another item.
  if (FRoot && IsRootItem(FRoot)) return FRoot;
  TzelSQLItem* top = this;
  while (top->Info.ParentItem) top = top->Info.ParentItem;
  if (top != this) {
    FRoot = top;
    return top;
  }
  // A parentless item answers its cache. AfterConstruction sets it for Globals; after an unlink it
  // is empty.
  return FRoot;
}

TCustomSQLGenerator* TzelSQLItem::GetSQLGenerator() {
  TzelSQLItem* root = Root();
  // The root != this check keeps a parentless item that caches itself from recursing into this
  // same method.
  return root && root != this ? root->GetSQLGenerator() : nullptr;
}

// Overridden by TzelNoVersionSQLItem, so Add makes children of the parent's own kind.
Owned<TzelSQLItem> TzelSQLItem::NewItem() { return New<TzelSQLItem>(); }

void TzelSQLItem::SetText(StringView value) {
  // The same text, or an empty text into an empty buffer, is no change.
  if (FBuffer->SameString(value) || (value.empty() && FBuffer->Count() == 0)) return;
  FBuffer->ClearData();
  FBuffer->Write(value);
  // Dropping the parsed caches makes the next Params or Script call parse the new text.
  FParams.reset();
  FScript.reset();
  Changed();
}

void TzelSQLItem::ParseText() {
  FParams = New<TzelSQLParams>();
  FScript = New<TStringList>();
  const String text = Text();
  bool inScript = false;
  // A line without '=' switches to the script for good. Later lines with '=' are still split into
  // parameters as well. Example: "Prefix=Gds", "[Script]", "select a=1" gives parameters {Prefix:
  // Gds, [Script]: "", "select a": 1} and the script ["select a=1"].
  ForEachLine(text, [this, &inScript](StringView line, size_t) {
    const String trimmed = Trim(line);
    const size_t equals = trimmed.find(u'=');
    if (equals == String::npos) {
      // Blank lines and the "[Script]" line also land as parameters with an empty value; a blank
      // line lands under the empty name.
      FParams->AddOrSetValue(trimmed, String());
      inScript = true;
    } else {
      FParams->AddOrSetValue(Trim(StringView(trimmed).substr(0, equals)),
                             Trim(StringView(trimmed).substr(equals + 1)));
    }
    // The script keeps the line untrimmed; only a "[Script]" line, case ignored, is left out,
    // wherever it stands.
    if (inScript && !SameText(trimmed, u"[Script]")) FScript->Add(String(line));
  });
  // The buffer is told the text was parsed; Params and Script parse again only while Changed()
  // answers true or a cache is missing.
  FBuffer->HitChanged();
}

TzelSQLParams& TzelSQLItem::Params() {
  if (!FParams || !FScript || FBuffer->Changed()) ParseText();
  return *FParams;
}

TStringList& TzelSQLItem::Script() {
  if (!FParams || !FScript || FBuffer->Changed()) ParseText();
  return *FScript;
}

String TzelSQLItem::GetParam(const String& name) {
  String value;
  (void)Params().TryGetValue(name, value);  // a parameter not set reads as empty
  return value;
}

bool TzelSQLItem::IsExist(const String& name) { return Params().ContainsKey(name); }

void TzelSQLItem::SetParam(const String& name, const String& value) {
  // The dictionary is set first. If the rewritten text differs, SetText drops the caches and the
  // next read reparses it; if it is equal, the dictionary keeps the value.
  Params().AddOrSetValue(name, value);
  UpdateTextParam(name, value);
}

// The line "name=value" in the text. The parameter lines are those before the script (which
// starts at the first line without "="). The first parameter line that begins exactly with the
// name and "=" is replaced, together with the line ends after it; otherwise the new line goes
// after the last parameter line, in front of the script, so that the script stays as it was.
void TzelSQLItem::UpdateTextParam(const String& name, const String& value) {
  const String text = Text();
  const String line = name + u"=" + value;
  // An empty text becomes just the line, with no line end.
  if (text.empty()) {
    SetText(line);
    return;
  }
  size_t scriptStart = text.size();
  bool found = false;
  // The script starts at the first line without '='; when every line has one, scriptStart stays at
  // the text's end.
  ForEachLine(text, [&scriptStart, &found](StringView l, size_t start) {
    if (!found && l.find(u'=') == StringView::npos) {
      scriptStart = start;
      found = true;
    }
  });
  // The prefix is "name=", compared with case: "Prefix=Gds" matches the name Prefix but not Pref.
  // An indented line never matches, so a new line is added, and being later it wins when parsed.
  const String prefix = line.substr(0, name.size() + 1);
  const size_t n = text.size();
  size_t pos = 0;
  while (pos < scriptStart) {
    if (StringView(text).substr(pos).starts_with(prefix)) {
      size_t end = pos;
      while (end < n && !IsLineEnd(text[end])) ++end;
      size_t rest = end;
      while (rest < n && IsLineEnd(text[rest])) ++rest;
      String result = text.substr(0, pos) + line;
      if (rest < n) result += u'\r' + text.substr(rest);
      SetText(result);
      return;
    }
    while (pos < n && !IsLineEnd(text[pos])) ++pos;
    while (pos < n && IsLineEnd(text[pos])) ++pos;
  }
  // Without a script, the line is appended, with a CR only when the text does not already end in a
  // line end. Otherwise the line and a CR go in front of the script's first line.
  if (scriptStart >= n)
    SetText(IsLineEnd(text.back()) ? text + line : text + u'\r' + line);
  else
    SetText(text.substr(0, scriptStart) + line + u'\r' + text.substr(scriptStart));
}

int32_t TzelSQLItem::AsInteger(const String& name) {
  int32_t value = 0;
  // " 42 " reads 42; "4.2", "0x10" and "3000000000" read 0.
  return TryDecimal(GetParam(name), value) ? value : 0;
}

void TzelSQLItem::SetAsInteger(const String& name, int32_t value) { SetParam(name, IntToStr(value)); }

bool TzelSQLItem::AsBoolean(const String& name) { return tvu::AsBoolean(GetParam(name), false); }

void TzelSQLItem::SetAsBoolean(const String& name, bool value) { SetParam(name, value ? u"True" : u"False"); }

String TzelSQLItem::DisplayName() {
  if (SameText(Info.Classing, u"Field") || SameText(Info.Classing, u"ExtField")) {
    // Only the nearest Table or VirtualTable ancestor lends its Prefix: Prefix "Gds" and the field
    // "Name" give "GdsName". A field with no table above it keeps its bare name.
    if (TzelSQLItem* table = GetParentItemByClass(u"Table")) return table->GetParam(u"Prefix") + Info.Name;
  }
  return Info.Name;
}

TzelSQLItem* TzelSQLItem::GetParentItemByClass(StringView classing) const {
  // Built once, so each ancestor is compared with both names, case ignored.
  const String virtualClassing = u"Virtual" + String(classing);
  for (TzelSQLItem* p = Info.ParentItem; p; p = p->Info.ParentItem) {
    if (SameText(p->Info.Classing, classing) || SameText(p->Info.Classing, virtualClassing)) return p;
  }
  return nullptr;
}

String TzelSQLItem::OwnerGuid() const {
  const TzelSQLItem* database = GetParentItemByClass(u"Database");
  return database ? database->Info.Guid : String();
}

String TzelSQLItem::ParentGuid() const {
  const TzelSQLItem* table = GetParentItemByClass(u"Table");
  return table ? table->Info.Guid : String();
}

bool TzelSQLItem::IsSynced() { return Info.Classing == u"Table" && !GetParam(u"SyncClass").empty(); }

String TzelSQLItem::SyncPrefix() {
  String prefix = GetParam(u"SyncPrefix");
  return prefix.empty() ? GetParam(u"Prefix") : prefix;
}

bool TzelSQLItem::IsUnversioned() const {
  return Info.Classing == u"Consts" || EndsText(u"_temp", Info.Comment);
}

// NewItem picks the child's class; the list links the child, which may announce it to the root.
TzelSQLItem* TzelSQLItem::Add() { return FItems->Add(NewItem()); }

TzelSQLItem* TzelSQLItem::Add(const String& name, const String& classing, const String& guid,
                              uint32_t version, StringView text) {
  TzelSQLItem* item = Add();
  item->SetName(name);
  item->SetGuid(guid);
  item->SetClassing(classing);
  // SetName and SetClassing run on a linked item and may already have counted versions. Setting
  // the version last gives the new item exactly the version passed in, while its ancestors keep
  // their increments.
  item->SetVersion(version);
  // The text goes straight into the buffer, not through SetText, so no Changed call follows it.
  item->Buffer().Write(text);
  item->Buffer().Writeln();
  return item;
}

TzelSQLItem* TzelSQLItem::Add(const String& name, const String& classing, const String& guid,
                              uint32_t version, const std::vector<String>& keys,
                              const std::vector<String>& values) {
  if (keys.size() != values.size())
    throw EzelException(Format(msg::SzelKeysValuesMismatch,
                               {static_cast<int64_t>(keys.size()), static_cast<int64_t>(values.size())}));
  String text;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The lines are joined by a single CR with no trailing line end: keys {Prefix, Size} and
    // values {Gds, 10} give "Prefix=Gds\rSize=10".
    if (i > 0) text += u'\r';
    text += keys[i] + u"=" + values[i];
  }
  return Add(name, classing, guid, version, text);
}

// An item being read (a root over a file) keeps the versions the file gives.
void TzelSQLItem::IncVersion() {
  if (Root() && !IsUnversioned() && !ProfileState().Contains(psLoading)) ++Info.Version;
}

void TzelSQLItem::ItemChanged(TzelSQLItem* item) {
  // Each ancestor counts once per change and runs its DoItemChanged, so the root's OnItemChanged
  // fires once with the changed item. An unversioned item on the way stops the climb, and the root
  // then hears nothing.
  IncVersion();
  DoItemChanged(item);
  if (Info.ParentItem && !IsUnversioned()) Info.ParentItem->ItemChanged(item);
}

void TzelSQLItem::Save(const String& fileName) {
  if (fileName.empty()) return;
  // FFileName is set only after SaveToFile returns, so a failed write keeps the old name.
  SaveToFile(fileName);
  FFileName = fileName;
}

void TzelSQLItem::FixParents() {
  for (TKRNItem* child : *FItems) {
    auto* item = static_cast<TzelSQLItem*>(child);
    // Each child is linked before its own children, so Root() from deeper levels climbs a complete
    // chain. In MergeFile this runs before the item joins the root, so the root hears nothing
    // about the file's inner items.
    item->SetParentItem(this);
    item->FixParents();
  }
}

bool TzelSQLItem::Loop(const TzelSQLLoopProc& proc) {
  bool goOn = true;
  proc(this, goOn);
  // A cleared goOn stops the whole walk: false returns up through every enclosing Loop.
  if (!goOn) return false;
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    if (!FItems->Items(i)->Loop(proc)) return false;
  }
  return true;
}

Owned<TzelSQLList> TzelSQLItem::EnumClassing(StringView classing) {
  Owned<TzelSQLList> list = New<TzelSQLList>();
  EnumClassing(*list, classing);
  return list;
}

void TzelSQLItem::EnumClassing(TzelSQLList& list, StringView classing) {
  // Root subclasses add their built-in matches first (the root adds those from Globals), then the
  // item's own subtree follows.
  DoEnumClassing(list, classing);
  EnumClassing(list, this, classing);
}

void TzelSQLItem::EnumClassing(TzelSQLList& list, TzelSQLItem* root, StringView classing) {
  if (!root) return;
  // Globals is not in any item's Items, so built-in items are reached only through DoEnumClassing.
  root->Loop([&list, classing](TzelSQLItem* item, bool&) {
    if (SameText(item->Info.Classing, classing)) list.Add(item);
  });
}

Owned<TzelSQLList> TzelSQLItem::EnumClassing(std::initializer_list<StringView> classings) {
  Owned<TzelSQLList> list = New<TzelSQLList>();
  for (const StringView classing : classings) EnumClassing(*list, classing);
  return list;
}

void TzelSQLItem::AddFields(TzelSQLList& list, std::vector<TzelSQLItem*>& tables) {
  for (const TzelSQLItem* table : tables) {
    // tables is the chain visited so far, and meeting this item again means an Inherits cycle: A
    // inherits B and B inherits A throws on the second visit of A.
    if (table == this) throw EzelException(Format(msg::SzelTableInheritsItself, {Info.Name}));
  }
  tables.push_back(this);
  const String inherits = GetParam(u"Inherits");
  if (!inherits.empty()) {
    // The base is searched by name, case ignored, across the root's tree and Globals, or in this
    // item's own subtree when it has no root. A base that is not found is skipped and adds no
    // fields.
    TzelSQLItem* top = Root() ? Root() : this;
    if (TzelSQLItem* base = top->FindItem(u"Table", inherits)) base->AddFields(list, tables);
  }
  // Base fields come first. Within each table, all Field items precede all ExtField items, each in
  // pre-order over the table's subtree, nested items included.
  EnumClassing(list, this, u"Field");
  EnumClassing(list, this, u"ExtField");
}

Owned<TzelSQLList> TzelSQLItem::EnumFieldsEx() {
  Owned<TzelSQLList> list = New<TzelSQLList>();
  std::vector<TzelSQLItem*> tables;
  AddFields(*list, tables);
  return list;
}

TzelSQLItem* TzelSQLItem::FindItem(StringView classing, StringView name) {
  return EnumClassing(classing)->FindName(name);
}

TzelSQLItem* TzelSQLItem::FindItem(StringView name) {
  TzelSQLItem* top = Root() ? Root() : this;
  TzelSQLItem* result = nullptr;
  top->Loop([&result, name](TzelSQLItem* item, bool& goOn) {
    if (SameText(item->Info.Name, name)) {
      result = item;
      goOn = false;
    }
  });
  return result;
}

// ---- TzelNoVersionSQLItem -----------------------------------------------------------------------

Owned<TzelSQLItem> TzelNoVersionSQLItem::NewItem() { return New<TzelNoVersionSQLItem>(); }

// ---- TzelSQLItems -------------------------------------------------------------------------------

TzelSQLItem* TzelSQLItems::Add(Owned<TzelSQLItem> item) {
  // The raw pointer is kept because the Owned moves into the base list. Linking follows the
  // append, so the root hears of the item only once it is in the list.
  TzelSQLItem* const raw = item.get();
  if (!raw) return nullptr;
  TKRNItems::Add(Owned<TKRNItem>(std::move(item)));
  raw->SetParentItem(FItem);
  return raw;
}

Owned<TKRNItem> TzelSQLItems::DoCreateItem(StringView, StringView) { return New<TzelSQLItem>(); }

// ---- TzelSQLList --------------------------------------------------------------------------------

TzelSQLItem* TzelSQLList::FindName(StringView name) const {
  for (TzelSQLItem* item : *this)
    if (SameText(item->Name(), name)) return item;
  return nullptr;
}

TzelSQLItem* TzelSQLList::FindGuid(StringView guid) const {
  for (TzelSQLItem* item : *this)
    if (SameText(item->Guid(), guid)) return item;
  return nullptr;
}

// ---- TzelSQLRootItem ----------------------------------------------------------------------------

TzelSQLRootItem::TzelSQLRootItem() : FCreateMode(cmNormal) {}

// The stream is kept as a plain pointer and dropped once AfterConstruction has read it.
TzelSQLRootItem::TzelSQLRootItem(TStream* stream) : FCreateMode(cmStream), FStream(stream) {}

TzelSQLRootItem::TzelSQLRootItem(const String& fileName) : FCreateMode(cmFile) { SetFileName(fileName); }

void TzelSQLRootItem::AfterConstruction() {
  TzelSQLItem::AfterConstruction();
  switch (FCreateMode) {
    case cmNormal:
      Info.Classing = u"Root";
      FGlobals = New<TzelNoVersionSQLItem>();
      // Globals has no parent, so Root() answers this cached pointer for it.
      FGlobals->FRoot = this;
      CreateGlobals();
      break;
    case cmStream:
      if (FStream) LoadFromStream(*FStream);
      break;
    case cmFile: {
      const String& name = FileName();
      std::error_code error;
      // The error_code form of exists returns false instead of throwing, so an unreachable path
      // counts as missing and leaves an empty root. Read and parse errors still propagate.
      if (!name.empty() && std::filesystem::exists(std::filesystem::path(StringToUtf8(name)), error))
        LoadFromString(ReadSchemaFileText(name));
      break;
    }
  }
  FStream = nullptr;
}

void TzelSQLRootItem::BeforeDestruction() noexcept {
  // Globals goes first, while this root is intact: its teardown finds the root through its cache
  // and reports itself to ItemDeleted.
  FGlobals.reset();
  TzelSQLItem::BeforeDestruction();
}

namespace {

bool IsTerminator(Char c) { return c == u';' || c == u'{' || c == u'}'; }

// Whether the first block of the text closes exactly at the text's end, its depth counted as the
// KRN reader counts it: the braces of the terminator runs after each token, none inside quotes,
// and none inside an SQL text block (from a value "<?SQLText" to the line that ends with
// "SQLText?>;"). A text cut after an inner block's closing line ends while its first block is
// still open: the reader would take it without a word.
bool ClosesAtItsEnd(StringView text) {
  const size_t n = text.size();
  int64_t depth = 0;
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    // Scans to the next ';', '{' or '}' outside single quotes; a doubled quote toggles twice and
    // so stays inside the quoted text.
    for (bool quoted = false; i < n && (quoted || !IsTerminator(text[i])); ++i)
      if (text[i] == u'\'') quoted = !quoted;
    if (i == n) return false;  // text after the last terminator: no closing line
    const String token = Trim(text.substr(start, i - start));
    // A run such as "};" counts each brace; ';' counts nothing.
    for (; i < n && IsTerminator(text[i]); ++i) depth += text[i] == u'{' ? 1 : text[i] == u'}' ? -1 : 0;
    // "A { x = 1; }" reaches depth 1 at '{' and 0 at '}' with nothing after it, so the answer is
    // true. "A { } B { }" returns false at the first '}'.
    if (depth <= 0) return depth == 0 && Trim(text.substr(i)).empty();
    // A token ending in "<?SQLText" opens a raw block, as in "Text = <?SQLText;".
    if (!EndsText(kTextOpen, token)) continue;
    // The SQL text: its lines up to the closing one, whose terminator is part of it.
    const String close(kTextClose);
    // Whole lines are passed over, with quotes and braces not counted, until one ends with
    // "SQLText?>;"; that line's ';' belongs to it.
    for (;;) {
      while (i < n && IsLineEnd(text[i])) ++i;
      if (i == n) return false;
      size_t end = i;
      while (end < n && !IsLineEnd(text[end])) ++end;
      const bool closing = EndsText(close, text.substr(i, end - i));
      i = end;
      if (closing) break;
    }
  }
  // Reached when the text ends with an SQL text's closing line while the outer block is still
  // open.
  return false;
}

// Why a schema file's text is no item ("" when it may be one): it must begin with a class name
// and its block and end with that block's "}", and hold no control characters but line ends and
// tabs (a binary file, a truncated or an empty one never makes a nameless item).
const char16_t* SchemaTextFault(StringView text) {
  for (const Char c : text)
    if (c < 0x20 && c != u'\r' && c != u'\n' && c != u'\t' && c != u' ') return msg::SzelSchemaFileBinary;
  const String body = Trim(text);
  if (body.empty()) return msg::SzelSchemaFileEmpty;
  const size_t open = body.find(u'{');
  // A class name must start the text, so the first character has to be an ASCII letter.
  const bool letter = (body[0] >= u'A' && body[0] <= u'Z') || (body[0] >= u'a' && body[0] <= u'z');
  if (!letter || open == String::npos || body.back() != u'}') return msg::SzelSchemaFileNotWhole;
  // The cheap checks above come before the full depth count.
  if (!ClosesAtItsEnd(body)) return msg::SzelSchemaFileNotWhole;
  return nullptr;
}

}  // namespace

TzelSQLItem* TzelSQLRootItem::MergeFile(const String& fileName) {
  const String text = ReadSchemaFileText(fileName);
  // Checked before parsing, so a truncated file the reader would accept still fails with a reason.
  if (const char16_t* fault = SchemaTextFault(text))
    throw EzelException(Format(msg::SzelNotASchemaFile, {fileName, String(fault)}));
  // The item is read apart from the root, and the root changes only at the final Add, so any throw
  // before it leaves the root untouched.
  Owned<TzelSQLItem> item = New<TzelSQLItem>();
  try {
    item->LoadFromString(text);
  } catch (const Exception& e) {
    // Reader errors are rethrown with the file name, and the caught exception is passed along.
    throw EzelException(Format(msg::SzelNotASchemaFile, {fileName, e.Message()}), std::nullopt,
                        std::current_exception());
  }
  if (item->Name().empty())
    throw EzelException(Format(msg::SzelNotASchemaFile, {fileName, String(msg::SzelSchemaItemNameless)}));
  item->FixParents();
  item->SetFileName(fileName);
  // Appending links the item, and the root reports it through OnItemAdded.
  return Items()->Add(std::move(item));
}

void TzelSQLRootItem::Clear() {
  TzelSQLItem::Clear();
  // Globals lies outside Items and is not cleared here.
  Items()->Clear();
}

void TzelSQLRootItem::ResetVersion() {
  // SetVersion raises no change, so no events fire; Globals lies outside the walk and keeps its
  // versions.
  Loop([](TzelSQLItem* item, bool&) { item->SetVersion(1); });
}

TzelSQLItem* TzelSQLRootItem::FindDatabase(StringView guid) const {
  // Only the direct children, the merged files' items, are compared, case ignored.
  for (TKRNItem* child : *Items()) {
    auto* item = static_cast<TzelSQLItem*>(child);
    if (SameText(item->Guid(), guid)) return item;
  }
  return nullptr;
}

TzelSQLItem* TzelSQLRootItem::FindName(StringView name) {
  TzelSQLItem* result = nullptr;
  // Like FindGuid below, this walks the root's children only and never searches Globals.
  Loop([&result, name](TzelSQLItem* item, bool& goOn) {
    if (SameText(item->Name(), name)) {
      result = item;
      goOn = false;
    }
  });
  return result;
}

TzelSQLItem* TzelSQLRootItem::FindGuid(StringView guid) {
  TzelSQLItem* result = nullptr;
  Loop([&result, guid](TzelSQLItem* item, bool& goOn) {
    if (SameText(item->Guid(), guid)) {
      result = item;
      goOn = false;
    }
  });
  return result;
}

void TzelSQLRootItem::DoEnumClassing(TzelSQLList& list, StringView classing) {
  if (FGlobals) EnumClassing(list, FGlobals.get(), classing);
}

void TzelSQLRootItem::DoItemChanged(TzelSQLItem* item) {
  if (FOnItemChanged) FOnItemChanged(this, item);
}

void TzelSQLRootItem::DoItemAdded(TzelSQLItem* item) {
  if (FOnItemAdded) FOnItemAdded(this, item);
}

void TzelSQLRootItem::DoItemDeleted(TzelSQLItem* item) {
  if (FOnItemDeleted) FOnItemDeleted(this, item);
}

// ---- TSQLItemTextFiler --------------------------------------------------------------------------

void TSQLItemTextFiler::GetFilerData(TzelRttiFilerData& data) {
  data.PropertyClass = ClassInfoOf<TzelSQLItem>();
  data.PropertyName = u"Text";
}

void TSQLItemTextFiler::DoWrite(TzelfRttiWriter& writer, TObject& instance, int32_t) {
  auto* item = dynamic_cast<TzelSQLItem*>(&instance);
  if (!item) throw EzelException(msg::SzelNotSupportClass);
  // An empty or all-blank text writes nothing at all.
  const String text = Trim(item->Text());
  if (text.empty()) return;
  writer.WriteIndents();
  // The ';' closes the value "Text = <?SQLText", the form that DoRead and ClosesAtItsEnd look for.
  writer.WritelnText(u"Text = <?SQLText;");
  writer.OpenTag(u"Text");
  // The text was trimmed, so its first and last written lines are never blank.
  ForEachLine(text, [&writer](StringView line, size_t) {
    writer.WriteIndents();
    writer.WritelnText(line);
  });
  writer.WriteIndents();
  // The closing marker goes on its own indented line; DoRead strips that indent from each line.
  writer.WritelnText(kTextClose);
  writer.CloseTag();
}

void TSQLItemTextFiler::DoRead(TzelfRttiReader& reader, TObject& instance, const String& value) {
  auto* item = dynamic_cast<TzelSQLItem*>(&instance);
  if (!item) throw EzelException(msg::SzelNotSupportClass);
  // Any other value is an ordinary quoted text.
  if (!EndsText(kTextOpen, value)) {
    item->SetText(DequoteFilerText(reader, value));
    return;
  }
  static const TzelCharSet lineEnds(u"\r\n");
  static const TzelCharSet noQuotes;
  const String close(kTextClose);
  TzelStreamBuffer& buffer = reader.Buffer();
  buffer.SkipChars(lineEnds);
  std::vector<String> lines;
  String indent;
  for (;;) {
    String line;
    const bool more = buffer.ReadUntilChars(lineEnds, noQuotes, line);
    // What stands before the marker is the indent DoWrite gave each line: "    SQLText?>;" gives
    // four spaces.
    if (EndsText(close, line)) {
      indent = line.substr(0, line.size() - close.size());
      break;
    }
    if (!more) {
      // No closing line: the rest of the text is the item's.
      if (!line.empty()) lines.push_back(std::move(line));
      break;
    }
    lines.push_back(std::move(line));
    // Skipping every line end also drops blank lines inside the block.
    buffer.SkipChars(lineEnds);
  }
  String text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += u"\r\n";
    const String& line = lines[i];
    // The indent is removed, case ignored, where a line starts with it; other lines keep their
    // leading blanks.
    if (!indent.empty() && StartsText(indent, line))
      text.append(line, indent.size());
    else
      text += line;
  }
  // Trimmed as DoWrite trimmed, so a write followed by a read returns the text apart from inner
  // blank lines and the form of line ends.
  item->SetText(Trim(text));
}

// ---- registration -------------------------------------------------------------------------------

void RegisterzelSQLClasses() {
  // Items is stored only when the item has children.
  RegisterClass<TzelSQLItem, TKRNItem>(u"TzelSQLItem")
      .Property(u"Name", &TzelSQLItem::Name, &TzelSQLItem::SetName)
      .Property(u"Guid", &TzelSQLItem::Guid, &TzelSQLItem::SetGuid)
      .Property(u"Version", &TzelSQLItem::Version, &TzelSQLItem::SetVersion)
      .Property(u"Classing", &TzelSQLItem::Classing, &TzelSQLItem::SetClassing)
      .Property(u"Comment", &TzelSQLItem::Comment, &TzelSQLItem::SetComment)
      .Property(u"Items", &TzelSQLItem::Items)
      .Stored([](const TzelSQLItem& item) { return item.Items()->Count() > 0; });
  RegisterClass<TzelNoVersionSQLItem, TzelSQLItem>(u"TzelNoVersionSQLItem");
  RegisterClass<TzelSQLRootItem, TzelSQLItem>(u"TzelSQLRootItem");
  RegisterClass<TzelSQLItems, TKRNItems>(u"TzelSQLItems");
  RegisterRttiFiler<TSQLItemTextFiler>();
}

TzelSQLList::~TzelSQLList() = default;

}  // namespace vantrel
