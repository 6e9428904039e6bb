// Favourites and shortcuts: seed names, folder names, the seeds a list makes and what they run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/zelEngines_favorites.h"
#include "engine/zelSeeds.h"
#include "framework/zelClasses_params.h"
#include "platform/DateTime.h"

namespace vantrel {
namespace {

// A seed that counts its executions and keeps the Favorite.Guid parameter it was given, so tests
// can see whether and how a favourite ran it.
class TFavTarget : public TSeedItem {
 public:
  explicit TFavTarget(const String& vName) : TSeedItem(vName, nullptr) {}
  int Runs = 0;
  String Guid;

 protected:
  void DoExecute(const Ref<IMiscParams>& vParams, bool&) override {
    ++Runs;
    if (IParamItem* item = vParams->ItemOfName(u"Favorite.Guid")) Guid = item->GetAsString();
  }
  Owned<TSeedItem> NewInstance(const String& vName) const override { return New<TFavTarget>(vName); }
};

TDateTime FixedFavoriteTime() {
  // EXPECT_TRUE inside this clock function fails whichever test calls it if the fixed date or time
  // cannot be encoded.
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(2026, 3, 4, date));
  EXPECT_TRUE(TryEncodeTime(5, 6, 7, 0, time));
  return date + time;
}

TEST(Favorites, SeedNameDropsBracesAndHyphens) {
  auto items = New<TzelFavoriteItems>();
  // The arguments are name, caption and data. A new item gets a generated GUID at once.
  TzelFavoriteItem* item = items->RegisterItem(u"Invoices", u"My invoices", u"");
  // A GUID is 38 characters long including its braces.
  EXPECT_EQ(item->Guid().size(), 38u);
  EXPECT_EQ(item->Guid().front(), u'{');
  item->SetGuid(u"{1234ABCD-0000-1111-2222-333344445555}");
  // The seed name is "_Fav_" followed by the GUID without braces or hyphens, with its letters'
  // case kept.
  EXPECT_EQ(item->SeedName(), u"_Fav_1234ABCD000011112222333344445555");
  // FindByGuid matches whatever the letters' case, and Find by name does the same.
  EXPECT_EQ(items->FindByGuid(u"{1234abcd-0000-1111-2222-333344445555}"), item);
  EXPECT_EQ(items->Find(u"INVOICES"), item);
  EXPECT_NE(items->RegisterItem(u"x", u"", u"")->Guid(), item->Guid());
}

TEST(Favorites, FoldersOfOneSecondGetDistinctNames) {
  // The clock is static for all lists, so it is set back to nullptr once the folders exist.
  TzelFavoriteItems::SetClock(&FixedFavoriteTime);
  auto items = New<TzelFavoriteItems>();
  TzelFavoriteItem* first = items->RegisterBookItem(u"A");
  TzelFavoriteItem* second = items->RegisterBookItem(u"B");
  TzelFavoriteItem* third = items->RegisterBookItem(u"C");
  TzelFavoriteItems::SetClock(nullptr);
  // A folder is named "Fav_" followed by the clock's two-digit year, month, day, hour, minute and
  // second. Folders made in the same second get the suffixes _2, _3 and so on.
  EXPECT_EQ(first->Name(), u"Fav_260304050607");
  EXPECT_EQ(second->Name(), u"Fav_260304050607_2");
  EXPECT_EQ(third->Name(), u"Fav_260304050607_3");
  EXPECT_TRUE(second->IsBook());
  EXPECT_EQ(items->Find(second->Name()), second);

  // ReplaceItem finds the item by name whatever the case and sets its caption and data. An unknown
  // name changes nothing.
  items->ReplaceItem(u"fav_260304050607_2", u"B2", u"d");
  EXPECT_EQ(second->Caption(), u"B2");
  EXPECT_EQ(second->Data(), u"d");
  items->ReplaceItem(u"none", u"x", u"y");  // nothing
  EXPECT_EQ(items->Count(), 3);
}

TEST(Favorites, FoldersBeforeLinksAndLinksRunTheirTarget) {
  auto seeds = New<TSeedItems>();
  TFavTarget* target = TSeedItem::Make<TFavTarget>(*seeds, u"Invoices");
  target->SetIconName(u"InvoiceIcon");
  auto items = New<TzelFavoriteItems>();
  TzelFavoriteItem* link = items->RegisterItem(u"invoices", u"Invoices!", u"");
  items->RegisterItem(u"Gone", u"Gone", u"");
  TzelFavoriteItem* folder = items->RegisterBookItem(u"Folder");
  link->SetParent(folder->Name());
  // The list adds one seed per entry under FavMenu, so the count is 4: the target plus three. The
  // folder comes first even though it was registered last.
  items->CreateSeeds(*seeds, u"FavMenu");
  ASSERT_EQ(seeds->Count(), 4);
  EXPECT_NE(dynamic_cast<TFavoriteFolderSeed*>(seeds->GetItem(1)), nullptr);
  EXPECT_EQ(seeds->GetItem(1)->Name(), folder->Name());
  EXPECT_EQ(seeds->GetItem(1)->Parent(), u"FavMenu");
  EXPECT_EQ(seeds->GetItem(1)->GetIconName(), u"FavoriteFolder");

  auto* linkSeed = dynamic_cast<TzelFavoriteSeed*>(seeds->GetItem(2));
  ASSERT_NE(linkSeed, nullptr);
  // The link seed is named by SeedName, and its parent is the folder, since the link was moved
  // into it.
  EXPECT_EQ(linkSeed->Name(), link->SeedName());
  EXPECT_EQ(linkSeed->Caption(), u"Invoices!");
  EXPECT_EQ(linkSeed->Parent(), folder->Name());
  // The target is found by name whatever the case ("invoices" finds "Invoices"), and the seed
  // takes its icon from that target.
  EXPECT_EQ(linkSeed->SeedItem(), target);
  EXPECT_EQ(linkSeed->GetIconName(), u"InvoiceIcon");
  EXPECT_TRUE(linkSeed->Execute());
  EXPECT_EQ(target->Runs, 1);
  // Executing passes the link's GUID to the target as Favorite.Guid.
  EXPECT_EQ(target->Guid, link->Guid());

  auto* missingSeed = dynamic_cast<TzelFavoriteSeed*>(seeds->GetItem(3));
  ASSERT_NE(missingSeed, nullptr);
  // No seed is named "Gone", so this seed has no target. It sits directly under FavMenu, and
  // executing it runs nothing.
  EXPECT_EQ(missingSeed->SeedItem(), nullptr);
  EXPECT_EQ(missingSeed->Parent(), u"FavMenu");
  missingSeed->Execute();
  EXPECT_EQ(target->Runs, 1);

  // The entries reloaded (or the target freed): the seed does nothing.
  items->Clear();
  // After Clear the seed no longer reaches its entry, so executing it leaves the run count at 1.
  EXPECT_EQ(linkSeed->Item(), nullptr);
  linkSeed->Execute();
  EXPECT_EQ(target->Runs, 1);
}

TEST(Favorites, TextRoundTripsAndBadTextKeepsTheList) {
  auto items = New<TzelFavoriteItems>();
  items->RegisterItem(u"Invoices", u"My 'invoices'", u"data");
  items->RegisterBookItem(u"Folder")->SetParent(u"p");
  const String text = items->GetKRNString();
  auto back = New<TzelFavoriteItems>();
  back->SetKRNString(text);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->GetItem(0)->Caption(), u"My 'invoices'");
  EXPECT_TRUE(back->GetItem(1)->IsBook());
  EXPECT_NE(back->GetItem(0)->Guid(), items->GetItem(0)->Guid());  // not filed: new on every load
  // The GUID is not written to the text at all.
  EXPECT_EQ(text.find(items->GetItem(0)->Guid()), String::npos);

  std::mt19937 random(3);
  // Every fourth prefix of the text is tried, and the list must keep its two entries whether or
  // not the read raises.
  for (size_t cut = 1; cut < text.size(); cut += 4) {
    try {
      back->SetKRNString(StringView(text).substr(0, cut));
    } catch (const EzelException&) {
    }
    ASSERT_EQ(back->Count(), 2) << cut;
  }
  for (int round = 0; round < 200; ++round) {
    String noise;
    for (int i = 0; i < 50; ++i) noise += Char(u" {}'=;aZ0\r\n"[random() % 11]);
    try {
      back->SetKRNString(noise);
    } catch (const EzelException&) {
      EXPECT_EQ(back->Count(), 2);
    }
    back->SetKRNString(text);
  }
}

TEST(ShortCuts, LookUpSetAndFile) {
  auto items = New<TzelShortCutItems>();
  // An unknown name answers 0.
  EXPECT_EQ(items->GetShortCut(u"Invoices"), 0);
  items->SetShortCut(u"Invoices", TShortCut(scCtrl | 'I'));
  EXPECT_EQ(items->Count(), 1);
  EXPECT_EQ(items->GetShortCut(u"INVOICES"), TShortCut(scCtrl | 'I'));
  // Names match whatever the case, so this replaces the first entry rather than adding a second.
  items->SetShortCut(u"invoices", TShortCut(scCtrl | 'J'));
  EXPECT_EQ(items->Count(), 1);
  EXPECT_EQ(items->GetShortCut(u"Invoices"), TShortCut(scCtrl | 'J'));

  auto back = New<TzelShortCutItems>();
  back->SetKRNString(items->GetKRNString());
  EXPECT_EQ(back->GetShortCut(u"Invoices"), TShortCut(scCtrl | 'J'));
  // A truncated text raises and leaves the loaded entry in place.
  EXPECT_THROW(back->SetKRNString(u"object TzelShortCutItems\r\n  Objects = <"), EzelException);
  EXPECT_EQ(back->Count(), 1);
}

TEST(ShortCuts, ApplyGivesEachNamedSeedItsShortCutInOrder) {
  auto seeds = New<TSeedItems>();
  TFavTarget* invoices = TSeedItem::Make<TFavTarget>(*seeds, u"Invoices");
  TFavTarget* reports = TSeedItem::Make<TFavTarget>(*seeds, u"Reports");
  TFavTarget* untouched = TSeedItem::Make<TFavTarget>(*seeds, u"Untouched");
  untouched->SetShortCut(TShortCut(scCtrl | 'U'));

  auto items = New<TzelShortCutItems>();
  items->CreateShortCut(u"INVOICES", TShortCut(scCtrl | 'I'));
  items->CreateShortCut(u"Missing", TShortCut(scCtrl | 'M'));
  items->CreateShortCut(u"Reports", TShortCut(scCtrl | 'R'));
  items->CreateShortCut(u"reports", TShortCut(scAlt | 'R'));  // a later entry wins
  // Entries are applied in list order, so the later "reports" entry overrides the earlier one. A
  // name with no seed is skipped, and seeds without an entry keep their own shortcut.
  seeds->ApplyShortCuts(*items);

  EXPECT_EQ(invoices->ShortCut(), TShortCut(scCtrl | 'I'));
  EXPECT_EQ(reports->ShortCut(), TShortCut(scAlt | 'R'));
  EXPECT_EQ(untouched->ShortCut(), TShortCut(scCtrl | 'U'));
  EXPECT_EQ(seeds->Count(), 3);
}

}  // namespace
}  // namespace vantrel
