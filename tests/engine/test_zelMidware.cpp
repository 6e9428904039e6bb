// Grants: the questions IsAllow answers, the name index, JSON and KRN forms, and bad input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/zelMidware.h"
#include "framework/zelClasses.h"
#include "platform/Strings.h"

namespace vantrel {
namespace {

// Overrides only DoIsAdmin. Every other answer comes from the base list.
class TAdminGrants : public TBaseGrants {
 protected:
  bool DoIsAdmin() override { return true; }
};

TEST(Grants, EmptyListDeniesAndAnAdministratorIsAllowedEverything) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  EXPECT_FALSE(grants->IsAllow(u"Print"));
  EXPECT_FALSE(grants->IsAllow(u"Invoices", u"Print"));
  EXPECT_EQ(grants->GetSecurity(u"Print"), gsDeny);
  // An empty list also refuses a feature set.
  EXPECT_FALSE(grants->IsAllowFeatures(TByteSet::Create(3)));

  Owned<TAdminGrants> admin = New<TAdminGrants>();
  EXPECT_TRUE(admin->IsAllow(u"Print"));
  EXPECT_TRUE(admin->IsAllow(u"Invoices", u"Print"));
  EXPECT_EQ(admin->GetSecurity(u"anything"), gsAllow);
  // SetSecurity is accepted on an administrator, yet Enum still returns nothing.
  admin->SetSecurity(u"Invoices.Print", gsDeny);
  EXPECT_EQ(admin->Enum(u"")->Count(), 0);  // an administrator enumerates nothing
}

TEST(Grants, SeedGrantsAndThePrivilegeGate) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  // Keys ignore case, and the two-argument IsAllow finds this "seed.privilege" entry. The seed
  // grant does not allow the privilege alone.
  grants->SetSecurity(u"invoices.PRINT", gsAllow);
  EXPECT_TRUE(grants->IsAllow(u"Invoices", u"Print"));
  EXPECT_FALSE(grants->IsAllow(u"Orders", u"Print"));
  EXPECT_FALSE(grants->IsAllow(u"Print"));
  // A grant of the privilege alone that does not allow gates every seed.
  for (TGrantSecurity gate : {gsDeny, gsNone}) {
    grants->SetSecurity(u"Print", gate);
    EXPECT_FALSE(grants->IsAllow(u"Invoices", u"Print")) << gate;
  }
  // Once the privilege itself is allowed, both forms answer true. The two SetSecurity calls on
  // "Print" updated one entry, which is why Count is 2.
  grants->SetSecurity(u"Print", gsAllow);
  EXPECT_TRUE(grants->IsAllow(u"Invoices", u"Print"));
  EXPECT_TRUE(grants->IsAllow(u"print"));
  EXPECT_EQ(grants->Count(), 2);  // SetSecurity found both again ignoring case
}

TEST(Grants, ChangedFiresPerSetUnlessUpdating) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  int changes = 0;
  grants->SetOnChanged([&](TObject* sender) {
    // The sender is the list itself.
    EXPECT_EQ(sender, grants.get());
    ++changes;
  });
  grants->SetSecurity(u"A", gsAllow);
  EXPECT_EQ(changes, 1);
  // Inside BeginUpdate/EndUpdate neither SetSecurity nor a JSON load fires. EndUpdate then fires
  // once for the whole batch, so the count goes from 1 to 2, not to 3.
  grants->BeginUpdate();
  grants->SetSecurity(u"B", gsAllow);
  grants->SetJsonStr(uR"([{"Name":"C","Security":2}])");
  EXPECT_EQ(changes, 1);
  grants->EndUpdate();
  EXPECT_EQ(changes, 2);
}

TEST(Grants, JsonLeavesOutDeniedSeedGrantsAndReadsOnlyArrays) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Print", gsDeny);
  grants->SetSecurity(u"Invoices.Print", gsDeny);
  // A denied grant whose name has a seed part is left out, while a denied privilege is written
  // with Security 0.
  EXPECT_EQ(grants->JsonStr(), uR"([{"Name":"Print","Security":0}])");
  grants->SetSecurity(u"", gsAllow);
  // An empty name writes no Name key at all.
  EXPECT_EQ(grants->JsonStr(), uR"([{"Name":"Print","Security":0},{"Security":2}])");

  // The load replaces the list. Elements that are not objects (5, "s", [1]) are skipped, giving
  // Count 4. A missing security, a security that is no number and the out-of-range 7 all read as
  // deny.
  grants->SetJsonStr(
      uR"([{"Name":"Print","Security":2},{"Name":"Invoices.Print"},{"Security":"x"},)"
      uR"({"Name":"Big","Security":7},5,"s",[1]])");
  ASSERT_EQ(grants->Count(), 4);
  EXPECT_EQ(grants->GetSecurity(u"Print"), gsAllow);
  EXPECT_EQ(grants->Find(u"Invoices.Print")->Security(), gsDeny);
  EXPECT_EQ(grants->Find(u"")->Security(), gsDeny);
  EXPECT_EQ(grants->Find(u"big")->Security(), gsDeny);  // out of range reads as deny

  // Any text that is not a JSON array, or does not parse, empties the list. An empty list writes
  // "" rather than "[]".
  const std::vector<String> empties = {u"[]", u"not json", u"", u"{\"Name\":\"Print\"}", u"[{\"Name\":\"A\""};
  for (const String& text : empties) {
    grants->SetSecurity(u"X", gsAllow);
    grants->SetJsonStr(text);
    EXPECT_EQ(grants->Count(), 0) << std::string(text.begin(), text.end());
    EXPECT_EQ(grants->Find(u"X"), nullptr);
    EXPECT_EQ(grants->JsonStr(), u"");
  }
}

TEST(Grants, EnumTakesAnExactCasePrefixAndGrantTitleFallsBackToTheName) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Invoices.Print", gsAllow);
  grants->SetSecurity(u"Orders.Print", gsAllow);
  grants->SetSecurity(u"Invoices.Edit", gsNone);
  // Enum returns the matching items in list order, in a new list that does not own them. The
  // prefix match is case sensitive, and an empty prefix matches everything.
  const Owned<TBaseGrants> found = grants->Enum(u"Invoices.");
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(found->GetItem(0)->Name(), u"Invoices.Print");
  EXPECT_EQ(found->GetItem(1)->Name(), u"Invoices.Edit");
  EXPECT_FALSE(found->OwnsObjects());
  EXPECT_EQ(grants->Enum(u"invoices.")->Count(), 0);
  EXPECT_EQ(grants->Enum(u"")->Count(), 3);
  // For these names, GrantTitle returns the name unchanged, the empty name included.
  EXPECT_EQ(GrantTitle(u"Invoices.Print"), u"Invoices.Print");
  EXPECT_EQ(GrantTitle(u""), u"");
}

TEST(Grants, KRNTextRoundTripsAndEveryItemReadsBackAsAGrantItem) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Print", gsDeny);
  grants->SetSecurity(u"Invoices.Print", gsAllow);
  // A name with quote, ampersand and angle brackets checks that escaping survives the round trip.
  grants->SetSecurity(u"Quote's & <x>", gsNone);
  const String text = grants->KRNText();
  // The security is written by its enumeration name.
  EXPECT_NE(text.find(u"Security = gsAllow;"), String::npos) << std::string(text.begin(), text.end());

  Owned<TBaseGrants> read = New<TBaseGrants>();
  read->SetKRNText(text);
  ASSERT_EQ(read->Count(), 3);
  // Items read back in their written order, with the same names and securities.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read->GetItem(i)->ClassName(), u"TGrantItem");
    EXPECT_EQ(read->GetItem(i)->Name(), grants->GetItem(i)->Name());
    EXPECT_EQ(read->GetItem(i)->Security(), grants->GetItem(i)->Security());
  }
  EXPECT_EQ(read->GetSecurity(u"INVOICES.print"), gsAllow);  // read items are indexed
  EXPECT_FALSE(read->IsAllow(u"Invoices", u"Print"));        // the Print deny gates it
  // Writing the read list again gives the same text byte for byte.
  EXPECT_EQ(read->KRNText(), text);
  // Whatever class name the text gives, the item is a TGrantItem.
  String renamed = text;
  // Replaces every "TGrantItem", ten characters long, with "TOther".
  for (size_t at; (at = renamed.find(u"TGrantItem")) != String::npos;) renamed.replace(at, 10, u"TOther");
  read->SetKRNText(renamed);
  ASSERT_EQ(read->Count(), 3);
  EXPECT_EQ(read->GetItem(2)->ClassName(), u"TGrantItem");
  // EnumText gives the same text as AsString on the Enum result.
  EXPECT_EQ(read->EnumText(u"Invoices"), read->Enum(u"Invoices")->AsString());
}

TEST(Grants, RemovingOneItemTakesItOutOfTheIndex) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"A", gsAllow);
  grants->SetSecurity(u"B", gsAllow);
  // Deleting by index also drops the entry from the name index, so the lower-case look-up finds
  // nothing.
  grants->Delete(0);
  EXPECT_EQ(grants->Find(u"a"), nullptr);
  EXPECT_FALSE(grants->IsAllow(u"A"));
  // Two items of one name (from text): the index holds the last; removing it falls back to the other.
  grants->SetKRNText(grants->KRNText());
  Owned<TGrantItem> twin = New<TGrantItem>();
  twin->SetName(u"b");
  twin->SetSecurity(gsDeny);
  TGrantItem* raw = twin.get();
  grants->Add(std::move(twin));
  EXPECT_EQ(grants->Find(u"B"), raw);
  grants->Delete(raw);
  ASSERT_NE(grants->Find(u"B"), nullptr);
  EXPECT_TRUE(grants->IsAllow(u"B"));
  grants->Clear();
  // Clear empties the index along with the list.
  EXPECT_EQ(grants->Hash().Count(), 0u);
}

// An item renamed after it was indexed: removing it still takes it out of the index (the index
// held the freed item under its old name).
TEST(Grants, AnItemRenamedAfterItWasIndexedLeavesTheIndexWhenRemoved) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Print", gsAllow);
  grants->SetSecurity(u"Edit", gsAllow);
  // The index still holds this item under "Print". Deleting it must remove that entry, which
  // leaves only "Edit" in the hash.
  grants->GetItem(0)->SetName(u"Renamed");
  grants->Delete(0);
  EXPECT_EQ(grants->Find(u"Print"), nullptr);
  EXPECT_FALSE(grants->IsAllow(u"Print"));
  EXPECT_EQ(grants->Hash().Count(), 1u);
  // Extract takes the item out of list and index and gives ownership to the caller. Renaming it
  // afterwards does not bring it back under any name.
  Owned<TGrantItem> extracted = grants->Extract(grants->GetItem(0));
  extracted->SetName(u"Other");
  EXPECT_EQ(grants->Find(u"Edit"), nullptr);
}

TEST(Grants, KeysFoldWithoutALocale) {
  struct TRestoreLocale {
    // Runs at scope end, so later tests get the "en" casing back.
    ~TRestoreLocale() { SetCaseLocale("en"); }
  } restore;
  SetCaseLocale("tr");
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"print", gsDeny);
  grants->SetSecurity(u"Invoices.print", gsAllow);
  // Under Turkish casing "PRINT" lowers to "prınt" (dotless i): the deny would be missed.
  EXPECT_EQ(grants->Find(u"PRINT"), grants->Find(u"print"));
  // The deny on "print" gates the seed grant even when asked as "PRINT".
  EXPECT_FALSE(grants->IsAllow(u"Invoices", u"PRINT"));
  EXPECT_EQ(FoldGrantKey(u"ISTANBUL Σ ß"), u"istanbul σ ß");
  // Every capital sigma folds to σ, the one at the end included.
  EXPECT_EQ(FoldGrantKey(u"ΌΣΟΣ"), u"όσοσ");
  EXPECT_EQ(FoldGrantKey(u"\U00010400x"), u"\U00010428x");  // Deseret, a supplementary letter
}

TEST(Grants, BadTextsEndEmptyOrRaiseAndKeepTheList) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Keep", gsAllow);
  const String krn = grants->KRNText();
  for (const String& broken :
       {krn.substr(0, krn.size() / 2), krn + u"}", String(u"not krn"), String(100000, u'{')}) {
    EXPECT_THROW(grants->SetKRNText(broken), EzelException);
    EXPECT_TRUE(grants->IsAllow(u"Keep"));
  }
  // The fixed seed makes the random texts the same on every run.
  std::mt19937 random(40);
  std::vector<String> texts = {String(200000, u'['), String(200000, u'{'), krn.substr(0, krn.size() / 2),
                               u"TBaseGrants {\n  Items = {\n" + String(5000, u'{')};
  for (int n = 0; n < 50; ++n) {
    String text;
    const size_t length = random() % 300;
    // The alphabet has 17 characters, so random() % 17 can pick each of them.
    for (size_t i = 0; i < length; ++i) text += static_cast<Char>(u" {}[]\":;=,abTGI0\n"[random() % 17]);
    texts.push_back(text);
  }
  for (const String& text : texts) {
    Owned<TBaseGrants> json = New<TBaseGrants>();
    json->SetSecurity(u"X", gsAllow);
    // Whether the text parses or not, a JSON load never keeps the old X.
    json->SetJsonStr(text);
    EXPECT_EQ(json->Find(u"X"), nullptr);

    Owned<TBaseGrants> read = New<TBaseGrants>();
    read->SetSecurity(u"Keep", gsAllow);
    // A KRN text may read or raise. Only the raising case has its checks here.
    try {
      read->SetKRNText(text);
    } catch (const EzelException&) {
      EXPECT_TRUE(read->IsAllow(u"Keep"));  // a text that does not read changes nothing
      EXPECT_EQ(read->Count(), 1);
    }
    // Whatever happened, every item left in the list can be found by its name, so list and index
    // stay in step.
    for (TGrantItem* item : *read) EXPECT_EQ(read->Find(item->Name()) != nullptr, true);
  }
}

}  // namespace
}  // namespace vantrel
