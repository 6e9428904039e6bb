// zelLangs: the framework's translation layer.
//
// User-visible texts pass through Translate. A text maps to a key of the translation tables,
// Section + "->" + Ident (SplitLangKey); "{$t-}" at the end of a text keeps it from being
// translated. The translations come from a translator that an application may install; none of
// our programs installs one, so GetTranslator is always nil and every call gives its fallback:
//
//   Translate("msgSaveConfirm")       "SaveConfirm"      (a leading "msg" or "err" goes)
//   Translate("Save")                 "Save"
//   Translate("Exporting ....{$t-}")  "Exporting ...."   (the marker in any letter case)
//   TranslateEnum(gsAllow)            "Allow"            (the name from its first capital on)
//
// Enumerations register for translation under a section (RegisterLangEnum); objects that re-read
// their texts on a language change register with the language manager (ILanguageRead).
// The registries are filled at start-up and used from the main thread; they take no lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_params.h"
#include "platform/Format.h"
#include "platform/Rtti.h"
#include "platform/Strings.h"

namespace vantrel {

// The marker that keeps a text untranslated.
inline constexpr const char16_t* SNoTranslateMarker = u"{$t-}";
// The separator of a key's section and identifier.
inline constexpr const char16_t* SLangKeySeparator = u"->";
// The section of enumeration captions.
inline constexpr const char16_t* SLangEnumSection = u"zeli";

// ---- keys ----------------------------------------------------------------------------------------

struct TLangKey {
  String Section;
  String Ident;
  String DefaultText;
};

// The key of a text:
//   holds "->"                     Section before the first "->", Ident after it, DefaultText the
//                                  Ident without its message prefix
//   starts with "msg" or "err"     "default", the text without the prefix, the text
//   (exact case)
//   anything else                  "messages", "ID_" + LangHash(text) as ten digits, the text
TLangKey SplitLangKey(StringView text);
// The ELF (PJW) hash over the text's UTF-16 code units: below 2^28. "abc" gives 26499.
uint32_t LangHash(StringView text);
// The text without a leading "msg" or "err" (exact case); any other text unchanged.
String RemoveMessagePrefix(StringView text);

// ---- translation ---------------------------------------------------------------------------------

// An empty text gives ""; a text ending in "{$t-}" (any case) loses those five characters and is
// not translated; otherwise (no translator) the text without its message prefix.
String TranslateText(StringView text, StringView context);
String Translate(StringView text);
// TranslateText(text, context), then, when `fmt` is not empty, a blank and Format(fmt, args).
String TranslateFormat(StringView text, StringView fmt, std::initializer_list<FormatArg> args,
                       StringView context = StringView());

// The caption of an enumeration value: its name from its first upper-case letter on when the
// name starts with a lower-case letter ("lsInit" gives "Init", "dpKRN" "KRN"); a name starting
// otherwise, or without an upper-case letter after a lower-case start, unchanged. An ordinal
// outside the enumeration has the name "" and so the caption "".
String TranslateEnumName(StringView name);
String TranslateEnum(const TEnumInfo& info, int64_t value);
// EArgumentException: the enumeration is not registered with the class registry.
[[noreturn]] void RaiseUnregisteredLangEnum();
// The enumeration must be registered with the class registry (RegisterEnum); EArgumentException
// otherwise.
template <class E>
String TranslateEnum(E value) {
  const TEnumInfo* info = EnumInfo<E>();
  if (info == nullptr) RaiseUnregisteredLangEnum();
  return TranslateEnum(*info, static_cast<int64_t>(value));
}

// ---- languages -----------------------------------------------------------------------------------

struct TzelLanguageInfo {
  int32_t LangID = 0;
  String LangName;
  String LangCode;
  String LocalName;
  bool IsRightToLeft = false;
  bool IsDefault = false;
};

// A language of a translator.
class TzelLanguage : public TzelObject {
 public:
  TzelLanguage();

  IMiscParams* Params() const { return FParams.Get(); }
  int32_t LangID() const { return FLangID; }
  void SetLangID(int32_t value) { FLangID = value; }
  const String& LangName() const { return FLangName; }
  void SetLangName(const String& value) { FLangName = value; }
  const String& LangCode() const { return FLangCode; }
  void SetLangCode(const String& value) { FLangCode = value; }
  const String& LocalName() const { return FLocalName; }
  void SetLocalName(const String& value) { FLocalName = value; }
  bool IsRightToLeft() const { return FIsRightToLeft; }
  void SetIsRightToLeft(bool value) { FIsRightToLeft = value; }
  bool IsDefault() const { return FIsDefault; }
  void SetIsDefault(bool value) { FIsDefault = value; }

  TzelLanguageInfo Info() const;
  // False for Persian (1065), True for every other language.
  bool IsActive() const { return FLangID != 1065; }

 private:
  Ref<IMiscParams> FParams;
  int32_t FLangID = 0;
  String FLangName;
  String FLangCode;
  String FLocalName;
  bool FIsRightToLeft = false;
  bool FIsDefault = false;
};

// The translator an application may install. None is installed in our programs, so it is only
// declared: GetTranslator answers nil.
class TzelTranslator : public TzelObject {
 public:
  virtual String Translate(StringView text, StringView context) = 0;
  // Receives every key asked for; empty here.
  virtual void CollectText(StringView key) { (void)key; }
};
TzelTranslator* GetTranslator();

// ---- language change notification ----------------------------------------------------------------

// An object that re-reads its language-dependent texts when the language changes (the
// application core, forms). Not counted: whoever registers it removes it before it goes.
class ILanguageRead {
 public:
  virtual void LanguageChanged(const TzelLanguageInfo& language) = 0;

 protected:
  ~ILanguageRead() = default;
};

class TLangManager : public TObject {
 public:
  // A copy of the notify list (it is guarded by the language lock).
  std::vector<ILanguageRead*> NotifyObjects() const;
  void AddNotify(ILanguageRead* object);
  // Removes the first entry of that object; nothing when it is not there.
  void RemoveNotify(ILanguageRead* object);
  // Tells every registered object, in registration order, of a language change.
  void NotifyLanguageChanged(const TzelLanguageInfo& language);

 private:
  std::vector<ILanguageRead*> FNotifyObjects;
};

// The process-wide language manager, created on first use; nil after shutdown.
TLangManager* GetLangManager();

// ---- enumeration registry ------------------------------------------------------------------------

class TLangEnumItem : public TObject {
 public:
  TLangEnumItem(const String& name, const TEnumInfo* info) : FName(name), FInfo(info) {}
  ~TLangEnumItem() override;
  // The section under which the enumeration's values are collected.
  const String& Name() const { return FName; }
  const TEnumInfo* Info() const { return FInfo; }

 private:
  String FName;
  const TEnumInfo* FInfo;
};

// Appends the enumeration to the registry (at start-up).
void RegisterLangEnum(const String& section, const TEnumInfo& info);
template <class E>
void RegisterLangEnum(const String& section) {
  const TEnumInfo* info = EnumInfo<E>();
  if (info == nullptr) RaiseUnregisteredLangEnum();
  RegisterLangEnum(section, *info);
}
// The registered enumerations in registration order (views; the registry owns them).
std::vector<const TLangEnumItem*> LangEnumItems();

// ---- language supports ---------------------------------------------------------------------------

// Hands the translatable properties of one kind of object to the translator: a descendant reads
// its instance's texts in ReadLanguage and reports their keys and texts in WriteLanguage. A
// property's key is Source + "->" + GetChildName(instance) + "." + the property's name. Without a
// translator, reads find nothing (only the correcting hooks can give a value) and reports go
// nowhere.
class TzelCustomLangSupport : public TObject {
 public:
  TzelCustomLangSupport(TObject* instance, const String& source) : FInstance(instance), FSource(source) {}

  // Whether the class handles the instance; none in the base. Descendants hide it.
  static bool Support(TObject* /*instance*/) { return false; }

  TObject* Instance() const { return FInstance; }
  const String& Source() const { return FSource; }

  // A non-component gives its class name; a component its name when that is not empty and does
  // not start with "_"; any other component "".
  virtual String GetChildName(TObject* child) const;
  virtual void WriteLanguage() {}
  virtual void ReadLanguage() {}
  virtual void ReadProperty(StringView propName, bool correct) { ReadProperty(FInstance, propName, correct); }
  // When the child name is not empty and the class publishes the property under exactly that
  // name: the translation of its key (none without a translator), corrected by DoReadProperty
  // when `correct`; a non-empty result is set into the property.
  virtual void ReadProperty(TObject* instance, StringView propName, bool correct);

  // "<child name>.<propName>".
  String PropertyKey(TObject* instance, StringView propName) const;
  // The translation of Source + "->" + id; `defaultValue` when there is none.
  String ReadIDValue(StringView id, const String& defaultValue) const;
  // The translation of the instance's property key; "" when the child name is empty.
  String ReadCustomProperty(StringView propName) const;
  // Reports the property's text (corrected by DoWriteProperty when `correct`) when the child name
  // is not empty, the property exists and the text is neither empty nor starts with "_".
  void WriteProperty(StringView propName, bool correct) { WriteProperty(FInstance, propName, correct); }
  void WriteProperty(TObject* instance, StringView propName, bool correct);
  // Reports `value` under the instance's property key when the child name is not empty and
  // (`force`, or the value is neither empty nor starts with "_").
  void WriteCustomProperty(StringView propName, const String& value, bool force);
  // Passes Source + "->" + id to the translator's CollectText; the text itself goes nowhere.
  void WriteIDValue(StringView id, const String& text);

 protected:
  // Corrects a translated value before it is set; nothing in the base.
  virtual void DoReadProperty(TObject* instance, StringView propName, StringView id, String& value);
  // Corrects a value before it is reported; nothing in the base.
  virtual void DoWriteProperty(TObject* instance, StringView propName, StringView id, String& value);

 private:
  TObject* FInstance;  // not owned
  String FSource;
};

// A language-support class: its class-level Support test and its factory.
struct TzelLangSupportClass {
  bool (*Support)(TObject* instance) = nullptr;
  Owned<TzelCustomLangSupport> (*Create)(TObject* instance, const String& source) = nullptr;
};
template <class T>
TzelLangSupportClass LangSupportClassOf() {
  return {&T::Support, [](TObject* instance, const String& source) -> Owned<TzelCustomLangSupport> {
            return New<T>(instance, source);
          }};
}

class TzelLangSupports : public TObject {
 public:
  const std::vector<TzelLangSupportClass>& Items() const { return FItems; }
  void Add(const TzelLangSupportClass& supportClass) { FItems.push_back(supportClass); }
  // For an instance that is no component, or a component whose name is neither empty nor starts
  // with "_": the first registered class that supports it is made with (instance, "defaults"),
  // reads, and is freed. Nothing otherwise.
  void ReadLanguage(TObject* instance);
  // The same selection; the support is made with (instance, source) and writes.
  void WriteLanguage(TObject* instance, const String& source);

 private:
  const TzelLangSupportClass* SupportOf(TObject* instance) const;
  std::vector<TzelLangSupportClass> FItems;
};

// The process-wide registry of language supports, created on first use; nil after shutdown.
TzelLangSupports* GetLangSupports();
// Appends the classes to the registry, in order (at start-up).
void RegisterLangSupports(std::initializer_list<TzelLangSupportClass> classes);

}  // namespace vantrel
