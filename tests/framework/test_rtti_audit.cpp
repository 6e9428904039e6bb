// Registration audit of the framework: every class it streams or creates by name, and the
// enumerations its messages use, are registered at start-up (RegisterFramework) with the
// properties its headers publish.
#include "framework/zelClasses.h"
#include "framework/zelClasses_csv.h"
#include "framework/zelFilers.h"
#include "framework/zelJson.h"
#include "framework/zelKRN.h"
#include "tests/platform/rtti_audit.h"

using namespace vantrel;
using namespace vantrel::audit;

// Each class row gives the class name, the parent it must be registered under, a flag, and its
// published properties with their type kinds. TStrings and TzelCustomProfile are the only rows
// with false in the flag.
TEST(RttiAudit, FrameworkClassesAreRegisteredAsPublished) {
  CheckClasses({
      {u"TzelObject", u"TObject", true, {}},
      {u"TzelNameObject", u"TzelObject", true, {{u"Name", tkString, true}}},
      {u"TzelPaintColumn", u"TObject", true, {{u"Name", tkString, true}, {u"Width", tkInteger, true}}},
      {u"TStrings", u"TObject", false, {}},
      {u"TStringList", u"TStrings", true, {}},
      {u"TzelCustomProfile", u"TObject", false, {}},
      {u"TKRNProfile", u"TzelCustomProfile", true, {}},
      {u"TKRNItem", u"TKRNProfile", true, {}},
      {u"TKRNItems", u"TKRNItem", true, {}},
      {u"TzelHashList", u"TObject", true, {}},
      {u"TKRNHashList", u"TzelHashList", true, {}},
      {u"TJsonProfile", u"TzelCustomProfile", true, {}},
      {u"TJsonItem", u"TJsonProfile", true, {}},
      {u"TJsonItems", u"TJsonItem", true, {}},
      {u"TJsonHashList", u"TzelHashList", true, {}},
  });
  // Each enumeration is paired with its type information and the value names expected for it, in
  // declaration order. The list covers message kinds, message choices and gauge operations.
  CheckEnums({
      {u"TMsgKind",
       EnumInfo<TMsgKind>(),
       {u"msgkNormal", u"msgkWarning", u"msgkError", u"msgkInformation", u"msgkConfirmation", u"msgkInput",
        u"msgkPassword", u"msgkStatus"}},
      {u"TMsgChoice",
       EnumInfo<TMsgChoice>(),
       {u"mcYes", u"mcNo", u"mcOK", u"mcCancel", u"mcAbort", u"mcRetry", u"mcIgnore", u"mcAll", u"mcNoToAll",
        u"mcYesToAll", u"mcHelp"}},
      {u"TGaugeOperation", EnumInfo<TGaugeOperation>(), {u"goMax", u"goPosition", u"goStep", u"goText"}},
  });
}
