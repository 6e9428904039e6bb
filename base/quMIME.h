// quMIME: the process-wide table from a file extension to a content type, a description and the
// features that decide how a file is sent (attachment, revalidation, already compressed).
//
// MIMETypes() is created on first use (72 rows, the first the default "application/octet-stream")
// under a lock, freed at the runtime's rsServices stage, nullptr afterwards. The table is not
// changed after it is filled, so readers take no lock.
#pragma once

#include <cstdint>

#include "base/quClasses.h"
#include "platform/Sets.h"
#include "platform/Strings.h"

namespace vantrel {

// Scoped, as the feature names carry no prefix and would clash with other names of the namespace.
enum class TMIMEFeature { Text, Binary, Document, Embed, Hidden, NoCache, Compressed, Image, Executable };
using TMIMEFeatures = TSet<TMIMEFeature, 16>;

class TquMIMEItem : public TquNamedObject {
 public:
  TMIMEFeatures Features;
  String ContentType;
  String Description;
};

// Rows looked up by name (the extension in lower case, no dot), letter case ignored.
class TquMIME : public TquNamedObjectList<TquMIMEItem> {
 public:
  using TquNamedObjectList<TquMIMEItem>::TquNamedObjectList;
  using TquNamedObjectList<TquMIMEItem>::Add;
  TquMIMEItem* Add(const String& extension, const String& contentType, const String& description,
                   TMIMEFeatures features);
};

// The process-wide table; nullptr after shutdown.
TquMIME* MIMETypes();
// The row of a file name's extension (the name itself when it holds no dot); the default row
// when there is none. Never nullptr while the table exists.
TquMIMEItem* FindMIME(const String& name);

}  // namespace vantrel
