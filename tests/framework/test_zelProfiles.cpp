// Profiles (hooks, states, strings, files, compression), item lists, the KRN hash list and the
// KRN object list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "framework/zelKRN_registration.h"
#include "krn_fixtures.h"
#include "platform/ZStreams.h"

using namespace vantrel;
using namespace krn_test;

namespace {

// Makes a fresh temporary directory for each test with mkdtemp, which rewrites the XXXXXX part of
// the pattern in place, and removes the whole tree on destruction.
class ProfileFolder {
 public:
  ProfileFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelkrn-XXXXXX").string();
    Path = ::mkdtemp(pattern.data());
  }
  ~ProfileFolder() { std::filesystem::remove_all(Path); }
  String File(const char* name) const { return Utf8ToString(Path + "/" + name); }
  // Reads a file's whole content as bytes; a file that cannot be opened gives an empty result.
  static TBytes Read(const String& name) {
    std::ifstream in(StringToUtf8(name), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path;
};

// Records its hooks with the states they saw.
class THooked : public TKRNProfile {
 public:
  int32_t Value = 0;
  // When set, Fail throws, and saving fails because Fail is the getter registered for Value.
  bool FailSave = false;
  std::vector<String> Calls;
  // Registered as the getter of the Value property, so every save reads Value through here.
  int32_t Fail() const {
    if (FailSave) throw EConvertError(u"cannot read Value");
    return Value;
  }

 protected:
  // Builds one letter per state flag that is set, in the order C, L, S; an empty result means no
  // flag is set.
  String States() const {
    String s;
    if (ProfileState().Contains(psChanged)) s += u"C";
    if (ProfileState().Contains(psLoading)) s += u"L";
    if (ProfileState().Contains(psSaving)) s += u"S";
    return s;
  }
  void Init() override { Calls.push_back(u"Init"); }
  void BeforeLoad(TStream&) override { Calls.push_back(u"BeforeLoad " + States()); }
  void Loaded(bool failed) override {
    Calls.push_back(String(u"Loaded ") + (failed ? u"failed " : u"") + States());
  }
  void BeforeSave(TStream&) override { Calls.push_back(u"BeforeSave " + States()); }
  void Saved(bool failed) override {
    Calls.push_back(String(u"Saved ") + (failed ? u"failed " : u"") + States());
  }
  // Runs during a load, after BeforeLoad, so Value starts from 0 before the text is read.
  void Clear() override {
    Value = 0;
    Calls.push_back(u"Clear");
  }
};

class TKeyItem : public TzelHashItem {
 public:
  String Name;
  int32_t Size = 0;
  // Find uses the key, and the written form orders items by it.
  Variant Key() const override { return Name; }
};

class TKeyList : public TKRNHashList {
 public:
  String Owner;

 protected:
  // Returns nullptr for any class name other than "TKeyItem"; the load test below shows that such
  // items are skipped.
  Owned<TzelHashItem> DoCreateItem(StringView className, StringView) override {
    return className == u"TKeyItem" ? New<TKeyItem>() : nullptr;
  }
  // Items named "reject" are refused, so a load drops them.
  bool AcceptItem(TzelHashItem* item) override { return static_cast<TKeyItem*>(item)->Name != u"reject"; }
};

class TEntry : public TzelObject {
 public:
  String Code;
};

class TEntryList : public TKRNObjectList<TEntry> {
 protected:
  // Creates only TEntry; any other class name gives nullptr.
  Owned<TEntry> DoCreateItem(StringView className, StringView) override {
    return className == u"TEntry" ? New<TEntry>() : nullptr;
  }
};

// RegisterFixtures runs on every call; call_once guards only the registrations below.
void RegisterProfileSamples() {
  RegisterFixtures();
  static std::once_flag once;
  std::call_once(once, [] {
    // Value is read through Fail and written straight into the field.
    RegisterClass<THooked, TKRNProfile>(u"THooked").Property(u"Value", &THooked::Fail, &THooked::Value);
    RegisterClass<TKeyItem, TObject>(u"TKeyItem")
        .Property(u"Name", &TKeyItem::Name, &TKeyItem::Name)
        .Property(u"Size", &TKeyItem::Size, &TKeyItem::Size);
    RegisterClass<TKeyList, TKRNHashList>(u"TKeyList").Property(u"Owner", &TKeyList::Owner, &TKeyList::Owner);
    RegisterClass<TEntry, TzelObject>(u"TEntry").Property(u"Code", &TEntry::Code, &TEntry::Code);
    RegisterKRNObjectList<TEntry>(u"TEntries");
    RegisterClass<TEntryList, TKRNObjectList<TEntry>>(u"TEntryList");
  });
}
// The registration happens during static initialisation, before any test runs.
const bool kProfileSamplesRegistered = AddRegistration(&RegisterProfileSamples);  // runs at start-up

class zelProfiles : public ::testing::Test {};

// Builds a fixture item with N set.
Owned<I> Item(int32_t n) {
  auto item = New<I>();
  item->N = n;
  return item;
}

// ---- profile cycle ------------------------------------------------------------------------------

TEST_F(zelProfiles, HooksSeeTheStatesAndFailuresReachTheCaller) {
  Scoped<THooked> profile;
  // Init runs at construction.
  EXPECT_EQ(profile.Calls, std::vector<String>{u"Init"});
  profile.Value = 5;
  // Sets the changed state, so the save below sees C together with S.
  profile.SetChanged();
  profile.Calls.clear();
  const String text = profile.SaveToString();
  EXPECT_EQ(text, u"THooked {\n  Value = 5;\n}\n");
  // Saved sees no state letters, so a successful save clears both C and S.
  EXPECT_EQ(profile.Calls, (std::vector<String>{u"BeforeSave CS", u"Saved "}));

  profile.SetChanged();
  profile.Calls.clear();
  profile.LoadFromString(text);
  // Clear runs between BeforeLoad and Loaded, and once the load ends no state letter remains.
  EXPECT_EQ(profile.Calls, (std::vector<String>{u"BeforeLoad CL", u"Clear", u"Loaded "}));
  EXPECT_EQ(profile.Value, 5);

  // A failing load keeps what came before the failure and tells the hook.
  profile.SetReadLimit(10);
  // SetReadLimit(10) makes this load fail. BeforeLoad shows no C because the earlier load cleared
  // it, and Loaded receives failed = true.
  profile.Calls.clear();
  EXPECT_THROW(profile.LoadFromString(text), EzelException);
  EXPECT_EQ(profile.Calls, (std::vector<String>{u"BeforeLoad L", u"Clear", u"Loaded failed "}));

  profile.FailSave = true;
  profile.Calls.clear();
  // The EConvertError thrown by Fail reaches the caller unchanged, after Saved has been told of
  // the failure.
  EXPECT_THROW(profile.SaveToString(), EConvertError);
  EXPECT_EQ(profile.Calls, (std::vector<String>{u"BeforeSave S", u"Saved failed "}));
}

TEST_F(zelProfiles, EmptyTextChangesNothingAndForeignTextOnlyClears) {
  Scoped<P> profile;
  profile.L()->Add(Item(1));
  // Empty text leaves the list as it was.
  profile.LoadFromString(u"");
  EXPECT_EQ(profile.L()->Count(), 1);
  TLogCapture log;
  // Text that is not in KRN form still empties the list.
  profile.LoadFromString(u"this is no KRN text, just words");
  EXPECT_EQ(profile.L()->Count(), 0);
  // The string form after the failed load shows L and S empty.
  EXPECT_EQ(profile.KRNString(), u"P {\n  L =  { \n  }\n  S =  { \n    Text = '';\n  }\n}\n");
}

TEST_F(zelProfiles, FilesAreReplacedAtomicallyAndCompressedAsZlib) {
  ProfileFolder tmp;
  const String name = tmp.File("p.krn");
  Scoped<P> profile;
  profile.L()->Add(Item(7));
  profile.S()->Add(u"a");
  profile.SaveToFile(name);
  const String text = profile.SaveToString();
  // The file holds exactly the bytes of the string form.
  EXPECT_EQ(ProfileFolder::Read(name), Bytes(text));

  Scoped<P> back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.SaveToString(), text);
  // Had the load gone ahead, back would have changed, but L still has its one item.
  back.LoadFromFile(tmp.File("missing.krn"));  // a missing file is no error and changes nothing
  EXPECT_EQ(back.L()->Count(), 1);

  // A failing save leaves the file as it was.
  Scoped<THooked> hooked;
  hooked.Value = 1;
  hooked.SaveToFile(name);
  const TBytes before = ProfileFolder::Read(name);
  hooked.FailSave = true;
  // The failing save throws, the old file keeps its bytes, and no other file is left in the
  // folder.
  EXPECT_THROW(hooked.SaveToFile(name), EConvertError);
  EXPECT_EQ(ProfileFolder::Read(name), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path), {}), 1);

  // Compressed: the zlib form of the UTF-16LE text, which starts "P {".
  const String packed = tmp.File("p.krz");
  profile.CompressToFile(packed);
  const TBytes bytes = ProfileFolder::Read(packed);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0x78);
  const TBytes inflated = ZDecompressBytes(bytes);
  // Inflating the file must give back exactly the saved text.
  EXPECT_EQ(inflated, Bytes(text));
  // Six bytes hold the three UTF-16LE units of "P {".
  EXPECT_EQ(TBytes(inflated.begin(), inflated.begin() + 6), Bytes(u"P {"));

  // A load that fails is answered by Clear.
  Scoped<P> safe;
  safe.L()->Add(Item(2));
  // A read limit of 5 makes the load fail; SafeLoadFromFile throws nothing and leaves L empty.
  safe.SetReadLimit(5);
  safe.SafeLoadFromFile(name);
  EXPECT_EQ(safe.L()->Count(), 0);
}

// ---- item lists ---------------------------------------------------------------------------------

TEST_F(zelProfiles, EmptyListIsTwoLinesAndLoadingItClearsTheList) {
  Scoped<TIList> list;
  // An empty list is written as its class name, then an opening and a closing line.
  EXPECT_EQ(list.SaveToString(), u"TIList {\n}\n");
  list.Add(Item(1));
  list.Add(Item(2));
  list.LoadFromString(u"TIList {\n}\n");
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(zelProfiles, ItemIndexMovesItemsWithinTheirList) {
  Scoped<TIList> list;
  for (int32_t n = 1; n <= 3; ++n) list.Add(Item(n));
  TKRNItem* third = list.GetItem(2);
  EXPECT_EQ(third->ItemIndex(), 2);
  // Moving the third item to the front shifts the others down, so item 1 is now at index 1.
  third->SetItemIndex(0);
  EXPECT_EQ(list.GetItem(0), third);
  EXPECT_EQ(static_cast<I*>(list.GetItem(1))->N, 1);
  Owned<I> free = Item(9);
  // An item in no list has index -1 and no Items, and SetItemIndex does nothing to it.
  EXPECT_EQ(free->ItemIndex(), -1);
  free->SetItemIndex(0);  // nothing happens
  EXPECT_EQ(free->Items(), nullptr);
}

TEST_F(zelProfiles, ItemsBelongToOneListAtATime) {
  std::vector<int32_t> freed;
  // Records its N in Freed when it is destroyed, which shows which items a list freed.
  struct TTracked : I {
    std::vector<int32_t>* Freed = nullptr;
    ~TTracked() override { Freed->push_back(N); }
  };
  auto tracked = [&freed](int32_t n) {
    auto item = New<TTracked>();
    item->N = n;
    item->Freed = &freed;
    return item;
  };

  // Views: Clear and Delete leave the items alive.
  Scoped<TIList> owner;
  // false makes a list that does not own its items: Delete and Clear leave them alive.
  Scoped<TIList> views(false);
  owner.Add(tracked(1));
  owner.Add(tracked(2));
  auto loose = tracked(3);
  views.Add(loose.get());
  EXPECT_EQ(loose->Items(), &views);
  views.Delete(0);
  views.Add(loose.get());
  views.Clear();
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(loose->Items(), nullptr);

  // An item joining a second list leaves the first.
  views.Add(loose.get());
  Scoped<TIList> other(false);
  // Adding to other removes the item from views.
  other.Add(loose.get());
  EXPECT_EQ(views.Count(), 0);
  EXPECT_EQ(other.Count(), 1);
  EXPECT_EQ(loose->Items(), &other);
  // Handing ownership to owner removes the item from other.
  owner.Add(std::move(loose));  // handed over to an owning list
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(owner.Count(), 3);

  // An item of an owning list cannot become a view of another list.
  try {
    // Pointer Add is refused for an item that an owning list holds.
    other.Add(owner.GetItem(0));
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"The item belongs to an owning list");
  }
  EXPECT_THROW(owner.Add(owner.GetItem(0)), EzelException);  // pointers only into lists of views
  EXPECT_EQ(owner.Count(), 3);

  // Moving between owning lists goes through Extract.
  Scoped<TIList> second;
  // Extract releases ownership so that another owning list can take the item.
  second.Add(owner.Extract(owner.GetItem(0)));
  EXPECT_EQ(owner.Count(), 2);
  EXPECT_EQ(second.GetItem(0)->Items(), &second);

  // A view of an item that is freed elsewhere goes with it.
  views.Add(owner.Extract(owner.GetItem(0)).release());  // the test frees it below
  // Owner held 1, 2, 3; item 1 went to second, so this is item 2. FreeObject removes it from
  // views, and freed becomes {2}.
  TKRNItem* doomed = views.GetItem(0);
  FreeObject(doomed);
  EXPECT_EQ(views.Count(), 0);
  EXPECT_EQ(freed, std::vector<int32_t>{2});
  // Deleting from an owning list frees the item, here item 3; item 1 is freed with second at the
  // end of the test.
  owner.Delete(0);
  EXPECT_EQ(freed, (std::vector<int32_t>{2, 3}));
}

// ---- hash list ----------------------------------------------------------------------------------

TEST_F(zelProfiles, HashListWritesItemsByKeyAndLoadsThemBack) {
  Scoped<TKeyList> list;
  list.Owner = u"me";
  for (const char16_t* key : {u"b", u"a", u"C"}) {
    auto item = New<TKeyItem>();
    item->Name = key;
    // Size is the first code unit of the key: 'C' gives 67.
    item->Size = static_cast<int32_t>(key[0]);
    list.Add(std::move(item));
  }
  const String expected =
      u"TKeyList {\n  Owner = 'me';\n  Items = {\n"
      u"    TKeyItem {\n      Name = 'C';\n      Size = 67;\n    }\n"
      u"    TKeyItem {\n      Name = 'a';\n      Size = 97;\n    }\n"
      u"    TKeyItem {\n      Name = 'b';\n      Size = 98;\n    }\n  }\n}\n";
  // Items are written in key order C, a, b, not in the order they were added (b, a, C).
  EXPECT_EQ(list.AsString(), expected);

  Scoped<TKeyList> back;
  // Loading restores Owner as well as the items.
  back.SetAsString(expected);
  EXPECT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Owner, u"me");
  ASSERT_NE(back.Find(u"a"), nullptr);
  EXPECT_EQ(static_cast<TKeyItem*>(back.Find(u"C"))->Size, 67);
  EXPECT_EQ(back.AsString(), expected);

  // Unknown classes are skipped, rejected items dropped, and loading starts from an empty list.
  back.SetAsString(
      u"TKeyList {\n  Items = {\n    TSample {\n      Count = 1;\n    }\n"
      u"    TKeyItem {\n      Name = 'reject';\n    }\n    TKeyItem {\n      Name = 'z';\n    }\n  }\n}\n");
  // TSample has no creator, "reject" is refused, and the three earlier items are gone, leaving
  // only "z".
  EXPECT_EQ(back.Count(), 1);
  EXPECT_NE(back.Find(u"z"), nullptr);

  ProfileFolder tmp;
  list.SaveToFile(tmp.File("h.krn"));
  Scoped<TKeyList> fromFile;
  fromFile.LoadFromFile(tmp.File("h.krn"));
  EXPECT_EQ(fromFile.AsString(), expected);
  // Unlike the profile's LoadFromFile, the hash list's LoadFromFile throws EFOpenError for a
  // missing file.
  EXPECT_THROW(fromFile.LoadFromFile(tmp.File("missing.krn")), EFOpenError);
}

// ---- object list --------------------------------------------------------------------------------

TEST_F(zelProfiles, ObjectListWritesItemsInListOrder) {
  Scoped<TEntryList> list;
  for (const char16_t* code : {u"z", u"a"}) {
    auto entry = New<TEntry>();
    entry->Code = code;
    list.Add(std::move(entry));
  }
  const String expected =
      u"TEntryList {\n  Items = {\n    TEntry {\n      Code = 'z';\n    }\n"
      u"    TEntry {\n      Code = 'a';\n    }\n  }\n}\n";
  // Items are written in list order, so "z" comes before "a".
  EXPECT_EQ(list.AsString(), expected);
  Scoped<TEntryList> back;
  back.SetAsString(expected);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetItem(1)->Code, u"a");
  // Empty text leaves the list's two items in place.
  back.SetAsString(u"");
  EXPECT_EQ(back.Count(), 2);
}

}  // namespace
