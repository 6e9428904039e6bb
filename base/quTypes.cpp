/*
 * Registers the names of TquDataType's values with the type registry, in ordinal order so each
 * name pairs with its value.
 */
#include "base/quTypes.h"

#include "platform/Rtti.h"

namespace vantrel {

void RegisterquTypes() {
  RegisterEnum<TquDataType>(u"TquDataType", {u"dtUnknown", u"dtString", u"dtBoolean", u"dtInteger",
                                             u"dtCurrency", u"dtFloat", u"dtDate", u"dtTime", u"dtDateTime",
                                             u"dtMemo", u"dtBlob", u"dtBig", u"dtColor", u"dtUUID"});
}

}  // namespace vantrel
