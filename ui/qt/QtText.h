// Our text in Qt's string type.
#pragma once

#include <QString>

#include "platform/Strings.h"

namespace vantrel {

inline QString ToQString(const String& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace vantrel
