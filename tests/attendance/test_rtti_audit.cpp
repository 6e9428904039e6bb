// Registration audit of the data-command protocol: the classes its KRN text names and the listener
// whose name the file log carries are registered at start-up (RegisterProtocol) as published.
#include "attendance/protocol/huxDataCommands.h"
#include "attendance/protocol/huxStreamData.h"
#include "tests/platform/rtti_audit.h"

using namespace vantrel;
using namespace vantrel::audit;

TEST(RttiAudit, ProtocolClassesAreRegisteredAsPublished) {
  const std::vector<TPublished> header = {
      {u"Guid", tkString, true},      {u"Name", tkString, true},          {u"Data", tkString, true},
      {u"DataSize", tkInteger, true}, {u"DataType", tkEnumeration, true},
  };
  const std::vector<TPublished> data = {{u"Name", tkString, true}, {u"Data", tkString, true}};
  CheckClasses({
      {u"TStreamDataHeader", u"TKRNItem", true, header},
      {u"TStreamDataHeaders", u"TKRNItems", true, {}},
      {u"TStreamData", u"TStreamDataHeaders", true, data},
      {u"TStreamDataWriter", u"TStreamData", false, data},
      {u"ThuxDataCommandListener", u"TObject", false, {}},
  });
  CheckEnums({
      {u"TDataProtocol", EnumInfo<TDataProtocol>(), {u"dpKRN", u"dpJSON"}},
      {u"TDataHeaderType",
       EnumInfo<TDataHeaderType>(),
       {u"dhtString", u"dhtInteger", u"dhtCardinal", u"dhtBoolean", u"dhtCurrency", u"dhtDouble",
        u"dhtDateTime"}},
  });
}
