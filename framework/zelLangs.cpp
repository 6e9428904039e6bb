/*
 * Maps texts to translation keys and gives each translation call its fallback, since GetTranslator
 * here always returns null. The language manager, the language-support registry and the
 * enumeration registry live in one heap block whose single mutex guards all three and the
 * manager's notify list. The manager and supports are created on the first Get... call and handed
 * to a finalizer registered once under rsServices; after runtime finalization the getters create
 * nothing. For each instance, the first registered support class whose Support test accepts it is
 * created, run and freed within one call.
 */
#include "framework/zelLangs.h"

#include <algorithm>
#include <mutex>

#include "framework/zelClasses_params.h"
#include "platform/Components.h"
#include "platform/Exceptions.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace {

// Same text as SNoTranslateMarker; its size() gives the five characters that TranslateText strips.
constexpr StringView kMarker = u"{$t-}";

bool HasMessagePrefix(StringView text) {
  // The size check keeps substr(0, 3) from comparing a shorter text; the comparison is
  // case-sensitive, so "Msg..." keeps its prefix.
  return text.size() >= 3 && (text.substr(0, 3) == u"msg" || text.substr(0, 3) == u"err");
}

String TenDigits(uint32_t value) {
  String digits = IntToStr(value);
  // Left-pads with zeros to ten characters; min keeps the count from underflowing. LangHash stays
  // below 2^28, at most nine digits, so 26499 becomes "0000026499".
  return String(10 - std::min<size_t>(digits.size(), 10), u'0') + digits;
}

}  // namespace

// ---- keys ----------------------------------------------------------------------------------------

uint32_t LangHash(StringView text) {
  // Each code unit shifts in four bits; any bits reaching the top four are XORed back into bits 4
  // to 7 and cleared, keeping h below 2^28. "abc": 97, then 97*16+98 = 1650, then 1650*16+99 =
  // 26499.
  uint32_t h = 0;
  for (const Char c : text) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

String RemoveMessagePrefix(StringView text) {
  return HasMessagePrefix(text) ? String(text.substr(3)) : String(text);
}

TLangKey SplitLangKey(StringView text) {
  TLangKey key;
  // Only the first "->" splits; any later one stays in Ident.
  const size_t arrow = text.find(SLangKeySeparator);
  if (arrow != StringView::npos) {
    key.Section = String(text.substr(0, arrow));
    // Skips the separator's two characters. "main->msgHello" gives Section "main", Ident
    // "msgHello", DefaultText "Hello": the prefix stays in Ident but leaves DefaultText.
    key.Ident = String(text.substr(arrow + 2));
    key.DefaultText = RemoveMessagePrefix(key.Ident);
  } else if (HasMessagePrefix(text)) {
    key.Section = u"default";
    // Unlike the "->" case, the prefix leaves Ident but stays in DefaultText: "errDisk" gives
    // Ident "Disk", DefaultText "errDisk".
    key.Ident = String(text.substr(3));
    key.DefaultText = String(text);
  } else {
    key.Section = u"messages";
    // "abc" gives Ident "ID_0000026499" in section "messages".
    key.Ident = u"ID_" + TenDigits(LangHash(text));
    key.DefaultText = String(text);
  }
  return key;
}

// ---- translation ---------------------------------------------------------------------------------

String TranslateText(StringView text, StringView context) {
  if (text.empty()) return String();
  // Checked before the translator, so a marked text never reaches it; "Exporting ....{$t-}" gives
  // "Exporting ....".
  if (EndsText(kMarker, text)) return String(text.substr(0, text.size() - kMarker.size()));
  if (TzelTranslator* translator = GetTranslator()) return translator->Translate(text, context);
  // Reached on every non-empty, unmarked text here, since GetTranslator returns null;
  // "msgSaveConfirm" gives "SaveConfirm".
  return RemoveMessagePrefix(text);
}

String Translate(StringView text) { return TranslateText(text, StringView()); }

String TranslateFormat(StringView text, StringView fmt, std::initializer_list<FormatArg> args,
                       StringView context) {
  String result = TranslateText(text, context);
  // Only the text goes through translation; the formatted part is appended as it is, after one
  // blank.
  if (!fmt.empty()) result += u" " + Format(fmt, args);
  return result;
}

String TranslateEnumName(StringView name) {
  // Empty names and names not starting with a lower-case ASCII letter come back unchanged, e.g.
  // "Allow".
  if (name.empty() || name[0] < u'a' || name[0] > u'z') return String(name);
  for (size_t i = 1; i < name.size(); ++i) {
    // The first upper-case ASCII letter after index 0 starts the caption: "lsInit" cuts at index
    // 2, giving "Init"; "abc" has none and stays "abc".
    if (name[i] >= u'A' && name[i] <= u'Z') return String(name.substr(i));
  }
  return String(name);
}

String TranslateEnum(const TEnumInfo& info, int64_t value) {
  const String name = info.NameOf(value);
  if (TzelTranslator* translator = GetTranslator()) {
    // Looks up "zeli->" + name; an empty answer counts as no translation and falls to the name
    // rule.
    const String caption = translator->Translate(String(SLangEnumSection) + SLangKeySeparator + name, u"");
    if (!caption.empty()) return caption;
  }
  return TranslateEnumName(name);
}

void RaiseUnregisteredLangEnum() {
  throw EArgumentException(u"The enumeration is not registered with the class registry");
}

// ---- languages -----------------------------------------------------------------------------------

TzelLanguage::TzelLanguage() : FParams(CreateMiscParams()) {}

TzelLanguageInfo TzelLanguage::Info() const {
  TzelLanguageInfo info;
  info.LangID = FLangID;
  info.LangName = FLangName;
  info.LangCode = FLangCode;
  info.LocalName = FLocalName;
  info.IsRightToLeft = FIsRightToLeft;
  info.IsDefault = FIsDefault;
  return info;
}

// Always null, so every caller in this file takes its no-translator path.
TzelTranslator* GetTranslator() { return nullptr; }

namespace {

struct TLangGlobals {
  std::mutex Lock;
  Owned<TLangManager> Manager;
  Owned<TzelLangSupports> Supports;
  std::vector<Owned<TLangEnumItem>> Enums;
};

TLangGlobals& Globals() {
  static TLangGlobals* globals = new TLangGlobals;  // lives for the process: static destructors
  return *globals;                                  // may still unregister from the manager
}

}  // namespace

// ---- language manager ----------------------------------------------------------------------------

// The notify list is guarded by the language globals' lock: the core (documented thread-safe)
// joins it from whichever thread makes it first. Receivers are told without the lock held.
void TLangManager::AddNotify(ILanguageRead* object) {
  std::lock_guard<std::mutex> lock(Globals().Lock);
  // Null pointers are dropped; the same object may be added twice, and RemoveNotify then removes
  // one entry per call.
  if (object != nullptr) FNotifyObjects.push_back(object);
}

std::vector<ILanguageRead*> TLangManager::NotifyObjects() const {
  std::lock_guard<std::mutex> lock(Globals().Lock);
  return FNotifyObjects;
}

void TLangManager::RemoveNotify(ILanguageRead* object) {
  std::lock_guard<std::mutex> lock(Globals().Lock);
  const auto it = std::find(FNotifyObjects.begin(), FNotifyObjects.end(), object);
  if (it != FNotifyObjects.end()) FNotifyObjects.erase(it);
}

void TLangManager::NotifyLanguageChanged(const TzelLanguageInfo& language) {
  // A receiver may unregister (itself or another) while told: walk a copy and skip the gone.
  std::vector<ILanguageRead*> objects;
  {
    std::lock_guard<std::mutex> lock(Globals().Lock);
    objects = FNotifyObjects;
  }
  for (ILanguageRead* object : objects) {
    bool still = false;
    {
      std::lock_guard<std::mutex> lock(Globals().Lock);
      still = std::find(FNotifyObjects.begin(), FNotifyObjects.end(), object) != FNotifyObjects.end();
    }
    // Called with the lock released: a receiver calling RemoveNotify or AddNotify takes the same
    // non-recursive mutex and would otherwise deadlock. Objects added during the walk are not in
    // the copy and are not told.
    if (still) object->LanguageChanged(language);
  }
}

namespace {

void FreeLangGlobals() {
  // Declared before the lock guard so they are destroyed after it is released: the manager and
  // supports destructors run with the mutex free.
  Owned<TLangManager> manager;
  Owned<TzelLangSupports> supports;
  std::lock_guard<std::mutex> lock(Globals().Lock);
  manager = std::move(Globals().Manager);
  supports = std::move(Globals().Supports);
}

void EnsureLangFinalizer() {
  static std::once_flag registered;
  // call_once registers the finalizer exactly once, whichever getter or thread arrives first.
  std::call_once(registered, [] { AddFinalizer(rsServices, FreeLangGlobals); });
}

}  // namespace

TLangManager* GetLangManager() {
  EnsureLangFinalizer();
  TLangGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  // Once finalized, nothing is created again; the pointer is null after FreeLangGlobals has moved
  // it out.
  if (RuntimeFinalized()) return g.Manager.get();
  if (!g.Manager) g.Manager = New<TLangManager>();
  return g.Manager.get();
}

// ---- enumeration registry ------------------------------------------------------------------------

void RegisterLangEnum(const String& section, const TEnumInfo& info) {
  TLangGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  // Keeps only a pointer to info, so the TEnumInfo must outlive the registry; registering an
  // enumeration twice gives two entries. FreeLangGlobals leaves this list alone.
  g.Enums.push_back(New<TLangEnumItem>(section, &info));
}

std::vector<const TLangEnumItem*> LangEnumItems() {
  TLangGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  std::vector<const TLangEnumItem*> items;
  for (const Owned<TLangEnumItem>& item : g.Enums) items.push_back(item.get());
  return items;
}

// ---- language supports ---------------------------------------------------------------------------

namespace {

bool ExcludedComponent(TObject* instance) {
  const auto* component = dynamic_cast<const TComponent*>(instance);
  // Non-components are never excluded; a component is when its name is empty or begins with "_".
  return component != nullptr && (component->Name().empty() || component->Name()[0] == u'_');
}

bool Reportable(const String& value) { return !value.empty() && value[0] != u'_'; }

}  // namespace

String TzelCustomLangSupport::GetChildName(TObject* child) const {
  if (child == nullptr) return String();
  if (dynamic_cast<const TComponent*>(child) == nullptr) return child->ClassName();
  return ExcludedComponent(child) ? String() : static_cast<const TComponent*>(child)->Name();
}

String TzelCustomLangSupport::PropertyKey(TObject* instance, StringView propName) const {
  // A component "btnOk" and "Caption" give "btnOk.Caption"; ReadIDValue and WriteIDValue then put
  // Source + "->" in front.
  return Format(u"%s.%s", {GetChildName(instance), String(propName)});
}

String TzelCustomLangSupport::ReadIDValue(StringView id, const String& defaultValue) const {
  if (TzelTranslator* translator = GetTranslator()) {
    // An empty translation counts as none and gives the default.
    const String value = translator->Translate(FSource + SLangKeySeparator + String(id), u"");
    if (!value.empty()) return value;
  }
  return defaultValue;
}

void TzelCustomLangSupport::ReadProperty(TObject* instance, StringView propName, bool correct) {
  if (instance == nullptr || GetChildName(instance).empty()) return;
  if (!ClassHasProperty(instance->ClassInfo(), propName)) return;
  const String key = PropertyKey(instance, propName);
  String value = ReadIDValue(key, String());
  // The hook runs even when no translation was found, so without a translator only it can supply a
  // value.
  if (correct) DoReadProperty(instance, propName, key, value);
  // An empty result leaves the property as it was.
  if (!value.empty()) SetPropertyText(*instance, propName, value);
}

String TzelCustomLangSupport::ReadCustomProperty(StringView propName) const {
  if (GetChildName(FInstance).empty()) return String();
  return ReadIDValue(PropertyKey(FInstance, propName), String());
}

void TzelCustomLangSupport::WriteProperty(TObject* instance, StringView propName, bool correct) {
  if (instance == nullptr || GetChildName(instance).empty()) return;
  if (!ClassHasProperty(instance->ClassInfo(), propName)) return;
  const String key = PropertyKey(instance, propName);
  String value = GetPropertyText(*instance, propName);
  if (correct) DoWriteProperty(instance, propName, key, value);
  // Tested after the hook, so DoWriteProperty can suppress the report by emptying the value or
  // giving it a leading "_".
  if (Reportable(value)) WriteIDValue(key, value);
}

void TzelCustomLangSupport::WriteCustomProperty(StringView propName, const String& value, bool force) {
  if (GetChildName(FInstance).empty()) return;
  // With force, even empty or "_"-prefixed values are reported.
  if (force || Reportable(value)) WriteIDValue(PropertyKey(FInstance, propName), value);
}

void TzelCustomLangSupport::WriteIDValue(StringView id, const String& /*text*/) {
  // Only the key reaches the translator; the text parameter goes unused.
  if (TzelTranslator* translator = GetTranslator())
    translator->CollectText(FSource + SLangKeySeparator + String(id));
}

void TzelCustomLangSupport::DoReadProperty(TObject*, StringView, StringView, String&) {}
void TzelCustomLangSupport::DoWriteProperty(TObject*, StringView, StringView, String&) {}

const TzelLangSupportClass* TzelLangSupports::SupportOf(TObject* instance) const {
  if (instance == nullptr || ExcludedComponent(instance)) return nullptr;
  for (const TzelLangSupportClass& item : FItems) {
    // Entries with a null Support or Create are skipped; the first accepting entry in registration
    // order wins, so that order decides between overlapping classes.
    if (item.Support != nullptr && item.Create != nullptr && item.Support(instance)) return &item;
  }
  return nullptr;
}

void TzelLangSupports::ReadLanguage(TObject* instance) {
  // The support is a temporary Owned, freed at the end of this statement; reading always uses the
  // source "defaults".
  if (const TzelLangSupportClass* item = SupportOf(instance))
    item->Create(instance, u"defaults")->ReadLanguage();
}

void TzelLangSupports::WriteLanguage(TObject* instance, const String& source) {
  if (const TzelLangSupportClass* item = SupportOf(instance)) item->Create(instance, source)->WriteLanguage();
}

TzelLangSupports* GetLangSupports() {
  EnsureLangFinalizer();
  TLangGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  if (RuntimeFinalized()) return g.Supports.get();
  if (!g.Supports) g.Supports = New<TzelLangSupports>();
  return g.Supports.get();
}

void RegisterLangSupports(std::initializer_list<TzelLangSupportClass> classes) {
  TzelLangSupports* supports = GetLangSupports();
  // After shutdown the getter can return null, and the classes are then dropped.
  if (supports == nullptr) return;
  for (const TzelLangSupportClass& item : classes) supports->Add(item);
}

TLangEnumItem::~TLangEnumItem() = default;

}  // namespace vantrel
