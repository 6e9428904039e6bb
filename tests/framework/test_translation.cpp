// Translation without a translator: the fallbacks of Translate, the key scheme, enumeration
// captions, languages and the language manager's notify list.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Framework.h"
#include "framework/zelLangs.h"
#include "platform/Components.h"
#include "platform/Exceptions.h"
#include "platform/RttiBuilder.h"

namespace vantrel {
namespace {

// With no translator installed, every call in this file falls back to text derived from the key
// itself, so the expectations below depend on this staying null.
TEST(Translation, NoTranslatorIsInstalled) { EXPECT_EQ(GetTranslator(), nullptr); }

// The same table is checked against both Translate and TranslateText with a language name, since
// without a translator the language argument changes nothing.
TEST(Translation, TranslateGivesTheFallbackText) {
  struct TCase {
    const char16_t* text;
    const char16_t* result;
  };
  // Rules shown by the cases: an exact-case "msg" or "err" prefix is cut. A trailing "{$t-}" in
  // either case is cut instead, and then the prefix stays. A marker elsewhere, a "->" key, or a
  // text shorter than a prefix passes through unchanged.
  const std::vector<TCase> cases = {
      {u"msgSaveConfirm", u"SaveConfirm"},
      {u"errQuery", u"Query"},
      {u"Save", u"Save"},
      {u"Exporting ....{$t-}", u"Exporting ...."},
      {u"Exporting ....{$T-}", u"Exporting ...."},  // the marker in capitals too
      {u"msgSaveConfirm{$t-}", u"msgSaveConfirm"},  // marked texts keep their prefix
      {u"{$t-}", u""},
      {u"", u""},
      {u"msg", u""},
      {u"MsgSave", u"MsgSave"},  // the prefix is exact case
      {u"ERRQuery", u"ERRQuery"},
      {u"ms", u"ms"},
      {u"zeli->msgSaveConfirm", u"zeli->msgSaveConfirm"},  // keys are not split here
      {u"Save {$t-} now", u"Save {$t-} now"},              // only at the end
      {u"\u0645\u0631\u062d\u0628\u0627", u"\u0645\u0631\u062d\u0628\u0627"},
  };
  for (const TCase& c : cases) {
    // Streaming the UTF-8 form of the input names the failing case in the test output.
    EXPECT_EQ(Translate(c.text), c.result) << StringToUtf8(c.text);
    EXPECT_EQ(TranslateText(c.text, u"Arabic"), c.result) << StringToUtf8(c.text);
  }
}

// The text goes through the fallback first. A blank and the formatted arguments are then appended
// only when the format is not empty. The blank is added even after an empty text, as the last case
// shows.
TEST(Translation, TranslateFormatAppendsTheFormattedArgumentsAfterABlank) {
  EXPECT_EQ(TranslateFormat(u"msgRowsSaved", u"%d of %s", {3, String(u"five")}), u"RowsSaved 3 of five");
  EXPECT_EQ(TranslateFormat(u"msgRowsSaved", u"", {3}), u"RowsSaved");
  EXPECT_EQ(TranslateFormat(u"Done{$t-}", u"(%d)", {7}, u"English"), u"Done (7)");
  EXPECT_EQ(TranslateFormat(u"", u"%s", {String(u"x")}), u" x");
}

TEST(Translation, SplitLangKeyGivesSectionIdentAndDefaultText) {
  struct TCase {
    const char16_t* text;
    const char16_t* section;
    const char16_t* ident;
    const char16_t* defaultText;
  };
  // Three key forms. With "->", the section is the part before the first arrow and the ident is
  // the rest, with the prefix cut only from the default text. A "msg" or "err" key goes to section
  // "default", with the prefix cut from the ident. Any other text goes to "messages" under "ID_"
  // plus its hash in ten zero-padded digits.
  const std::vector<TCase> cases = {
      {u"reports->AlignCellsAsDownMnu", u"reports", u"AlignCellsAsDownMnu", u"AlignCellsAsDownMnu"},
      {u"zeli->msgSaveConfirm", u"zeli", u"msgSaveConfirm", u"SaveConfirm"},
      {u"msgSaveConfirm", u"default", u"SaveConfirm", u"msgSaveConfirm"},
      {u"errQuery", u"default", u"Query", u"errQuery"},
      {u"abc", u"messages", u"ID_0000026499", u"abc"},
      {u"Exporting ....", u"messages", u"ID_0199601998", u"Exporting ...."},
      {u"", u"messages", u"ID_0000000000", u""},
      {u"a->b->c", u"a", u"b->c", u"b->c"},  // the first "->" splits
      {u"->x", u"", u"x", u"x"},
      {u"types->", u"types", u"", u""},
  };
  for (const TCase& c : cases) {
    const TLangKey key = SplitLangKey(c.text);
    EXPECT_EQ(key.Section, c.section) << StringToUtf8(c.text);
    EXPECT_EQ(key.Ident, c.ident) << StringToUtf8(c.text);
    EXPECT_EQ(key.DefaultText, c.defaultText) << StringToUtf8(c.text);
  }
}

// Worked through for "abc": h starts at 97, then 97*16+98 = 1650, then 1650*16+99 = 26499. No high
// nibble is set yet, so nothing is folded, and the result matches the "ID_0000026499" ident above.
TEST(Translation, TheKeyHashIsTheElfHashOfTheCodeUnitsBelowTwoToTheTwentyEight) {
  EXPECT_EQ(LangHash(u"abc"), 26499u);
  EXPECT_EQ(LangHash(u"Exporting ...."), 199601998u);
  EXPECT_EQ(LangHash(u"Gebruiker \u0645\u0631\u062d\u0628\u0627 long text to overflow the shifts"),
            158974387u);
  // Five thousand of the largest code unit push bits past the top on every shift, so this checks
  // that the folding keeps the result below 2^28.
  String longText(5000, u'\uffff');
  EXPECT_LT(LangHash(longText), 1u << 28);
}

TEST(Translation, EnumerationCaptionsDropTheLowerCasePrefix) {
  // TranslateEnum takes an ordinal. Ordinal 3 is one past the last of three names and gives an
  // empty caption.
  const TEnumInfo grants(u"TGrantSecurity", {u"gsDeny", u"gsNone", u"gsAllow"});
  EXPECT_EQ(TranslateEnum(grants, 2), u"Allow");
  EXPECT_EQ(TranslateEnum(grants, 0), u"Deny");
  EXPECT_EQ(TranslateEnum(grants, 3), u"");  // no such value
  const TEnumInfo choices(u"TMsgChoice", {u"mcYes", u"mcNo", u"mcOK"});
  EXPECT_EQ(TranslateEnum(choices, 2), u"OK");

  struct TCase {
    const char16_t* name;
    const char16_t* caption;
  };
  // The cases show the caption starts at the first capital letter: a leading run of lower-case
  // letters or digits is dropped. A name that starts with a capital or has no capital at all is
  // kept whole.
  const std::vector<TCase> cases = {
      {u"lsInit", u"Init"},        {u"dpKRN", u"KRN"},       {u"gsAllow", u"Allow"}, {u"Active", u"Active"},
      {u"active", u"active"},      {u"_hidden", u"_hidden"}, {u"x", u"x"},           {u"", u""},
      {u"sbhEmulate", u"Emulate"}, {u"a1B", u"B"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TranslateEnumName(c.name), c.caption) << StringToUtf8(c.name);
}

// Never registered with the class registry, so the template overloads below reject it.
enum TUnregisteredKind { ukOne };

TEST(Translation, RegisteredEnumerationsAreKeptInRegistrationOrder) {
  const TEnumInfo first(u"TFirst", {u"fA"});
  const TEnumInfo second(u"TSecond", {u"sB"});
  // The registry is shared across the process and may already hold entries, so positions are
  // checked relative to the count taken here.
  const size_t before = LangEnumItems().size();
  RegisterLangEnum(u"types", first);
  RegisterLangEnum(u"reports", second);
  const std::vector<const TLangEnumItem*> items = LangEnumItems();
  ASSERT_EQ(items.size(), before + 2);
  EXPECT_EQ(items[before]->Name(), u"types");
  // The item keeps the address of the caller's TEnumInfo, compared here by pointer, so that info
  // must outlive its registration.
  EXPECT_EQ(items[before]->Info(), &first);
  EXPECT_EQ(items[before + 1]->Name(), u"reports");
  EXPECT_EQ(items[before + 1]->Info(), &second);
  // An enumeration the class registry does not know cannot be registered or translated.
  EXPECT_THROW(RegisterLangEnum<TUnregisteredKind>(u"types"), EArgumentException);
  EXPECT_THROW(TranslateEnum(ukOne), EArgumentException);
}

TEST(Translation, PersianIsTheOneInactiveLanguage) {
  // Of the IDs tried here, 1065 is the only one for which IsActive gives false.
  Scoped<TzelLanguage> language;
  ASSERT_NE(language.Params(), nullptr);
  language.SetLangID(1065);
  EXPECT_FALSE(language.IsActive());
  for (const int32_t id : {0, 1025, 1033, 1066}) {
    language.SetLangID(id);
    EXPECT_TRUE(language.IsActive()) << id;
  }
  language.SetLangName(u"Arabic");
  language.SetLangCode(u"ar");
  language.SetLocalName(u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629");
  language.SetIsRightToLeft(true);
  // Info() reports the current settings, so LangID is the last one set in the loop above.
  // IsDefault stays false because nothing here sets it.
  const TzelLanguageInfo info = language.Info();
  EXPECT_EQ(info.LangID, 1066);
  EXPECT_EQ(info.LangName, u"Arabic");
  EXPECT_EQ(info.LangCode, u"ar");
  EXPECT_EQ(info.LocalName, u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629");
  EXPECT_TRUE(info.IsRightToLeft);
  EXPECT_FALSE(info.IsDefault);
}

// Logs "name:language" for each notification and then runs an optional hook, which lets a test
// change the manager's list from inside a notification.
class TRecordingReader : public ILanguageRead {
 public:
  TRecordingReader(std::vector<std::string>* log, std::string name) : FLog(log), FName(std::move(name)) {}
  void LanguageChanged(const TzelLanguageInfo& language) override {
    FLog->push_back(FName + ":" + StringToUtf8(language.LangName));
    if (OnChanged) OnChanged();
  }
  std::function<void()> OnChanged;

 private:
  // Not owned; the vector it points to must outlive the reader.
  std::vector<std::string>* FLog;
  std::string FName;
};

TEST(Translation, TheLanguageManagerTellsItsObjectsInOrder) {
  Scoped<TLangManager> manager;
  std::vector<std::string> log;
  TRecordingReader a(&log, "a"), b(&log, "b"), c(&log, "c");
  // AddNotify does not skip duplicates: a is listed twice until the removal below.
  manager.AddNotify(&a);
  manager.AddNotify(&b);
  manager.AddNotify(&a);
  manager.AddNotify(&c);
  manager.RemoveNotify(&a);  // the first entry only
  // The list is b, a, c because the removal took the earlier of a's two entries.
  EXPECT_EQ(manager.NotifyObjects(), (std::vector<ILanguageRead*>{&b, &a, &c}));
  // A receiver that removes another while told: the removed one is not told.
  b.OnChanged = [&] { manager.RemoveNotify(&c); };
  TzelLanguageInfo info;
  info.LangName = u"English";
  manager.NotifyLanguageChanged(info);
  EXPECT_EQ(log, (std::vector<std::string>{"b:English", "a:English"}));
  manager.RemoveNotify(&c);  // no longer there: nothing
  EXPECT_EQ(manager.NotifyObjects(), (std::vector<ILanguageRead*>{&b, &a}));
  ASSERT_NE(GetLangManager(), nullptr);
  // GetLangManager gives one shared instance: two calls compare equal.
  EXPECT_EQ(GetLangManager(), GetLangManager());
}

// ---- language supports -----------------------------------------------------------------------------

class TLangLabel : public TComponent {
 public:
  String Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }

 private:
  String FCaption;
};

// A plain object with the same Caption property as TLangLabel but no component name, used to show
// how supports treat objects that are not components.
class TLangPlain : public TObject {
 public:
  String Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }

 private:
  String FCaption;
};

// std::call_once keeps the registration body to a single run however often this function is
// called.
void RegisterLangFixtures() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterFramework();
    // Caption is exposed by name; the property reads and writes below find it only through this
    // registration, and the name must match exactly.
    RegisterClass<TLangLabel, TObject>(u"TLangLabel")
        .Property(u"Caption", &TLangLabel::Caption, &TLangLabel::SetCaption);
    RegisterClass<TLangPlain, TObject>(u"TLangPlain")
        .Property(u"Caption", &TLangPlain::Caption, &TLangPlain::SetCaption);
  });
}
// Holding the result in a namespace-scope constant makes the AddRegistration call happen during
// static initialisation.
const bool kLangFixturesRegistered = AddRegistration(&RegisterLangFixtures);  // runs at start-up

// A function-local static is built on first use, so supports can log from any test without
// depending on the order in which statics are initialised.
std::vector<std::string>& SupportLog() {
  static std::vector<std::string> log;
  return log;
}

// A support of labels that records what it is asked and corrects values by appending "!" to them
// (so that reads give something even without a translator).
class TLabelSupport : public TzelCustomLangSupport {
 public:
  using TzelCustomLangSupport::TzelCustomLangSupport;
  // The registry calls this static test to pick a class; only labels pass.
  static bool Support(TObject* instance) { return dynamic_cast<TLangLabel*>(instance) != nullptr; }
  void ReadLanguage() override { SupportLog().push_back("read " + StringToUtf8(Source())); }
  void WriteLanguage() override { SupportLog().push_back("write " + StringToUtf8(Source())); }

 protected:
  // Logs the property name, its key and the value it was handed, then replaces the value with
  // Correction, so the effect of a correction is visible without a translator.
  void DoReadProperty(TObject*, StringView propName, StringView id, String& value) override {
    SupportLog().push_back("correct-read " + StringToUtf8(String(propName)) + " " + StringToUtf8(String(id)) +
                           " [" + StringToUtf8(value) + "]");
    value = Correction;
  }
  void DoWriteProperty(TObject*, StringView propName, StringView id, String& value) override {
    SupportLog().push_back("correct-write " + StringToUtf8(String(propName)) + " " +
                           StringToUtf8(String(id)) + " [" + StringToUtf8(value) + "]");
  }

 public:
  // Public so tests can set it to "" and check that an empty corrected value is not applied.
  String Correction = u"Fixed";
};

// A support of everything, registered after the label support: it only gets what the first does
// not take.
class TAnySupport : public TzelCustomLangSupport {
 public:
  using TzelCustomLangSupport::TzelCustomLangSupport;
  // Accepts every object, so it only sees what the label support, added earlier, turned down.
  static bool Support(TObject*) { return true; }
  void ReadLanguage() override { SupportLog().push_back("any read " + StringToUtf8(Source())); }
  void WriteLanguage() override { SupportLog().push_back("any write " + StringToUtf8(Source())); }
};

TEST(LangSupports, TheFirstSupportingClassReadsOrWritesAndExcludedComponentsAreSkipped) {
  // The order of Add matters: the first class whose Support accepts the object does the work.
  Scoped<TzelLangSupports> supports;
  supports.Add(LangSupportClassOf<TLabelSupport>());
  supports.Add(LangSupportClassOf<TAnySupport>());
  struct TCase {
    std::string name;  // the label's component name
    std::vector<std::string> log;
  };
  // A named label goes to the label support. A name starting with "_" or an empty name excludes
  // the component, so neither support is called. ReadLanguage without a source logs "defaults".
  const std::vector<TCase> cases = {
      {"Title", {"read defaults", "write forms"}},
      {"_hidden", {}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    SupportLog().clear();
    Scoped<TLangLabel> label;
    label.SetName(Utf8ToString(c.name));
    supports.ReadLanguage(&label);
    supports.WriteLanguage(&label, u"forms");
    EXPECT_EQ(SupportLog(), c.log) << c.name;
  }
  // Not a component: never excluded; the label support does not take it, the next one does.
  SupportLog().clear();
  Scoped<TLangPlain> plain;
  supports.ReadLanguage(&plain);
  supports.WriteLanguage(&plain, u"reports");
  // A null object reaches no support and adds nothing to the log.
  supports.ReadLanguage(nullptr);
  EXPECT_EQ(SupportLog(), (std::vector<std::string>{"any read defaults", "any write reports"}));
}

TEST(LangSupports, ChildNamesAndPropertyKeys) {
  Scoped<TLangPlain> plain;
  Scoped<TLangLabel> label, hidden, unnamed;
  label.SetName(u"Title");
  hidden.SetName(u"_x");
  const Owned<TzelCustomLangSupport> support = New<TzelCustomLangSupport>(&label, u"forms");
  // An object that is not a component is named by its class. A component is named by its own name,
  // or gets "" when that name is empty or starts with "_".
  EXPECT_EQ(support->GetChildName(&plain), u"TLangPlain");
  EXPECT_EQ(support->GetChildName(&label), u"Title");
  EXPECT_EQ(support->GetChildName(&hidden), u"");
  EXPECT_EQ(support->GetChildName(&unnamed), u"");
  // A key joins the child name and the property name with a dot. The property need not exist to
  // build its key ("Hint").
  EXPECT_EQ(support->PropertyKey(&label, u"Caption"), u"Title.Caption");
  EXPECT_EQ(support->PropertyKey(&plain, u"Hint"), u"TLangPlain.Hint");
  // Without a translator every read gives the default.
  EXPECT_EQ(support->ReadIDValue(u"Title.Caption", u"Fallback"), u"Fallback");
  EXPECT_EQ(support->ReadCustomProperty(u"Caption"), u"");
  // The base class's own Support accepts nothing, not even a label.
  EXPECT_FALSE(TzelCustomLangSupport::Support(&label));
}

TEST(LangSupports, ReadPropertySetsOnlyANonEmptyValueOfAnExistingProperty) {
  Scoped<TLangLabel> label;
  label.SetName(u"Title");
  label.SetCaption(u"Original");
  const Owned<TzelCustomLangSupport> owned = New<TLabelSupport>(&label, u"forms");
  // The cast holds because the object was just created as a TLabelSupport; it is needed to reach
  // Correction.
  auto* support = static_cast<TLabelSupport*>(owned.get());

  SupportLog().clear();
  // The flag asks for a correction. Without it, nothing reaches DoReadProperty.
  support->ReadProperty(u"Caption", false);  // no translation, no correction: unchanged
  EXPECT_EQ(label.Caption(), u"Original");
  // Neither of these names a registered property, so DoReadProperty is never reached and the log
  // stays empty.
  support->ReadProperty(u"caption", true);  // names are exact: no such property
  support->ReadProperty(u"Hint", true);     // no such property
  EXPECT_TRUE(SupportLog().empty());
  support->Correction = u"";
  support->ReadProperty(u"Caption", true);  // corrected to "": nothing set
  EXPECT_EQ(label.Caption(), u"Original");
  support->Correction = u"Fixed";
  support->ReadProperty(u"Caption", true);
  EXPECT_EQ(label.Caption(), u"Fixed");
  // Both times the value handed to the correction is empty, not the current caption "Original".
  EXPECT_EQ(SupportLog(), (std::vector<std::string>{"correct-read Caption Title.Caption []",
                                                    "correct-read Caption Title.Caption []"}));
  // An excluded component is not read.
  Scoped<TLangLabel> hidden;
  hidden.SetName(u"_x");
  SupportLog().clear();
  // The overload taking an object reads that child's property; the "_" name excludes it before
  // anything is logged.
  support->ReadProperty(&hidden, u"Caption", true);
  EXPECT_TRUE(SupportLog().empty());
  EXPECT_EQ(hidden.Caption(), u"");
}

TEST(LangSupports, WritePropertyCorrectsTheTextOfAnExistingPropertyOfANamedChild) {
  Scoped<TLangLabel> label, hidden;
  label.SetName(u"Title");
  label.SetCaption(u"Save");
  hidden.SetName(u"_x");
  const Owned<TzelCustomLangSupport> support = New<TLabelSupport>(&label, u"forms");
  SupportLog().clear();
  // Of these five calls, only the first logs. It has the flag, an existing property and a named
  // child, and it hands over the label's current caption.
  support->WriteProperty(u"Caption", true);
  support->WriteProperty(u"Caption", false);
  support->WriteProperty(u"Hint", true);
  support->WriteProperty(&hidden, u"Caption", true);
  support->WriteCustomProperty(u"Caption", u"", true);  // goes nowhere without a translator
  EXPECT_EQ(SupportLog(), (std::vector<std::string>{"correct-write Caption Title.Caption [Save]"}));
}

TEST(LangSupports, TheRegistryKeepsRegistrationOrder) {
  // GetLangSupports gives one shared registry; repeated calls return the same pointer.
  TzelLangSupports* supports = GetLangSupports();
  ASSERT_NE(supports, nullptr);
  EXPECT_EQ(GetLangSupports(), supports);
  // The shared registry may already hold entries, so the new ones are checked after the count
  // taken here.
  const size_t before = supports->Items().size();
  RegisterLangSupports({LangSupportClassOf<TLabelSupport>(), LangSupportClassOf<TAnySupport>()});
  ASSERT_EQ(supports->Items().size(), before + 2);
  // Each item records its class's static Support function, compared here by address.
  EXPECT_EQ(supports->Items()[before].Support, &TLabelSupport::Support);
  EXPECT_EQ(supports->Items()[before + 1].Support, &TAnySupport::Support);
}

}  // namespace
}  // namespace vantrel
