// quTypes: the data-type enumeration shared by fields, the database layer's items and the typed
// settings. Stored by its ordinal, so the order of the values never changes.
#pragma once

namespace vantrel {

enum TquDataType {
  dtUnknown,
  dtString,
  dtBoolean,
  dtInteger,
  dtCurrency,
  dtFloat,
  dtDate,
  dtTime,
  dtDateTime,
  dtMemo,
  dtBlob,
  dtBig,
  dtColor,
  dtUUID
};

// Registers the enumeration's names ("dtUnknown" ...) with the class registry; may run more than
// once.
void RegisterquTypes();

}  // namespace vantrel
