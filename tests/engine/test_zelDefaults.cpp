// Saved defaults: the store, the supports and their registry, the store class.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelEngines_defaults.h"
#include "framework/zelKRN.h"

namespace vantrel {
namespace {

// gDefaultsLog points at the fixture's Log only between SetUp and TearDown, and the supports write
// through it. gDefaultsAlive counts live support instances, so reading zero after a call shows
// every instance created for it was freed.
std::vector<String>* gDefaultsLog = nullptr;
int gDefaultsAlive = 0;

// Two empty component types let a support class's accept test tell a grid from any other component
// by dynamic_cast.
class TDefaultsEdit : public TComponent {};
class TDefaultsGrid : public TComponent {};

class TDefaultsLoggingSupport : public TzelDefaultSupport {
 public:
  // The constructor counts up and the destructor counts down, so the live count shows whether each
  // instance made during a call was destroyed.
  TDefaultsLoggingSupport(TComponent* c, TzelDefaultItems* i, String name, bool raise = false)
      : TzelDefaultSupport(c, i), FName(std::move(name)), FRaise(raise) {
    ++gDefaultsAlive;
  }
  ~TDefaultsLoggingSupport() override { --gDefaultsAlive; }
  void ReadDefaults() override {
    gDefaultsLog->push_back(u"read " + FName);
    if (FRaise) throw EzelException(u"support failed");
  }
  // Logs the call, then either raises before storing anything or stores its own name under the key
  // "Columns".
  void WriteDefaults() override {
    gDefaultsLog->push_back(u"write " + FName);
    if (FRaise) throw EzelException(u"support failed");
    WriteDefault(u"Columns", Variant(FName));
  }

 private:
  String FName;
  bool FRaise;
};

// Builds a support class record: a name; an accept test that takes every component, or only
// TDefaultsGrid when gridOnly is set; a factory; and the flag. The factory captures name and raise
// by value, so each instance it makes carries them.
TzelDefaultSupportClass DefaultsLoggingClass(String name, bool flag, bool raise = false,
                                             bool gridOnly = false) {
  return TzelDefaultSupportClass{
      name, [gridOnly](TComponent* c) { return !gridOnly || dynamic_cast<TDefaultsGrid*>(c) != nullptr; },
      [name, raise](TComponent* c, TzelDefaultItems* i) -> Owned<TzelDefaultSupport> {
        return New<TDefaultsLoggingSupport>(c, i, name, raise);
      },
      flag};
}

class SavedDefaults : public ::testing::Test {
 protected:
  void SetUp() override { gDefaultsLog = &Log; }
  void TearDown() override { gDefaultsLog = nullptr; }
  std::vector<String> Log;
};

TEST_F(SavedDefaults, EveryAcceptingClassRunsInOrderAndAllDecidesTheMarker) {
  auto owned = New<TzelDefaultSupports>();
  TzelDefaultSupports& supports = *owned;
  supports.Add(DefaultsLoggingClass(u"A", true));
  supports.Add(DefaultsLoggingClass(u"grid", false, false, true));
  supports.Add(DefaultsLoggingClass(u"B", true));
  auto items = New<TzelDefaultItems>();
  auto grid = New<TDefaultsGrid>();
  auto edit = New<TDefaultsEdit>();

  // With the third argument true, every class that accepts the component runs, in registration
  // order. With false, the grid class, whose flag is false, is skipped.
  supports.ReadDefaults(items.get(), grid.get(), true);
  EXPECT_EQ(Log, (std::vector<String>{u"read A", u"read grid", u"read B"}));
  Log.clear();
  supports.ReadDefaults(items.get(), grid.get(), false);
  EXPECT_EQ(Log, (std::vector<String>{u"read A", u"read B"}));
  Log.clear();
  // The edit is no TDefaultsGrid, so the grid class rejects it and only A and B write.
  supports.WriteDefaults(items.get(), edit.get(), true);
  EXPECT_EQ(Log, (std::vector<String>{u"write A", u"write B"}));
  // FindSupport answers the first registered class that accepts the component.
  EXPECT_EQ(supports.FindSupport(edit.get())->Name, u"A");
  EXPECT_EQ(gDefaultsAlive, 0);

  // Both wrote the same key: the first is read.
  ASSERT_EQ(items->Count(), 2);
  // A key is the component's class name, a dot, and the name the support passed to WriteDefault.
  const String key = edit->ClassName() + u".Columns";
  EXPECT_EQ(items->GetItem(0)->Name(), key);
  EXPECT_EQ(items->GetAsString(key), u"A");
}

TEST_F(SavedDefaults, AnInstanceIsFreedWhenItsSupportRaises) {
  auto owned = New<TzelDefaultSupports>();
  TzelDefaultSupports& supports = *owned;
  supports.Add(DefaultsLoggingClass(u"bad", true, true));
  supports.Add(DefaultsLoggingClass(u"after", true));
  auto items = New<TzelDefaultItems>();
  auto edit = New<TDefaultsEdit>();
  // The raise stops the loop, so the class registered after it never runs.
  EXPECT_THROW(supports.ReadDefaults(items.get(), edit.get(), true), EzelException);
  EXPECT_EQ(gDefaultsAlive, 0);
  EXPECT_EQ(Log, std::vector<String>{u"read bad"});
  // Writing the same: the failing instance is freed, the error reaches the caller, nothing is stored.
  Log.clear();
  EXPECT_THROW(supports.WriteDefaults(items.get(), edit.get(), false), EzelException);
  EXPECT_EQ(gDefaultsAlive, 0);
  EXPECT_EQ(Log, std::vector<String>{u"write bad"});
  EXPECT_EQ(items->Count(), 0);
}

TEST_F(SavedDefaults, KeysIgnoreCaseAndValuesConvert) {
  auto items = New<TzelDefaultItems>();
  auto grid = New<TDefaultsGrid>();
  auto ownedSupport = New<TDefaultsLoggingSupport>(grid.get(), items.get(), u"s");
  TDefaultsLoggingSupport& support = *ownedSupport;
  // The name is formatted with the arguments, so "Width%d" with 2 writes the key Width2. The plain
  // write that follows adds a second Width2 entry.
  support.WriteDefault(u"Width%d", {int32_t(2)}, Variant(u"12"));
  support.WriteDefault(u"Width2", Variant(u"99"));
  support.WriteDefault(u"Name", Variant(u"x"));
  support.WriteDefault(u"On", Variant(true));
  const String cls = grid->ClassName();
  // Lookups ignore case, and the duplicate key answers the earlier entry, which is why the value
  // read back is "12".
  EXPECT_EQ(items->Find(cls + u".WIDTH2"), items->GetItem(0));
  EXPECT_TRUE(support.IsExist(u"width2"));
  EXPECT_FALSE(support.IsExist(u"Height"));
  EXPECT_TRUE(support.GetValues(u"Height").IsEmpty());
  EXPECT_EQ(VarToStr(support.GetValues(u"WIDTH2")), u"12");
  EXPECT_EQ(items->GetAsInteger(cls + u".width2"), 12);
  // A value that is no number, and a missing key, both read as 0. A missing key also reads as an
  // empty string and false.
  EXPECT_EQ(items->GetAsInteger(cls + u".Name"), 0);
  EXPECT_EQ(items->GetAsInteger(u"none"), 0);
  EXPECT_EQ(items->GetAsString(u"none"), u"");
  EXPECT_TRUE(items->GetAsBoolean(cls + u".On"));
  EXPECT_FALSE(items->GetAsBoolean(u"none"));
}

TEST_F(SavedDefaults, TextRoundTripsAndBadTextKeepsTheStore) {
  auto items = New<TzelDefaultItems>();
  items->CreateDefault(u"TzelGrid.Columns", Variant(u"a;b"));
  items->CreateDefault(u"TzelEdit.Count", Variant(int32_t(7)));
  const String text = items->GetKRNString();
  auto back = New<TzelDefaultItems>();
  back->SetKRNString(text);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->GetAsString(u"tzelgrid.columns"), u"a;b");
  EXPECT_EQ(back->GetAsInteger(u"TzelEdit.Count"), 7);

  // A fixed seed makes the noise identical on every run, so any failure can be reproduced.
  std::mt19937 random(42);
  // Every third prefix of a valid text is tried. Whether a prefix raises or not, the store must
  // still hold its two items.
  for (size_t cut = 1; cut < text.size(); cut += 3) {
    try {
      back->SetKRNString(StringView(text).substr(0, cut));
    } catch (const EzelException&) {
    }
    ASSERT_EQ(back->Count(), 2) << cut;
  }
  for (int round = 0; round < 200; ++round) {
    String noise;
    for (int i = 0; i < 40; ++i) noise += Char(u" {}'=;aZ0\r\n"[random() % 11]);
    try {
      back->SetKRNString(noise);
    } catch (const EzelException&) {
      EXPECT_EQ(back->Count(), 2);
    }
    back->SetKRNString(text);
  }
}

// This store deletes and saves nothing, and loading adds the single item k=v.
class TDefaultsMemoryStore : public TzelDefaultsStore {
 public:
  void DeleteValues(const String&) override {}
  void LoadValues(const String&, TzelDefaultItems* items) override {
    items->CreateDefault(u"k", Variant(u"v"));
  }
  void SaveValues(const String&, TzelDefaultItems*) override {}
};

TEST_F(SavedDefaults, TheStoreClassIsEmptyUnlessSetAndTheRegistryKeepsOrder) {
  EXPECT_EQ(DefaultsStoreClass(), nullptr);
  SetDefaultsStoreClass(&DefaultsStoreClassOf<TDefaultsMemoryStore>);
  auto items = New<TzelDefaultItems>();
  // The store class is a factory: calling it creates the store, whose LoadValues then fills the
  // items.
  DefaultsStoreClass()()->LoadValues(u"Form.Defaults", items.get());
  EXPECT_EQ(items->GetAsString(u"K"), u"v");
  SetDefaultsStoreClass(nullptr);

  // The support registry is process-wide and may already hold entries, so positions are counted
  // from its earlier size.
  const int32_t before = DefaultSupports()->Count();
  RegisterDefaultSupports({DefaultsLoggingClass(u"one", true), DefaultsLoggingClass(u"two", false)});
  ASSERT_EQ(DefaultSupports()->Count(), before + 2);
  EXPECT_EQ(DefaultSupports()->GetItem(before).Name, u"one");
  EXPECT_EQ(DefaultSupports()->GetItem(before + 1).Name, u"two");
}

}  // namespace
}  // namespace vantrel
