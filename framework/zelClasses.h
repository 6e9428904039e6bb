// zelClasses: the object framework's base classes and small containers.
#pragma once

#include "platform/Exceptions.h"

namespace vantrel {

// The framework's exception; raised with short English messages.
VANTREL_EXCEPTION(EzelException, Exception);

}  // namespace vantrel

#include "framework/zelClasses_buffer.h"  // the text and byte buffer of the unit
