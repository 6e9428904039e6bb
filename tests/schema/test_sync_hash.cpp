// The sync hash of the Cache workers: chains, newest entry first, the last-found cache.
#include <gtest/gtest.h>

#include "schema/zelSyncUtils.h"

namespace vantrel {
namespace {

TEST(SyncHash, SharedChainNewestFirstAndRemoval) {
  Owned<TSyncHash> owned = New<TSyncHash>(1024);
  TSyncHash& hash = *owned;
  ASSERT_EQ(hash.BucketOf(5), hash.BucketOf(1029));
  hash.Add(5, 50, 500, 5000);
  hash.Add(1029, 10290, 102900, 1029000);
  ASSERT_NE(hash.Find(5), nullptr);
  EXPECT_EQ(hash.Find(5)->SrcID, 500u);
  EXPECT_EQ(hash.Find(1029)->DstID, 1029000u);
  // A newer entry of key 5 hides the older one (the last find is 1029, not the old 5).
  hash.Add(5, 51, 501, 5001);
  EXPECT_EQ(hash.ValueOf(5), 51u);
  // Removing the found entry leaves the older one; removing that one too leaves none.
  hash.Remove(5);
  EXPECT_EQ(hash.ValueOf(5), 50u);
  hash.Remove(5);
  EXPECT_EQ(hash.Find(5), nullptr);
  EXPECT_EQ(hash.ValueOf(5), TSyncHash::NoValue);
  EXPECT_EQ(hash.ValueOf(77), ~uint64_t{0});
  EXPECT_EQ(hash.Find(1029)->SlaveID, 10290u);
  hash.Remove(12345);  // nothing
  EXPECT_TRUE(hash.Modify(1029, 1, 2, 3));
  EXPECT_FALSE(hash.Modify(4, 1, 2, 3));
  EXPECT_EQ(hash.Find(1029)->DstID, 3u);
  hash.Clear();
  EXPECT_EQ(hash.Find(1029), nullptr);
  EXPECT_EQ(hash.Size(), 1024u);
}

TEST(SyncHash, LastFindIsForgottenWithItsEntry) {
  Owned<TSyncHash> owned = New<TSyncHash>(8);
  TSyncHash& hash = *owned;
  hash.Add(3, 30, 0, 0);
  ASSERT_NE(hash.Find(3), nullptr);
  hash.Remove(3);
  EXPECT_EQ(hash.Find(3), nullptr);  // walks the chain again: no freed entry is answered
}

TEST(SyncHash, KeysBeyond32Bits) {
  Owned<TSyncHash> owned = New<TSyncHash>(1024);
  TSyncHash& hash = *owned;
  const uint64_t big = (uint64_t{1} << 32) + 5;
  hash.Add(5, 1, 1, 1);
  hash.Add(big, 2, 0x1'0000'0001, 0x2'0000'0002);
  EXPECT_EQ(hash.ValueOf(big), 2u);
  EXPECT_EQ(hash.ValueOf(5), 1u);
  EXPECT_EQ(hash.Find(big)->DstID, 0x2'0000'0002u);
}

TEST(SyncHash, ZeroSizeIsRefused) {
  try {
    Owned<TSyncHash> hash = New<TSyncHash>(0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Size = 0 !");
  }
}

TEST(SyncHash, ActionLetters) {
  const struct {
    const char16_t* text;
    int action;  // -1: refused
  } cases[] = {{u"I", saInsert}, {u"u", saUpdate}, {u"delete", saDelete}, {u"X", -1}, {u"", -1}, {u" I", -1}};
  for (const auto& c : cases) {
    if (c.action < 0) {
      EXPECT_THROW(ParseSyncAction(c.text), Exception);
    } else {
      EXPECT_EQ(ParseSyncAction(c.text), c.action);
    }
  }
  EXPECT_EQ(SyncActionName(saDelete), u"Delete");
}

}  // namespace
}  // namespace vantrel
