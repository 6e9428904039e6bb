// Recent connections: the ordering rule, the display texts, the filed password, the seeds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/zelEngines.h"
#include "engine/zelEngines_recent.h"
#include "engine/zelSeeds.h"
#include "framework/zelClasses_params.h"
#include "framework/zelClasses_texts.h"

namespace vantrel {
namespace {

// Tests the process-wide recent-connections list: how Recent and MakeRecent order and merge
// entries, which texts and parameter bags an entry yields, how the list survives a round trip
// through its saved text with the password encrypted, and how RegisterSeeds turns entries into
// menu seeds that run a named connect seed. RecentBag builds the connection bag that Recent reads,
// with a fixed port, login user, note and SSL flag. TRecentTarget serves as the connect seed and
// records its runs and the Recent index it was given. The fixture empties the shared list and its
// connect seed name before and after every test.
Ref<IMiscParams> RecentBag(const String& db, const String& host, const String& user,
                           const String& pass = u"") {
  return CreateMiscParamsFromArrays(
      {u"DBName", u"DBHost", u"DBPort", u"DBUserName", u"DBPassword", u"UserName", u"Note", u"UseSSL"},
      {TypedValue::From(db), TypedValue::From(host), TypedValue::From(String(u"5432")),
       TypedValue::From(user), TypedValue::From(pass), TypedValue::From(String(u"login")),
       TypedValue::From(String(u"note")), TypedValue::From(true)},
      String());
}

class TRecentTarget : public TSeedItem {
 public:
  explicit TRecentTarget(const String& vName) : TSeedItem(vName, nullptr) {}
  // Counts DoExecute calls, so a test can tell whether the connect seed ran at all.
  int Runs = 0;
  // Stays -1 unless a run received a "Recent" item.
  int32_t Recent = -1;

 protected:
  void DoExecute(const Ref<IMiscParams>& vParams, bool&) override {
    ++Runs;
    // The index arrives as the "Recent" item of the bag; a bag without it leaves the field
    // unchanged.
    if (IParamItem* item = vParams->ItemOfName(u"Recent")) Recent = item->GetAsInteger();
  }
  // Copies made through CreateNew keep this class, not the base seed.
  Owned<TSeedItem> NewInstance(const String& vName) const override { return New<TRecentTarget>(vName); }
};

class RecentConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    RecentItems()->Clear();
    RecentItems()->SetConnectSeed(String());
  }
  // The list is a global, so it is reset again here to keep one test's entries out of the next.
  void TearDown() override { SetUp(); }
};

TEST_F(RecentConnections, MostRecentFirstWithoutDuplicates) {
  TzelRecentItems& items = *RecentItems();
  // A bag with an empty DBName and a null bag are both ignored, so the count stays at 0.
  items.Recent(RecentBag(u"", u"h1", u"u").Get());
  items.Recent(nullptr);
  EXPECT_EQ(items.Count(), 0);

  items.Recent(RecentBag(u"db1", u"h1", u"u1").Get());
  items.Recent(RecentBag(u"db2", u"h1", u"u1").Get());
  // After two calls the order is [db2, db1], so index 1 is db1.
  items.GetItem(1)->SetCaption(u"mine");
  // DB1/H1 matches db1/h1 without regard to case: the entry moves to the front and takes the new
  // user and password, but keeps its stored data name and caption, leaving [db1, db2].
  items.Recent(RecentBag(u"DB1", u"H1", u"u2", u"secret").Get());
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.GetItem(0)->Data(), u"db1");
  EXPECT_EQ(items.GetItem(0)->User(), u"u2");
  EXPECT_EQ(items.GetItem(0)->Pass(), u"secret");
  EXPECT_EQ(items.GetItem(0)->Caption(), u"mine");  // kept as stored
  EXPECT_EQ(items.GetItem(1)->Data(), u"db2");
  // SSL and the login user come from the bag's UseSSL and UserName items; DBService stays false
  // because the bag has no item for it.
  EXPECT_TRUE(items.GetItem(0)->UseSSL());
  EXPECT_EQ(items.GetItem(0)->LoginUser(), u"login");
  EXPECT_FALSE(items.GetItem(0)->DBService());
}

TEST_F(RecentConnections, DisplayTextsLocalityAndParameters) {
  // Create also files the new item in RecentItems, as the count check below shows.
  TzelRecentItem* item =
      TzelRecentItem::Create(u"db", u"", u"5432", u"u", u"p", u"lu", u"n", true, true, false, false);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(RecentItems()->Count(), 1);
  // An empty host is shown as localhost.
  EXPECT_EQ(item->DisplayName(), u"db@localhost:5432");
  EXPECT_EQ(item->DisplayCaption(), u"db");
  item->SetCaption(u"Main");
  // Once a caption is set, the data name follows it in brackets.
  EXPECT_EQ(item->DisplayCaption(), u"Main [db]");
  const struct {
    const char16_t* Host;
    bool Local;
  } hosts[] = {{u"", true}, {u"LocalHost", true}, {u"127.0.0.1", true}, {u"127.0.0.2", false}, {u"h", false}};
  for (const auto& h : hosts) {
    item->SetHost(h.Host);
    EXPECT_EQ(item->IsLocal(), h.Local) << StringToUtf8(h.Host);
  }
  // The bag built from an item carries the password and SSL flag but omits UserName, Note and
  // IgnoreVersion.
  const Ref<IMiscParams> params = item->CreateParams();
  EXPECT_EQ(params->ItemOfName(u"DBPassword")->GetAsString(), u"p");
  EXPECT_TRUE(params->ItemOfName(u"UseSSL")->GetAsBoolean());
  EXPECT_EQ(params->ItemOfName(u"UserName"), nullptr);
  EXPECT_EQ(params->ItemOfName(u"Note"), nullptr);
  EXPECT_EQ(params->ItemOfName(u"IgnoreVersion"), nullptr);
}

TEST_F(RecentConnections, TheSavedListHoldsNoClearPasswordAndReloads) {
  RecentItems()->MakeRecent(u"db", u"h", u"1", u"u", u"TopSecret1", u"lu", u"", false, false, true, false);
  // The saved text holds the encrypted password and never the clear one.
  const String text = RecentItems()->GetKRNString();
  EXPECT_EQ(text.find(u"TopSecret1"), String::npos);
  EXPECT_NE(text.find(EncryptText(u"TopSecret1")), String::npos);

  auto back = New<TzelRecentItems>();
  // Loading into a fresh list decrypts the password and restores the flags.
  back->SetKRNString(text);
  ASSERT_EQ(back->Count(), 1);
  EXPECT_EQ(back->GetItem(0)->Pass(), u"TopSecret1");
  EXPECT_TRUE(back->GetItem(0)->SimpleConnection());

  // A password stored plain (before it was filed encrypted) still reads.
  back->GetItem(0)->SetPass(u"");
  String plain = text;
  const String encrypted = EncryptText(u"TopSecret1");
  // The encrypted password is swapped for plain text to show that a value that is not in encrypted
  // form is read as it stands.
  plain.replace(plain.find(encrypted), encrypted.size(), u"Plain2");
  back->SetKRNString(plain);
  EXPECT_EQ(back->GetItem(0)->Pass(), u"Plain2");

  // Truncated and random texts raise and keep the list.
  std::mt19937 random(7);
  // Every fifth prefix length is tried; whether or not loading throws, the list loaded earlier
  // must keep its one entry.
  for (size_t cut = 1; cut < text.size(); cut += 5) {
    try {
      back->SetKRNString(StringView(text).substr(0, cut));
    } catch (const EzelException&) {
    }
    ASSERT_EQ(back->Count(), 1) << cut;
  }
  for (int round = 0; round < 200; ++round) {
    String noise;
    // Sixty characters are drawn from a twelve-character alphabet of quotes, braces, separators
    // and line breaks.
    for (int i = 0; i < 60; ++i) noise += Char(u" {}'=;aZ0\r\nx"[random() % 12]);
    try {
      back->SetKRNString(noise);
    } catch (const EzelException&) {
      // A failed load leaves the existing list in place.
      EXPECT_EQ(back->Count(), 1);
    }
    // The valid text is reloaded so every round starts from the same one-entry list.
    back->SetKRNString(text);
  }
}

TEST_F(RecentConnections, SeedsRunTheConnectSeedAndAbortSilently) {
  RecentItems()->MakeRecent(u"db2", u"h", u"1", u"", u"", u"", u"", false, false, false, false);
  // Each MakeRecent goes to the front, giving [db1, db2], so db2 is index 1.
  RecentItems()->MakeRecent(u"db1", u"", u"2", u"", u"", u"", u"", false, false, false, false);
  auto seeds = New<TSeedItems>();
  // The connect seed is added before RegisterSeeds, so the collection ends with it plus one seed
  // per entry, three in all.
  TRecentTarget* connect = TSeedItem::Make<TRecentTarget>(*seeds, u"Connect");
  RecentItems()->RegisterSeeds(u"RecentMenu", *seeds);
  ASSERT_EQ(seeds->Count(), 3);
  // Recent seeds are named "_Recent" followed by their list index.
  auto* second = dynamic_cast<TRecentSeed*>(seeds->Find(u"_Recent1"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ItemIndex(), 1);
  // The caption is the entry's DisplayName.
  EXPECT_EQ(second->Caption(), u"db2@h:1");
  EXPECT_EQ(second->Parent(), u"RecentMenu");
  EXPECT_TRUE(second->Options() == (TSeedOptions{doStayOnClose, doClone}));
  EXPECT_EQ(second->GetIconIndex(), -1);
  EXPECT_EQ(seeds->Find(u"_Recent0")->Caption(), u"db1@localhost:2");

  // No connect seed: nothing runs and nothing raises.
  EXPECT_NO_THROW(second->Execute());
  EXPECT_EQ(connect->Runs, 0);

  // The name is given in lower case and still finds "Connect".
  RecentItems()->SetConnectSeed(u"connect");
  // The run hands the index to the connect seed as "Recent" and then ends with EAbort.
  EXPECT_THROW(second->Execute(), EAbort);
  EXPECT_EQ(connect->Runs, 1);
  EXPECT_EQ(connect->Recent, 1);

  // A copy keeps its index.
  auto copies = New<TSeedItems>();
  // CreateNew into another collection keeps the item index of the source seed.
  auto* copy = dynamic_cast<TRecentSeed*>(second->CreateNew(*copies));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ItemIndex(), 1);
}

}  // namespace
}  // namespace vantrel
