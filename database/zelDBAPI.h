// zelDBAPI: IPGAPI, large objects and connection parameters of a PostgreSQL connection for callers
// that do not know its class. Not reference-counted: the connection's owner frees it.
#pragma once

#include <cstdint>

#include "framework/zelClasses_params.h"
#include "platform/StringList.h"

namespace vantrel {

class TStream;

class IPGAPI {
 public:
  // {C44CFB52-A9DF-4617-8EDE-77EE2B883B82}
  static constexpr const char16_t* InterfaceID = u"{C44CFB52-A9DF-4617-8EDE-77EE2B883B82}";

  // Large-object OIDs are unsigned 32-bit numbers; 0 is "no object".
  virtual uint32_t ImportLargeObjectFile(const String& FileName) = 0;
  virtual uint32_t ImportLargeObject(TStream& Stream, uint32_t OID) = 0;
  virtual int64_t ExportLargeObjectFile(uint32_t OID, const String& FileName) = 0;
  virtual int64_t ExportLargeObject(uint32_t OID, TStream& Stream) = 0;
  virtual int32_t UnlinkLargeObject(uint32_t OID) = 0;
  virtual uint32_t CopyLargeObject(uint32_t OID) = 0;
  virtual void LoadConnectionParams(IMiscParams& Params) = 0;
  virtual Owned<TStringList> ReceiveNotifications() = 0;

 protected:
  virtual ~IPGAPI();
};

}  // namespace vantrel
