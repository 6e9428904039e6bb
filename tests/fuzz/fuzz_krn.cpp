// libFuzzer target of the KRN reader: the input, read as UTF-16LE, is loaded into a profile with
// properties of every kind, an item list whose items hold lists of their own, a string list and a
// hash list (both lists' factories raise for the class name TFuzzBad), and read into an object
// whose object property is itself. Every input must end with a result or an EzelException, within
// the size and nesting limits. The oracle: whatever the load kept is saved, that text is loaded into
// a new profile and saved again, and the two saved texts must be equal. Built and run by
// scripts/fuzz (clang, not run by CI).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/Framework.h"
#include "framework/zelKRN.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace {

enum TFuzzShape { fsRound, fsSquare };

class TFuzzKey : public TzelHashItem {
 public:
  String Name;
  Variant Key() const override { return Name; }
};

class TFuzzKeys : public TKRNHashList {
 protected:
  Owned<TzelHashItem> DoCreateItem(StringView className, StringView) override {
    if (className == u"TFuzzBad") throw EzelException(u"no such key");
    return className == u"TFuzzKey" ? New<TFuzzKey>() : nullptr;
  }
};

class TFuzzItems;

class TFuzzItem : public TKRNItem {
 public:
  TFuzzItem();
  int32_t N = 0;
  TFuzzItems* Children() const { return FChildren.get(); }

 private:
  Owned<TFuzzItems> FChildren;
};

class TFuzzItems : public TKRNItems {
 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView) override {
    if (className == u"TFuzzBad") throw EzelException(u"no such item");
    if (className == u"TFuzzItem") return New<TFuzzItem>();
    if (className == u"TFuzzItems") return New<TFuzzItems>();
    return nullptr;
  }
};

TFuzzItem::TFuzzItem() : FChildren(New<TFuzzItems>()) {}

class TFuzzProfile : public TKRNProfile {
 public:
  TFuzzProfile() : FItems(New<TFuzzItems>()), FLines(New<TStringList>()), FKeys(New<TFuzzKeys>()) {}
  int32_t Int = 0;
  int64_t Big = 0;
  char16_t Ch = 0;
  TFuzzShape Shape = fsRound;
  TSet<TFuzzShape> Shapes;
  double F = 0;
  Currency Cur;
  String Str;
  Variant V;
  TFuzzItems* Items() const { return FItems.get(); }
  TStringList* Lines() const { return FLines.get(); }
  TFuzzKeys* Keys() const { return FKeys.get(); }
  void Clear() override {
    FItems->Clear();
    FLines->Clear();
    FKeys->Clear();
  }

 private:
  Owned<TFuzzItems> FItems;
  Owned<TStringList> FLines;
  Owned<TFuzzKeys> FKeys;
};

// Its object property is itself: nested blocks read into the same object, so only the nesting
// limit ends them. Never written (the writer would follow the loop).
class TFuzzLoop : public TFuzzProfile {
 public:
  TFuzzLoop* Self() const { return const_cast<TFuzzLoop*>(this); }
};

void Register() {
  RegisterFramework();
  RegisterEnum<TFuzzShape>(u"TFuzzShape", {u"fsRound", u"fsSquare"});
  RegisterClass<TFuzzKey, TObject>(u"TFuzzKey").Property(u"Name", &TFuzzKey::Name, &TFuzzKey::Name);
  RegisterClass<TFuzzKeys, TKRNHashList>(u"TFuzzKeys");
  RegisterClass<TFuzzItems, TKRNItems>(u"TFuzzItems");
  RegisterClass<TFuzzItem, TKRNItem>(u"TFuzzItem")
      .Property(u"N", &TFuzzItem::N, &TFuzzItem::N)
      .Property(u"Children", &TFuzzItem::Children);
  RegisterClass<TFuzzProfile, TKRNProfile>(u"TFuzzProfile")
      .Property(u"Int", &TFuzzProfile::Int, &TFuzzProfile::Int)
      .Property(u"Big", &TFuzzProfile::Big, &TFuzzProfile::Big)
      .Property(u"Ch", &TFuzzProfile::Ch, &TFuzzProfile::Ch)
      .Property(u"Shape", &TFuzzProfile::Shape, &TFuzzProfile::Shape)
      .Property(u"Shapes", &TFuzzProfile::Shapes, &TFuzzProfile::Shapes)
      .Property(u"F", &TFuzzProfile::F, &TFuzzProfile::F)
      .Property(u"Cur", &TFuzzProfile::Cur, &TFuzzProfile::Cur)
      .Property(u"Str", &TFuzzProfile::Str, &TFuzzProfile::Str)
      .Property(u"V", &TFuzzProfile::V, &TFuzzProfile::V)
      .Property(u"Items", &TFuzzProfile::Items)
      .Property(u"Lines", &TFuzzProfile::Lines)
      .Property(u"Keys", &TFuzzProfile::Keys);
  RegisterClass<TFuzzLoop, TFuzzProfile>(u"TFuzzLoop").Property(u"Self", &TFuzzLoop::Self);
}

}  // namespace

namespace {

// The text of a new profile loaded from `text` (no read limit: a saved text may be longer than
// the input it came from).
String Reloaded(const String& text) {
  Scoped<TFuzzProfile> profile;
  profile.LoadFromString(text);
  return profile.SaveToString();
}

[[noreturn]] void Differ(const String& first, const String& second) {
  std::fprintf(stderr, "saved texts differ\n--- first\n%s\n--- second\n%s\n", StringToUtf8(first).c_str(),
               StringToUtf8(second).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::once_flag once;
  std::call_once(once, Register);
  const String text = Utf16LEToString(data, size);
  {
    Scoped<TFuzzProfile> profile;
    profile.SetReadLimit(1 << 20);
    try {
      profile.LoadFromString(text);
    } catch (const EzelException&) {
      // A limit: what came before it is kept, and must save and load back as well.
    }
    const String first = profile.SaveToString();
    const String second = Reloaded(first);
    if (first != second) Differ(first, second);
  }
  try {
    Scoped<TFuzzLoop> loop;
    KRNToObject(loop, text);
  } catch (const EzelException&) {
  }
  return 0;
}
