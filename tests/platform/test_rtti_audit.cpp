// Registration audit of the platform: the classes it creates by name and the enumerations its
// properties use, as the registry holds them after start-up.
#include "tests/platform/rtti_audit.h"

using namespace vantrel;
using namespace vantrel::audit;

TEST(RttiAudit, PlatformClassesAreRegisteredAsPublished) {
  CheckClasses({
      {u"TObject", nullptr, true, {}},
  });
  CheckEnums({
      {u"Boolean", EnumInfo<bool>(), {u"False", u"True"}},
  });
}
