// Registration audit of the base library: every class it streams or creates by name is registered
// at start-up (RegisterBase) with the properties its header publishes.
#include "base/quFields.h"
#include "base/quTypes.h"
#include "tests/platform/rtti_audit.h"

using namespace vantrel;
using namespace vantrel::audit;

// Each class entry gives the class name, its parent, a flag and the published properties as name,
// type kind and flag; FullString is the only property listed with false in its last column, and
// TquCustomField is listed with no properties at all.
TEST(RttiAudit, BaseClassesAreRegisteredAsPublished) {
  // CheckClasses is fed the whole list in one call, so every mismatch found in this list is
  // reported by this one test.
  CheckClasses({
      {u"TquCustomField", u"TObject", false, {}},
      {u"TquField",
       u"TquCustomField",
       true,
       {
           {u"Value", tkVariant, true},         {u"IsNull", tkEnumeration, true},
           {u"AsVariant", tkVariant, true},     {u"AsString", tkString, true},
           {u"AsAnsiString", tkString, true},   {u"AsTrimString", tkString, true},
           {u"AsNullString", tkString, true},   {u"AsInteger", tkInteger, true},
           {u"AsInt64", tkInt64, true},         {u"AsDouble", tkFloat, true},
           {u"AsBoolean", tkEnumeration, true}, {u"AsCurrency", tkFloat, true},
           {u"AsDate", tkFloat, true},          {u"AsTime", tkFloat, true},
           {u"AsDateTime", tkFloat, true},      {u"AsText", tkString, true},
           {u"AsHex", tkString, true},          {u"Name", tkString, true},
           {u"FullString", tkString, false},
       }},
  });
  // The enumeration's names are expected in this exact order, from dtUnknown to dtUUID, fourteen
  // in all, so adding or reordering a TquDataType member changes this list too.
  CheckEnums({
      {u"TquDataType",
       EnumInfo<TquDataType>(),
       {u"dtUnknown", u"dtString", u"dtBoolean", u"dtInteger", u"dtCurrency", u"dtFloat", u"dtDate",
        u"dtTime", u"dtDateTime", u"dtMemo", u"dtBlob", u"dtBig", u"dtColor", u"dtUUID"}},
  });
}
