#include "framework/zelLangs.h"

#include <algorithm>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace {

constexpr StringView kMarker = u"{$t-}";

bool HasMessagePrefix(StringView text) {
  return text.size() >= 3 && (text.substr(0, 3) == u"msg" || text.substr(0, 3) == u"err");
}

String TenDigits(uint32_t value) {
  String digits = IntToStr(value);
  return String(10 - std::min<size_t>(digits.size(), 10), u'0') + digits;
}

}  // namespace

// ---- keys ----------------------------------------------------------------------------------------

uint32_t LangHash(StringView text) {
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
  const size_t arrow = text.find(SLangKeySeparator);
  if (arrow != StringView::npos) {
    key.Section = String(text.substr(0, arrow));
    key.Ident = String(text.substr(arrow + 2));
    key.DefaultText = RemoveMessagePrefix(key.Ident);
  } else if (HasMessagePrefix(text)) {
    key.Section = u"default";
    key.Ident = String(text.substr(3));
    key.DefaultText = String(text);
  } else {
    key.Section = u"messages";
    key.Ident = u"ID_" + TenDigits(LangHash(text));
    key.DefaultText = String(text);
  }
  return key;
}

// ---- translation ---------------------------------------------------------------------------------

String TranslateText(StringView text, StringView context) {
  if (text.empty()) return String();
  if (EndsText(kMarker, text)) return String(text.substr(0, text.size() - kMarker.size()));
  if (TzelTranslator* translator = GetTranslator()) return translator->Translate(text, context);
  return RemoveMessagePrefix(text);
}

String Translate(StringView text) { return TranslateText(text, StringView()); }

String TranslateFormat(StringView text, StringView fmt, std::initializer_list<FormatArg> args,
                       StringView context) {
  String result = TranslateText(text, context);
  if (!fmt.empty()) result += u" " + Format(fmt, args);
  return result;
}

String TranslateEnumName(StringView name) {
  if (name.empty() || name[0] < u'a' || name[0] > u'z') return String(name);
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] >= u'A' && name[i] <= u'Z') return String(name.substr(i));
  }
  return String(name);
}

String TranslateEnum(const TEnumInfo& info, int64_t value) {
  const String name = info.NameOf(value);
  if (TzelTranslator* translator = GetTranslator()) {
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

TzelTranslator* GetTranslator() { return nullptr; }

// ---- language manager ----------------------------------------------------------------------------

void TLangManager::AddNotify(ILanguageRead* object) {
  if (object != nullptr) FNotifyObjects.push_back(object);
}

void TLangManager::RemoveNotify(ILanguageRead* object) {
  const auto it = std::find(FNotifyObjects.begin(), FNotifyObjects.end(), object);
  if (it != FNotifyObjects.end()) FNotifyObjects.erase(it);
}

void TLangManager::NotifyLanguageChanged(const TzelLanguageInfo& language) {
  // A receiver may unregister (itself or another) while told: walk a copy and skip the gone.
  const std::vector<ILanguageRead*> objects = FNotifyObjects;
  for (ILanguageRead* object : objects) {
    if (std::find(FNotifyObjects.begin(), FNotifyObjects.end(), object) != FNotifyObjects.end()) {
      object->LanguageChanged(language);
    }
  }
}

namespace {

struct TLangGlobals {
  std::mutex Lock;
  Owned<TLangManager> Manager;
  std::vector<Owned<TLangEnumItem>> Enums;
};

TLangGlobals& Globals() {
  static TLangGlobals* globals = new TLangGlobals;  // lives for the process: static destructors
  return *globals;                                   // may still unregister from the manager
}

void FreeLangManager() {
  Owned<TLangManager> manager;
  {
    std::lock_guard<std::mutex> lock(Globals().Lock);
    manager = std::move(Globals().Manager);
  }
}

}  // namespace

TLangManager* GetLangManager() {
  static std::once_flag registered;
  std::call_once(registered, [] { AddFinalizer(rsServices, FreeLangManager); });
  TLangGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  if (RuntimeFinalized()) return g.Manager.get();
  if (!g.Manager) g.Manager = New<TLangManager>();
  return g.Manager.get();
}

// ---- enumeration registry ------------------------------------------------------------------------

void RegisterLangEnum(const String& section, const TEnumInfo& info) {
  TLangGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  g.Enums.push_back(New<TLangEnumItem>(section, &info));
}

std::vector<const TLangEnumItem*> LangEnumItems() {
  TLangGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  std::vector<const TLangEnumItem*> items;
  for (const Owned<TLangEnumItem>& item : g.Enums) items.push_back(item.get());
  return items;
}

}  // namespace vantrel
