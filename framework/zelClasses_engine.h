// zelClasses (engine side): the enumerations and receiver interfaces that the framework declares
// and the application engine implements or calls.
//
//   TGrantSecurity   a user's standing on one right: denied, neither, allowed (stored 0, 1, 2)
//   TSeedsAction     what the seed registry tells its receivers: opened, closed, refresh, executed
//   IEventer         a receiver of named events (the engine's eventer calls it on the main thread)
//   ISeed            a receiver of seed-registry notifications; it may veto through vResult
//
// Receivers are counted interfaces: a list that holds one keeps it alive.
#pragma once

#include "framework/zelClasses_params.h"
#include "platform/RefCounted.h"
#include "platform/Strings.h"

namespace vantrel {

enum TGrantSecurity { gsDeny, gsNone, gsAllow };

enum TSeedsAction { saOpen, saClose, saRefresh, saExecute };

class IEventer : public virtual IInterface {
 public:
  // Leave vHandeled True to stop the broadcast after this receiver.
  virtual void ProcessEvent(const String& vEvent, const Ref<IMiscParams>& vParams, bool& vHandeled) = 0;
};

class ISeed : public virtual IInterface {
 public:
  // Set vResult False to refuse (closing) or to stop the walk.
  virtual void DoSeedsAction(TSeedsAction vAction, const Ref<IMiscParams>& vParams, bool& vResult) = 0;
};

}  // namespace vantrel
