// AddAbsolute reads its number as an expression.
#include <gtest/gtest.h>

#include "database/zelSQL.h"

using namespace vantrel;

TEST(SQLConditions, AbsoluteReadsAnExpression) {
  TSQLGather g(u"T");
  // The number after the operator is evaluated: 2*3 gives 6, and Diff*Diff is compared with its
  // square, 36.
  g.AddAbsolute(u"and", u"Diff", u">=2*3");
  EXPECT_EQ(g.Where, u"((Diff*Diff)>=36)");
  TSQLGather refused(u"T");
  refused.AddAbsolute(u"and", u"Diff", u"<(2+3)*4");
  EXPECT_EQ(refused.Where, u"((Diff*Diff)<0)");
}
