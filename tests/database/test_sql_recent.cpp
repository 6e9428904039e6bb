// The log of recent statements: whole entries within its limit, written by several threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "database/zelSQL.h"

using namespace vantrel;

TEST(SQLRecent, EntriesAreWholeAndBounded) {
  Scoped<TSQLRecent> log;
  log.Recent(u"");
  EXPECT_EQ(log.Text(), u"");
  log.Recent(u"a^b");
  const String star = String(58, u'*');
  EXPECT_EQ(log.Text(), star + u"\r\n\r\nab\r\n\r\n");

  log.SetLimit(10);
  EXPECT_EQ(log.Limit(), 1024);
  for (int i = 0; i < 200; ++i) log.Recent(u"select " + IntToStr(i));
  const String text = log.Text();
  EXPECT_LE(static_cast<int64_t>(text.size()), 1024);
  // The newest entries are kept whole, oldest first, and the text starts at an entry.
  EXPECT_EQ(text.substr(0, 58), star);
  const String last = star + u"\r\n\r\nselect 199\r\n\r\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_EQ(text.find(u"select 0\r"), String::npos);
  EXPECT_EQ(text.size() % last.size(), 0u);

  // A statement longer than the limit on its own is kept cut to it.
  log.Recent(String(5000, u'x'));
  EXPECT_EQ(static_cast<int64_t>(log.Text().size()), 1024);
}

TEST(SQLRecent, RenderedTextsAreLoggedFromManyThreads) {
  ASSERT_NE(SQLRecent(), nullptr);
  TSQLGather g(u"RecentMarker");
  g.MakeSelectSQL();
  EXPECT_NE(SQLRecent()->Text().find(u"from RecentMarker\r\n"), String::npos);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) TSQLGather(u"T" + IntToStr(t)).MakeDeleteSQL();
    });
  for (std::thread& thread : threads) thread.join();
  const String text = SQLRecent()->Text();
  EXPECT_NE(text.find(u"delete from T3 where "), String::npos);
}
