// Registration audit of the schema: the item classes are registered at start-up (RegisterSchema)
// with the properties a ".zlq" file holds, in the order it holds them, and the item text has its
// filer.
#include "framework/zelFilers.h"
#include "schema/zelSQLClasses.h"
#include "tests/platform/rtti_audit.h"

using namespace vantrel;
using namespace vantrel::audit;

TEST(RttiAudit, SchemaClassesAreRegisteredAsPublished) {
  const std::vector<TPublished> item = {
      {u"Name", tkString, true},     {u"Guid", tkString, true},    {u"Version", tkInteger, true},
      {u"Classing", tkString, true}, {u"Comment", tkString, true}, {u"Items", tkClass, false},
  };
  CheckClasses({
      {u"TzelSQLItem", u"TKRNItem", true, item},
      {u"TzelNoVersionSQLItem", u"TzelSQLItem", true, item},
      {u"TzelSQLRootItem", u"TzelSQLItem", true, item},
      {u"TzelSQLItems", u"TKRNItems", true, {}},
  });
  Owned<TzelSQLItem> instance = New<TzelSQLItem>();
  EXPECT_TRUE(RttiRegister().HaveClassProperties(u"", *instance));
}
